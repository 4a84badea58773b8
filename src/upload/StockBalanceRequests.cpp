// The stock balance requests. See StockBalanceRequests.h.
#include "upload/StockBalanceRequests.h"

#include <QSqlField>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "platform/Database.h"
#include "rows/LocalBatch.h"
#include "rows/RowSpool.h"
#include "rows/SqlBuilders.h"
#include "upload/LocalRequests.h"

namespace upload {
namespace {

using rows::ConvertValue;
using rows::ValueKind;

// Both entries pass kTitle and kDone to RunLocalRequest as the title and the completion text of
// the run.
const QString kTitle = u"Stock Control : Item Balance"_qs;
const QString kDone = u"Stock Control : Item Balance...DONE"_qs;
// Every write goes to this local table, both the clear and the rows. The head-office source is
// STKBalance, which FullRead and ItemRead select from.
const QString kTarget = u"STKTempBal"_qs;
// The written columns in catalogue order, RecID left to the table.
const QStringList kColumns =
    QStringList{u"CO"_qs, u"Branch"_qs, u"StockCode"_qs, u"WH"_qs, u"Onhand"_qs} + kAuditColumns;

// Each call reads the current local trigger from the globals again, so the keys always follow the
// trigger being handled when the read or the write runs.
const core::SvrTrigRec& Trigger() { return core::G().CurrentLocalTrig; }
// Writes are quoted in the local connection's dialect, while the reads use HeadOffice().dialect(),
// so each statement is quoted for the server that runs it.
const platform::Dialect& LocalDialect() { return core::tData.KorvaneTILL.dialect(); }

// The key of one stock item is the trigger's CO, Branch and StockCode, joined by TermsText in
// dialect d. ItemRead and ItemUpsert both use these terms, so the rows read and the rows written
// share one key.
QString ItemTerms(const platform::Dialect& d, const core::SvrTrigRec& t) {
  return TermsText({{u"CO"_qs, t.CO}, {u"Branch"_qs, t.Branch}, {u"StockCode"_qs, t.StockCode}}, d);
}

// Committed rows only (no NOLOCK): STKTempBal is cleared and refilled from
// them, and a dirty scan can give a row twice or skip one.
QString FullRead(const platform::Dialect& d, const core::SvrTrigRec& t) {
  // Only CO and Branch restrict this read, so every stock code of the branch is taken. Ordering by
  // StockCode gives the refill a stable order.
  return u"SELECT CO, Branch, StockCode, WH, Onhand FROM STKBalance"_qs +
         u"\r\nWHERE CO = "_qs + d.quote(t.CO) + u"\r\nAND Branch = "_qs + d.quote(t.Branch) +
         u"\r\nORDER BY StockCode"_qs;
}

// Unlike FullRead, this read takes the dialect's NOLOCK hint. It selects only WH and Onhand,
// because CO, Branch and StockCode come from the trigger itself.
QString ItemRead(const platform::Dialect& d, const core::SvrTrigRec& t) {
  return u"SELECT WH, Onhand FROM STKBalance"_qs + d.nolock() + u"\r\nWHERE "_qs +
         ItemTerms(d, t);
}

// The values of one STKTempBal row, unquoted, in the order of kColumns.
QStringList RowValues(const QString& co, const QString& branch, const QString& stockCode,
                      const QString& wh, const QVariant& onhand, const QStringList& audit) {
  QStringList values;
  values.reserve(kColumns.size());
  // Onhand is converted as a Float, while the key values arrive as text already. The audit values
  // go last, to match kAuditColumns at the end of kColumns, so Onhand is always values[4].
  values << co << branch << stockCode << wh << ConvertValue(onhand, ValueKind::Float) << audit;
  return values;
}

// A full-refill row holds CO, Branch, StockCode, WH and Onhand in this order.
QStringList FullRowValues(const platform::Row& row, const QStringList& audit) {
  // Columns are taken by position, not by name, so this depends on the SELECT list order in
  // FullRead. Each of the four keys is converted as Text.
  const auto text = [&](int i) { return ConvertValue(row.at(i), ValueKind::Text); };
  return RowValues(text(0), text(1), text(2), text(3), row.at(4), audit);
}

// The upsert of one warehouse row of the trigger's stock code.
QStringList ItemUpsert(const platform::Dialect& d, const core::SvrTrigRec& t,
                       const platform::Row& row, const QStringList& audit) {
  // WH comes from the head-office row, while CO, Branch and StockCode come from the trigger. They
  // agree because the read was filtered on those same trigger values.
  const QString wh = row.text(u"WH"_qs);
  const QStringList values =
      RowValues(t.CO, t.Branch, t.StockCode, wh, row.value(u"Onhand"_qs), audit);
  // WH is added to the item terms, so each warehouse of the stock code maps to exactly one
  // STKTempBal row.
  const QString where = ItemTerms(d, t) + u" AND WH = "_qs + d.quote(wh);
  // On a match, only Onhand and the audit columns are set. The Onhand text is values[4] because
  // RowValues places it fifth.
  return UpsertRow(d, kTarget, where,
                   u"[Onhand] = "_qs + d.quote(values[4]) + u',' + core::AuditSetClause(d),
                   kColumns, values);
}

QString NotFound(const core::SvrTrigRec& t) {
  return u"Stock Balance Record NOT FOUND : ["_qs + t.CO + u"] - "_qs + t.Branch + u" : "_qs +
         t.StockCode;
}

QString ReadError(const QString& error) { return u"SQL Error reading : STKBalance :-\r"_qs + error; }

platform::Database& HeadOffice() { return core::gData.Korvane; }

// True when the read found rows; else LastError says why.
bool Found(bool read, bool empty, const QString& error) {
  // A failed read takes precedence over an empty one in setting LastError. A read that finds rows
  // leaves LastError untouched.
  if (!read) core::G().LastError = ReadError(error);
  else if (empty) core::G().LastError = NotFound(Trigger());
  return read && !empty;
}

bool ReadFull(rows::RowSpool* rows) {
  QString error;
  // The spool is filled from the head office, and it is checked for emptiness only after the read.
  const bool read = rows->read(HeadOffice(), FullRead(HeadOffice().dialect(), Trigger()), &error);
  return Found(read, rows->isEmpty(), error);
}

bool WriteFull(const rows::RowSpool& rows) {
  const platform::Dialect& d = LocalDialect();
  const rows::InsertBuilder insert(kTarget, kColumns, d);
  const QStringList audit = AuditFields();
  rows::LocalBatch batch;
  // The dialect's clear statements enter the same batch ahead of the inserts. A rollback or a
  // failed commit therefore leaves the earlier STKTempBal rows in place.
  for (const QString& clear : d.truncateTable(kTarget))
    if (!batch.add(clear)) return false;
  QString error;
  const bool walked = rows.forEach(
      [&](const platform::Row& row) {
        // A failed insert fails the run, which the commit below reports.
        return batch.addInsert(insert, FullRowValues(row, audit)) ? platform::Walk::Next
                                                                  : platform::Walk::Stop;
      },
      &error);
  if (!walked) {  // the spool file could not be read back
    // Rolling back drops both the clear and any inserts added so far. The spool's error text then
    // becomes LastError.
    batch.rollback();
    core::G().LastError = error;
    return false;
  }
  return batch.commit();
}

bool ReadItem(platform::Rows* rows) {
  QString error;
  // The single item gives only a few rows, one per warehouse, so they are read straight into
  // memory rather than spooled.
  const bool read = HeadOffice().query(ItemRead(HeadOffice().dialect(), Trigger()), rows, &error);
  return Found(read, rows->empty(), error);
}

bool WriteItem(const platform::Rows& rows) {
  const platform::Dialect& d = LocalDialect();
  const QStringList audit = AuditFields();
  rows::LocalBatch batch;
  // Each warehouse row is added to the batch as its own upsert. The first add that fails returns
  // before the commit.
  for (const platform::Row& row : rows)
    if (!batch.add(ItemUpsert(d, Trigger(), row, audit))) return false;
  return batch.commit();
}

}  // namespace

bool systs_LOCAL_STKBalFull() {
  // The read lambda fills this spool and the write lambda walks it, so it must outlive both calls.
  rows::RowSpool rows;
  return RunLocalRequest(
      kTitle, kDone, [&] { return ReadFull(&rows); }, [&] { return WriteFull(rows); });
}

bool systs_LOCAL_STKBalance() {
  // ReadItem fills these rows and WriteItem then reads them, both through the lambdas below.
  platform::Rows rows;
  return RunLocalRequest(
      kTitle, kDone, [&] { return ReadItem(&rows); }, [&] { return WriteItem(rows); });
}

core::DispatchTable StockBalanceDispatch() {
  using core::Exact;
  // The codes are matched exactly: STKBAL maps to the single-item update and STKBLA to the full
  // refill. The static array is built once and outlives every table returned from it.
  static const core::DispatchEntry entries[] = {
      Exact({u"STKBAL"_qs}, systs_LOCAL_STKBalance),
      Exact({u"STKBLA"_qs}, systs_LOCAL_STKBalFull),
  };
  return entries;
}

QStringList StockBalanceStatementShapes(const platform::Dialect& d) {
  // Builds a fake row of string-typed fields, so the sample statements are produced without
  // reading either database.
  QSqlRecord columns;
  for (const QString& name : {u"CO"_qs, u"Branch"_qs, u"StockCode"_qs, u"WH"_qs, u"Onhand"_qs})
    columns.append(QSqlField(name, QMetaType(QMetaType::QString)));
  // Each text sample contains an apostrophe, so the statements show how the dialect escapes
  // quotes. Onhand is the number 2.5.
  const platform::Row row(columns, {u"0'1"_qs, u"0'01"_qs, u"A'1"_qs, u"0'1"_qs, 2.5});
  const QStringList audit = AuditFields();
  // The result holds both reads, the clear statements, one full-refill insert and one upsert, in
  // that order.
  QStringList shapes{FullRead(d, Trigger()), ItemRead(d, Trigger())};
  shapes += d.truncateTable(kTarget);
  shapes += rows::InsertBuilder(kTarget, kColumns, d).text(FullRowValues(row, audit));
  shapes += ItemUpsert(d, Trigger(), row, audit);
  return shapes;
}

}  // namespace upload
