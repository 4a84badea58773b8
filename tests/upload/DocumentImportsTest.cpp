// The document imports against real local and head-office databases: orders,
// quotes and invoices copied column for column, job cards built by their
// mapping, each import replacing the earlier copy in one transaction; and the
// mappings checked against the catalogue and the head-office tables.
#include <span>

#include "core/Dialogs.h"
#include "core/TillContext.h"
#include "platform/Database.h"
#include "schema/Catalogue.h"
#include "upload/DocumentImports.h"
#include "upload/RequestFixture.h"

namespace testsupport {
namespace {

using upload::ImportField;
using upload::ImportMapping;
using upload::ResolveMapping;

// Returns a copy with one more pair; used to override a key, as TxTp for the POSCSR row, since the
// later pair wins.
Values Plus(Values values, const std::pair<QString, QString>& more) {
  values.push_back(more);
  return values;
}

// Built from data and size, so the view need not end in a null character.
QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

class DocumentImports : public RequestTest {
 protected:
  // Till values that surface in the imported rows: AP 7 becomes AP, 3.01.02 becomes Version,
  // TILLSRV becomes DTOMacID, and the branch price code P3 fills PriceCode and BasePriceCode.
  // Branch 900 is where job-card lines look up their stock.
  void SetUp() override {
    RequestTest::SetUp();
    core::TillContextRec& tc = core::G().TillContext;
    tc.StockShareBranch = u"900"_qs;
    tc.AP = 7;
    tc.ProgramVersion = u"3.01.02"_qs;
    tc.PCName = u"TILLSRV"_qs;
    core::ParamGrid().push_back({u"BRANCH"_qs, 6, u"Price code"_qs, u"P3"_qs});
    // Job-card lines that carry a weight of their own beside the stock's.
    execHQ(u"ALTER TABLE WKSOrdDetl ADD Weight float"_qs);
  }

  // The columns of a head-office table with their declared types.
  static std::vector<std::pair<QString, QString>> columnsOf(platform::Database& db,
                                                            const QString& table) {
    platform::Rows info;
    QString error;
    EXPECT_TRUE(db.query(u"SELECT name, type FROM pragma_table_info('%1')"_qs.arg(table), &info,
                         &error));
    std::vector<std::pair<QString, QString>> columns;
    for (const platform::Row& r : info)
      if (r.text(u"name"_qs) != u"RecID"_qs)
        columns.push_back({r.text(u"name"_qs), r.text(u"type"_qs).toLower()});
    return columns;
  }

  // A head-office row whose every column holds a value of its own (texts with
  // a quote in them), so that a column copied into the wrong place shows.
  int addDistinctRow(const QString& table, const Values& fixed, int salt = 0) {
    // Numbers run from salt + 1, one per column: ints get n, floats n + 0.25, texts the first six
    // letters of the name, a quote and n, e.g. Description1 at n = 5 holds Descri'5. Different
    // salts keep rows of one table apart.
    Values values;
    int n = salt;
    for (const auto& [name, type] : columnsOf(hq(), table)) {
      ++n;
      if (type.startsWith(u"int"_qs)) values.push_back({name, QString::number(n)});
      else if (type.startsWith(u"float"_qs)) values.push_back({name, QString::number(n + 0.25)});
      else values.push_back({name, name.left(6) + u"'"_qs + QString::number(n)});
    }
    for (const auto& f : fixed) values.push_back(f);  // the last value wins
    return InsertRow(hq(), table, values);
  }

  // The named columns of a table's rows, ordered by `order`.
  QStringList columnsText(platform::Database& db, const QString& table, const QStringList& columns,
                          const QString& where, const QString& order) {
    // Names are bracketed as identifiers, and both databases are read with the same statement, so
    // their rows compare directly.
    QStringList quoted;
    for (const QString& c : columns) quoted.append(u'[' + c + u']');
    return rows(db, u"SELECT "_qs + quoted.join(u", "_qs) + u" FROM "_qs + table + u" WHERE "_qs +
                        where + u" ORDER BY "_qs + order);
  }

  // Target columns of a mapping in resolved order, less the excepted ones, e.g. Status, which the
  // import stamps rather than copies.
  static QStringList mappedColumns(const ImportMapping& mapping, const QStringList& except = {}) {
    QStringList columns;
    for (const ImportField& f : ResolveMapping(mapping))
      if (!except.contains(f.column)) columns.append(f.column);
    return columns;
  }

  // A header and two lines under one key; LineNo 2 goes in first, and salts 100 and 200 give the
  // lines distinct values. SourceBranch stays 001 even when Branch is another.
  void addQuote(const QString& type, const QString& docNo, const QString& branch = u"001"_qs) {
    const Values keys{{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch}, {u"SourceBranch"_qs, u"001"_qs},
                      {u"TxTp"_qs, type}, {u"DocNo"_qs, docNo}};
    addDistinctRow(u"ORDHeader"_qs, keys);
    addDistinctRow(u"ORDDetails"_qs, Plus(keys, {u"LineNo"_qs, u"2"_qs}), 100);
    addDistinctRow(u"ORDDetails"_qs, Plus(keys, {u"LineNo"_qs, u"1"_qs}), 200);
  }

  // One job-card line; TotalCostIncl is twice the cost, and its Weight of 999 stands apart from
  // the stock's 1.5, so the imported 1.5 shows the weight comes from stock.
  void addJobCardLine(const QString& docNo, int lineNo, const QString& stock, double cost,
                      double profit) {
    InsertRow(hq(), u"WKSOrdDetl"_qs,
              {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"WKSNo"_qs, docNo},
               {u"ONLAccount"_qs, u"ACC1"_qs}, {u"TranDate"_qs, u"2025/07/01"_qs},
               {u"LineNo"_qs, QString::number(lineNo)}, {u"StockCode"_qs, stock},
               {u"LinkCode"_qs, stock}, {u"Description1"_qs, u"Bob's "_qs + stock},
               {u"PriceIncl"_qs, u"11.5"_qs}, {u"LineTotalIncl"_qs, u"23"_qs},
               {u"LineVAT"_qs, u"3"_qs}, {u"Quantity"_qs, u"2"_qs},
               {u"TotalCostExcl"_qs, QString::number(cost)},
               {u"TotalCostIncl"_qs, QString::number(cost * 2)},
               {u"Profit"_qs, QString::number(profit)}, {u"Weight"_qs, u"999"_qs}});
  }

  // Lines go in as 3, 1, 2. S1 and S3 are stocked in share branch 900, NOSTOCK only in 001, so two
  // lines import and the header sums leave out its 1000s: TotalCostExcl 10.5 + 20.25 = 30.75,
  // TotalCostIncl 61.5, Profit 1.25 + 2.5 = 3.75.
  void addJobCard(const QString& docNo) {
    InsertRow(hq(), u"WKSOrdHdr"_qs,
              {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"WKSNo"_qs, docNo},
               {u"ONLAccount"_qs, u"ACC1"_qs}, {u"TranDate"_qs, u"2025/07/01"_qs},
               {u"Name"_qs, u"O'Neill"_qs}, {u"Address1"_qs, u"1 Long Rd"_qs},
               {u"Address4"_qs, u"Town"_qs}, {u"TotalVAT"_qs, u"15"_qs},
               {u"TotalExcl"_qs, u"100"_qs}, {u"TotalIncl"_qs, u"115"_qs},
               {u"DeliveryMethod"_qs, u"COLLECT"_qs}});
    addJobCardLine(docNo, 3, u"S3"_qs, 10.5, 1.25);
    addJobCardLine(docNo, 1, u"S1"_qs, 20.25, 2.5);
    addJobCardLine(docNo, 2, u"NOSTOCK"_qs, 1000, 1000);  // not in the share branch's stock
    for (const QString& stock : {u"S1"_qs, u"S3"_qs})
      AddStockItem(hq(), u"01"_qs, u"900"_qs, stock, u"Item"_qs,
                   {{u"DeptCode"_qs, u"D-"_qs + stock}, {u"Weight"_qs, u"1.5"_qs},
                    {u"RebateAvgExcl"_qs, u"0.75"_qs}, {u"BarCode"_qs, u"600"_qs + stock}});
    AddStockItem(hq(), u"01"_qs, u"001"_qs, u"NOSTOCK"_qs, u"Own branch only"_qs);
  }

  // Header rows tagged H and lines tagged D; ORDER BY 1 DESC puts H first, then column 6 orders
  // headers by Status and lines by LineNo.
  QStringList importCopy() {
    return localRows(u"SELECT 'H', CO, Branch, TxTp, DocNo, Status, Name FROM ImportHeader "
                     "UNION ALL SELECT 'D', CO, Branch, TxTp, DocNo, LineNo, Description1 "
                     "FROM ImportDetails ORDER BY 1 DESC, 6"_qs);
  }
};

TEST_F(DocumentImports, MappingsFitTheCatalogueAndTheHeadOfficeTables) {
  const upload::ImportMappings& m = upload::DocumentImportMappings();
  // The column count each mapping must resolve to, with the head-office table its copied columns
  // come from.
  struct Case {
    const ImportMapping* mapping;
    int columns;
    QString source;  // head-office table of the copied or named columns
  } cases[] = {
      {&m.orderHeader, 125, u"ORDHeader"_qs},   {&m.orderLines, 110, u"ORDDetails"_qs},
      {&m.invoiceHeader, 130, u"DOCHeader"_qs}, {&m.invoiceLines, 110, u"DOCDetails"_qs},
      {&m.jobCardHeader, 125, u"WKSOrdHdr"_qs}, {&m.jobCardLines, 110, u"WKSOrdDetl"_qs},
  };
  for (const Case& c : cases) {
    std::vector<ImportField> fields;
    // ResolveMapping throws on a mapping that does not fit; the source table is named on failure.
    ASSERT_NO_THROW(fields = ResolveMapping(*c.mapping)) << c.source.toStdString();
    EXPECT_EQ(int(fields.size()), c.columns) << c.source.toStdString();
    // Written in catalogue order from CO on.
    const schema::TableDef* target = schema::FindTable(c.mapping->target.toStdString());
    // The i-th field must be the i-th catalogue column of the target table.
    for (size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(fields[i].column, Latin1(target->columns[i].name));
    QStringList sourceColumns, stockColumns;
    for (const auto& column : columnsOf(hq(), c.source)) sourceColumns.append(column.first);
    for (const schema::ColumnDef& s : schema::FindTable("STKMaster")->columns)
      stockColumns.append(Latin1(s.name));
    for (const ImportField& f : fields) {
      using Kind = upload::ImportSource::Kind;
      // Only Column and Stock fields name a head-office column; other kinds, such as fixed text,
      // are not checked here.
      if (f.source.kind != Kind::Column && f.source.kind != Kind::Stock) continue;
      // An empty source name means the column of the same name; matching ignores case.
      const QString name = f.source.name.isEmpty() ? f.column : f.source.name;
      const bool stock = f.source.kind == Kind::Stock;
      EXPECT_TRUE((stock ? stockColumns : sourceColumns).contains(name, Qt::CaseInsensitive))
          << (stock ? "STKMaster" : c.source.toStdString()) << " lacks " << name.toStdString();
    }
  }
  // Each broken mapping must make ResolveMapping throw DbError, among them a misspelt column, an
  // end column the table lacks, one that leaves the remaining columns unset and a target table the
  // catalogue lacks.
  const upload::ImportSource zero{upload::ImportSource::Kind::Text, u"0"_qs};
  const ImportMapping broken[] = {
      {u"ImportHeader"_qs, u"CashierID"_qs, true, {{{u"Stauts"_qs}, zero}}},       // misspelt
      {u"ImportHeader"_qs, u"CashierID"_qs, true, {{{u"Status"_qs, u"Status"_qs}, zero}}},
      {u"ImportHeader"_qs, u"Cashier"_qs, true, {}},                                 // no such end
      {u"ImportDetails"_qs, {}, false, {{{u"CO"_qs}, zero}}},                        // the rest unset
      {u"ImportHeaders"_qs, {}, true, {}},
  };
  for (const ImportMapping& mapping : broken)
    EXPECT_THROW(ResolveMapping(mapping), platform::DbError) << mapping.target.toStdString();
}

TEST_F(DocumentImports, QuoteIsCopiedColumnForColumnAndNotFoundAsAnOrder) {
  // A number that needs quoting and names a head-office table.
  const QString number = u"ORDHeader'1"_qs;
  // The quote must import with status 9 before its copy is compared; 5 marks a miss below.
  addQuote(u"DEBQOT"_qs, number);
  const Outcome outcome = runLocal(u"IMPQOT"_qs, {.DocNo = number});
  ASSERT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();

  const upload::ImportMappings& m = upload::DocumentImportMappings();
  // Status is left out because the copy stamps it 5 rather than copying it; every other mapped
  // column must equal the head office row for row.
  const QStringList header = mappedColumns(m.orderHeader, {u"Status"_qs});
  EXPECT_EQ(columnsText(local(), u"ImportHeader"_qs, header, u"1=1"_qs, u"RecID"_qs),
            columnsText(hq(), u"ORDHeader"_qs, header, u"1=1"_qs, u"RecID"_qs));
  EXPECT_EQ(localRows(u"SELECT Status, TxTp, CCYSale, QuilaDiscVAT FROM ImportHeader"_qs),
            QStringList{u"5|DEBQOT|NULL|0"_qs});
  const QStringList lines = mappedColumns(m.orderLines);
  EXPECT_EQ(columnsText(local(), u"ImportDetails"_qs, lines, u"1=1"_qs, u"RecID"_qs),
            columnsText(hq(), u"ORDDetails"_qs, lines, u"1=1"_qs, u"RecID"_qs));
  EXPECT_EQ(countLocal(u"ImportDetails"_qs), 2);

  // An order import with the quote's number misses with status 5, the message naming a quote, and
  // the earlier copy stays as the one header.
  const Outcome order = runLocal(u"IMPORD"_qs, {.DocNo = number});
  EXPECT_EQ(order.status, u"5"_qs);
  EXPECT_EQ(order.message, u"Quote NOT FOUND : "_qs + number);
  EXPECT_EQ(countLocal(u"ImportHeader"_qs), 1);
}

TEST_F(DocumentImports, InvoiceCopyKeepsItsTypeAndStampsWithStatusFive) {
  const Values keys{{u"CO"_qs, u"01"_qs}, {u"SourceBranch"_qs, u"001"_qs},
                    {u"TxTp"_qs, u"POSASL"_qs}, {u"DocNo"_qs, u"I1"_qs}};
  // Salts 300 and 400 set the detail row and the second header apart; the second header shares the
  // number but has type POSCSR.
  addDistinctRow(u"DOCHeader"_qs, keys);
  addDistinctRow(u"DOCDetails"_qs, keys, 300);
  addDistinctRow(u"DOCHeader"_qs, Plus(keys, {u"TxTp"_qs, u"POSCSR"_qs}), 400);

  const Outcome outcome = runLocal(u"IMPINV"_qs, {.DocNo = u"I1"_qs});
  ASSERT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
  const upload::ImportMappings& m = upload::DocumentImportMappings();
  const QStringList header = mappedColumns(m.invoiceHeader, {u"Status"_qs});
  // Only the POSASL header is compared, and the local table holds only that one, so the POSCSR
  // header with the same number is not imported.
  const QString invoice = u"TxTp = 'POSASL'"_qs;
  EXPECT_EQ(columnsText(local(), u"ImportHeader"_qs, header, invoice, u"RecID"_qs),
            columnsText(hq(), u"DOCHeader"_qs, header, invoice, u"RecID"_qs));
  // DTODate is kept from the head office, while Status is stamped 5.
  EXPECT_EQ(localRows(u"SELECT Status, TxTp, DTODate FROM ImportHeader"_qs),
            QStringList{u"5|POSASL|"_qs +
                        scalarHQ(u"SELECT DTODate FROM DOCHeader WHERE TxTp = 'POSASL'"_qs)});
  const QStringList lines = mappedColumns(m.invoiceLines);
  EXPECT_EQ(columnsText(local(), u"ImportDetails"_qs, lines, u"1=1"_qs, u"RecID"_qs),
            columnsText(hq(), u"DOCDetails"_qs, lines, u"1=1"_qs, u"RecID"_qs));
}

TEST_F(DocumentImports, JobCardIsBuiltFromItsStockedLinesAndImportedTwiceLeavesOneCopy) {
  addJobCard(u"J1"_qs);
  // Two runs, each replacing the earlier copy, so one header and two lines remain.
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = runLocal(u"IMPJOB"_qs, {.DocNo = u"J1"_qs});
    EXPECT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
  }
  // Expected header: TxTp and BaseType WKSJOB, BaseRef the job number, TotalTaxable equal to
  // TotalExcl, cost and profit summed over the two stocked lines, Details "Jobcard : J1", DTOUser
  // OTSSERVICE and Status 5.
  EXPECT_EQ(localRows(
                u"SELECT CO, Branch, TxTp, BaseType, TillNo, DocNo, BaseRef, Account, TranDate, "
                "TranTime, Name, DeliveryAddress1, DeliveryAddress4, TotalVAT, TotalExcl, TotalIncl, "
                "TotalTaxable, TotalCostExcl, TotalCostIncl, Profit, AP, PaymentDate, Details, "
                "DeliveryMethod, DTODate, DTOUser, DTOMacID, Status, Version, SourceBranch, "
                "VATIndicator, DrCr, ExportDoc, InUse, Cash, LoyaltyPnts, Fax, CashierID, CCYSale "
                "FROM ImportHeader"_qs),
            QStringList{u"01|001|WKSJOB|WKSJOB|T1|J1|J1|ACC1|2025/07/01|10:00:00|O'Neill|"
                        "1 Long Rd|Town|15|100|115|100|30.75|61.5|3.75|7|2025/07/05|Jobcard : J1|"
                        "COLLECT|2025/07/05|OTSSERVICE|TILLSRV|5|3.01.02|001|I|D|N|N|0|0|||NULL"_qs});
  // Lines come back LineNo 1 then 3 though inserted 3 before 1; Price and ManPrice take PriceIncl
  // 11.5, LineTotal 23 is LineTotalIncl, ManVAT is LineVAT, DispatchQty and ManQty are Quantity 2,
  // while Dept, Weight, BarCode and both rebates come from stock in branch 900.
  EXPECT_EQ(localRows(
                u"SELECT LineNo, BaseLine, StockCode, Description1, Price, ManPrice, LineTotal, "
                "ManVAT, ManProfit, DispatchQty, ManQty, Dept, Weight, BarCode, RebAmnt, "
                "RebAvgAmnt, AP, PriceCode, BasePriceCode, EODDate, SapDocNo, Status, Promotion, "
                "SalesRep, Wh, PickBox, SourceBranch FROM ImportDetails ORDER BY RecID"_qs),
            (QStringList{u"1|1|S1|Bob's S1|11.5|11.5|23|3|2.5|2|2|D-S1|1.5|600S1|0.75|0.75|7|P3|P3|"
                         "2025/07/05|NN032NNNNNNNNNNNNNNN|0|N|||0|001"_qs,
                         u"3|3|S3|Bob's S3|11.5|11.5|23|3|1.25|2|2|D-S3|1.5|600S3|0.75|0.75|7|P3|P3|"
                         "2025/07/05|NN032NNNNNNNNNNNNNNN|0|N|||0|001"_qs}));
}

// A job card whose head-office columns (header, line and stock) all hold
// values of their own: each column taken from the head office holds the value
// of the column it is named after, never a neighbour's.
TEST_F(DocumentImports, JobCardColumnsComeFromTheColumnsTheyAreNamedAfter) {
  // Keys shared by the line and the stock item, so the stock lookup finds S9; salts 1000 and 2000
  // keep line and stock values apart from the header's.
  const Values item{{u"CO"_qs, u"01"_qs}, {u"StockCode"_qs, u"S9"_qs}, {u"LinkCode"_qs, u"L9"_qs}};
  addDistinctRow(u"WKSOrdHdr"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"WKSNo"_qs, u"J5"_qs}});
  addDistinctRow(u"WKSOrdDetl"_qs, Plus(Plus(Plus(item, {u"Branch"_qs, u"001"_qs}), {u"WKSNo"_qs, u"J5"_qs}),
                                        {u"LineNo"_qs, u"1"_qs}),
                 1000);
  // Stock in branch 900, the share branch set in SetUp.
  addDistinctRow(u"STKMaster"_qs, Plus(item, {u"Branch"_qs, u"900"_qs}), 2000);
  const Outcome outcome = runLocal(u"IMPJOB"_qs, {.DocNo = u"J5"_qs});
  ASSERT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();

  struct Taken {
    const char* target;  // the local column
    const char* source;  // the head-office table and column it is taken from
  };
  // Header targets and sources; TotalTaxable comes from TotalExcl and the delivery address from
  // the postal one.
  const Taken header[] = {
      {"DocNo", "WKSOrdHdr.WKSNo"},          {"BaseRef", "WKSOrdHdr.WKSNo"},
      {"Account", "WKSOrdHdr.ONLAccount"},   {"TranDate", "WKSOrdHdr.TranDate"},
      {"Name", "WKSOrdHdr.Name"},            {"Address1", "WKSOrdHdr.Address1"},
      {"Address2", "WKSOrdHdr.Address2"},    {"Address3", "WKSOrdHdr.Address3"},
      {"Address4", "WKSOrdHdr.Address4"},    {"Contact", "WKSOrdHdr.Contact"},
      {"Telephone", "WKSOrdHdr.Telephone"},  {"DeliveryAddress1", "WKSOrdHdr.Address1"},
      {"DeliveryAddress2", "WKSOrdHdr.Address2"}, {"DeliveryAddress3", "WKSOrdHdr.Address3"},
      {"DeliveryAddress4", "WKSOrdHdr.Address4"}, {"TotalVAT", "WKSOrdHdr.TotalVAT"},
      {"TotalExcl", "WKSOrdHdr.TotalExcl"},  {"TotalIncl", "WKSOrdHdr.TotalIncl"},
      {"TotalTaxable", "WKSOrdHdr.TotalExcl"}, {"DeliveryMethod", "WKSOrdHdr.DeliveryMethod"},
      {"DeliveryDate", "WKSOrdHdr.DeliveryDate"},
      // The sums over the one line.
      {"TotalCostExcl", "WKSOrdDetl.TotalCostExcl"}, {"TotalCostIncl", "WKSOrdDetl.TotalCostIncl"},
      {"Profit", "WKSOrdDetl.Profit"},
  };
  // Line targets; several share a source, e.g. Quantity feeds six columns and LineTotalIncl three.
  const Taken lines[] = {
      {"DocNo", "WKSOrdDetl.WKSNo"},           {"BaseRef", "WKSOrdDetl.WKSNo"},
      {"Account", "WKSOrdDetl.ONLAccount"},    {"TranDate", "WKSOrdDetl.TranDate"},
      {"LineNo", "WKSOrdDetl.LineNo"},         {"BaseLine", "WKSOrdDetl.LineNo"},
      {"StockCode", "WKSOrdDetl.StockCode"},   {"LinkCode", "WKSOrdDetl.LinkCode"},
      {"Description1", "WKSOrdDetl.Description1"}, {"Description2", "WKSOrdDetl.Description2"},
      {"PriceExcl", "WKSOrdDetl.PriceExcl"},   {"PriceIncl", "WKSOrdDetl.PriceIncl"},
      {"LineVAT", "WKSOrdDetl.LineVAT"},       {"LineTotalExcl", "WKSOrdDetl.LineTotalExcl"},
      {"LineTotalIncl", "WKSOrdDetl.LineTotalIncl"}, {"LinkQty", "WKSOrdDetl.LinkQty"},
      {"VATCode", "WKSOrdDetl.VATCode"},       {"VATRate", "WKSOrdDetl.VATRate"},
      {"CostExcl", "WKSOrdDetl.CostExcl"},     {"CostIncl", "WKSOrdDetl.CostIncl"},
      {"TotalCostExcl", "WKSOrdDetl.TotalCostExcl"}, {"TotalCostIncl", "WKSOrdDetl.TotalCostIncl"},
      {"Profit", "WKSOrdDetl.Profit"},         {"Quantity", "WKSOrdDetl.Quantity"},
      {"Price", "WKSOrdDetl.PriceIncl"},       {"OldPrice", "WKSOrdDetl.PriceIncl"},
      {"BasePrice", "WKSOrdDetl.PriceIncl"},   {"ManPrice", "WKSOrdDetl.PriceIncl"},
      {"LineTotal", "WKSOrdDetl.LineTotalIncl"}, {"FinalTotal", "WKSOrdDetl.LineTotalIncl"},
      {"ManTotal", "WKSOrdDetl.LineTotalIncl"}, {"ManVAT", "WKSOrdDetl.LineVAT"},
      {"ManProfit", "WKSOrdDetl.Profit"},      {"DispatchQty", "WKSOrdDetl.Quantity"},
      {"DispatchBalance", "WKSOrdDetl.Quantity"}, {"QtyInvoice", "WKSOrdDetl.Quantity"},
      {"QtyBalance", "WKSOrdDetl.Quantity"},   {"ManQty", "WKSOrdDetl.Quantity"},
      {"Dept", "STKMaster.DeptCode"},          {"SubDept", "STKMaster.SubDept"},
      {"Units", "STKMaster.Units"},            {"Weight", "STKMaster.Weight"},
      {"StockType", "STKMaster.StockType"},    {"PackSize", "STKMaster.PackSize"},
      {"SerialTrack", "STKMaster.SerialTrack"}, {"BarCode", "STKMaster.BarCode"},
      {"AvgCostExcl", "STKMaster.AvgCostExcl"}, {"AvgCostIncl", "STKMaster.AvgCostIncl"},
      {"Variant", "STKMaster.Variant"},        {"RebAmnt", "STKMaster.RebateAvgExcl"},
      {"RebAvgAmnt", "STKMaster.RebateAvgExcl"},
  };
  const std::pair<QString, const std::span<const Taken>> targets[] = {{u"ImportHeader"_qs, header},
                                                                      {u"ImportDetails"_qs, lines}};
  for (const auto& [table, taken] : targets)
    for (const Taken& t : taken) {
      // Splits table.column, e.g. STKMaster.DeptCode into STKMaster and DeptCode.
      const QStringList source = QString::fromLatin1(t.source).split(u'.');
      // Each local column must list the same values as its source column; with one row per table,
      // a value from a neighbour column shows as a different salted value.
      EXPECT_EQ(localRows(u"SELECT [%1] FROM %2"_qs.arg(QString::fromLatin1(t.target), table)),
                rows(hq(), u"SELECT [%1] FROM %2"_qs.arg(source[1], source[0])))
          << table.toStdString() << "." << t.target << " from " << t.source;
    }
}

TEST_F(DocumentImports, MissesWriteNothingAndLeaveTheEarlierCopy) {
  // Both documents imported once; copies holds the state every miss below must leave.
  addQuote(u"DEBQOT"_qs, u"Q1"_qs);
  addJobCard(u"J1"_qs);
  ASSERT_EQ(runLocal(u"IMPQOT"_qs, {.DocNo = u"Q1"_qs}).status, u"9"_qs);
  ASSERT_EQ(runLocal(u"IMPJOB"_qs, {.DocNo = u"J1"_qs}).status, u"9"_qs);
  const QStringList copies = importCopy();
  // Cases run in order and their head-office changes accumulate: the quote's lines deleted, then
  // all stock removed so no job-card line is stocked, then the line table dropped so the read
  // fails. IMPORD and IMPINV miss Q1 because it is a quote.
  struct Case {
    const char* type;
    QString docNo;
    QString headOfficeChange;
    QString message;
  } cases[] = {
      {"IMPORD", u"Q1"_qs, {}, u"Quote NOT FOUND : Q1"_qs},
      {"IMPJOB", u"J9"_qs, {}, u"Job Card NOT FOUND : J9"_qs},
      {"IMPINV", u"Q1"_qs, {}, u"Invoice NOT FOUND : Q1"_qs},
      {"IMPQOT", u"Q1"_qs, u"DELETE FROM ORDDetails"_qs, u"No Detail Lines for Quote : Q1"_qs},
      {"IMPJOB", u"J1"_qs, u"DELETE FROM STKMaster"_qs, u"No Detail Lines for JobCard : J1"_qs},
      {"IMPJOB", u"J1"_qs, u"DROP TABLE WKSOrdDetl"_qs, u"SQL Error"_qs},
  };
  for (const Case& c : cases) {
    if (!c.headOfficeChange.isEmpty()) execHQ(c.headOfficeChange);
    const Outcome outcome = runLocal(QString::fromLatin1(c.type), {.DocNo = c.docNo});
    EXPECT_EQ(outcome.status, u"5"_qs) << c.type;
    EXPECT_EQ(outcome.message, c.message) << c.type;
    // Each miss reports status 5 and leaves the earlier copy.
    EXPECT_EQ(importCopy(), copies) << c.type;
  }
  // Only the SQL error raises a dialog; the not-found and no-line misses do not.
  ASSERT_EQ(dialogs.errors.size(), 1u);
  // The dialog carries error 999999, the failing table and the routine it came from.
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.startsWith(u"SQL Error on Table: WKSOrdDetl :-\r"_qs));
  EXPECT_EQ(dialogs.errors[0].unit, u"DataKVN"_qs);
  EXPECT_EQ(dialogs.errors[0].routine, u"sysid_Local_Import_JobCard"_qs);
}

TEST_F(DocumentImports, ARejectedLineLeavesTheEarlierCopy) {
  addQuote(u"DEBQOT"_qs, u"Q1"_qs);
  ASSERT_EQ(runLocal(u"IMPQOT"_qs, {.DocNo = u"Q1"_qs}).status, u"9"_qs);
  const QStringList copy = importCopy();
  execHQ(u"UPDATE ORDDetails SET Description1 = 'refused' WHERE LineNo = 2"_qs);
  rejectLocalRows(u"ImportDetails"_qs, u"Description1"_qs, u"refused"_qs);

  const Outcome outcome = runLocal(u"IMPQOT"_qs, {.DocNo = u"Q1"_qs});
  EXPECT_EQ(outcome.status, u"5"_qs);
  // The failure reports the SQL error, and the whole copy, header included, is left as it was.
  EXPECT_TRUE(outcome.message.startsWith(u"Error Executing SQL Command : "_qs))
      << outcome.message.toStdString();
  EXPECT_EQ(importCopy(), copy);
}

TEST_F(DocumentImports, CopyUnderAnotherBranchIsStillReplacedOnTheNextImport) {
  // Branch 002 with SourceBranch 001; the order is found and its copy kept under 002.
  addQuote(u"DEBSOR"_qs, u"S1"_qs, u"002"_qs);  // the own branch's order, kept under 002
  for (int run = 1; run <= 2; ++run)
    EXPECT_EQ(runLocal(u"IMPORD"_qs, {.DocNo = u"S1"_qs}).status, u"9"_qs);
  // Two imports leave one header under 002 and two lines: the second run found and replaced the
  // first copy despite its branch.
  EXPECT_EQ(localRows(u"SELECT Branch, TxTp, COUNT(*) FROM ImportHeader GROUP BY 1, 2"_qs),
            QStringList{u"002|DEBSOR|1"_qs});
  EXPECT_EQ(countLocal(u"ImportDetails"_qs), 2);
}

}  // namespace
}  // namespace testsupport
