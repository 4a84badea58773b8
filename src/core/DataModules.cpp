// Local and head-office data modules. See DataModules.h.
#include "core/DataModules.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/ServerChecks.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/Clock.h"
#include "platform/MachineIdentity.h"

namespace core {

TtData tData;
TgData gData;

namespace {

// Well under a minute: a server that does not answer is an unreachable one.
int ConnectLimitSeconds(const ServiceSettingsRec& s) {
  return s.ConnectTimeout == 0 ? 15 : s.ConnectTimeout;
}

}  // namespace

int StatementLimitSeconds(const ServiceSettingsRec& s) {
  // Long enough for the largest statement, a full reload's copy of the stock
  // master across the linked server; a stop waits for the statement in hand.
  return s.StatementTimeout == 0 ? 120 : s.StatementTimeout;
}

int StopWaitSeconds(const ServiceSettingsRec& s) {
  if (IsSQLiteConnector(s.LocalDBConnector) && IsSQLiteConnector(s.HQDBConnector)) return 0;
  return ConnectLimitSeconds(s) + 2 * StatementLimitSeconds(s);
}

platform::ConnectionConfig ConnectionConfigFor(const QString& provider, const QString& host,
                                               const QString& dbase, const QString& user,
                                               const QString& pswd) {
  platform::ConnectionConfig config;
  const QString text = BuildConnectionString(provider, host, dbase, user, pswd);
  if (IsSQLiteConnector(provider)) {
    config.backend = platform::Backend::SQLite;
    config.sqliteFile = text;
  } else {
    const ServiceSettingsRec& s = G().ServiceSettings;
    config.backend = platform::Backend::SqlServer;
    config.odbcConnectionString = text;
    config.database = dbase.trimmed();
    config.server = ServerAddress(host);
    config.odbcMasterConnectionString =
        BuildConnectionString(provider, host, u"master"_qs, user, pswd);
    config.connectTimeoutSeconds = ConnectLimitSeconds(s);
    config.statementTimeoutSeconds = StatementLimitSeconds(s);
  }
  return config;
}

QString ServerAddress(const QString& host) {
  // FreeTDS takes the port of the options, then one written after the host,
  // and asks a named instance's port of the server's browser service only when
  // neither is given.
  static const QRegularExpression optionPort(u"(?:^|;) *Port=([^;]*)"_qs,
                                             QRegularExpression::CaseInsensitiveOption);
  const QString server = host.trimmed();
  const QString name = server.section(u',', 0, 0).trimmed();
  QString port;
  for (const auto& match : optionPort.globalMatch(G().ServiceSettings.OdbcOptions))
    port = match.captured(1).trimmed();  // the last one counts
  if (port.isEmpty()) port = server.section(u',', 1).trimmed();
  if (!port.isEmpty()) return u"%1 port %2"_qs.arg(name, port);
  if (name.contains(u'\\'))
    return u"%1 (the port the server's browser service gives for %2)"_qs.arg(
        name, name.section(u'\\', 1));
  return name + u" port 1433"_qs;
}

namespace {

platform::Dialect::LinkedServer HeadOfficeLink(const QString& localLogin = {}) {
  const ServiceSettingsRec& s = G().ServiceSettings;
  const QString dataSource = IsSQLiteConnector(s.HQDBConnector) ? SQLiteFilePath(s.HQHost) : s.HQHost;
  return {s.HQDBase, s.HQLinkProvider, dataSource, s.HQUser, s.HQPswd, localLogin};
}

}  // namespace

bool LostLinkEndsStartUp(const platform::Database& db) {
  return G().StartingUp && db.connectionLost();
}

bool FullDiskEndsStartUp(const platform::Database& db) {
  return G().StartingUp && db.passingFault() == platform::PassingFault::NoSpace;
}

bool WorkEndsOn(const platform::Database& db) {
  return db.connectionLost() || FullDiskEndsStartUp(db);
}

bool AskCheck(platform::Database& db, const QString& object,
              const std::function<bool(QString*)>& read, QString* error, bool* unanswered) {
  *unanswered = false;
  for (int attempt = 1;; ++attempt) {
    if (read(error)) return true;
    const platform::PassingFault fault = db.lastFailureFault();
    if (fault == platform::PassingFault::None || fault == platform::PassingFault::ConnectionLost ||
        db.connectionLost())
      return false;
    // A stop's refusal is no answer either, nor is a fault met as the stop came
    // (no attempt follows it); the stop is said once, not per check; so is a
    // full disk that ends the start-up.
    if (fault == platform::PassingFault::Stopped || platform::EndAsked() ||
        FullDiskEndsStartUp(db)) {
      *unanswered = true;
      return false;
    }
    if (attempt == kCheckAttempts) {
      *unanswered = true;
      WriteLog(u"WARNING : The check of %1 did not answer (%2: %3); nothing is changed on it, "
               "and the next start checks again"_qs,
               {object, PassingFaultName(fault), error->trimmed()});
      return false;
    }
    platform::CurrentClock().sleepMilliseconds(kCheckPauseMs);
  }
}

void ShowDatabaseError(const platform::Database& db, const QString& errorNo,
                       const QString& message, const QString& unit, const QString& routine) {
  if (LostLinkEndsStartUp(db) || FullDiskEndsStartUp(db)) return;
  const platform::PassingFault fault = db.lastFailureFault();
  // What a stop refused is no failure of the work's, final or not.
  if (fault == platform::PassingFault::None ||
      (fault != platform::PassingFault::Stopped && G().FinalAttempt) ||
      (fault == platform::PassingFault::OutOfTime && G().FinalTimedOutAttempt)) {
    ShowSystemError(errorNo, message, unit, routine);
    return;
  }
  WriteLog(u"Waiting [%1] %2 / %3 : %4"_qs, {errorNo, unit, routine, message.trimmed()});  // the log hides secrets itself
}

QString PassingFaultName(platform::PassingFault fault) {
  // Every kind listed, so that the compiler names a kind added without a name.
  switch (fault) {
    case platform::PassingFault::None: return u"No Fault"_qs;
    case platform::PassingFault::Busy: return u"Database Busy"_qs;
    case platform::PassingFault::ConnectionLost: return u"Connection Lost"_qs;
    case platform::PassingFault::OutOfTime: return u"Statement Timed Out"_qs;
    case platform::PassingFault::Stopped: return u"Stopped"_qs;
    case platform::PassingFault::NoSpace: return u"No Space Left"_qs;
    case platform::PassingFault::FileUnreadable: return u"File Unreadable"_qs;
  }
  return QString();  // not a kind: a value cast from elsewhere
}

QString NoSpaceLeft(const platform::Database& db, const QString& database) {
  if (const QString& file = db.fullFile(); !file.isEmpty()) {
    return u"No space is left for the spool file %1 on this machine: "_qs.arg(file) +
           platform::FullDiskHolding(QFileInfo(file).absolutePath());
  }
  return u"No space is left for %1: its disk%2 is full"_qs.arg(
      database, db.backend() == platform::Backend::SqlServer ? u" or its transaction log"_qs
                                                              : QString());
}

bool HeadOfficeLinked() {
  const ServiceSettingsRec& s = G().ServiceSettings;
  return IsSQLiteConnector(s.LocalDBConnector) == IsSQLiteConnector(s.HQDBConnector);
}

QStringList LinkedServerStatements(const platform::Dialect& d, const QString& localLogin) {
  return d.linkServer(HeadOfficeLink(localLogin));
}

namespace {

// The server and database that a SQL Server connection is on, as the server
// names them; a read that fails gives its passing fault in *fault (None for a
// failure of its own).
bool ServerDatabase(platform::Database& db, QString* server, QString* database, QString* error,
                    platform::PassingFault* fault) {
  platform::Row row;
  bool found = false;
  *fault = platform::PassingFault::None;
  try {
    if (!db.queryFirst(db.dialect().databaseIdentityQuery(), &row, &found, error)) {
      *fault = db.lastFailureFault();
      return false;
    }
    if (!found) {
      *error = u"the server did not say which database the connection is on"_qs;
      return false;
    }
    *server = row.text(u"ServerName"_qs);
    *database = row.text(u"DatabaseName"_qs);
    return true;
  } catch (const platform::DbError& e) {
    *error = e.message();
    return false;
  }
}

}  // namespace

bool TellHeadOfficeIsTill(platform::Database& headOffice, bool* isTill, QString* line,
                          platform::PassingFault* fault) {
  const ServiceSettingsRec& s = G().ServiceSettings;
  *isTill = false;
  if (fault) *fault = platform::PassingFault::None;
  const bool files = IsSQLiteConnector(s.LocalDBConnector);
  if (files != IsSQLiteConnector(s.HQDBConnector)) return true;
  if (files) {
    const QFileInfo local(SQLiteFilePath(s.LocalHost)), hq(SQLiteFilePath(s.HQHost));
    std::error_code missing;  // either file not there: no error, and not the till's
    *isTill = std::filesystem::equivalent(local.filesystemAbsoluteFilePath(),
                                          hq.filesystemAbsoluteFilePath(), missing);
    if (*isTill)
      *line = u"LocalDatabase/Host \"%1\" and HeadOffice/Host \"%2\" name one database, the "
              "file %3"_qs.arg(s.LocalHost, s.HQHost, local.canonicalFilePath());
  } else {
    QString localServer, localDatabase, server, database, error;
    platform::PassingFault met = platform::PassingFault::None;
    if (!ServerDatabase(tData.KorvaneTILL, &localServer, &localDatabase, &error, &met) ||
        !ServerDatabase(headOffice, &server, &database, &error, &met)) {
      if (fault) *fault = met;
      *line = u"Whether the head office is the local database cannot be told: "_qs + error;
      return false;
    }
    *isTill = localServer.compare(server, Qt::CaseInsensitive) == 0 &&
              localDatabase.compare(database, Qt::CaseInsensitive) == 0;
    if (*isTill)
      *line = u"LocalDatabase/Host \"%1\" with LocalDatabase/Database \"%2\" and HeadOffice/Host "
              "\"%3\" with HeadOffice/Database \"%4\" name one database, %5 on the server %6"_qs
                  .arg(s.LocalHost, s.LocalDBase, s.HQHost, s.HQDBase, database, server);
  }
  if (*isTill)
    *line += u": the till's work would be done in the head office's own tables; nothing is done "
             "on it until the section that is wrong is corrected"_qs;
  return true;
}

bool HoldsHeadOfficeQueue(platform::Database& headOffice, QString* error) {
  platform::Rows none;
  return headOffice.query(HQQueueCheck(), &none, error);
}

QString HeadOfficeFileUnopened(const QString& file) {
  const QFileInfo info(file);
  if (info.isDir())
    return u"a folder, not a file: set HeadOffice/Host to the head office's file"_qs;
  if (!info.exists())
    return u"no such file: make the sample head office with --make-sample, or set "
           "HeadOffice/Host to the head office's file"_qs;
  QFile header(file);
  if (!header.open(QIODevice::ReadOnly))
    return u"user %1 cannot read it (the file belongs to %2)"_qs.arg(
        platform::RunningUserName(), platform::FileOwnerName(file));
  // The file format's read and write versions are 2 in write-ahead-log mode.
  if (header.read(20).mid(18, 2) != QByteArray("\x02\x02", 2)) return {};
  const QString folder = info.absolutePath();
  if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) return {};
  const bool readOnly = errno == EROFS;
  return u"it is in write-ahead-log mode, whose readers write its -shm file beside it, and its "
         "folder %1 "_qs.arg(folder) +
         (readOnly ? u"is on a read-only file system"_qs
                   : u"cannot be written by user %1"_qs.arg(platform::RunningUserName()));
}

namespace {

// A statement as it may be written to a file: the head-office password literal
// of the linked-server login is masked whatever its length.
QString MaskedStatement(const QString& sql, const platform::Dialect& d) {
  const QString password = G().ServiceSettings.HQPswd;
  QString text = sql;
  if (!password.isEmpty()) text.replace(d.quote(password), d.quote(u"*****"_qs));
  return text;
}

// Runs statements in one transaction, all or nothing: where the connection
// prepares natively, each INSERT that has a prepared form runs through it, so
// the rows of one shape share one parse; every other statement runs as text.
// Counting the rows changed needs the text forms.
bool ExecStatements(platform::Database& db, const QStringList& statements,
                    const std::vector<SqlBatch::Prepared>& prepared, QString* error,
                    qint64* rowsAffected) {
  const bool anyPrepared =
      std::any_of(prepared.begin(), prepared.end(), [](const auto& p) { return !p.sql.isEmpty(); });
  if (!anyPrepared || rowsAffected || !db.preparesNatively())
    return db.execBatch(statements, error, rowsAffected);
  platform::Transaction transaction(db);
  if (!transaction.begin(error)) return false;
  for (qsizetype i = 0; i < statements.size(); ++i) {
    const SqlBatch::Prepared& p = prepared[std::size_t(i)];
    const bool ran = p.sql.isEmpty() ? db.exec(statements[i], error)
                                     : db.execPrepared(p.sql, p.values, error);
    if (!ran) return false;
  }
  return transaction.commit(error);
}

// The text of a batch as a file shows it: each INSERT in its shown form.
QString ShownText(QStringList statements, const std::vector<SqlBatch::Prepared>& prepared) {
  for (qsizetype i = 0; i < statements.size(); ++i)
    if (!prepared[std::size_t(i)].shown.isEmpty()) statements[i] = prepared[std::size_t(i)].shown;
  return SqlBatch::textOf(statements);
}

// Runs a batch as one transaction, emptying it first. The text is copied to
// copyFile first when one is given; on failure it goes to errorFile and the
// database's message to *error. When asked, *rowsAffected gets the rows changed.
bool RunBatch(platform::Database& db, SqlBatch& batch, const QString& copyFile,
              const QString& errorFile, QString* error, qint64* rowsAffected = nullptr) {
  if (batch.isEmpty()) return true;
  std::vector<SqlBatch::Prepared> prepared;
  const QStringList statements = batch.takeWithPrepared(&prepared);
  if (!copyFile.isEmpty()) SaveTextFile(copyFile, ShownText(statements, prepared));
  if (ExecStatements(db, statements, prepared, error, rowsAffected)) return true;
  SaveTextFile(errorFile, ShownText(statements, prepared));
  return false;
}

}  // namespace

bool TtData::ConnectDB_TIL(bool link) {
  QString error;
  if (!OpenDB_TIL(&error)) {
    ShowSystemError(u"999991"_qs, u"Korvane Local Database Connection Error:\r"_qs + error,
                    u"DataTIL"_qs, u"ConnectDB_TIL"_qs);
    return false;
  }
  return SetUpDB_TIL(link);
}

void TtData::CloseDB_TIL() {
  KorvaneTILL.close();  // before the lock's descriptor closes: see DatabaseFileLock
  fileLock_.release();
}

// Two till servers on one database would both handle its waiting rows (a sale
// uploaded twice) and race in its schema build. A lock on the till file may
// be any program's (one that locks the whole file meets the till server's
// lock); the application lock on a SQL Server database is a till server's.
QString HeldByAnotherLine() {
  const ServiceSettingsRec& s = G().ServiceSettings;
  if (IsSQLiteConnector(s.LocalDBConnector))
    return u"The local database %1 is locked by another program or till server (another work "
           "folder may name it): one till server runs per till database; stop the other one, "
           "or name another database in LocalDatabase/Host"_qs.arg(SQLiteFilePath(s.LocalHost));
  return u"The local database %1 on the SQL Server %2 is in use by another till server (another "
         "work folder names it): one till server runs per till database; stop the other one, or "
         "name another database in LocalDatabase/Host and LocalDatabase/Database"_qs.arg(
             s.LocalDBase.trimmed(), s.LocalHost.trimmed());
}

// Why SQLite cannot write beside a till file in `folder`, where it keeps the
// file's write-ahead log and its index: the folder is not this user's to
// write (made by a run as another user, say), or lies on a read-only mount;
// empty when it can.
QString UnwritableFolder(const QString& folder) {
  const QStorageInfo disk(folder);
  if (QFileInfo(folder).isWritable() && !disk.isReadOnly()) return QString();
  QString why = u"its folder %1 cannot be written by user %2 (the folder belongs to %3"_qs.arg(
      folder, platform::RunningUserName(), platform::FileOwnerName(folder));
  if (disk.isReadOnly()) why += u"; the disk mounted on %1 is read-only"_qs.arg(disk.rootPath());
  return why + u"), and SQLite keeps the database's write-ahead log beside it"_qs;
}

// A refused application lock as the server answered it (sp_getapplock).
QString LockRefusal(qint64 granted) {
  switch (granted) {
    case -2: return u"-2: the lock request was cancelled"_qs;
    case -3: return u"-3: the lock request was chosen as a deadlock victim"_qs;
    case -999: return u"-999: a parameter or call error"_qs;
    default: return QString::number(granted);
  }
}

// A lock request cancelled or chosen as a deadlock victim may be granted when
// asked again, as a statement that met a lock or a deadlock may succeed.
platform::PassingFault LockRefusalFault(qint64 granted) {
  return granted == -2 || granted == -3 ? platform::PassingFault::Busy
                                        : platform::PassingFault::None;
}

bool TtData::HoldServerDatabase(QString* error) {
  const QString sql = KorvaneTILL.dialect().exclusiveUseQuery();
  if (sql.isEmpty()) return true;
  platform::Row row;
  bool found = false;
  QString reason;
  try {
    if (!KorvaneTILL.queryFirst(sql, &row, &found, &reason)) {
      *error = u"The local database cannot be held for this till server: "_qs + reason;
      return false;
    }
    const qint64 granted = found ? row.integer(u"Granted"_qs) : -999;
    if (granted >= 0) return true;
    if (granted == -1) {
      heldByAnother_ = true;
      *error = HeldByAnotherLine();
      return false;
    }
    *error = KorvaneTILL.noteRefusedAnswer(
        LockRefusalFault(granted),
        u"The local database cannot be held for this till server: the server refused its "
        "application lock (%1)"_qs.arg(found ? LockRefusal(granted) : u"no answer"_qs));
  } catch (const platform::DbError& e) {
    *error = u"The local database cannot be held for this till server: "_qs + e.message();
  }
  return false;
}

bool TtData::ReconnectDB_TIL(QString* error) { return OpenDB_TIL(error) && SetUpDB_TIL(); }

bool TtData::LockTillFile(const QString& file, QString* unheld, QString* error) {
  // Kept while it is the file the path names; switching files closes the
  // connection before the old lock is given back.
  if (!fileLock_.holds(file)) KorvaneTILL.close();
  switch (fileLock_.take(file, unheld)) {
    case platform::DatabaseFileLock::Result::Taken:
      unheld->clear();
      return true;
    case platform::DatabaseFileLock::Result::Unopened:  // the open says why
      return true;
    case platform::DatabaseFileLock::Result::InUse:
      heldByAnother_ = true;
      *error = HeldByAnotherLine();
      break;
    case platform::DatabaseFileLock::Result::Failed:
      *error = *unheld;
      break;
  }
  KorvaneTILL.close();
  return false;
}

bool TtData::OpenDB_TIL(QString* error) {
  const ServiceSettingsRec& s = G().ServiceSettings;
  platform::ConnectionConfig config =
      ConnectionConfigFor(s.LocalDBConnector, s.LocalHost, s.LocalDBase, s.LocalUser, s.LocalPswd);
  config.settingsSection = u"LocalDatabase"_qs;
  heldByAnother_ = false;
  madeFile_.clear();
  // A SQLite file is locked before it is opened (which switches it to
  // write-ahead logging); a SQL Server database once the connection is open.
  const bool file = config.backend == platform::Backend::SQLite;
  const QFileInfo fileInfo(config.sqliteFile);
  const bool made = file && !fileInfo.exists();  // the lock makes it
  QString unheld;  // why a SQLite file could not be locked
  if (file && !LockTillFile(config.sqliteFile, &unheld, error)) return false;
  if (KorvaneTILL.open(config, error)) {
    if (file ? unheld.isEmpty() : HoldServerDatabase(error)) {
      if (made) madeFile_ = fileInfo.absoluteFilePath();
      return true;
    }
    if (!unheld.isEmpty()) *error = unheld;
    KorvaneTILL.close();  // nothing runs on a database that is not held
    return false;
  }
  // SQLite says only that it cannot open the file, that the database is
  // read-only, or a plain "disk I/O error": a missing folder (the program
  // never makes one), a folder it cannot write in and a full disk are named.
  const QString folder = QFileInfo(config.sqliteFile).absolutePath();
  const bool sqlite = config.backend == platform::Backend::SQLite;
  if (sqlite && !QFileInfo(folder).isDir())
    *error = u"The local database %1 cannot be made: the folder %2 does not exist; make it or "
             "correct LocalDatabase/Host"_qs.arg(config.sqliteFile, folder);
  else if (const QString unwritable = sqlite ? UnwritableFolder(folder) : QString();
           !unwritable.isEmpty())
    *error = u"The local database %1 cannot be opened: %2: %3"_qs.arg(config.sqliteFile,
                                                                     unwritable, *error);
  else if (KorvaneTILL.lastFailureFault() == platform::PassingFault::NoSpace)
    *error = NoSpaceLeft(KorvaneTILL, u"the local database"_qs) + u": "_qs + *error;
  return false;
}

bool TtData::SetUpDB_TIL(bool link) {
  bool result = true;
  if (!KorvaneTILL.isOpen()) {
    ShowSystemError(u"999992"_qs, u"Korvane Local Connection Failed"_qs, u"DataTIL"_qs,
                    u"ConnectDB_TIL"_qs);
    result = false;
  }
  CheckDatabaseSettings(KorvaneTILL, u"local"_qs);
  if (link) (void)LinkHeadOffice();
  return result;
}

bool TtData::LinkHeadOffice() {
  if (!HeadOfficeLinked()) {
    KorvaneTILL.setLink({}, {});
    return true;
  }
  const platform::Dialect::LinkedServer link = HeadOfficeLink();
  QString localLogin, failure;
  platform::PassingFault fault = platform::PassingFault::None;
  // A link lost meanwhile is the caller's to report, once: each statement
  // here would only fail on it again, each with its own dialog. A login
  // without the rights leaves the linked server as it is, and one that an
  // earlier set-up left half made stays refused.
  if (KorvaneTILL.connectionLost() || !LinkRightsHeld(KorvaneTILL, &localLogin)) {
    if (!KorvaneTILL.linkRefused()) KorvaneTILL.setLink(link.name, link.dataSource);
    return true;
  }
  KorvaneTILL.setLink(link.name, link.dataSource);
  for (const QString& statement : LinkedServerStatements(KorvaneTILL.dialect(), localLogin)) {
    if (KorvaneTILL.connectionLost()) break;
    QString error;
    // A failure shows its dialog; the next statement still runs.
    if (!RunLinkSQL(statement, &error) && failure.isEmpty()) {
      failure = error;
      fault = KorvaneTILL.lastFailureFault();
    }
  }
  if (failure.isEmpty()) return true;
  // Half made, the link would read the head office under whatever login the
  // server maps by default: nothing is read through it until it is made.
  KorvaneTILL.refuseLink(HideSecrets(u"Nothing is read through the linked server [%1]: its "
                                     "set-up failed: "_qs.arg(link.name) + failure),
                         fault);
  return false;
}

bool TtData::til_ExecSQL(int xMemoNo, qint64* rowsAffected) {
  Globals& g = G();
  g.LastError.clear();
  if (rowsAffected) *rowsAffected = 0;
  QString error;
  const QString copyFile = g.SaveBatchToFile == 1 ? u"TEMP/STKAltBCode.TXT"_qs : QString();
  if (RunBatch(KorvaneTILL, xMemoNo == 1 ? g.SQLMemo1 : g.SQLMemo2, copyFile,
               u"TEMP/SQLError.TXT"_qs, &error, rowsAffected))
    return true;
  ShowDatabaseError(KorvaneTILL, u"900001"_qs, u"SQL Error on Command : \r"_qs + error,
                    u"DataTIL"_qs, u"til_ExecSQL"_qs);
  g.LastError = HideSecrets(u"Error Executing SQL Command : \r"_qs + error);
  return false;
}

bool TtData::til_LinkSQL(const QString& xSQL) {
  // A read through a link whose set-up failed makes the link again first:
  // what failed it may have passed. Failing again, it has said why.
  if (KorvaneTILL.linkRefused(xSQL) && !LinkHeadOffice()) return false;
  QString error;
  return RunLinkSQL(xSQL, &error);
}

bool TtData::RunLinkSQL(const QString& xSQL, QString* failure) {
  QString& error = *failure;
  if (KorvaneTILL.exec(xSQL, &error)) return true;
  SaveTextFile(u"TEMP/LinkedSQLError.TXT"_qs, MaskedStatement(xSQL, KorvaneTILL.dialect()));
  ShowDatabaseError(KorvaneTILL, u"900001"_qs, u"SQL Error on Command : \r"_qs + error,
                    u"DataTIL"_qs, u"til_LinkSQL"_qs);
  G().LastError = HideSecrets(u"Error Executing SQL Command : \r"_qs + error);
  return false;
}

bool TgData::ConnectDB_KVN(const QString& xDBConnector, const QString& xHost,
                           const QString& xDBase, const QString& xUser, const QString& xPswd) {
  Globals& g = G();
  g.LastError.clear();
  platform::ConnectionConfig config = ConnectionConfigFor(xDBConnector, xHost, xDBase, xUser, xPswd);
  // The head office's file is the head office's: never created from here, and
  // its journal mode stays as the head office set it.
  config.mustExist = true;
  config.writeAheadLog = false;
  config.settingsSection = u"HeadOffice"_qs;
  QString error;
  if (!Korvane.open(config, &error)) {
    // SQLite says only that it cannot open the file (a file not made yet on the
    // first run on the example settings, a folder in its place): the file
    // system tells more.
    if (config.backend == platform::Backend::SQLite)
      if (const QString why = HeadOfficeFileUnopened(config.sqliteFile); !why.isEmpty())
        error += u" ("_qs + why + u')';
    g.LastError = HideSecrets(u"Database Connection Error: ["_qs + xDBase + u"]   \r\n"_qs + error);
    return false;
  }
  if (!Korvane.isOpen()) {
    g.LastError = u"Korvane Connection Failed: "_qs + xDBase;
    return false;
  }
  // The head office's collation is checked at the first connection of a run
  // that can read it.
  const QString target = xHost.trimmed() + u'/' + xDBase.trimmed();
  if (collationChecked_ != target && CheckDatabaseSettings(Korvane, u"head-office"_qs))
    collationChecked_ = target;
  return true;
}

bool TgData::kvn_ExecSQL(qint64* rowsAffected) {
  Globals& g = G();
  QString error;
  if (RunBatch(Korvane, g.SQLMemo1, QString(), u"SQL/SQLError.TXT"_qs, &error, rowsAffected))
    return true;
  ShowDatabaseError(Korvane, u"900001"_qs, u"SQL Error Writing Data: \r"_qs + error,
                    u"DataKVN"_qs, u"kvn_ExecSQL"_qs);
  g.LastError = HideSecrets(u"SQL Error Writing Data: "_qs + error);
  return false;
}

}  // namespace core
