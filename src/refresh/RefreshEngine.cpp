// The refresh engine. See RefreshEngine.h.
#include "refresh/RefreshEngine.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/LocalBatch.h"
#include "refresh/RowCopy.h"
#include "refresh/RowSpool.h"
#include "schema/Catalogue.h"

namespace refresh {
namespace {

using core::G;

QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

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

bool AddAll(LocalBatch& batch, const QStringList& statements) {
  for (const QString& s : statements)
    if (!batch.add(s)) return false;
  return true;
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
  else core::ShowSystemError(dialog.errorNo, text, dialog.unit, dialog.routine);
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
      return added;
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
    return !writeFailed;
  };
  if (!read.rows->forEach(onRow, &spoolError) && !writeFailed) {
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

qsizetype IndexOf(const QStringList& names, const QString& name) {
  for (qsizetype i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

QString ReadStatement(const TableRefresh& table, const platform::Dialect& dialect) {
  QString sql = u"SELECT * FROM "_qs + table.source + dialect.nolock();
  if (!table.filter.empty()) sql += u" WHERE "_qs + KeyTermsText(table.filter, dialect);
  return sql;
}

QStringList ClearStatements(const TableRefresh& table, const platform::Dialect& dialect) {
  const QString name = table.clearTable.isEmpty() ? table.target : table.clearTable;
  switch (table.clear) {
    case Clear::None:
      return {};
    case Clear::Truncate:
      return dialect.truncateTable(name);
    case Clear::DeleteByKey:
      return {u"DELETE FROM "_qs + name + u" WHERE "_qs + KeyTermsText(table.clearKeys, dialect)};
  }
  return {};
}

RowWriter::Columns RowWriter::ColumnRule(const TableRefresh& table) {
  const schema::TableDef* def = schema::FindTable(table.target.toStdString());
  if (!def) throw platform::DbError(u"Table not in the catalogue: "_qs + table.target);
  // The table as the schema build leaves it: its creation columns, then the
  // columns that the column changes add.
  std::vector<std::pair<std::string_view, std::string_view>> layout;
  for (const schema::ColumnDef& column : def->columns) layout.emplace_back(column.name, column.kind);
  for (const schema::ColumnChange& added : schema::AdditionsToNewTable(*def))
    layout.emplace_back(added.column, added.type);
  Columns columns;
  for (const auto& [columnName, kind] : layout) {
    const QString name = Latin1(columnName);
    if (table.excluded.contains(name, Qt::CaseInsensitive)) continue;
    columns.names.append(name);
    columns.kinds.push_back(KindOfDeclaration(kind));
    const auto overridden = std::find_if(table.overrides.begin(), table.overrides.end(),
                                         [&](const auto& o) { return o.first == name; });
    columns.sources.push_back(overridden == table.overrides.end() ? FromRow(name)
                                                                  : overridden->second);
    const auto cut = std::find_if(table.cutTo.begin(), table.cutTo.end(),
                                  [&](const auto& c) { return c.first == name; });
    columns.cutTo.push_back(cut == table.cutTo.end() ? 0 : cut->second);
  }
  return columns;
}

RowWriter::RowWriter(const TableRefresh& table, const platform::Dialect& dialect)
    : table_(table),
      dialect_(dialect),
      columns_(ColumnRule(table)),
      insert_(table.target, columns_.names, dialect) {
  for (const QString& key : table.upsertKeys + table.blobKeys)
    if (!columns_.names.contains(key, Qt::CaseInsensitive))
      throw platform::DbError(u"Key is not a written column: "_qs + key);
  if (table.write == Write::BlobCopy) {
    blobIndex_ = int(IndexOf(columns_.names, table.blobColumn));
    if (blobIndex_ < 0 || table.blobKeys.isEmpty())
      throw platform::DbError(u"Blob copy without its column or keys: "_qs + table.target);
  }
}

QStringList RowWriter::values(const platform::Row& row) {
  if (rowIndex_.empty()) {
    for (const Value& source : columns_.sources) {
      int index = -1;
      if (source.from == Value::From::Row) {
        index = row.indexOf(source.text);
        if (index < 0)
          throw platform::DbError(u"Column not found in query result: "_qs + source.text);
      }
      rowIndex_.push_back(index);
    }
  }
  QStringList converted;
  converted.reserve(columns_.names.size());
  for (qsizetype i = 0; i < columns_.names.size(); ++i) {
    if (i == blobIndex_) {
      converted.append(QString(u""_qs));
      continue;
    }
    const QVariant value = rowIndex_[i] >= 0 ? row.at(rowIndex_[i])
                                             : QVariant(ValueText(columns_.sources[i]));
    converted.append(ConvertValue(value, columns_.kinds[i]));
    if (columns_.cutTo[i] > 0) converted.back().truncate(columns_.cutTo[i]);
  }
  return converted;
}

// The row just inserted is the newest of its key, so two head-office rows
// that share a key each keep their own bytes.
QString RowWriter::blobUpdate(const QStringList& values) const {
  QStringList where;
  for (const QString& key : table_.blobKeys)
    where.append(key + u" = "_qs + dialect_.quote(values[IndexOf(columns_.names, key)]));
  const QString recId = Latin1(schema::FindTable(table_.target.toStdString())->recIdName);
  return u"UPDATE "_qs + table_.target + u" SET "_qs + dialect_.quoteName(table_.blobColumn) +
         u" = :imgBlob WHERE "_qs + recId + u" = (SELECT MAX("_qs + recId + u") FROM "_qs +
         table_.target + u" WHERE "_qs + where.join(u" AND "_qs) + u')';
}

QStringList RowWriter::statements(const platform::Row& row) {
  if (table_.write == Write::Insert) return {insert_.text(values(row))};
  if (table_.write == Write::BlobCopy) {
    const QStringList v = values(row);
    return {insert_.text(v, blobIndex_), blobUpdate(v)};
  }
  QStringList quoted = values(row);
  for (QString& v : quoted) v = dialect_.quote(v);
  QStringList where;
  for (const QString& key : table_.upsertKeys)
    where.append(key + u" = "_qs + quoted[IndexOf(columns_.names, key)]);
  return UpsertStatements(dialect_, table_.target, where.join(u" AND "_qs), columns_.names,
                          quoted, table_.updateColumns);
}

bool RowWriter::write(const platform::Row& row, LocalBatch& batch) {
  if (table_.write == Write::Insert) return batch.addInsert(insert_, values(row));
  if (table_.write == Write::BlobCopy) {
    const QStringList v = values(row);
    // A NULL gives no bytes: the row keeps the empty value, like an empty image.
    const QByteArray bytes = rowIndex_[blobIndex_] >= 0 ? row.at(rowIndex_[blobIndex_]).toByteArray()
                                                        : QByteArray();
    return batch.addBlobRow(insert_, v, blobIndex_, bytes, blobUpdate(v));
  }
  return AddAll(batch, statements(row));
}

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
