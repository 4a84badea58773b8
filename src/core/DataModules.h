// The two data modules: TtData owns the connection to the local till database
// (opened once at start, with the head-office database linked to it where both
// are on one backend: on SQLite the file is attached only around the statements
// that read it), TgData the connection to the head-office database (opened and
// closed by every service cycle). Each has a batch runner that executes one of
// the SQL batches as one transaction, keeps the text of a failed batch in an
// error file and shows the error dialog (ShowDatabaseError).
//
// Invariants: a batch is emptied before it runs, so a failed batch is never run
// again; a failed batch leaves nothing committed.
#pragma once

#include <QString>
#include <functional>

#include "platform/Database.h"
#include "platform/SingleInstance.h"

namespace core {

struct ServiceSettingsRec;

class TtData {
  // Declared before the connection, so that it goes after it: the lock's
  // descriptor closes only once no connection to the file is open (see
  // DatabaseFileLock).
  platform::DatabaseFileLock fileLock_;

 public:
  // Opens the local database from the settings, holding it for this till
  // server alone (see OpenDB_TIL), and, unless `link` is false, links the
  // head office (LinkHeadOffice); the database's settings are said in the
  // log (see CheckDatabaseSettings). A connection that cannot be opened shows
  // its error.
  [[nodiscard]] bool ConnectDB_TIL(bool link = true);
  // Makes the head office reachable through the local connection: on SQL
  // Server the linked server is re-created (only when the login holds the
  // rights it needs); in a mixed pair no link is made (see HeadOfficeLinked).
  // A statement of the set-up that fails shows its error, and the local
  // connection then refuses every read through the link with that cause
  // (Database::refuseLink) until a set-up succeeds; false then.
  bool LinkHeadOffice();
  // ConnectDB_TIL for a connection that was lost: one that cannot be opened
  // gives its reason in *error and shows nothing.
  [[nodiscard]] bool ReconnectDB_TIL(QString* error);
  // Runs batch 1 (xMemoNo 1) or batch 2 (any other number) in one transaction.
  // When asked, *rowsAffected gets the number of rows that the batch changed.
  [[nodiscard]] bool til_ExecSQL(int xMemoNo, qint64* rowsAffected = nullptr);
  // Runs one statement without a transaction (the linked-server statements).
  // One that reads through a refused link makes the link again first
  // (LinkHeadOffice), and fails with its cause when that fails.
  [[nodiscard]] bool til_LinkSQL(const QString& xSQL);
  // True when the last open of the local database failed because another till
  // server works on it (another work folder names the same database), or
  // another program holds a lock on the till file.
  bool heldByAnother() const { return heldByAnother_; }
  // The SQLite till file that the last open made, the whole path, since no
  // file was there; empty when it opened one that was.
  const QString& madeFile() const { return madeFile_; }
  // Closes the local connection for good and gives its database's lock back.
  void CloseDB_TIL();

  platform::Database KorvaneTILL;

 private:
  // Opens the local connection, the database held for this till server
  // alone first: a SQLite file by a lock on the file (DatabaseFileLock),
  // taken before the file is opened and kept across reconnects; a SQL Server
  // database by an application lock of the session
  // (Dialect::exclusiveUseQuery), taken again at each connect. Held by
  // another: false, the connection closed, *error the line that says so, and
  // heldByAnother().
  [[nodiscard]] bool OpenDB_TIL(QString* error);
  [[nodiscard]] bool SetUpDB_TIL(bool link = true);
  // til_LinkSQL without the link's own check; the failure's text in *failure.
  [[nodiscard]] bool RunLinkSQL(const QString& xSQL, QString* failure);
  // The lock on a SQLite till file (DatabaseFileLock), before the file is
  // opened. False, the connection closed, with the line in *error when another
  // till server holds it or it cannot be asked; true when held, or when the
  // file cannot be opened yet (*unheld says why; the open then tells more).
  [[nodiscard]] bool LockTillFile(const QString& file, QString* unheld, QString* error);
  // The application lock of a SQL Server connection just opened; false with
  // the reason in *error when it is not held, noted as the connection's
  // failure with its passing fault where asking again may get it.
  [[nodiscard]] bool HoldServerDatabase(QString* error);

  bool heldByAnother_ = false;
  QString madeFile_;
};

class TgData {
 public:
  // Opens the head-office database; never shows a dialog. The first connection
  // to a server and database warns of a case-sensitive collation.
  [[nodiscard]] bool ConnectDB_KVN(const QString& xDBConnector, const QString& xHost,
                                   const QString& xDBase, const QString& xUser,
                                   const QString& xPswd);
  // Runs batch 1 on the head-office database in one transaction. When asked,
  // *rowsAffected gets the number of rows that the batch changed.
  [[nodiscard]] bool kvn_ExecSQL(qint64* rowsAffected = nullptr);
  platform::Database Korvane;

 private:
  QString collationChecked_;  // the server and database whose collation was checked
};

extern TtData tData;
extern TgData gData;

// The connection settings of a backend chosen by its provider name; a SQL
// Server connection gets the settings' time limits.
platform::ConnectionConfig ConnectionConfigFor(const QString& provider, const QString& host,
                                               const QString& dbase, const QString& user,
                                               const QString& pswd);

// SQL Server: the seconds one statement may take (ODBC/StatementTimeout, its
// default when 0).
int StatementLimitSeconds(const ServiceSettingsRec& settings);

// The SQL Server of a Host setting as a failed connect names it: its host and
// the port that FreeTDS takes (the options' Port, else one written after the
// host as "host,port", else a named instance's from the browser service, else
// 1433).
QString ServerAddress(const QString& host);

// The longest that a stop of a service on these settings waits for its SQL
// Server call in hand: a connect's limit and twice the statement limit (a
// connect ends with a statement of the driver's own, and a statement out of
// time is cancelled and its cancel waited for as long again); 0 when neither
// database is on SQL Server.
int StopWaitSeconds(const ServiceSettingsRec& settings);

// Reports a failure of a statement or batch that `db` has just run: the error
// dialog when it failed for a reason of its own; one log line and no dialog when
// it met a passing fault (a lock held past the busy wait, a deadlock, a lost
// connection), which is no one's to mend: the work waits for a later cycle and
// the service goes on without waiting for a click. A trigger row that is not
// tried again (G().FinalAttempt) does not wait: its failure shows its dialog,
// whatever the fault but a stop's refusal; nor does a statement out of time of a row that has no
// attempt left for one (G().FinalTimedOutAttempt). A failure that met the
// start-up's lost local connection shows nothing at all (LostLinkEndsStartUp).
void ShowDatabaseError(const platform::Database& db, const QString& errorNo,
                       const QString& message, const QString& unit, const QString& routine);

// True when the start-up is running and `db` has lost its link: the start-up
// ends at its next step with one line naming the cause, so a failure that met
// the lost link, and each one after it, shows neither a dialog nor a line.
bool LostLinkEndsStartUp(const platform::Database& db);
// The same for a full disk or transaction log that `db` met during the
// start-up (since its write check, on SQLite): the machine's to mend, and no
// later step would get further.
bool FullDiskEndsStartUp(const platform::Database& db);
// True when no further step runs on `db`: its link is lost, or the start-up
// met its full disk.
bool WorkEndsOn(const platform::Database& db);

// The line that refuses work on the local database of the settings when
// another till server holds it (another work folder names it).
QString HeldByAnotherLine();

// How often a start-up check is asked in all, and the pause of the program's
// clock between two attempts.
inline constexpr int kCheckAttempts = 3;
inline constexpr int kCheckPauseMs = 500;

// Asks a start-up check: a read of `db` whose answer decides whether
// `object` ("table [DOCHeader]") is created, changed or dropped. A failure
// that met a passing fault (a lock, a deadlock, a time-out) is no answer: it
// is asked again, at most kCheckAttempts times in all; a lost link or a stop
// asked ends the asking. True once `read` succeeds. Otherwise false with the
// failure's text in *error, and *unanswered tells whether it met a passing
// fault at every attempt, which one WARNING line says, or a stop (said once,
// as the stop, not per check); the object is left as it is, and the next
// start checks again. A failure of its own or a lost link is the caller's to
// report (ShowDatabaseError).
[[nodiscard]] bool AskCheck(platform::Database& db, const QString& object,
                            const std::function<bool(QString*)>& read, QString* error,
                            bool* unanswered);

// How the log names a passing fault: "Database Busy" (a lock, a deadlock),
// "Statement Timed Out", "No Space Left", "Connection Lost", "Stopped" or
// "File Unreadable".
QString PassingFaultName(platform::PassingFault fault);

// What a failure of `db`'s for lack of space (platform::PassingFault::NoSpace)
// says of where space is missing: the file of its work on this machine (a
// spool file) and that file's disk, or else the database, which `database`
// names ("the local database"), and its disk (a SQL Server's transaction log
// too; SQLite keeps none that fills).
QString NoSpaceLeft(const platform::Database& db, const QString& database);

// Whether the local connection reaches the head office through a link: both
// databases on one backend (a linked server between SQL Servers, the attached
// file between SQLite files). A mixed pair has no link: a local SQL Server
// cannot link a SQLite file, nor a SQLite file attach a server, so the copies
// that would cross it read from the head-office connection instead.
bool HeadOfficeLinked();

// Whether the head office that the settings name is the till's own database:
// on SQLite the same file (device and inode, after links), told from the
// settings alone, a file that does not exist being no other's; on SQL Server
// the same database of the same server as the server itself names them
// (Dialect::databaseIdentityQuery), read on the local connection and on
// `headOffice`, both open, so that two spellings of one host are one. A
// mixed pair never is. True when it could be told: *isTill says, and where it
// is, *line says so in one line naming both sections' keys. False with the
// reason in *line when a read failed, and, when given, *fault the passing
// fault that read met (None for a failure of its own).
[[nodiscard]] bool TellHeadOfficeIsTill(platform::Database& headOffice, bool* isTill,
                                        QString* line,
                                        platform::PassingFault* fault = nullptr);

// Whether `headOffice` holds a head office's trigger queue (HQQueueCheck),
// reading none of its rows. False with the database's reason in *error when
// it does not (lastFailureSaysNotThere tells), when the check met a passing
// fault (lastFailureFault tells), or when it failed otherwise (a file that
// cannot be opened: see HeadOfficeFileUnopened).
[[nodiscard]] bool HoldsHeadOfficeQueue(platform::Database& headOffice, QString* error);

// Why the head office's SQLite file `file` cannot be opened, as far as the
// file system tells, in a clause naming what mends it: no such file, a folder
// named in its place, a file the program's user cannot read, or a file in
// write-ahead-log mode (whose readers write its index beside it) in a folder
// that cannot be written. Empty when the file system tells nothing of it.
QString HeadOfficeFileUnopened(const QString& file);

// The statements that link the head-office database to the local connection;
// the head-office login is mapped for `localLogin` alone ("" maps every local
// login).
QStringList LinkedServerStatements(const platform::Dialect& dialect,
                                   const QString& localLogin = {});

}  // namespace core
