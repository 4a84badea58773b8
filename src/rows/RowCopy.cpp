// Read first, then write in one short local transaction. See RowCopy.h.
#include "rows/RowCopy.h"

#include <exception>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "rows/LocalBatch.h"

namespace rows {

// Reads through RowSpool::read, which empties the spool whenever the read or its spool file fails,
// so a false return leaves `rows` empty and nothing from a partial read can be written later;
// LastError is the caller's prefix followed by the reason that the read left in `error`.
bool ReadHeadOffice(const QString& sql, RowSpool& rows, const QString& readError) {
  QString error;
  if (rows.read(core::gData.Korvane, sql, &error)) return true;
  core::G().LastError = readError + error;
  return false;
}

QString HeadOfficeRead(const TableRefresh& table) {
  return ReadStatement(table, core::gData.Korvane.dialect());
}

bool WriteLocal(const QStringList& statements, const RowSpool& rows, const TableRefresh& table,
                qint64 maxRows, bool* cleared) {
  // The writer is built before the batch, so a table missing from the catalogue, or a key that is
  // not a written column, throws before any local statement runs.
  RowWriter writer(table, core::tData.KorvaneTILL.dialect());
  LocalBatch batch;
  bool written = batch.add(statements);
  // Set before any row is written, so the caller can tell a failed clear from a failed row.
  if (cleared) *cleared = written;
  if (written) {
    QString error;
    qint64 count = 0;
    const bool walked = rows.forEach(
        [&](const platform::Row& row) {
          // With maxRows 2, rows with count 0 and 1 are written and every later row is skipped,
          // but the walk answers Next and reads on; 0 writes no row, and -1 writes them all.
          if (maxRows >= 0 && count++ >= maxRows) return platform::Walk::Next;
          written = writer.write(row, batch);
          return written ? platform::Walk::Next : platform::Walk::Stop;
        },
        &error);
    // Only a failed read-back of the spool sets LastError here; a failed row leaves the batch
    // runner's own message.
    if (!walked) core::G().LastError = error;
    written = walked && written;
  }
  // Any failure, including a failed commit, ends the run with rollback().
  if (written && batch.commit()) return true;
  batch.rollback();
  return false;
}

bool InsertsInGroups(const TableRefresh& table) {
  return table.write == Write::Insert && !core::tData.KorvaneTILL.preparesNatively();
}

bool AddRows(const RowSpool& rows, const TableRefresh& table, LocalBatch& batch,
             const std::function<void()>& afterRow) {
  RowWriter writer(table, core::tData.KorvaneTILL.dialect());
  const bool grouped = !afterRow && InsertsInGroups(table);
  InsertGroups groups(
      [&](const QStringList& values) { return batch.addInsert(writer.insert(), values); });
  bool added = true;
  QString error;
  const bool walked = rows.forEach(
      [&](const platform::Row& row) {
        added = grouped ? groups.add(writer.values(row)) : writer.write(row, batch);
        if (!added) return platform::Walk::Stop;
        if (afterRow) afterRow();
        return platform::Walk::Next;
      },
      &error);
  if (!walked) core::G().LastError = error;
  return walked && added && groups.finish();
}

QStringList Truncations(const QStringList& tables, const platform::Dialect& dialect) {
  QStringList statements;
  // truncateTable gives a list, so one table may take several statements; they follow the tables'
  // order.
  for (const QString& table : tables) statements += dialect.truncateTable(table);
  return statements;
}

bool RunLocal(const QStringList& statements) {
  LocalBatch batch;
  (void)batch.add(statements);  // a failure ends the run; commit() then fails
  if (batch.commit()) return true;
  batch.rollback();
  return false;
}

void StepLog(const QString& text, const QString& mode) {
  if (text.isEmpty()) return;  // a routine without step-log lines
  try {
    core::WriteLogFile(core::G().TillContext.StepLogFile, mode, text);
  } catch (const std::exception& e) {
    core::WriteLog(core::ShownEscaped(QString::fromUtf8(e.what())));  // it names the file
  }
}

}  // namespace rows
