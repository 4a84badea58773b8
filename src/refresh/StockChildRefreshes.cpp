// The refreshes of one stock child table (alternate barcodes, suppliers and
// stock codes, associated items, each of the trigger's item) and of the bin
// locations of the stock share branch, as descriptors run by the refresh
// engine, with the family's dispatch entries.
//
// Invariants: the descriptors are built for each call, since their key terms
// depend on the trigger (a blank link code means every link code of the stock
// code) and their audit stamps on the moment of the write; the engine reads
// the head office before the delete and the write, which share one local
// transaction, so a failed read deletes nothing. When the head office has no
// row of the key the local rows of the key are deleted, as the head office
// asks, and the refresh fails with its not-found text (the alternate stock
// codes succeed).
#include "refresh/RefreshEngine.h"
#include "refresh/StockRefreshes.h"

namespace refresh {

using namespace rows;

namespace {

using core::SvrTrigRec;
using core::TillContextRec;

KeyTerm Term(const QString& column, Value value) { return {column, std::move(value)}; }

// [CO], [Branch], [StockCode] and, when the trigger names one, [LinkCode]:
// the item's own columns, or those that name it as alternate.
std::vector<KeyTerm> ItemKeys(const QString& prefix = QString()) {
  std::vector<KeyTerm> keys{Term(u"[CO]"_qs, FromContext(&TillContextRec::CO)),
                            Term(u"[Branch]"_qs, FromContext(&TillContextRec::StockShareBranch)),
                            Term(u"["_qs + prefix + u"StockCode]"_qs, FromTrigger(&SvrTrigRec::StockCode))};
  if (!core::G().CurrentHQTrig.LinkCode.trimmed().isEmpty())
    keys.push_back(Term(u"["_qs + prefix + u"LinkCode]"_qs, FromTrigger(&SvrTrigRec::LinkCode)));
  return keys;
}

// The till server's own stamp in place of the head office's.
std::vector<std::pair<QString, Value>> OwnAuditStamp() {
  return {{u"DTODate"_qs, Literal(core::GetDateStr(0))},
          {u"DTOTime"_qs, Literal(core::GetTimeStr())},
          {u"DTOUser"_qs, FromContext(&TillContextRec::ServiceUser)},
          {u"DTOMacID"_qs, FromContext(&TillContextRec::PCName)}};
}

// What every routine of the family shares. `step` is the routine's step-log
// title without its dots; the step log repeats the title when the write
// succeeded.
RefreshRoutine Routine(const QString& name, const QString& table, const QString& windowTitle,
                       const QString& step) {
  const QString prefix = u"["_qs + name + u"] "_qs + step + u" : "_qs;
  const QString stepTitle = u"["_qs + name + u"] "_qs + step + u"..."_qs;
  return {.name = name,
          .windowTitle = windowTitle,
          .windowDone = u"Processing TILL Refresh: "_qs + table + u"...DONE"_qs,
          .stepTitle = stepTitle,
          .stepDone = stepTitle,
          .tables = {{
              .source = table,
              .target = table,
              .clear = Clear::DeleteByKey,
              .onEmpty = OnEmpty::ClearAndFail,
              .readError = u"SQL Error reading : "_qs + table + u" :-\r{error}"_qs,
              .readFailureLine = prefix + u"{error}"_qs,
              .writeFailureLine = prefix + u"Error Writing Target Data"_qs,
          }}};
}

void KeyedBy(TableRefresh& table, const std::vector<KeyTerm>& keys) {
  table.filter = keys;
  table.clearKeys = keys;
}

RefreshRoutine BinLoc() {
  RefreshRoutine r = Routine(u"systs_HQ_STKBinLoc"_qs, u"STKBinLoc"_qs,
                             u"Processing TILL Refresh: STKBinLoc "_qs, u"Bin Location Master File"_qs);
  TableRefresh& t = r.tables.front();
  // Every bin location of the stock share branch, whatever the trigger says.
  KeyedBy(t, {Term(u"CO"_qs, FromContext(&TillContextRec::CO)),
              Term(u"Branch"_qs, FromContext(&TillContextRec::StockShareBranch))});
  t.overrides = OwnAuditStamp();
  t.notFound = u"STKBinLoc Records NOT FOUND : Company Code{company}/ Branch Code: {stockBranch}"_qs;
  t.readError = u"SQL Error on Table: STKBinLoc :-\r{error}"_qs;
  return r;
}

// The refresh of one child table of the trigger's item.
RefreshRoutine ItemTable(const QString& name, const QString& table, const QString& windowTitle,
                         const QString& step, const QString& notFound) {
  RefreshRoutine r = Routine(name, table, windowTitle, step);
  KeyedBy(r.tables.front(), ItemKeys());
  r.tables.front().dirtyRead = true;  // a keyed read of one item's rows
  r.tables.front().notFound = notFound;
  return r;
}

RefreshRoutine AltBarcodes() {
  RefreshRoutine r = ItemTable(
      u"systs_HQ_STKAltBarcodes"_qs, u"STKAltBarcodes"_qs, u"Processing TILL Refresh: STKABarcodes "_qs,
      u"Alternate Barcodes"_qs,
      u"Alternate Barcodes Records NOT FOUND : [{trigCO}] - {trigBranch} : {stock} - {link}"_qs);
  r.tables.front().overrides = OwnAuditStamp();
  return r;
}

RefreshRoutine AltSuppliers() {
  RefreshRoutine r = ItemTable(
      u"systs_HQ_STKAltSuppliers"_qs, u"STKAltSuppliers"_qs,
      u"Processing TILL Refresh: STKAltSuppliers "_qs, u"Alternate Suppliers"_qs,
      u"Alternate Supplier Records NOT FOUND : [{trigCO}] - {trigBranch} : {stock}"_qs);
  r.tables.front().overrides = OwnAuditStamp();
  return r;
}

RefreshRoutine MstAssItems() {
  RefreshRoutine r = ItemTable(
      u"systs_HQ_STKMstAssItems"_qs, u"STKMstAssItems"_qs,
      u"Processing TILL Refresh: STKMstAssItems "_qs, u"Associated Items"_qs,
      u"Associated Items Records NOT FOUND : [{trigCO}] - {trigBranch} : {stock} - {link}"_qs);
  r.tables.front().excluded = {u"AssQty"_qs};
  return r;
}

// Both directions of the item's links in one transaction: its own rows, then
// the rows that name it as alternate. The second delete runs after the own
// rows are written, so a row that links the item to itself is written once.
RefreshRoutine AltStockCodes() {
  RefreshRoutine r = Routine(u"systs_HQ_STKAltStockCodes"_qs, u"STKAltStockCodes"_qs,
                             u"Processing TILL Refresh: STKAltStockCodes"_qs, u"Alternate Stock Codes"_qs);
  r.oneTransaction = true;
  TableRefresh own = r.tables.front();
  own.onEmpty = OnEmpty::ClearAndSucceed;
  own.dirtyRead = true;  // keyed reads of one item's rows
  TableRefresh named = own;
  KeyedBy(own, ItemKeys());
  KeyedBy(named, ItemKeys(u"Alt"_qs));
  r.tables = {own, named};
  return r;
}

}  // namespace

bool systs_HQ_STKBinLoc() { return RunRefresh(BinLoc()); }
bool systs_HQ_STKAltBarcodes() { return RunRefresh(AltBarcodes()); }
bool systs_HQ_STKAltSuppliers() { return RunRefresh(AltSuppliers()); }
bool systs_HQ_STKAltStockCodes() { return RunRefresh(AltStockCodes()); }
bool systs_HQ_STKMstAssItems() { return RunRefresh(MstAssItems()); }

RefreshRoutine StockChildRoutine(bool (*entry)()) {
  if (entry == systs_HQ_STKBinLoc) return BinLoc();
  if (entry == systs_HQ_STKAltBarcodes) return AltBarcodes();
  if (entry == systs_HQ_STKAltSuppliers) return AltSuppliers();
  if (entry == systs_HQ_STKAltStockCodes) return AltStockCodes();
  if (entry == systs_HQ_STKMstAssItems) return MstAssItems();
  return {};
}

core::DispatchTable StockRefreshDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"STKMST"_qs}, systs_HQ_STKMaster),
      Exact({u"STKSPA"_qs}, systs_HQ_STKPrice),
      Exact({u"STKABA"_qs}, systs_HQ_STKAltBarcodes),
      Exact({u"STKASA"_qs}, systs_HQ_STKAltSuppliers),
      Exact({u"STKAST"_qs}, systs_HQ_STKAltStockCodes),
      Exact({u"STKASS"_qs}, systs_HQ_STKMstAssItems),
      Exact({u"STKBIN"_qs}, systs_HQ_STKBinLoc),
  };
  return entries;
}

}  // namespace refresh
