// The document records: their columns against the document tables, their
// defaults and checks, their duplicate check and the statements they build,
// run at the head-office test database so that every value is seen as stored.
#include <QSqlField>
#include <functional>

#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "tsql/TsqlShapes.h"
#include "upload/DocRecords.h"

namespace testsupport {
namespace {

using namespace upload;

// Adjacent literals in the lists below join into one string, so each piece ends with a space; a
// missing space would fuse two names into one word and the column comparison would fail.
QStringList Words(const char* text) { return QString::fromLatin1(text).split(u' '); }

// The columns each record must carry, with the numeric ones by kind.
const char* const kHeaderColumns =
    "CO Branch TxTp TillNo DocNo Account TranDate TranTime Name Address1 Address2 Address3 "
    "Address4 "
    "Contact Telephone Fax VATNumber SalesRep Reference BaseType BaseRef VATIndicator DocDiscount "
    "TotalVAT TotalExcl TotalIncl TotalTaxable TotalExempt TotalCostExcl TotalCostIncl Profit AP "
    "WH "
    "PaymentDate Details Notes DeliveryMethod DeliveryDate Dispatch Cash Cheques CreditCards "
    "Vouchers "
    "Transfers TenderAmount1 TenderAmount2 TenderAmount3 TenderAmount4 Tendered TenderChange "
    "RoundingDown RoundingUp DTODate DTOTime DTOUser DTOMacID CashUpnumber CashUpdate CashUptime "
    "UField1 UField2 UField3 UField4 UnAllocated ReturnInvoice Deposit Paid Balance RefInv OrderBy "
    "PurchaseOrder TermDays Status PrintCount SBO_TimeStamp DeliveryAddress1 DeliveryAddress2 "
    "DeliveryAddress3 DeliveryAddress4 EODDate Supervisor SAPDocNo ServerStatus ServerDate "
    "ServerTime "
    "DCurr D030 D060 D090 D120 D150 D180 DOver TotalLineDisc TotalRebAmnt Weight Cases Pallets "
    "Dimensions DrCr DetailLines TotalDiscount FinalTotal ManProfit ManDiscount ManVAT ManTotal "
    "Version "
    "ScanUser ScanDate ScanTime SourceBranch InUse CellPhone DocDiscVAT DropSafe DispatchBranch "
    "OnlineAccount Wallets LoyaltyPnts LicenseNo LicenseExpDate CashierID ExportDoc CCYSale "
    "Transport "
    "RegNo QuilaDiscExcl QuilaDiscIncl QuilaDiscVAT";
// The integer and float columns of the header; the test compares these sets whole, so a column
// named in neither list must be of another kind in the layout.
const char* const kHeaderInts = "AP CashUpnumber TermDays PrintCount DetailLines LoyaltyPnts";
const char* const kHeaderFloats =
    "DocDiscount TotalVAT TotalExcl TotalIncl TotalTaxable TotalExempt TotalCostExcl TotalCostIncl "
    "Profit Cash Cheques CreditCards Vouchers Transfers TenderAmount1 TenderAmount2 TenderAmount3 "
    "TenderAmount4 Tendered TenderChange RoundingDown RoundingUp Deposit Paid Balance DCurr D030 "
    "D060 "
    "D090 D120 D150 D180 DOver TotalLineDisc TotalRebAmnt Weight Cases Pallets Dimensions "
    "TotalDiscount "
    "FinalTotal ManProfit ManDiscount ManVAT ManTotal DocDiscVAT DropSafe Wallets Transport "
    "QuilaDiscExcl QuilaDiscIncl QuilaDiscVAT";
// The detail line columns; both sides are sorted before comparing, so their order here need not
// follow the layout's.
const char* const kDetailsColumns =
    "CO Branch TxTp TillNo DocNo Account TranDate LineNo StockCode LinkCode Description1 "
    "Description2 "
    "Quantity Price PriceExcl PriceIncl DiscountType DiscountValue LineDiscount LineVAT LineTotal "
    "LineTotalExcl LineTotalIncl LinkQty VATCode VATRate VATIndicator CostExcl CostIncl "
    "TotalCostExcl "
    "TotalCostIncl Profit Wh SalesRep Dept SubDept Units Weight StockType AP Text1 Text2 PriceCode "
    "Promotion PromotionType PromotionCode AuthoriseCode PackSize SerialTrack SerialCount OldPrice "
    "SqmBox TileSize TileGrade NoOfBox Cases Palettes DispatchItem DispatchQty DispatchReturns "
    "DispatchBalance DispatchBranch DispatchBox Status BaseType BaseRef BaseLine RebAmnt "
    "FreeLineInd "
    "CreditNoteReason BarCode EODDate Supervisor SapDocNo QtyInvoice QtyReturned QtyBalance "
    "BaseDocAmnt "
    "BaseDocBal BasePayamnt BasePayDisc Dimensions DrCr TotalDiscount FinalTotal ManProfit "
    "ManDiscount "
    "ManVAT ManTotal Onhand AvgWeekSale AvgCostExcl AvgCostIncl Supervisor2 RebAvgAmnt Variant "
    "SourceBranch BasePrice BasePriceCode PriceChange SaleGroup ManQty ManPrice SplitCode SplitQty "
    "SplitUnits SplitPriceExcl SplitPriceIncl LoyaltyPnts PickQty PickBox SizeItem SizeCode "
    "FabricItem "
    "DelMthd CCYCode CCYRateDate CCYRate CCYPriceExcl CCYPriceIncl CCYTotalExcl CCYTotalIncl "
    "CCYTax "
    "Text3 Text4 ImportTxTp ImportDocNo ImportRecID DispatchID PORequest POReqNo POReqQty "
    "QuilaDiscExcl "
    "QuilaDiscIncl LineNotes";
// Detail integer columns; AP and LoyaltyPnts are integers in the header as well as here.
const char* const kDetailsInts =
    "LineNo Units AP SerialCount NoOfBox DispatchBox BaseLine SplitCode SplitQty SplitUnits "
    "LoyaltyPnts "
    "PickBox ImportRecID DispatchID POReqNo";
// Detail float columns; quantities such as Quantity and DispatchQty are floats, not integers.
const char* const kDetailsFloats =
    "Quantity Price PriceExcl PriceIncl DiscountValue LineDiscount LineVAT LineTotal LineTotalExcl "
    "LineTotalIncl LinkQty VATRate CostExcl CostIncl TotalCostExcl TotalCostIncl Profit Weight "
    "OldPrice "
    "SqmBox Cases Palettes DispatchQty DispatchReturns DispatchBalance RebAmnt QtyInvoice "
    "QtyReturned "
    "QtyBalance BaseDocAmnt BaseDocBal BasePayamnt BasePayDisc Dimensions TotalDiscount FinalTotal "
    "ManProfit ManDiscount ManVAT ManTotal Onhand AvgWeekSale AvgCostExcl AvgCostIncl RebAvgAmnt "
    "BasePrice ManQty ManPrice SplitPriceExcl SplitPriceIncl PickQty CCYRate CCYPriceExcl "
    "CCYPriceIncl "
    "CCYTotalExcl CCYTotalIncl CCYTax POReqQty QuilaDiscExcl QuilaDiscIncl";
// Names are compared with case, so CashUpNumber here and CashUpnumber in the header list must each
// match their own layout exactly.
const char* const kPaymentsColumns =
    "CO Branch TxTp TillNo DocNo PayCode LineNo CheqNo CheqDate CheqAccNo CheqName CheqBank CardNo "
    "CardType CardExpDate CardCVC CardName CardBudget Phone IDNo Amount AuthCode BatchNo "
    "Supervisor "
    "Status VoucherType VoucherNo VoucherBranch VoucherExpDate VouchDate VouchName VouchAmount "
    "CashUpNumber CashUpDate CashUpTime TranDate Account SourceBranch CCTerminalID CCSessionID "
    "CCAcceptorID CCAuthID CCRRN CCTxanID CCMerchantID CCMerchantRef CCUUID CCPOSEntry "
    "CCPinStatement "
    "CCEMVAppLabel CCEMVAID CCEMVTVR CCEMVTSI CCEMVTC ReconNo CCYCode CCYRate CCYRateDate "
    "CCYAmount "
    "CCYChange Signature Response BPNumber";
// Payment integers; CardBudget and CCTxanID are the only card fields of Int kind.
const char* const kPaymentsInts = "LineNo CardBudget CCTxanID";
// Payment floats; Amount is the value the payment check tests against zero.
const char* const kPaymentsFloats = "Amount VouchAmount CCYRate CCYAmount CCYChange";

// Takes the list by value so the caller's list stays as built; sorting both sides makes the
// comparisons ignore column order.
QStringList Sorted(QStringList list) {
  list.sort();
  return list;
}

// Collects, in layout order, the names of the columns of one kind.
QStringList OfKind(const DocLayout& layout, rows::ValueKind kind) {
  QStringList names;
  for (const DocColumn& c : layout.columns())
    if (c.kind == kind) names.append(c.name);
  return names;
}

}  // namespace

// A row holding every column of a layout, each with the value of its kind.
platform::Row RowOf(const DocLayout& layout, const QVariant& text, const QVariant& integer,
                    const QVariant& real) {
  // Every field is declared as a string; the column's kind only chooses which of the three values
  // it gets, e.g. TermDays gets integer, TotalVAT gets real and Name gets text. Outside the
  // anonymous namespace, so the shapes block at the end reaches it as testsupport::RowOf.
  QSqlRecord columns;
  QVariantList values;
  for (const DocColumn& c : layout.columns()) {
    columns.append(QSqlField(c.name, QMetaType(QMetaType::QString)));
    values.append(c.kind == rows::ValueKind::Text  ? text
                  : c.kind == rows::ValueKind::Int ? integer
                                                      : real);
  }
  // Fields and values are appended in step, so the i-th value belongs to the i-th column of the
  // layout.
  return platform::Row(columns, values);
}

namespace {

// Sets columns of a record by name.
void SetAll(DocRecord& r, std::initializer_list<std::pair<const char*, QVariant>> values) {
  // Each name goes through set, which throws logic_error for a column the record lacks, so a
  // misspelt name here fails the test at once.
  for (const auto& [column, value] : values) r.set(QString::fromLatin1(column), value);
}

class DocRecords : public HeadOfficeTest {
 protected:
  // The head office's dialect, for records built from a dialect alone.
  const platform::Dialect& d() { return hq().dialect(); }

  // Runs the record's statement at the head office and reads the row back.
  platform::Row stored(const DocRecord& r, const QString& table) {
    // Emptying the table first means the SELECT sees only the row just written, so the one-row
    // expectation holds however often this is called.
    execHQ(u"DELETE FROM "_qs + table);
    // ReturnSQL holds the statement built by the last passing GenerateSQL; callers assert that
    // result first.
    execHQ(r.ReturnSQL());
    platform::Rows rows;
    QString error;
    EXPECT_TRUE(hq().query(u"SELECT * FROM "_qs + table, &rows, &error)) << error.toStdString();
    EXPECT_EQ(rows.size(), 1u);
    // An empty Row comes back when nothing was read, so callers never take the front of an empty
    // list; the failed expectation above already reports it.
    return rows.empty() ? platform::Row() : rows.front();
  }
};

// Each layout's full column set and its Int and Float subsets must match the lists above, in any
// order.
TEST_F(DocRecords, EachRecordCarriesTheColumnsOfItsTableWithTheirKinds) {
  struct Case {
    const DocLayout& layout;
    const char *columns, *ints, *floats;
  };
  for (const Case& c :
       {Case{DocHeaderLayout(), kHeaderColumns, kHeaderInts, kHeaderFloats},
        Case{DocDetailsLayout(), kDetailsColumns, kDetailsInts, kDetailsFloats},
        Case{DocPaymentsLayout(), kPaymentsColumns, kPaymentsInts, kPaymentsFloats}}) {
    EXPECT_EQ(Sorted(c.layout.names()), Sorted(Words(c.columns)));
    EXPECT_EQ(Sorted(OfKind(c.layout, rows::ValueKind::Int)), Sorted(Words(c.ints)));
    EXPECT_EQ(Sorted(OfKind(c.layout, rows::ValueKind::Float)), Sorted(Words(c.floats)));
  }
  // Naming a column a record lacks is a program fault, never a silent gap.
  TDocPayments payment(d());
  // NoOfBox is a detail column that payments lack.
  EXPECT_THROW(payment.set(u"NoOfBox"_qs, 1), std::logic_error);
  // Lookup is case-sensitive: the layout has CardNo, so the lowercase name throws as well.
  EXPECT_THROW((void)payment.text(u"cardno"_qs), std::logic_error);
}

TEST_F(DocRecords, HeaderChecksInOrderAndLooksForTheDocumentAtTheHeadOffice) {
  // Seeds the head office with document 01/001/POSCSH/C1, the one the duplicate cases below find.
  InsertRow(hq(), u"DOCHeader"_qs,
            {{u"CO"_qs, u"01"_qs},
             {u"Branch"_qs, u"001"_qs},
             {u"TxTp"_qs, u"POSCSH"_qs},
             {u"DocNo"_qs, u"C1"_qs}});
  struct Case {
    const char *co, *branch, *family, *checkDuplicate, *docNo;
    const char* result;
    const char* table;  // where the statement goes, when one is built
  };
  // The checks run company, branch, family, duplicate, and the first failure is reported. A blank
  // is empty or only spaces, while the family is matched exactly, so "doc" and " DOC" are invalid
  // rather than blank. The duplicate message puts two spaces between number and type.
  const Case cases[] = {
      {"", "", "DOC", "Y", "C1", "1 - Company Code is Blank", nullptr},
      {" ", "001", "DOC", "Y", "C1", "1 - Company Code is Blank", nullptr},
      {"01", "  ", "DOC", "Y", "C1", "2 - Branch Code is Blank", nullptr},
      {"01", "001", " ", "Y", "C1", "3 - Document Table Code is Blank", nullptr},
      {"01", "001", "doc", "Y", "C1", "4 - Document Table Code is Invalid", nullptr},
      {"01", "001", " DOC", "Y", "C1", "4 - Document Table Code is Invalid", nullptr},
      {"01", "001", "DOC", "Y", "C1", "98 - Duplicate Document Found. Doc.No : C1  [POSCSH]",
       nullptr},
      {"01", "001", "DOC", "y", "C1", "0", "DOCHeader"},   // only "Y" runs the check
      {"01", "001", "TMP", "Y", "C1", "0", "TempHeader"},  // other families never check
      {"01", "001", "ORD", "Y", "C1", "0", "ORDHeader"},
      {"01", "001", "PRK", "Y", "C1", "0", "POSParkHeader"},
      {"01", "001", "DOC", "Y", "C2", "0", "DOCHeader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + "/" + c.co + "/" + c.result);
    // A fresh header per case, prepared before any value is set, so nothing carries over between
    // cases.
    TDocHeader header(hq());
    header.Prepare();
    SetAll(header, {{"CO", c.co}, {"Branch", c.branch}, {"TxTp", "POSCSH"}, {"DocNo", c.docNo}});
    header.setDocTable(QString::fromLatin1(c.family));
    header.setCheckDuplicate(QString::fromLatin1(c.checkDuplicate));
    EXPECT_EQ(header.GenerateSQL(), QString::fromLatin1(c.result));
    // A passing header's statement goes to its family's table, e.g. ORD to ORDHeader and PRK to
    // POSParkHeader; a failing one leaves ReturnSQL empty.
    if (c.table)
      EXPECT_TRUE(header.ReturnSQL().startsWith(u"INSERT INTO "_qs + QString::fromLatin1(c.table) +
                                                u" ( "_qs));
    else
      EXPECT_EQ(header.ReturnSQL(), QString());
  }

  // With nothing set, the first check, company code, is the one that fails.
  TDocHeader prepared(hq());
  prepared.Prepare();
  EXPECT_EQ(prepared.GenerateSQL(), u"1 - Company Code is Blank"_qs);

  // A check that cannot read reports the database's text.
  platform::Database empty;
  // A new database file has no DOCHEADER table, so the duplicate read fails. Neither family nor
  // duplicate flag is set here, so the values Prepare leaves are enough to run that read.
  OpenSQLiteFile(empty, path(u"empty.db"_qs));
  TDocHeader unreadable(empty);
  unreadable.Prepare();
  SetAll(unreadable, {{"CO", "01"}, {"Branch", "001"}});
  // Code 99 with the database's own text appended, and no statement kept.
  EXPECT_TRUE(unreadable.GenerateSQL().startsWith(u"99 - SQL Error Reading DOCHEADER. - "_qs));
  EXPECT_EQ(unreadable.ReturnSQL(), QString());
}

TEST_F(DocRecords, HeaderWithOnlyItsKeysCarriesTheDefaultsAndCutsItsLongTexts) {
  TDocHeader header(hq());
  header.Prepare();
  SetAll(header, {{"CO", "01"},
                  {"Branch", "001"},
                  {"Details", QString(300, u'd')},
                  {"UField1", QString(260, u'u')},
                  {"Name", u"O'Brien "_qs + QString(60, u'n')}});
  // N skips the duplicate read, leaving only the blank checks between the keys and the statement.
  header.setCheckDuplicate(u"N"_qs);
  ASSERT_EQ(header.GenerateSQL(), u"0"_qs);
  const platform::Row row = stored(header, u"DOCHeader"_qs);
  // Version and ExportDoc take defaults when not given.
  EXPECT_EQ(row.text(u"Version"_qs), u"0.0.0.0"_qs);
  EXPECT_EQ(row.text(u"ExportDoc"_qs), u"N"_qs);
  // Details is cut from 300 to 250 characters and UField1 from 260 to 250.
  EXPECT_EQ(row.text(u"Details"_qs), QString(250, u'd'));
  EXPECT_EQ(row.text(u"UField1"_qs), QString(250, u'u'));
  EXPECT_EQ(row.text(u"Name"_qs), u"O'Brien "_qs + QString(60, u'n'));  // not cut
  // Every other column arrives with its default: numeric ones read back as 0 and unset text ones
  // as an empty string, never NULL.
  for (const DocColumn& c : DocHeaderLayout().columns()) {
    SCOPED_TRACE(c.name.toStdString());
    if (c.kind != rows::ValueKind::Text) {
      EXPECT_EQ(row.value(c.name).toString(), u"0"_qs);
    } else if (!QStringList{u"CO"_qs, u"Branch"_qs, u"Version"_qs, u"ExportDoc"_qs, u"Details"_qs,
                            u"UField1"_qs, u"Name"_qs}
                    .contains(c.name)) {
      EXPECT_EQ(row.value(c.name), QVariant(QString()));
    }
  }
}

TEST_F(DocRecords, LineChecksInOrderAndCutsTextsToTheirWidth) {
  struct Case {
    const char *family, *co, *type, *docNo, *account;
    const char* result;
  };
  // Line checks run family first: the first case has family and company both blank and reports the
  // family. Code 3 serves both the family and TxTp. An empty DocNo is reported before the empty
  // Account, and PLB is a valid family.
  const Case cases[] = {
      {"", "", "POSCSH", "C1", "CASH", "3 - [rcDocDetails]-Document Table Code is Blank"},
      {"XYZ", "01", "POSCSH", "C1", "CASH", "3 - [rcDocDetails]-Document Table Code is Invalid"},
      {"DOC", " ", "POSCSH", "C1", "CASH", "1 - [rcDocDetails]-Company Code is Blank"},
      {"DOC", "01", "", "C1", "CASH", "3 - [rcDocDetails]-TxTp is Blank"},
      {"DOC", "01", "POSCSH", "", "", "4 - [rcDocDetails]-Document Number is Blank"},
      {"DOC", "01", "POSCSH", "C1", "  ", "5 - [rcDocDetails]-Account is Blank"},
      {"PLB", "01", "POSCSH", "C1", "CASH", "0"},
  };
  // One record serves every case; Prepare at the head of each pass clears what the previous case
  // set.
  TDocDetails line(d());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    line.Prepare();
    line.setDocTable(QString::fromLatin1(c.family));
    SetAll(line, {{"CO", c.co},
                  {"Branch", "001"},
                  {"TxTp", c.type},
                  {"DocNo", c.docNo},
                  {"Account", c.account}});
    EXPECT_EQ(line.GenerateSQL(), QString::fromLatin1(c.result));
  }
  // The last case passed, so its statement remains, aimed at POSLBDetail for the PLB family.
  EXPECT_TRUE(line.ReturnSQL().startsWith(u"INSERT INTO POSLBDetail ( "_qs));
  // Prepare drops the built statement and the values and restores a family that passes: the next
  // failure is the company code, not the family, and the later statement lands in DOCDetails
  // without setDocTable.
  line.Prepare();
  EXPECT_EQ(line.ReturnSQL(), QString());
  EXPECT_EQ(line.GenerateSQL(), u"1 - [rcDocDetails]-Company Code is Blank"_qs);
  // DispatchItem defaults to N after Prepare.
  EXPECT_EQ(line.text(u"DispatchItem"_qs), u"N"_qs);

  // Description1 at 60 is cut to 50 and Text3 at 150 to 100; LineNotes at 5000 and the
  // three-character DispatchItem and PORequest are kept whole.
  SetAll(line, {{"CO", "01"},
                {"Branch", "001"},
                {"TxTp", "POSCSH"},
                {"DocNo", "C1"},
                {"Account", "CASH"},
                {"Description1", QString(60, u'x')},
                {"Text3", QString(150, u't')},
                {"LineNotes", QString(5000, u'n')},
                {"DispatchItem", u"YES"_qs},
                {"PORequest", u"NO!"_qs}});
  ASSERT_EQ(line.GenerateSQL(), u"0"_qs);
  const platform::Row row = stored(line, u"DOCDetails"_qs);
  EXPECT_EQ(row.text(u"Description1"_qs), QString(50, u'x'));
  EXPECT_EQ(row.text(u"Text3"_qs), QString(100, u't'));
  EXPECT_EQ(row.text(u"LineNotes"_qs), QString(5000, u'n'));
  EXPECT_EQ(row.text(u"DispatchItem"_qs), u"YES"_qs);
  EXPECT_EQ(row.text(u"PORequest"_qs), u"NO!"_qs);
}

TEST_F(DocRecords, PaymentRunsEveryCheckAndReportsTheLastFailure) {
  struct Case {
    const char *co, *till, *payCode;
    double amount;
    const char* family;
    const char* result;
  };
  // Unlike header and line, every payment check runs and the last failure wins: case one has a
  // blank company and a zero amount and reports the amount (7); case two has a blank company and
  // till and reports the till (4). A negative amount passes; TMP is a valid family, XYZ is not.
  const Case cases[] = {
      {"", "T1", "01", 0, "DOC", "7 - The Transaction Amount is Zero"},
      {"", "", "01", 5, "DOC", "4 - Till Number is Blank"},
      {"01", "T1", " ", 5, "DOC", "6 - Payment Code is Blank"},
      {"01", "T1", "01", -5, "DOC", "0"},  // a refund's negative amount passes
      {"01", "T1", "01", 5, "XYZ", "8 - Document Table Code is Invalid"},
      {"01", "T1", "01", 5, "TMP", "0"},
  };
  // One payment record, reset by Prepare on each pass.
  TDocPayments payment(d());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    payment.Prepare();
    payment.setDocTable(QString::fromLatin1(c.family));
    SetAll(payment, {{"CO", c.co},
                     {"Branch", "001"},
                     {"TxTp", "POSCSH"},
                     {"TillNo", c.till},
                     {"DocNo", "C1"},
                     {"PayCode", c.payCode},
                     {"Amount", c.amount}});
    EXPECT_EQ(payment.GenerateSQL(), QString::fromLatin1(c.result));
    // An unset TranDate is filled with the date the test runs under, even when a check then fails.
    EXPECT_EQ(payment.text(u"TranDate"_qs), u"2025/07/05"_qs);  // filled whether or not it passes
  }
  // The last case used TMP, so the statement goes to TempPayments.
  EXPECT_TRUE(payment.ReturnSQL().startsWith(u"INSERT INTO TempPayments ( "_qs));
  payment.Prepare();
  // After Prepare the amount is zero again, and as the last check its failure is the one reported.
  EXPECT_EQ(payment.GenerateSQL(), u"7 - The Transaction Amount is Zero"_qs);
  SetAll(payment, {{"CO", "01"},
                   {"Branch", "001"},
                   {"TxTp", "POSCSH"},
                   {"TillNo", "T1"},
                   {"DocNo", "C1"},
                   {"PayCode", "01"},
                   {"Amount", 1},
                   {"TranDate", "2024/01/31"}});
  // A TranDate that is given is kept as it stands rather than replaced by today's.
  ASSERT_EQ(payment.GenerateSQL(), u"0"_qs);
  EXPECT_EQ(stored(payment, u"DOCPayments"_qs).text(u"TranDate"_qs), u"2024/01/31"_qs);
}

// Every column of every record, filled from a row as an upload fills it,
// arrives at the head office as it stood (texts cut only where the record
// cuts), and a row of NULLs arrives as empty texts and zeros.
TEST_F(DocRecords, EveryColumnKindArrivesExactly) {
  struct Case {
    QVariant text, integer, real;
  };
  // The first text mixes a quote, a dash outside Latin-1, accents, double quotes, a semicolon and
  // a comment marker, so any quoting slip shows in the stored value; the integer is the largest
  // 32-bit value and the real needs 15 significant digits. The second keeps outer spaces and small
  // negatives; the third is all NULL.
  const Case cases[] = {
      {u"O'Brien – ünï \"q\" ;--"_qs, 2147483647, 1234.56789012345},
      {u"  x "_qs, -7, -1.5e-7},
      {QVariant(), QVariant(), QVariant()},
  };
  // The records are built once; each pass prepares all three again, so an earlier fill never
  // reaches the next pass.
  TDocHeader header(hq());
  TDocDetails line(d());
  TDocPayments payment(d());
  struct Record {
    DocRecord& record;
    // Each lambda captures its record by reference and calls that record's own GenerateSQL.
    std::function<QString()> generate;
    const char* table;
  };
  const Record records[] = {{header, [&] { return header.GenerateSQL(); }, "DOCHeader"},
                            {line, [&] { return line.GenerateSQL(); }, "DOCDetails"},
                            {payment, [&] { return payment.GenerateSQL(); }, "DOCPayments"}};
  for (const Case& c : cases) {
    for (const Record& r : records) {
      SCOPED_TRACE(std::string(r.table) + " " + c.text.toString().toStdString());
      header.Prepare();
      line.Prepare();
      payment.Prepare();
      // N keeps the header's GenerateSQL from reading DOCHeader, so its result depends only on the
      // record's own values.
      header.setCheckDuplicate(u"N"_qs);
      const DocLayout& layout = r.record.layout();
      const platform::Row source = RowOf(layout, c.text, c.integer, c.real);
      // Copies every column of the row into the record, as an upload fills it.
      r.record.fillFrom(source);
      // A row of NULLs passes no check: its keys are given (and a payment
      // without a date is dated today).
      QStringList given;
      // For the NULL row, each key column present in the layout is set to K, except TranDate,
      // which is left for the record to fill; Amount becomes 1 because a zero amount fails the
      // payment check.
      if (c.text.isNull()) {
        for (const char* key :
             {"CO", "Branch", "TxTp", "TillNo", "DocNo", "Account", "PayCode", "TranDate"})
          if (layout.indexOf(QString::fromLatin1(key)) >= 0) {
            given.append(QString::fromLatin1(key));
            if (QLatin1String(key) != "TranDate") r.record.set(given.last(), u"K"_qs);
          }
        if (layout.indexOf(u"Amount"_qs) >= 0) r.record.set(u"Amount"_qs, 1);
        // Amount is added to given even for layouts without it; only layout columns are looked up
        // below, so the extra name is never read.
        given.append(u"Amount"_qs);
      }
      // ASSERT stops the whole test at the first record whose checks fail.
      ASSERT_EQ(r.generate(), u"0"_qs);
      const platform::Row row = stored(r.record, QString::fromLatin1(r.table));
      for (const DocColumn& col : layout.columns()) {
        SCOPED_TRACE(col.name.toStdString());
        const QVariant value = row.value(col.name);
        // No column may arrive NULL, not even from the NULL row.
        ASSERT_FALSE(value.isNull());
        if (given.contains(col.name)) {
          // Given columns are compared with what the record holds after GenerateSQL, which covers
          // a TranDate filled there.
          EXPECT_EQ(value.toString(), r.record.text(col.name));
        } else if (col.kind == rows::ValueKind::Text) {
          // left(-1) returns the whole string, so uncut columns compare whole; a NULL text reads
          // as an empty string, matching the empty text stored.
          EXPECT_EQ(value.toString(), c.text.toString().left(col.cut > 0 ? col.cut : -1));
        } else if (col.kind == rows::ValueKind::Int) {
          // A NULL integer reads as 0 on both sides; 2147483647 must come back unchanged.
          EXPECT_EQ(value.toLongLong(), c.integer.toLongLong());
        } else {
          // Exact equality: the statement must write each double with enough digits that
          // 1234.56789012345 and -1.5e-7 read back unchanged.
          EXPECT_EQ(value.toDouble(), c.real.toDouble());
        }
      }
    }
  }
}

}  // namespace
}  // namespace testsupport

// Builds the four SQL Server statements from fixed inputs: the duplicate query, then each record
// filled with O'Brien, 3 and 2.5 by kind.
TSQL_SHAPES(DocumentRecords) {
  using namespace upload;
  const platform::Dialect& d = platform::SqlServerDialect();
  platform::Database unopened;
  // The header gets an unopened database beside the dialect; with its duplicate check set to N
  // below, GenerateSQL does not read through it.
  TDocHeader header(unopened, d);
  TDocDetails line(d);
  TDocPayments payment(d);
  // Quotes in the company and number show how the query quotes its arguments.
  QStringList shapes{DocHeaderDuplicateQuery(d, u"0'1"_qs, u"B"_qs, u"POSCSH"_qs, u"D'1"_qs)};
  header.Prepare();
  line.Prepare();
  payment.Prepare();
  header.setCheckDuplicate(u"N"_qs);
  for (DocRecord* r : std::initializer_list<DocRecord*>{&header, &line, &payment}) {
    const platform::Row source = testsupport::RowOf(r->layout(), u"O'Brien"_qs, 3, 2.5);
    r->fillFrom(source);
  }
  // Results are not checked here; a record that fails would leave its ReturnSQL empty.
  header.GenerateSQL();
  line.GenerateSQL();
  payment.GenerateSQL();
  return {shapes[0], header.ReturnSQL(), line.ReturnSQL(), payment.ReturnSQL()};
}
