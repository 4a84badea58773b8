// The column mappings of the document imports as data. See DocumentImports.h.
//
// Each job-card table lists its columns grouped by where their values come
// from; ResolveMapping puts them in catalogue order and refuses a column that
// the catalogue does not have, one listed twice or one left out.
#include <algorithm>

#include "platform/Database.h"
#include "schema/Catalogue.h"
#include "upload/DocumentImports.h"

namespace upload {
namespace {

using Kind = ImportSource::Kind;
using core::TillContextRec;

// Splits a comma-separated list and trims each name, so "Branch, SourceBranch" gives "Branch" and
// "SourceBranch"; the mappings below write their column groups this way.
QStringList Names(const char* list) {
  QStringList names;
  for (const QString& n : QString::fromLatin1(list).split(u','))
    names.append(n.trimmed());
  return names;
}

// Copies the source column of the target's own name: the empty name means "same name" to the
// resolver's users.
ImportRule Same(const char* columns) { return {Names(columns), {Kind::Column}}; }
// Copies `source` into every listed column; a non-empty prefix goes before the value, as "Jobcard
// : " does before WKSNo for Details.
ImportRule From(const char* columns, const QString& source, const QString& prefix = {}) {
  return {Names(columns), {Kind::Column, source, prefix}};
}
// Takes a stock column that the job-card lines read adds; with no source given, the target
// column's own name.
ImportRule Stock(const char* columns, const QString& source = {}) {
  return {Names(columns), {Kind::Stock, source}};
}
// Holds a pointer to the TillContextRec member, so the value is read from the till context when
// the row is written.
ImportRule Context(const char* columns, QString TillContextRec::*field) {
  return {Names(columns), {Kind::Context, {}, {}, field}};
}
// Writes `text` as a constant; an empty QString gives the listed columns an empty value.
ImportRule Text(const char* columns, const QString& text) {
  return {Names(columns), {Kind::Text, text}};
}
// For the kinds that need no name: Period, Today, Now, LineSum and PriceCode.
ImportRule Rule(const char* columns, Kind kind) { return {Names(columns), {kind}}; }

// Written to both TxTp and BaseType of the job-card header and lines.
const QString kJobCard = u"WKSJOB"_qs;

// What a job card's header and lines share: the own company, branch and till,
// the job card's number, account and date, the current period and the sale's
// indicators.
std::vector<ImportRule> JobCardRules(std::initializer_list<ImportRule> own) {
  // The shared rules come first and each table's own rules are appended after them. ResolveMapping
  // refuses any column named twice, so an own list must not repeat a column listed here, such as
  // TranDate or DocNo.
  std::vector<ImportRule> rules{
      Context("CO", &TillContextRec::CO),
      Context("Branch, SourceBranch", &TillContextRec::Branch),
      Text("TxTp, BaseType", kJobCard),
      Context("TillNo", &TillContextRec::TillNo),
      From("DocNo, BaseRef", u"WKSNo"_qs),
      From("Account", u"ONLAccount"_qs),
      Same("TranDate"),
      Rule("AP", Kind::Period),
      Text("VATIndicator", u"I"_qs),
      Text("DrCr", u"D"_qs),
  };
  // Appends the whole initializer list in its given order.
  rules.insert(rules.end(), own);
  return rules;
}

// Job-card header: the WKSOrdHdr row, and sums over the lines written.
const ImportMapping kJobCardHeader{
    u"ImportHeader"_qs, u"CashierID"_qs, false,
    JobCardRules({
        Rule("TranTime, DTOTime", Kind::Now),
        Same("Name, Address1, Address2, Address3, Address4, Contact, Telephone"),
        From("DeliveryAddress1", u"Address1"_qs),
        From("DeliveryAddress2", u"Address2"_qs),
        From("DeliveryAddress3", u"Address3"_qs),
        From("DeliveryAddress4", u"Address4"_qs),
        Same("TotalVAT, TotalExcl, TotalIncl"),
        From("TotalTaxable", u"TotalExcl"_qs),
        Rule("TotalCostExcl, TotalCostIncl, Profit", Kind::LineSum),
        Rule("PaymentDate, DTODate", Kind::Today),
        From("Details", u"WKSNo"_qs, u"Jobcard : "_qs),
        Same("DeliveryMethod, DeliveryDate"),
        Context("DTOUser", &TillContextRec::ServiceUser),
        Context("DTOMacID", &TillContextRec::PCName),
        Text("Status", u"5"_qs),
        Context("Version", &TillContextRec::ProgramVersion),
        Text("ExportDoc, Dispatch, UnAllocated, InUse, OnlineAccount", u"N"_qs),
        Text("DocDiscount, TotalExempt, Transport, Cash, Cheques, CreditCards, Vouchers, "
             "Transfers, TenderAmount1, TenderAmount2, TenderAmount3, TenderAmount4, Tendered, "
             "TenderChange, RoundingDown, RoundingUp, CashUpnumber, Deposit, Paid, Balance, "
             "TermDays, PrintCount, DCurr, D030, D060, D090, D120, D150, D180, DOver, "
             "TotalLineDisc, TotalRebAmnt, Weight, Cases, Pallets, Dimensions, DetailLines, "
             "TotalDiscount, FinalTotal, ManProfit, ManDiscount, ManVAT, ManTotal, DocDiscVAT, "
             "DropSafe, Wallets, LoyaltyPnts",
             u"0"_qs),
        Text("Fax, VATNumber, SalesRep, Reference, WH, Notes, CashUpdate, CashUptime, UField1, "
             "UField2, UField3, UField4, ReturnInvoice, RefInv, OrderBy, PurchaseOrder, "
             "SBO_TimeStamp, EODDate, Supervisor, SAPDocNo, ServerStatus, ServerDate, ServerTime, "
             "ScanUser, ScanDate, ScanTime, CellPhone, DispatchBranch, LicenseNo, LicenseExpDate, "
             "CashierID",
             QString()),
    })};

// Job-card lines: the WKSOrdDetl row with the stock columns the read adds.
const ImportMapping kJobCardLines{
    u"ImportDetails"_qs, {}, false,
    JobCardRules({
        From("LineNo, BaseLine", u"LineNo"_qs),
        Same("StockCode, LinkCode, Description1, Description2, PriceExcl, PriceIncl, LineVAT, "
             "LineTotalExcl, LineTotalIncl, LinkQty, VATCode, VATRate, CostExcl, CostIncl, "
             "TotalCostExcl, TotalCostIncl, Profit, Quantity"),
        From("Price, OldPrice, BasePrice, ManPrice", u"PriceIncl"_qs),
        From("LineTotal, FinalTotal, ManTotal", u"LineTotalIncl"_qs),
        From("ManVAT", u"LineVAT"_qs),
        From("ManProfit", u"Profit"_qs),
        From("DispatchQty, DispatchBalance, QtyInvoice, QtyBalance, ManQty", u"Quantity"_qs),
        Stock("Dept", u"DeptCode"_qs),
        Stock("SubDept, Units, Weight, StockType, PackSize, SerialTrack, BarCode, AvgCostExcl, "
              "AvgCostIncl, Variant"),
        Stock("RebAmnt, RebAvgAmnt", u"RebateAvgExcl"_qs),
        Rule("PriceCode, BasePriceCode", Kind::PriceCode),
        Rule("EODDate", Kind::Today),
        Text("SapDocNo", u"NN032NNNNNNNNNNNNNNN"_qs),
        Text("Status", u"0"_qs),
        Text("Promotion, FreeLineInd, PriceChange", u"N"_qs),
        Text("DiscountValue, LineDiscount, SerialCount, SqmBox, NoOfBox, Cases, Palettes, "
             "DispatchReturns, QtyReturned, BaseDocAmnt, BaseDocBal, BasePayamnt, BasePayDisc, "
             "Dimensions, TotalDiscount, ManDiscount, Onhand, AvgWeekSale, DispatchBox, SplitCode, "
             "SplitQty, SplitUnits, SplitPriceExcl, SplitPriceIncl, LoyaltyPnts, PickQty, PickBox",
             u"0"_qs),
        Text("DiscountType, Wh, SalesRep, Text1, Text2, PromotionType, PromotionCode, "
             "AuthoriseCode, TileSize, TileGrade, CreditNoteReason, Supervisor, Supervisor2, "
             "SaleGroup, DispatchBranch",
             QString()),
    })};

// The only rule of the order and invoice headers: every other column copies the head-office row,
// and Status is forced to '5'.
const ImportRule kImportedStatus = Text("Status", u"5"_qs);

// Converts with the view's explicit length, so the catalogue's names need no terminating null.
QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

}  // namespace

// Built once on first call as a function-local static. Orders and quotes share the order mappings;
// their header stops at CashierID, while the invoice header runs through the table's last column.
const ImportMappings& DocumentImportMappings() {
  static const ImportMappings mappings{
      .orderHeader = {u"ImportHeader"_qs, u"CashierID"_qs, true, {kImportedStatus}},
      .orderLines = {u"ImportDetails"_qs, {}, true, {}},
      .jobCardHeader = kJobCardHeader,
      .jobCardLines = kJobCardLines,
      .invoiceHeader = {u"ImportHeader"_qs, {}, true, {kImportedStatus}},
      .invoiceLines = {u"ImportDetails"_qs, {}, true, {}},
  };
  return mappings;
}

// Builds the field list in catalogue order, then lays the rules over it; the rules' own order does
// not change the result.
std::vector<ImportField> ResolveMapping(const ImportMapping& mapping) {
  const schema::TableDef* table = schema::FindTable(mapping.target.toStdString());
  if (!table) throw platform::DbError(u"Table not in the catalogue: "_qs + mapping.target);
  std::vector<ImportField> fields;
  // With no lastColumn every catalogue column is taken; otherwise the list must reach that column
  // or the mapping is refused.
  bool ended = mapping.lastColumn.isEmpty();
  for (const schema::ColumnDef& c : table->columns) {
    // Each field starts with the default source, a copy of the same-named source column; a rule
    // found later replaces it.
    fields.push_back({Latin1(c.name), rows::KindOfDeclaration(c.kind), {Kind::Column}});
    // The last column is kept before the loop stops, so the range includes lastColumn itself.
    if (fields.back().column == mapping.lastColumn) {
      ended = true;
      break;
    }
  }
  if (!ended)
    throw platform::DbError(u"Column not in "_qs + mapping.target + u": "_qs + mapping.lastColumn);
  // Runs parallel to `fields`; it marks which columns a rule has claimed, across all rules of the
  // mapping.
  std::vector<bool> ruled(fields.size(), false);
  for (const ImportRule& rule : mapping.rules) {
    for (const QString& column : rule.columns) {
      // A rule's column must lie inside the range just built; a column after lastColumn is refused
      // here even when the catalogue has it.
      const auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](const ImportField& f) { return f.column == column; });
      if (field == fields.end())
        throw platform::DbError(u"Import column not in "_qs + mapping.target + u": "_qs + column);
      const size_t i = size_t(field - fields.begin());
      // A second claim of the same column throws, even when the two rules name the same source.
      if (ruled[i])
        throw platform::DbError(u"Import column given twice in "_qs + mapping.target + u": "_qs +
                                column);
      ruled[i] = true;
      field->source = rule.source;
    }
  }
  // Job-card mappings copy nothing, so every column in the range needs a rule. Order and invoice
  // mappings leave unclaimed columns with the default copy source.
  if (!mapping.copyOthers)
    for (size_t i = 0; i < fields.size(); ++i)
      if (!ruled[i])
        throw platform::DbError(u"Import column without a source in "_qs + mapping.target +
                                u": "_qs + fields[i].column);
  return fields;
}

}  // namespace upload
