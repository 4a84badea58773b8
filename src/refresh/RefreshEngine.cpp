// The refresh engine. See RefreshEngine.h.
#include "refresh/RefreshEngine.h"

#include <exception>
#include <memory>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"
#include "rows/RowSpool.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

QString Fill(const QString& text, const QString& error = {}, qint64 count = 0) {
  const core::Globals& g = G();
  const core::SvrTrigRec& trig = g.CurrentHQTrig;
  return FillText(text, {{u"company"_qs, g.TillContext.CO},
                         {u"branch"_qs, g.TillContext.Branch},
                         {u"stockBranch"_qs, g.TillContext.StockShareBranch},
                         {u"type"_qs, core::ShownEscaped(trig.TxTp)},
                         {u"trigCO"_qs, core::ShownEscaped(trig.CO)},
                         {u"trigBranch"_qs, core::ShownEscaped(trig.Branch)},
                         {u"stock"_qs, core::ShownEscaped(trig.StockCode)},
                         {u"link"_qs, core::ShownEscaped(trig.LinkCode)},
                         {u"price"_qs, core::ShownEscaped(trig.PriceCode)},
                         {u"error"_qs, error},
                         {u"count"_qs, QString::number(count)}});
}

// A window-log line; a routine without the line leaves its text empty.
void Log(const QString& text) {
  if (!text.isEmpty()) core::WriteLog(Fill(text));
}

enum class Outcome { Written, ReadFailed, ClearFailed, WriteFailed };

// How a run of tables ended, and the table it ended at.
struct Result {
  Outcome outcome = Outcome::Written;
  const TableRefresh* table = nullptr;
};

void ReportReadError(const TableRefresh& table, const QString& error) {
  const QString text = Fill(table.readError, error);
  const ReadErrorDialog& dialog = table.readErrorDialog;
  if (dialog.errorNo.isEmpty()) G().LastError = text;
  else core::ShowDatabaseError(core::gData.Korvane, dialog.errorNo, text, dialog.unit, dialog.routine);
}

// The head-office rows of one table, read before any local write.
struct ReadTable {
  const TableRefresh* table;
  std::unique_ptr<RowSpool> rows;
};

// Reads the tables in order into spools. Stops at a failed read and at an
// empty result that ends the routine; an empty result whose table is cleared
// first (OnEmpty::ClearAndFail) is kept as the last table to write, and
// *notFound names it. Nothing local is touched here.
Result ReadTables(const TableRefresh* first, const TableRefresh* last,
                  std::vector<ReadTable>* read, const TableRefresh** notFound) {
  platform::Database& headOffice = core::gData.Korvane;
  for (const TableRefresh* table = first; table != last; ++table) {
    // Images count by their bytes: past a few megabytes they go to the spool
    // file, so memory stays flat whatever their number.
    auto rows = std::make_unique<RowSpool>();
    QString error;
    if (!rows->read(headOffice, ReadStatement(*table, headOffice.dialect()), &error)) {
      ReportReadError(*table, error);
      return {Outcome::ReadFailed, table};
    }
    const bool empty = rows->isEmpty();
    if (empty && table->onEmpty == OnEmpty::Fail) {
      G().LastError = Fill(table->notFound);
      return {Outcome::ReadFailed, table};
    }
    read->push_back({table, std::move(rows)});
    if (empty && table->onEmpty == OnEmpty::ClearAndFail) {
      *notFound = table;
      break;
    }
  }
  return {};
}

// Clears one table and writes its spooled rows into the open run. Throws
// platform::DbError when the rows lack a column that the write names.
Outcome WriteTable(const ReadTable& read, LocalBatch& batch) {
  const TableRefresh& table = *read.table;
  if (read.rows->isEmpty() && table.onEmpty == OnEmpty::Succeed) return Outcome::Written;
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  const QStringList clear = ClearStatements(table, local);
  if (!batch.addClear(clear)) return Outcome::ClearFailed;
  RowWriter writer(table, local);
  qint64 rows = 0;
  bool writeFailed = false;
  QString spoolError;
  const auto onRow = [&](const platform::Row& row) {
    ++rows;
    const bool added = writer.write(row, batch);
    if (table.batchSize <= 0) {
      writeFailed = !added;
      return added ? platform::Walk::Next : platform::Walk::Stop;
    }
    // Batched write: each run of batchSize rows is its own transaction and a
    // failed run loses only its rows, except the first run, which carries
    // the clear: going on without the clear would double the rows.
    const bool firstRun = rows <= table.batchSize;
    if (rows % table.batchSize == 0) {
      if (!batch.commit() && firstRun && !clear.isEmpty()) writeFailed = true;
    } else if (!added && firstRun && !clear.isEmpty()) {
      writeFailed = true;
    }
    return writeFailed ? platform::Walk::Stop : platform::Walk::Next;
  };
  if (!read.rows->forEach(onRow, &spoolError)) {
    G().LastError = spoolError;  // the spool file could not be read back
    writeFailed = true;
  }
  return writeFailed ? Outcome::WriteFailed : Outcome::Written;
}

// Refreshes a run of tables: reads all of them from the head office first,
// then clears and writes them in one local transaction (a batched write
// commits its runs on the way).
Result RefreshTables(const TableRefresh* first, const TableRefresh* last, LocalBatch& batch) {
  std::vector<ReadTable> read;
  const TableRefresh* notFound = nullptr;
  const Result readResult = ReadTables(first, last, &read, &notFound);
  if (readResult.outcome != Outcome::Written) return readResult;

  Result result;
  std::vector<const ReadTable*> walked;  // tables whose write ran, for their count lines
  try {
    for (const ReadTable& table : read) {
      walked.push_back(&table);
      const Outcome outcome = WriteTable(table, batch);
      if (outcome != Outcome::Written) {
        result = {outcome, table.table};
        break;
      }
    }
  } catch (const platform::DbError& e) {
    // A write that names a column the head-office rows lack.
    batch.rollback();
    G().LastError = e.message();
    return {Outcome::WriteFailed, walked.back()->table};
  }
  if (result.outcome == Outcome::Written && !batch.commit()) {
    const bool clearOnly = notFound || (read.size() == 1 && read.front().rows->isEmpty());
    result = {clearOnly ? Outcome::ClearFailed : Outcome::WriteFailed,
              notFound ? notFound : read.front().table};
  }
  if (result.outcome != Outcome::Written) batch.rollback();
  // The rows walked are every row read, whether the write went through or not.
  for (const ReadTable* table : walked)
    if (table->table != notFound && !table->table->countLine.isEmpty())
      core::WriteLog(Fill(table->table->countLine, {}, table->rows->count()));
  if (result.outcome == Outcome::Written && notFound) {
    G().LastError = Fill(notFound->notFound);
    return {Outcome::ReadFailed, notFound};
  }
  return result;
}


}  // namespace

bool RunRefresh(const RefreshRoutine& routine) {
  G().LastError.clear();
  Log(routine.windowTitle);
  StepLog(Fill(routine.stepTitle));
  LocalBatch batch;
  const TableRefresh* const end = routine.tables.data() + routine.tables.size();
  for (const TableRefresh* first = routine.tables.data(); first != end;) {
    const TableRefresh* last = routine.oneTransaction ? end : first + 1;
    const Result result = RefreshTables(first, last, batch);
    first = last;
    switch (result.outcome) {
      case Outcome::Written:
        continue;
      case Outcome::ReadFailed:
        StepLog(Fill(result.table->readFailureLine, G().LastError));
        return false;
      case Outcome::WriteFailed:
        StepLog(Fill(result.table->writeFailureLine, G().LastError));
        return false;
      case Outcome::ClearFailed:
        // The batch runner has reported it; only a routine that names a line writes one.
        if (!result.table->clearFailureLine.isEmpty())
          StepLog(Fill(result.table->clearFailureLine, G().LastError));
        return false;
    }
  }
  if (routine.flag) G().*routine.flag = u"Y"_qs;
  Log(routine.windowDone);
  StepLog(Fill(routine.stepDone));
  return true;
}

}  // namespace refresh
