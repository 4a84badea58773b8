// One database connection over QtSql, SQL Server through ODBC or SQLite, with
// the dialect of its backend.
//
// Invariants: every statement is executed on its own (QtSql runs one statement
// per exec; a prepared statement, and a read, runs through the SQLite library
// on the Qt driver's own handle, so it shares the connection and its
// transaction, and never outlives either); a batch is a list of statements run in one
// transaction, rolled back as a whole when any of them fails; on SQLite a
// transaction is BEGIN IMMEDIATE so that a writer never meets a till's write
// lock half way. Reading a column that a row does not have is an error
// (DbError), never an empty value. A text arrives with every character
// it holds (on SQL Server its columns are read through the ODBC API itself,
// past QtSql's driver, which drops a leading U+FEFF and a trailing U+0000).
// Every statement runs forward-only (a
// scrollable query would make an ODBC driver open a server cursor for it) and
// every result it returns is read, so an error in a later statement of a text
// is never missed. On SQLite a linked file (the head office) is
// attached, read-only, only while a statement that names it runs (one run
// inside a read's row handler: until that read ends), so neither
// file's locks reach work on the other and a file replaced in place is seen by
// the next statement; however a statement or a read ends (a row handler that
// throws included), its statement is reset or finalized, the linked file it
// needed detached and a batch's transaction rolled back, by guard objects; a file that must exist is opened without create in the
// same step that opens it. Only a file of our own is switched to write-ahead
// logging; another's keeps its journal mode. A statement that meets another
// connection's lock waits for it through the program's clock, at most the busy
// timeout (on SQL Server the server's lock time-out, set to it at every
// connect, and every connect and statement has a time limit); every failure
// that is not the statement's own fault (a lock, a deadlock, a broken link, a
// statement out of time) is remembered until the caller clears it, judged by
// every record of the answer. A connection taken as lost runs nothing more
// until it is opened again. On SQL Server a failed begin, commit or rollback,
// whatever its cause, takes it so (the server may have ended the transaction
// itself, and the driver's commit mode is then unknown), and a transaction
// whose statement failed runs nothing but its rollback: no statement ever
// runs outside the transaction it was meant for.
#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Dialect.h"
#include "platform/ServerCall.h"
#include "platform/ServerErrors.h"

struct sqlite3;
struct sqlite3_stmt;
class QSqlDatabase;
class QSqlQuery;

namespace platform {

// Raised for a fault in how the program reads a row (an unknown column), which
// is a program or data error rather than a database failure.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const QString& message);
  QString message() const { return QString::fromStdString(what()); }
};

struct ConnectionConfig {
  Backend backend = Backend::SQLite;
  QString odbcConnectionString;  // SQL Server: the whole ODBC connection string
  // SQL Server: the database it opens and the server as a failure names it
  // ("hq-sql port 1433"); the same login to the server's master database, where
  // a database that cannot be opened is looked up.
  QString database, server, odbcMasterConnectionString;
  // The settings section the connection comes from ("LocalDatabase",
  // "HeadOffice"): a failure that a setting mends names its key.
  QString settingsSection;
  QString sqliteFile;            // SQLite: path of the database file
  // How long a statement waits for another connection's lock: SQLite's busy
  // timeout, SQL Server's lock time-out (SET LOCK_TIMEOUT at every connect).
  int busyTimeoutMs = 10000;
  // SQL Server: the seconds a connect (reaching the server and logging in)
  // and a statement may take before they fail; 0 sets no limit.
  int connectTimeoutSeconds = 0;
  int statementTimeoutSeconds = 0;
  bool mustExist = false;        // SQLite: fail rather than create a missing file
  // SQLite: switch the file to write-ahead logging, so that the tills sharing
  // it read while we write. False for a file that is not ours (the head
  // office's), whose journal mode stays as its owner set it.
  bool writeAheadLog = true;
};

// The passing fault that a failed statement's error signals, read from the
// database's own codes alone, the weightiest of all the answer's records:
// SQLite busy (locked is a conflict inside the connection: its own fault) and
// full (the file cannot grow; a full disk that SQLite reports as an I/O error
// is told by the connection, from the system's error number); on
// SQL Server each native number and SQLSTATE as ServerErrors.h judges it. The
// numbers are the error's native code (one per record, ";" between, where Qt
// gives more than the last) and those of `records`; the SQLSTATEs those of
// `records` and any at the end of the error's text (Qt 6.4 puts none there:
// `records`, read from the driver, carry them). None for anything else: a
// refused row, a constraint, a syntax error.
PassingFault PassingFaultOf(Backend backend, const QSqlError& error,
                            const std::vector<DiagnosticRecord>& records = {});

// Whether a failure is an answer that what the statement names is not there:
// a table or a column the database does not hold (SQLite's error of a
// statement that does not fit the schema, ServerErrorSaysNotThere on SQL
// Server), or a SQLite file that is no database. The numbers are read as
// PassingFaultOf reads them.
bool SaysNotThere(Backend backend, const QSqlError& error,
                  const std::vector<DiagnosticRecord>& records = {});

// One row read from a query, looked up by column name (case-insensitive, like
// the database's own names) or by position. The column names are shared by
// every row of a query.
class Row {
 public:
  Row() = default;
  // `columns` names the values, in order (its own values are not used).
  Row(QSqlRecord columns, QVariantList values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  // The position of a column, -1 when the row has none.
  int indexOf(const QString& column) const { return columns_.indexOf(column); }
  bool has(const QString& column) const { return indexOf(column) >= 0; }
  QVariant at(int index) const { return values_.value(index); }
  QVariant value(const QString& column) const;      // throws DbError when absent
  QString text(const QString& column) const;        // NULL gives ""; see ValueAsText
  double number(const QString& column) const;       // NULL gives 0
  qint64 integer(const QString& column) const;      // NULL gives 0

  const QSqlRecord& columns() const { return columns_; }
  const QVariantList& values() const { return values_; }

 private:
  QSqlRecord columns_;
  QVariantList values_;
};

using Rows = std::vector<Row>;

// What the callback of a row walk answers: go on to the next row, or stop the
// walk here. A stop is never a failure of the walk: a callback that fails
// keeps its own failure and answers Stop, and its caller checks that failure
// once the walk is back; the walk itself fails only when its rows cannot be
// read, and says why.
enum class Walk { Next, Stop };
using RowWalk = std::function<Walk(const Row&)>;

// How a statement was sent, as a StatementTap sees it.
struct SentStatement {
  QString connection;         // Database::connectionName()
  bool forwardOnly = false;   // the query object was forward-only when it ran
  bool countsRows = false;    // the rows it changed were asked for
  bool drained = false;       // every result was read (no further result waits)
  bool ok = false;
  bool inTransaction = false; // sent inside a transaction of its connection
};

// Sees every statement that any connection sends, for a test that records them:
// the connections build their statements with the tap's dialect and run the
// text that the tap gives back.
class StatementTap {
 public:
  virtual ~StatementTap() = default;
  // The dialect that a connection of this backend builds its statements with.
  virtual const Dialect& dialect(Backend backend) const = 0;
  // The text to run in place of `sql`; empty when nothing is to run for it.
  virtual QString toRun(const QString& sql) = 0;
  // `sql` (as built) has been sent; `how` tells how it ran.
  virtual void sent(const QString& sql, const SentStatement& how) = 0;
};

// Installs the tap of every connection (nullptr: none). For tests only.
void SetStatementTap(StatementTap* tap);

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the connection and runs the dialect's connect statements; any
  // earlier one is closed first. On SQL Server the connect and every statement
  // run within the config's time limits. On failure returns false with the
  // driver's text in *error, after what the connect was to: the database, the
  // host and the port (SQLite: the file).
  [[nodiscard]] bool open(const ConnectionConfig& config, QString* error);
  void close();
  bool isOpen() const;

  const Dialect& dialect() const;
  // The backend its statements are written for (a test recording reads SQL
  // Server statements on a SQLite file).
  Backend backend() const { return dialect().backend(); }

  // Opens a transaction. Transactions do not nest: while one is open a begin
  // is refused (false, with the reason in *error) and the open one goes on.
  [[nodiscard]] bool begin(QString* error);
  [[nodiscard]] bool commit(QString* error);
  void rollback();
  bool inTransaction() const { return inTransaction_; }

  // SQLite: makes the database file `file` readable from this connection's
  // statements under `name`, as [name].[table]. It is attached, read-only,
  // just before a statement (or a batch) that names it outside its literals,
  // and detached right after, so no lock is taken on it otherwise and it is
  // never created. Such a statement cannot run inside a transaction opened with
  // begin(): run it on its own or in a batch. Other backends reach a linked
  // database through the server's own linked server and ignore this.
  // A link set anew is usable (see refuseLink).
  void setLink(const QString& name, const QString& file);
  // True when the statement reads the linked file (SQLite): it names the
  // linked database outside its literals.
  bool readsLink(const QString& sql) const;
  // Refuses, until setLink() is called again, every statement and read that
  // names the linked database: each fails with `reason`, noted with `fault`
  // (a passing one leaves its work waiting). For a link whose set-up failed,
  // which the server would otherwise read through under another login.
  void refuseLink(const QString& reason, PassingFault fault);
  // True while the link is refused; with `sql`, when `sql` names it then.
  bool linkRefused() const { return !linkRefusal_.isEmpty(); }
  bool linkRefused(const QString& sql) const;
  // SQLite: keeps the linked file attached for a transaction whose statements
  // read it (an INSERT ... SELECT from the head office among local writes):
  // call before begin(), and releaseLink() once the transaction has ended.
  // False with the reason in *error when the file cannot be attached. Nothing
  // on other backends or without a link.
  [[nodiscard]] bool holdLink(QString* error);
  void releaseLink();

  // Runs one statement.
  [[nodiscard]] bool exec(const QString& sql, QString* error);
  // Runs one statement with a blob bound to the named parameter (":imgBlob").
  [[nodiscard]] bool execWithBlob(const QString& sql, const QString& parameter,
                                  const QByteArray& blob, QString* error);
  // Runs a statement with a "?" for each value, the values bound as text in
  // order, except that the value at `blobIndex` (when >= 0) is replaced by
  // `blob` bound as a blob (an empty one as a zero-length blob, never NULL).
  // The statement is parsed on its first run and kept (the last few shapes
  // used) until the connection closes, so the rows of a batch, and the batches
  // that follow, share one parse.
  // Only where preparesNatively() holds.
  [[nodiscard]] bool execPrepared(const QString& sql, const QStringList& values, QString* error,
                                  int blobIndex = -1, const QByteArray& blob = {});
  // True on a SQLite connection whose driver uses the SQLite library this
  // program is linked with.
  bool preparesNatively() const;
  // Runs the statements in order inside one transaction; all or nothing. When
  // asked, *rowsAffected gets the number of rows that the statements changed,
  // as each statement reports it (Dialect::countingRows), so that a server
  // whose default turns row counts off still gives it.
  [[nodiscard]] bool execBatch(const QStringList& statements, QString* error,
                               qint64* rowsAffected = nullptr);

  // Reads every row of a query into memory.
  [[nodiscard]] bool query(const QString& sql, Rows* rows, QString* error);
  // Reads the first row only; *found tells whether there was one.
  [[nodiscard]] bool queryFirst(const QString& sql, Row* row, bool* found, QString* error);

  // The same reads of a query given in two forms: `sql` as text, and
  // `prepared`, the same with a "?" for each value, with `values` (bound as
  // text in order; a null one as ""). Where preparesNatively() holds and the
  // query reads no linked file, the prepared form runs, parsed on its first
  // run and kept (the last few shapes used) until the connection closes, so
  // repeated reads of one shape share one parse; otherwise the text runs.
  [[nodiscard]] bool query(const QString& sql, const QString& prepared, const QStringList& values,
                           Rows* rows, QString* error);
  [[nodiscard]] bool queryFirst(const QString& sql, const QString& prepared,
                                const QStringList& values, Row* row, bool* found, QString* error);

  // Streams the rows of a query without holding them all: `onRow` is called for
  // each row until it answers Walk::Stop. False, with the reason in *error,
  // only when the rows cannot be read.
  [[nodiscard]] bool forEachRow(const QString& sql, const RowWalk& onRow, QString* error);

  QString connectionName() const { return name_; }

  // The weightiest passing fault that a statement of this connection met since
  // it was opened or since clearPassingFault(); None when none did.
  PassingFault passingFault() const { return passingFault_; }
  // The text of the first failure that met passingFault(); empty when none did.
  QString passingFaultReason() const { return passingFaultReason_; }
  // Forgets the passing faults met so far, the last failure's too, so that a
  // failure that is not the database's (a spool file) never reads as an old lock.
  void clearPassingFault() {
    passingFault_ = lastFailureFault_ = PassingFault::None;
    lastFailureNotThere_ = false;
    passingFaultReason_.clear();
    lastFailureOrder_ = 0;
    fullFile_.clear();
  }
  // The passing fault of the failure that a call of this connection reported
  // last (since clearPassingFault()): None when that statement failed for a
  // reason of its own. Read it right after a failed call, to tell a lock or a
  // lost link from a fault.
  PassingFault lastFailureFault() const { return lastFailureFault_; }
  // True when that failure was an answer that what the statement names is
  // not there (SaysNotThere): no lock, no lost link, and no other fault.
  bool lastFailureSaysNotThere() const { return lastFailureNotThere_; }
  // Where that failure stands among the failures of every connection of the
  // process: of two connections, the one that failed later has the higher
  // number. 0 when none failed since clearPassingFault().
  quint64 lastFailureOrder() const { return lastFailureOrder_; }
  // Takes the failure that `helper` reported last as this connection's latest,
  // with its passing fault (a full disk), and gives `text`: for a connection
  // that does this one's work on a file of its own (a reload's spool file),
  // whose failures are judged as this connection's. A lost helper is not this
  // connection lost.
  QString takeFailureOf(const Database& helper, const QString& text);
  // Takes an answer that a statement gave in its rows, not as an error, as
  // this connection's latest failure with its passing fault (None: a reason
  // of its own), and gives `text`: for a request that the server refused in
  // its answer (an application lock cancelled or chosen as a deadlock victim).
  QString noteRefusedAnswer(PassingFault fault, const QString& text);
  // Takes the file `file` that does this connection's work on its machine (a
  // spool of rows), which could not be written for lack of space, as this
  // connection's full disk, and gives `text`.
  QString noteNoSpace(const QString& file, const QString& text);
  // The file of this connection's work, not the database, whose disk the last
  // failure found full (noteNoSpace(), takeFailureOf()); empty otherwise.
  const QString& fullFile() const { return fullFile_; }
  // True once the connection met a lost link (or was found not open) since it
  // was opened: it stays so, whatever clearPassingFault() forgets, until the
  // connection is opened again.
  bool connectionLost() const { return lostFault_ != PassingFault::None; }
  // How the connection came to be taken as lost: ConnectionLost, or Stopped
  // when a stop refused or ended a SQL Server call on it; None while it is not.
  // Every later call on it fails the same way.
  PassingFault connectionLostFault() const { return lostFault_; }
  // The lastFailureOrder() of the failure that found the connection lost
  // (a rollback's included, which no caller is told of); 0 while it is not.
  quint64 lostOrder() const { return lostOrder_; }
  // The failure that found the connection lost; empty while it is not.
  QString connectionLostReason() const { return connectionLostReason_; }

 private:
  // Remembers the passing fault of a failure and gives its text: a QtSql
  // error, the SQLite library's last error (what failed named as the driver
  // names it), or a statement sent to a connection that is not open.
  // `records`: the failure's diagnostic records, where the driver can tell them.
  QString failure(const QSqlError& error, const std::vector<DiagnosticRecord>& records = {});
  // failure() of a failure whose passing fault is known.
  QString noteFailure(PassingFault fault, const QSqlError& error,
                      const std::vector<DiagnosticRecord>& records = {});
  // The passing fault of a failure, the link's state included.
  PassingFault faultOf(const QSqlError& error, const std::vector<DiagnosticRecord>& records) const;
  // Every diagnostic record of the last call on an ODBC statement or
  // connection handle (QSqlQuery::result()->handle(), QSqlDriver::handle());
  // none on SQLite.
  std::vector<DiagnosticRecord> odbcRecords(const QVariant& handle, bool statement) const;
  // True when the ODBC driver reports this connection's link dead.
  bool odbcLinkDead() const;
  // failure() of a failed statement (ended here, its results discarded) or
  // connection call, with its diagnostic records. A statement's failure that
  // reads as its own on SQL Server is confirmed by the link: a server ends
  // the session after an error of class 20 or above, and the driver does not
  // hand the class over.
  QString failure(QSqlQuery& query);
  QString failure(const QSqlDatabase& db);
  // SQL Server: true when the connection still answers a statement (or fails
  // it for a reason of its own) within a few seconds, far less than a
  // statement may take; false when it gives no answer in that time.
  bool linkAnswers();
  // Whether a call may run on this connection: open, not taken as lost, and
  // on SQL Server not inside a transaction whose statement failed (only its
  // rollback may follow). False with the reason in *error otherwise.
  [[nodiscard]] bool usable(QString* error);
  // usable(), and `sql` names no refused link (refuseLink).
  [[nodiscard]] bool usableFor(const QString& sql, QString* error);
  // True when the statement names the linked database outside its literals.
  bool namesLink(const QString& sql) const;
  QString nativeFailure(const char* what);
  QString notOpen();
  // Remembers the passing fault of a failure whose text is `text`; gives `text`.
  QString notePassingFault(PassingFault fault, const QString& text);
  // Opens a SQL Server connection within the connect limit; a failure that
  // says the server is out of reach or not ready for now is a lost connection.
  // A database that cannot be opened is asked after (askDatabaseState): one
  // that does not exist, or that this login cannot open, is a mistake of the
  // settings; one not ready, or of which nothing can be told, is out of reach.
  [[nodiscard]] bool openServer(QSqlDatabase& db, QString* error);
  // A failed connect's text: what it was to, then `reason`.
  QString connectFailure(const QString& reason) const;
  // The key of the connection's settings section named `key` ("Database").
  QString settingsKey(const QString& key) const;
  // Opens `db` within the connect limit: false (the reason in *error) when it
  // is refused since the program is ending, else *opened tells.
  [[nodiscard]] bool connectServer(QSqlDatabase& db, bool* opened, QString* error);
  enum class DatabaseState { Missing, NotReady, Online, Unknown };
  // What the server says of the connection's database, asked through the same
  // login to its master database; *told says it in a clause (not for Online).
  DatabaseState askDatabaseState(QString* told);
  // SQL Server: marks a call of at most `limitSeconds` as in hand in *call,
  // for the rest of *call's scope; once the program is asked to end, refuses
  // it instead (false, the reason in *error), a Stopped failure that takes the
  // connection as lost: no new call begins then (see ServerCall.h). True at
  // once on SQLite.
  [[nodiscard]] bool startServerCall(std::optional<ServerCall>* call, int limitSeconds,
                                     QString* error);
  // A transaction's begin, commit or rollback on SQL Server, within the
  // statement limit; one that fails, whatever the cause, leaves the
  // connection taken as lost.
  [[nodiscard]] bool serverTransactionRequest(QSqlDatabase& db, bool (QSqlDatabase::*request)(),
                                              QString* error);
  // SQLite's busy handler: waits for another connection's lock in short
  // steps of the program's clock, the busy timeout in all, and not at all
  // once a stop is asked (EndAsked).
  static int WaitForLock(void* database, int attempt);

  [[nodiscard]] bool run(const QString& sql, const QString& parameter, const QByteArray& blob,
                         QString* error, qint64* rowsAffected);
  void finalizePrepared();
  // The kept statement of a read, or a new one (kept unless it names the
  // link or every kept one is in use by a read further out); nullptr with
  // *error when the text does not parse. *kept tells whether it is kept.
  sqlite3_stmt* readStatement(const QString& sql, bool* kept, QString* error);
  // Reads the rows of a statement as it runs on this driver; *forwardOnly tells
  // how the query object ran.
  [[nodiscard]] bool readRows(const QString& sql, const RowWalk& onRow, QString* error,
                              bool* forwardOnly);
  // readRows() through the SQLite library on the driver's handle, giving the
  // rows the driver would give, with `values` bound as text to its "?"s in
  // order. The statement is kept (the last few texts read) and reset after
  // each read, so a read repeated for every trigger shares one parse.
  [[nodiscard]] bool readRowsNatively(const QString& sql, const QStringList& values,
                                      const RowWalk& onRow, QString* error);
  // Reads the rows of `query` once it has run (ok tells whether it did).
  [[nodiscard]] bool readResult(QSqlQuery& query, bool ok, const RowWalk& onRow, QString* error);
  [[nodiscard]] bool forEachPreparedRow(const QString& sql, const QString& prepared,
                                        const QStringList& values, const RowWalk& onRow,
                                        QString* error);
  // Attaches the linked file; false with the reason in *error when it cannot
  // be attached.
  [[nodiscard]] bool attachLink(QString* error);
  void detachLink();
  class LinkScope;

  QString name_;
  ConnectionConfig config_;
  bool inTransaction_ = false;
  bool transactionFailed_ = false;  // SQL Server: a statement of the open transaction failed
  bool registered_ = false;  // a QtSql connection exists under name_
  QString linkName_, linkFile_;  // SQLite: the file attached around the statements naming it
  QString linkRefusal_;           // why the link is refused; empty while it is not
  PassingFault linkRefusalFault_ = PassingFault::None;
  bool linkAttached_ = false;
  bool linkHeld_ = false;  // attached by holdLink(), detached by releaseLink()
  int linkScopes_ = 0;     // LinkScopes open, nested reads' included
  sqlite3* sqlite_ = nullptr;  // the SQLite driver's own handle while open
  std::vector<std::pair<QString, sqlite3_stmt*>> prepared_;  // execPrepared's statements
  std::vector<std::pair<QString, sqlite3_stmt*>> keptReads_;  // readRowsNatively's statements
  std::string bindBuffer_;              // execPrepared: the bound texts, as UTF-8
  std::vector<std::size_t> bindEnds_;   // execPrepared: where each bound value ends
  PassingFault passingFault_ = PassingFault::None;
  QString passingFaultReason_;
  PassingFault lastFailureFault_ = PassingFault::None;
  bool lastFailureNotThere_ = false;
  quint64 lastFailureOrder_ = 0;
  QString fullFile_;  // see fullFile()
  PassingFault lostFault_ = PassingFault::None;  // None: not taken as lost
  quint64 lostOrder_ = 0;
  QString connectionLostReason_;
  int lockWaitedMs_ = 0;  // WaitForLock: the time waited for the present lock
  bool lockWaitEndedByStop_ = false;  // WaitForLock gave up because a stop was asked
};

// A transaction of one scope: begin() opens it and commit() ends it; when the
// scope ends without a commit, however it ends (a failure, a thrown error), it
// is rolled back, so no transaction stays open for later work.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) {}
  ~Transaction() {
    if (open_) db_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  [[nodiscard]] bool begin(QString* error) { return open_ = db_.begin(error); }
  // False with the reason in *error when the commit fails; it is then rolled back.
  [[nodiscard]] bool commit(QString* error) {
    open_ = false;
    return db_.commit(error);
  }

 private:
  Database& db_;
  bool open_ = false;
};

}  // namespace platform
