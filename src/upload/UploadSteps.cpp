// Shared steps of the till work uploads. See UploadSteps.h.
#include "upload/UploadSteps.h"

#include "core/DataModules.h"
#include "core/Globals.h"
#include "rows/RowWriter.h"
#include "schema/Catalogue.h"
#include "upload/Notification.h"

namespace upload {
namespace {

bool Read(platform::Database& db, const QString& sql, platform::Rows* rows,
          const QString& failure) {
  // Rows are cleared before querying, so a failed or repeated read never keeps rows from an
  // earlier call. On failure, LastError is the caller's prefix followed by the database's text.
  rows->clear();
  QString error;
  if (db.query(sql, rows, &error)) return true;
  core::G().LastError = failure + error;
  return false;
}

rows::TableRefresh CopyRule(const QString& table, const QStringList& excluded) {
  // The copy targets the head-office table of the same name as the source, minus the excluded
  // columns.
  return rows::TableRefresh{.source = table, .target = table, .excluded = excluded};
}

}  // namespace

QString MatchRead(const platform::Dialect& d, const QString& table, const Terms& terms,
                  const QString& what, bool dirtyRead) {
  // The dialect's NOLOCK hint is added only when dirtyRead is set. The terms start on a new line
  // after WHERE.
  return u"SELECT "_qs + what + u" FROM "_qs + table + (dirtyRead ? d.nolock() : QString()) +
         u"\n WHERE "_qs + TermsText(terms, d);
}

QString HeldRead(const platform::Dialect& d, const QString& table, const Terms& terms,
                 const QString& what) {
  return MatchRead(d, table, terms, what, false);
}

bool FitsColumns(const QString& table, const Terms& values, const QString& layout) {
  // The catalogue is measured under layout when one is given, otherwise under table, yet the
  // message always names table.
  const std::string measured = (layout.isEmpty() ? table : layout).toStdString();
  for (const auto& [column, value] : values) {
    const int width = schema::ColumnWidth(measured, column.toStdString());
    // A width of zero or less means the width is unknown, so the value passes. For example, a
    // width of 10 and a 12-character value fails and names the column.
    if (width > 0 && value.size() > width) {
      core::G().LastError = u"Too long for %1.%2 (at most %3 characters): [%4]"_qs.arg(
          table, column, QString::number(width), value);
      return false;
    }
  }
  return true;
}

bool ReadLocal(const QString& sql, platform::Rows* rows, const QString& failure) {
  return Read(core::tData.KorvaneTILL, sql, rows, failure);
}

bool ReadHeadOffice(const QString& sql, platform::Rows* rows, const QString& failure) {
  return Read(core::gData.Korvane, sql, rows, failure);
}

bool HeldAtHeadOffice(const QString& sql, const QString& table, bool* held) {
  platform::Rows rows;
  *held = false;
  // held is set to false before the read, so a failed read always leaves it false.
  if (!ReadHeadOffice(sql, &rows, u"SQL Error Reading Head Office: "_qs + table + u" : "_qs))
    return false;
  *held = !rows.empty();
  return true;
}

QString CopyInsert(const platform::Dialect& d, const QString& table, const QStringList& excluded,
                   const platform::Row& row) {
  const rows::TableRefresh rule = CopyRule(table, excluded);
  return rows::RowWriter(rule, d).statements(row).join(u'\n');
}

QStringList CopyColumns(const QString& table, const QStringList& excluded) {
  const rows::TableRefresh rule = CopyRule(table, excluded);
  // The SQL Server dialect is passed to RowWriter here, and only the column names are taken from
  // it.
  return rows::RowWriter(rule, platform::SqlServerDialect()).columns();
}

QStringList CopyValues(const QString& table, const QStringList& excluded, const platform::Row& row) {
  const rows::TableRefresh rule = CopyRule(table, excluded);
  // Same rule as CopyColumns, but this returns the row's converted values unquoted.
  return rows::RowWriter(rule, platform::SqlServerDialect()).values(row);
}

bool AddNotification(QStringList* statements) {
  // If the build fails, the builder's ErrorText becomes LastError and statements is left
  // unchanged.
  if (!SvrHQTrig_Build()) {
    core::G().LastError = SvrHQTrigRec().ErrorText;
    return false;
  }
  statements->append(SvrHQTrigRec().ResultSQL);
  return true;
}

bool RunAtHeadOffice(const QStringList& statements) {
  // The shared SQL buffer is cleared before the statements are added, so nothing queued earlier
  // runs with them.
  core::ClearSQL();
  for (const QString& statement : statements) core::AddSQL(statement);
  return core::gData.kvn_ExecSQL();
}

}  // namespace upload
