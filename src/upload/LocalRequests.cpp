// The shared parts of the till requests. See LocalRequests.h.
#include "upload/LocalRequests.h"

#include "core/Globals.h"
#include "core/WindowLog.h"
#include "rows/SqlBuilders.h"

namespace upload {

bool RunLocalRequest(const QString& title, const QString& done, const std::function<bool()>& read,
                     const std::function<bool()>& write) {
  // Cleared first, so any LastError present after return was set during this request.
  core::G().LastError.clear();
  core::WriteLog(title);
  // The check short-circuits: write runs only after read succeeds, and a failure on either side
  // skips the closing log line.
  if (!read() || !write()) return false;
  core::WriteLog(done);
  return true;
}

QString TermsText(const Terms& terms, const platform::Dialect& dialect) {
  QStringList parts;
  // Each pair becomes column = quoted value, and the pairs are joined with AND in the given order;
  // an empty list gives an empty string.
  for (const auto& [column, value] : terms) parts.append(column + u" = "_qs + dialect.quote(value));
  return parts.join(u" AND "_qs);
}

QString HeadOfficeRead(const platform::Dialect& d, const QString& table, const Terms& terms) {
  QString sql = u"SELECT * FROM "_qs + table + d.nolock();
  // The first term opens with WHERE and each later one with AND, each on its own line; with no
  // terms the SELECT has no filter at all.
  const char* joint = "\r\nWHERE ";
  for (const auto& [column, value] : terms) {
    sql += QLatin1String(joint) + column + u" = "_qs + d.quote(value);
    joint = "\r\nAND ";
  }
  return sql;
}

QStringList AuditFields() {
  const core::TillContextRec& tc = core::G().TillContext;
  return {core::GetDateStr(0), core::GetTimeStr(), tc.ServiceUser, tc.PCName};
}

QStringList UpsertRow(const platform::Dialect& dialect, const QString& table, const QString& where,
                      const QString& setItems, const QStringList& columns,
                      const QStringList& values) {
  QStringList quoted;
  // Only the values are quoted here; setItems must arrive already quoted, so the two inputs are
  // treated differently.
  for (const QString& v : values) quoted.append(dialect.quote(v));
  return dialect.upsert(table, where, setItems, rows::ColumnListText(columns, dialect),
                        quoted.join(u','));
}

}  // namespace upload
