// Rights and collation checks of a connection. See ServerChecks.h.
#include "core/ServerChecks.h"

#include "core/Globals.h"
#include "core/WindowLog.h"

namespace core {

namespace {

// The first row of a one-row query; false when it fails or has no row (the
// checks then stand aside and the statements report their own errors).
bool FirstRow(platform::Database& db, const QString& sql, platform::Row* row) {
  bool found = false;
  QString error;
  return db.queryFirst(sql, row, &found, &error) && found;
}

}  // namespace

bool LinkRightsHeld(platform::Database& db, QString* localLogin) {
  const ServiceSettingsRec& s = G().ServiceSettings;
  *localLogin = s.LocalUser.trimmed();
  const QString sql = db.dialect().linkRightsQuery();
  platform::Row row;
  if (sql.isEmpty() || !FirstRow(db, sql, &row)) return true;
  try {
    const QString name = row.text(u"LoginName"_qs).trimmed();
    if (!name.isEmpty()) *localLogin = name;
    QStringList missing;
    if (row.integer(u"LinkedServerRight"_qs) != 1) missing.append(u"ALTER ANY LINKED SERVER"_qs);
    if (row.integer(u"LoginRight"_qs) != 1) missing.append(u"ALTER ANY LOGIN"_qs);
    if (missing.isEmpty()) return true;
    WriteLog(u"WARNING : Linked server [%1] not re-created: the local login [%2] lacks the "
             "server right%3 %4"_qs,
             {s.HQDBase, *localLogin, missing.size() > 1 ? u"s"_qs : QString(),
              missing.join(u" and "_qs)});
    return false;
  } catch (const platform::DbError&) {
    return true;
  }
}

bool CheckDatabaseSettings(platform::Database& db, const QString& which) {
  const QString sql = db.dialect().collationQuery();
  platform::Row row;
  if (sql.isEmpty()) return true;
  // Only a passing fault leaves it to the next connection to tell.
  if (!FirstRow(db, sql, &row)) return db.lastFailureFault() == platform::PassingFault::None;
  try {
    const QString name = row.text(u"DatabaseName"_qs);
    if (row.integer(u"ReadCommittedSnapshot"_qs) == 1)
      WriteLog(u"The %1 database [%2] keeps row versions for its readers (READ COMMITTED "
               "SNAPSHOT is on)"_qs,
               {which, name});
    else
      WriteLog(u"The %1 database [%2] keeps no row versions for its readers (READ COMMITTED "
               "SNAPSHOT is off): a plain read of a table that a reload is writing waits for "
               "the reload's commit"_qs,
               {which, name});
    const QString collation = row.text(u"DatabaseCollation"_qs);
    if (platform::IsCaseSensitiveCollation(collation))
      WriteLog(u"WARNING : The %1 database [%2] uses the case-sensitive collation %3; the till "
               "server expects a case-insensitive database"_qs,
               {which, name, collation});
  } catch (const platform::DbError&) {
    // An answer without the columns asked for: nothing to say of it.
  }
  return true;
}

}  // namespace core
