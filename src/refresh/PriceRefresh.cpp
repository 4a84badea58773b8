// The price refresh (STKSPA) and the price-change audit. The price is a
// descriptor run by the refresh engine; the audit reads a grouped join, which
// no descriptor reads, so it is written by hand on the refresh blocks.
//
// Invariants:
// - A failed head-office read deletes nothing: the price row and SYSAudit keep
//   their rows.
// - SYSAudit is rebuilt only from a head office that has price changes; its
//   truncation and all its rows run in one transaction, so a failed rebuild
//   leaves the previous rows whole and fails the audit (and STKSPA with it,
//   the new price kept).
#include <QDateTime>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "platform/Clock.h"
#include "refresh/RefreshEngine.h"
#include "refresh/StockRefreshes.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"
#include "rows/RowSpool.h"

namespace refresh {

using namespace rows;

namespace {

using core::SvrTrigRec;
using core::TillContextRec;

constexpr int kAuditHours = 2160;

QString PriceLine() {
  const SvrTrigRec& trig = core::G().CurrentHQTrig;
  return u"["_qs + core::ShownEscaped(trig.TxTp) + u"]  StockCode: ["_qs +
         core::ShownEscaped(trig.StockCode) + u"] PriceCode ["_qs +
         core::ShownEscaped(trig.PriceCode) + u"]"_qs;
}

}  // namespace

TableRefresh PriceChangesTable() {
  const Value empty = Literal(QString());
  return {.source = u"SysAudit"_qs,
          .target = u"SYSAudit"_qs,
          .clearTable = u"SysAudit"_qs,
          .overrides = {{u"CO"_qs, FromContext(&TillContextRec::CO)},
                        {u"Branch"_qs, FromContext(&TillContextRec::StockShareBranch)},
                        {u"ModCode"_qs, Literal(u"STK"_qs)},
                        {u"FormCode"_qs, Literal(u"STKPRC"_qs)},
                        {u"Account"_qs, empty},
                        {u"Description1"_qs, empty},
                        {u"FieldName"_qs, empty},
                        {u"FieldDesc"_qs, empty},
                        {u"OldText"_qs, empty},
                        {u"NewText"_qs, empty},
                        {u"DTOTime"_qs, empty},
                        {u"DTOUser"_qs, empty},
                        {u"DTOMacID"_qs, empty}}};
}

namespace {

// Replaces SYSAudit with the rows in one transaction; false with LastError
// from the batch runner when it fails, the previous rows then kept.
bool systs_HQ_STKPriceChanges_Write_SysAudit(const RowSpool& changes) {
  core::WriteLog(u"Processing TILL Refresh: Price Changes "_qs);
  const TableRefresh table = PriceChangesTable();
  bool result = false;
  try {
    result = WriteLocal(ClearStatements(table, core::tData.KorvaneTILL.dialect()), changes, table);
  } catch (const platform::DbError& e) {  // a row that lacks a column the write names
    core::G().LastError = e.message();
  }
  core::WriteLog(u"Processing TILL Refresh: Price Changes....DONE"_qs);
  return result;
}

RefreshRoutine Price() {
  const std::vector<KeyTerm> keys{
      {u"[CO]"_qs, FromContext(&TillContextRec::CO)},
      {u"[Branch]"_qs, FromContext(&TillContextRec::StockShareBranch)},
      {u"[StockCode]"_qs, FromTrigger(&SvrTrigRec::StockCode)},
      {u"[LinkCode]"_qs, FromTrigger(&SvrTrigRec::LinkCode)},
      {u"[PriceCode]"_qs, FromTrigger(&SvrTrigRec::PriceCode)}};
  // No step-log lines; the done line follows the audit refresh.
  return {.name = u"systs_HQ_STKPrice"_qs,
          .windowTitle = u"[{type}]  StockCode: [{stock}] PriceCode [{price}]"_qs,
          .tables = {{
              .source = u"STKPrice"_qs,
              .target = u"STKPrice"_qs,
              .filter = keys,
              .dirtyRead = true,
              .clear = Clear::DeleteByKey,
              .clearKeys = keys,
              .onEmpty = OnEmpty::ClearAndFail,
              .notFound =
                  u"Stock Price Record NOT FOUND : [{trigCO}] - {trigBranch} : {stock} - {link}"_qs,
              .readError = u"SQL Error reading : STKPrice :-\r{error}"_qs,
          }}};
}

}  // namespace

// Committed rows only (no NOLOCK): SYSAudit is cleared and refilled from them,
// and a dirty scan can skip a change.
QString PriceChangesQuery(const platform::Dialect& d, const QString& since) {
  const core::TillContextRec& tc = core::G().TillContext;
  return u"SELECT T0.StockCode, T0.LinkCode, T0.OldValue, T0.NewValue, "
         " MAX(T0.DTODATE) AS DTODate "
         " FROM SysAudit T0 "
         " INNER JOIN STKMaster T1 "
         " ON T0.CO = T1.CO "
         " AND T0.Branch = T1.Branch "
         " AND T0.StockCode = T1.StockCode "
         " AND T0.LinkCOde = T1.LinkCode "
         " WHERE T0.CO = "_qs + d.quote(tc.CO) +
         u" AND T0.Branch = "_qs + d.quote(tc.StockShareBranch) +
         u" AND T0.FormCode="_qs + d.quote(u"STKPRC"_qs) +
         u" AND T0.DTODate >= "_qs + d.quote(since) +
         u" AND T1.StockType <> "_qs + d.quote(u"P"_qs) +
         u" GROUP BY T0.StockCode, T0.LinkCode, T0.OldValue, T0.NewValue "
         " ORDER BY T0.StockCode "_qs;
}

RefreshRoutine StockPriceRoutine() { return Price(); }

bool systs_HQ_STKPriceChanges() {
  // Dates are compared as text: a change on the day 2160 hours ago counts,
  // whatever its time.
  const QString since = platform::CurrentClock()
                            .now()
                            .addSecs(-qint64(kAuditHours) * 3600)
                            .date()
                            .toString(u"yyyy/MM/dd"_qs);
  RowSpool changes;
  QString error;
  if (!changes.read(core::gData.Korvane, PriceChangesQuery(core::gData.Korvane.dialect(), since),
                    &error)) {
    core::G().LastError = u"SQL Error on Table: SYSAudit :-\r"_qs + error;
    return false;
  }
  return changes.isEmpty() || systs_HQ_STKPriceChanges_Write_SysAudit(changes);
}

bool systs_HQ_STKPrice() {
  if (!RunRefresh(Price()) || !systs_HQ_STKPriceChanges()) return false;
  core::WriteLog(PriceLine() + u"...DONE"_qs);
  return true;
}

}  // namespace refresh
