// The refresh engine. See RefreshEngine.h.
#include "refresh/RefreshEngine.h"

#include <algorithm>
#include <exception>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/LocalBatch.h"
#include "schema/Catalogue.h"

namespace refresh {
namespace {

using core::G;

QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

QString Fill(const QString& text, const QString& error = {}, int count = 0) {
  const core::Globals& g = G();
  return FillText(text, {{u"company"_qs, g.TillContext.CO},
                         {u"branch"_qs, g.TillContext.Branch},
                         {u"type"_qs, core::ShownEscaped(g.CurrentHQTrig.TxTp)},
                         {u"error"_qs, error},
                         {u"count"_qs, QString::number(count)}});
}

// A step-log line. The step log is a record for the person setting up a till;
// failing to write it must not fail the refresh, so the reason goes to the
// window log instead.
void StepLog(const QString& text) {
  try {
    core::WriteLogFile(G().TillContext.StepLogFile, u"Y"_qs, text);
  } catch (const std::exception& e) {
    core::WriteLog(QString::fromUtf8(e.what()));
  }
}

bool AddAll(LocalBatch& batch, const QStringList& statements) {
  for (const QString& s : statements)
    if (!batch.add(s)) return false;
  return true;
}

enum class Outcome { Written, ReadFailed, ClearFailed, WriteFailed };

void ReportReadError(const TableRefresh& table, const QString& error) {
  const QString text = Fill(table.readError, error);
  const ReadErrorDialog& dialog = table.readErrorDialog;
  if (dialog.errorNo.isEmpty()) G().LastError = text;
  else core::ShowSystemError(dialog.errorNo, text, dialog.unit, dialog.routine);
}

// Streams the head-office rows of one table into the batch after its clear.
// The batch is committed here unless the routine commits all its tables at once.
Outcome RefreshTable(const TableRefresh& table, LocalBatch& batch, bool commitHere) {
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  int rows = 0;
  bool writeFailed = false;
  bool readOk = false;
  QString readError;
  const QStringList clear = ClearStatements(table, local);
  try {
    RowWriter writer(table, local);
    const auto onRow = [&](const platform::Row& row) {
      if (rows == 0 && !AddAll(batch, clear)) {
        writeFailed = true;
        return false;
      }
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
    readOk = core::gData.Korvane.forEachRow(ReadStatement(table, core::gData.Korvane.dialect()),
                                            onRow, &readError);
  } catch (const platform::DbError& e) {
    // A write that names a column the head-office rows lack.
    batch.rollback();
    G().LastError = e.message();
    return Outcome::WriteFailed;
  }
  if (!writeFailed && !readOk) {
    batch.rollback();
    ReportReadError(table, readError);
    return Outcome::ReadFailed;
  }
  if (!writeFailed && rows == 0) {
    switch (table.onEmpty) {
      case OnEmpty::Fail:
        G().LastError = Fill(table.notFound);
        return Outcome::ReadFailed;
      case OnEmpty::ClearAndFail:
        if (!AddAll(batch, clear) || !batch.commit()) return Outcome::ClearFailed;
        G().LastError = Fill(table.notFound);
        return Outcome::ReadFailed;
      case OnEmpty::ClearAndSucceed:
        if (!AddAll(batch, clear) || (commitHere && !batch.commit())) return Outcome::ClearFailed;
        break;
      case OnEmpty::Succeed:
        break;
    }
  }
  const bool written = !writeFailed && (!commitHere || batch.commit());
  if (!written) batch.rollback();
  if (!table.countLine.isEmpty()) core::WriteLog(Fill(table.countLine, {}, rows));
  return written ? Outcome::Written : Outcome::WriteFailed;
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
  Columns columns;
  for (const schema::ColumnDef& column : def->columns) {
    const QString name = Latin1(column.name);
    if (table.excluded.contains(name, Qt::CaseInsensitive)) continue;
    columns.names.append(name);
    columns.kinds.push_back(KindOfDeclaration(column.kind));
    const auto overridden = std::find_if(table.overrides.begin(), table.overrides.end(),
                                         [&](const auto& o) { return o.first == name; });
    columns.sources.push_back(overridden == table.overrides.end() ? FromRow(name)
                                                                  : overridden->second);
  }
  return columns;
}

RowWriter::RowWriter(const TableRefresh& table, const platform::Dialect& dialect)
    : table_(table),
      dialect_(dialect),
      columns_(ColumnRule(table)),
      insert_(table.target, columns_.names, dialect) {
  for (const QString& key : table.upsertKeys)
    if (!columns_.names.contains(key, Qt::CaseInsensitive))
      throw platform::DbError(u"Upsert key is not a written column: "_qs + key);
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
    const QVariant value = rowIndex_[i] >= 0 ? row.at(rowIndex_[i])
                                             : QVariant(ValueText(columns_.sources[i]));
    converted.append(ConvertValue(value, columns_.kinds[i]));
  }
  return converted;
}

QStringList RowWriter::statements(const platform::Row& row) {
  if (table_.write == Write::Insert) return {insert_.text(values(row))};
  QStringList quoted = values(row);
  for (QString& v : quoted) v = dialect_.quote(v);
  QStringList where;
  for (const QString& key : table_.upsertKeys)
    where.append(key + u" = "_qs + quoted[IndexOf(columns_.names, key)]);
  return UpsertStatements(dialect_, table_.target, where.join(u" AND "_qs), columns_.names,
                          quoted);
}

bool RowWriter::write(const platform::Row& row, LocalBatch& batch) {
  if (table_.write == Write::Insert) return batch.addInsert(insert_, values(row));
  return AddAll(batch, statements(row));
}

bool RunRefresh(const RefreshRoutine& routine) {
  G().LastError.clear();
  core::WriteLog(Fill(routine.windowTitle));
  StepLog(Fill(routine.stepTitle));
  LocalBatch batch;
  for (const TableRefresh& table : routine.tables) {
    switch (RefreshTable(table, batch, !routine.oneTransaction)) {
      case Outcome::Written:
        continue;
      case Outcome::ReadFailed:
        batch.rollback();
        StepLog(Fill(table.readFailureLine, G().LastError));
        return false;
      case Outcome::WriteFailed:
        batch.rollback();
        StepLog(Fill(table.writeFailureLine, G().LastError));
        return false;
      case Outcome::ClearFailed:
        batch.rollback();
        if (!table.clearFailureLine.isEmpty())
          StepLog(Fill(table.clearFailureLine, G().LastError));
        return false;
    }
  }
  if (routine.oneTransaction && !batch.commit()) {
    StepLog(Fill(routine.tables.front().writeFailureLine, G().LastError));
    return false;
  }
  if (routine.flag) G().*routine.flag = u"Y"_qs;
  core::WriteLog(Fill(routine.windowDone));
  StepLog(Fill(routine.stepDone));
  return true;
}

}  // namespace refresh
