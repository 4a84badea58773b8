// QtSql connection with our transaction and error rules. See Database.h.
#include "platform/Database.h"

#include "platform/Clock.h"
#include "platform/ServerCall.h"
#include "platform/ValueText.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlResult>
#include <QStringDecoder>
#include <QUrl>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

namespace platform {

DbError::DbError(const QString& message) : std::runtime_error(message.toStdString()) {}

QVariant Row::value(const QString& column) const {
  const int i = indexOf(column);
  if (i < 0) throw DbError(u"Column not found in query result: "_qs + column);
  return at(i);
}

QString Row::text(const QString& column) const { return ValueAsText(value(column)); }

double Row::number(const QString& column) const {
  const QVariant v = value(column);
  return v.isNull() ? 0.0 : v.toDouble();
}

qint64 Row::integer(const QString& column) const {
  const QVariant v = value(column);
  return v.isNull() ? 0 : v.toLongLong();
}

namespace {

QString ErrorText(const QSqlError& e) {
  QString text = e.text().trimmed();
  return text.isEmpty() ? u"Unknown database error"_qs : text;
}

// The SQLite library's message, followed by what failed, as the Qt driver
// words its own errors: a failure reads the same whichever way it ran.
QString SqliteErrorText(sqlite3* db, const char* what) {
  return QString::fromUtf8(sqlite3_errmsg(db)) + u' ' + QLatin1StringView(what);
}

// Why SQLite could not open the file `file`. It says only that it cannot
// open a file whose path is longer than it takes: that is named.
QString SqliteOpenFailure(const QString& file, const QSqlError& error) {
  const sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
  // Room for the names of the file's journal and write-ahead log, 8 bytes more.
  const qsizetype longest = (system ? system->mxPathname : 512) - 8;
  const qsizetype length = QFile::encodeName(QFileInfo(file).absoluteFilePath()).size();
  if ((error.nativeErrorCode().toInt() & 0xff) != SQLITE_CANTOPEN || length <= longest)
    return ErrorText(error);
  return u"the path is too long for SQLite (%1 bytes, of %2 at most): give the folder a shorter "
         "path"_qs.arg(length).arg(longest);
}

StatementTap* tap = nullptr;

// Gives a failure's text to a caller that asked for it.
void Give(QString* error, const QString& text) {
  if (error) *error = text;
}

// A statement out of time is cancelled, and the driver waits its time limit
// again for the cancel's answer: a statement, or a fetch of its rows, fails
// within twice its limit.
int StatementCallSeconds(const ConnectionConfig& config) {
  return 2 * config.statementTimeoutSeconds;
}

// The link probe's own limit (see Database::linkAnswers): a server that
// still answers gives `SELECT 1` back at once, so the row that waits on the
// probe never waits the whole statement limit for a server that does not.
constexpr int kLinkProbeSeconds = 5;

int LinkProbeSeconds(const ConnectionConfig& config) {
  return config.statementTimeoutSeconds > 0
             ? std::min(kLinkProbeSeconds, config.statementTimeoutSeconds)
             : kLinkProbeSeconds;
}

// The longest single step of a wait for a lock, in milliseconds; the first
// steps are shorter, since most locks are short.
constexpr int kLockWaitStepMs = 100;

// The type the Qt driver gives a column of a declared type.
QMetaType DeclaredType(const char* declared, int storage) {
  if (!declared || !*declared) {
    switch (storage) {
      case SQLITE_INTEGER: return QMetaType(QMetaType::Int);
      case SQLITE_FLOAT: return QMetaType(QMetaType::Double);
      case SQLITE_BLOB: return QMetaType(QMetaType::QByteArray);
      case SQLITE_TEXT: return QMetaType(QMetaType::QString);
      default: return QMetaType();
    }
  }
  const QByteArray type = QByteArray(declared).toLower();
  if (type == "integer" || type == "int") return QMetaType(QMetaType::Int);
  if (type == "double" || type == "float" || type == "real" || type.startsWith("numeric"))
    return QMetaType(QMetaType::Double);
  if (type == "blob") return QMetaType(QMetaType::QByteArray);
  if (type == "boolean" || type == "bool") return QMetaType(QMetaType::Bool);
  return QMetaType(QMetaType::QString);
}

QString Unquoted(const char* name) { return QString::fromUtf8(name).remove(u'"'); }

// The columns of a statement standing on its first row, named and typed as the
// Qt driver names and types them.
QSqlRecord NativeColumns(sqlite3_stmt* statement) {
  QSqlRecord columns;
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    const int storage = sqlite3_column_type(statement, i);
    QSqlField field(Unquoted(sqlite3_column_name(statement, i)),
                    DeclaredType(sqlite3_column_decltype(statement, i), storage),
                    Unquoted(sqlite3_column_table_name(statement, i)));
    field.setSqlType(storage);
    columns.append(field);
  }
  return columns;
}

// A stored UTF-8 text, every character kept: QString::fromUtf8 takes a
// leading U+FEFF for a byte-order mark and drops it.
QString StoredText(QByteArrayView utf8) {
  if (!utf8.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(utf8);
  QStringDecoder keepingMark(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return keepingMark(utf8);
}

// One value of the current row, of the type the Qt driver gives it.
QVariant NativeValue(sqlite3_stmt* statement, int i) {
  switch (sqlite3_column_type(statement, i)) {
    case SQLITE_INTEGER:
      return QVariant(qint64(sqlite3_column_int64(statement, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(statement, i));
    case SQLITE_NULL:
      return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB: {
      const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
      return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, i)));
    }
    default: {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      return QVariant(StoredText(QByteArrayView(text, sqlite3_column_bytes(statement, i))));
    }
  }
}

// Appends `text` as UTF-8 to `out`; plain ASCII, the bulk of what a refresh
// binds, is copied unit by unit without a temporary.
void AppendUtf8(std::string& out, const QString& text) {
  const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
  const qsizetype size = text.size();
  qsizetype i = 0;
  const std::size_t at = out.size();
  out.resize(at + std::size_t(size));
  char* to = out.data() + at;
  for (; i < size && units[i] < 0x80; ++i) to[i] = char(units[i]);
  if (i == size) return;
  out.resize(at + std::size_t(i));
  const QByteArray rest = QStringView(text).mid(i).toUtf8();
  out.append(rest.constData(), std::size_t(rest.size()));
}

// How many prepared shapes a connection keeps.
constexpr std::size_t kKeptStatements = 16;

// Ends one run of a statement through the SQLite library when the scope ends,
// however it ends (a row handler may throw): a kept statement is reset and its
// bindings cleared, so it holds no lock and no snapshot of the file while it
// waits for its next run; any other is finalized.
class StatementRun {
 public:
  StatementRun(sqlite3_stmt* statement, bool kept) : statement_(statement), kept_(kept) {}
  ~StatementRun() {
    if (!kept_) {
      sqlite3_finalize(statement_);
      return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementRun(const StatementRun&) = delete;
  StatementRun& operator=(const StatementRun&) = delete;

 private:
  sqlite3_stmt* statement_;
  bool kept_;
};

// Reads every result of an executed statement, so that an error raised by a
// later statement of the text surfaces, and adds the rows it changed to
// *rowsAffected: a one-row result is a count the statement reported itself
// (Dialect::countingRows); otherwise the driver's count. Returns false when a
// result fails (its error is the query's last one).
bool DrainResults(QSqlQuery& q, qint64* rowsAffected) {
  qint64 reported = -1, counted = 0;
  do {
    if (q.isSelect()) {
      while (q.next()) reported = q.value(0).toLongLong();
    } else {
      counted += std::max(q.numRowsAffected(), 0);
    }
    if (q.lastError().isValid()) break;
  } while (q.nextResult());
  if (q.lastError().isValid()) return false;
  if (rowsAffected) *rowsAffected += reported >= 0 ? reported : counted;
  return true;
}

// A SQLite URI naming the file: mode=rw opens it read-write without creating
// it, mode=ro read-only; one open, so no check can race a rename.
QString SqliteUri(const QString& file, const char* mode) {
  return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded) + u"?mode="_qs +
         QLatin1StringView(mode);
}

// An ODBC connection string of a SQL Server connection (`text`: the
// connection's own, or its login to master), with its time limits.
QString OdbcConnectionText(const ConnectionConfig& config, QString text) {
  if (config.statementTimeoutSeconds <= 0) return text;
  if (!text.isEmpty() && !text.endsWith(u';')) text += u';';
  // The driver manager sets the time limit on every statement the connection
  // makes, whichever driver it loads; FreeTDS reads its own keyword for the
  // requests that are no statement (a transaction's begin, commit and
  // rollback), which would otherwise wait without end. Other drivers take
  // that limit from SQL_ATTR_CONNECTION_TIMEOUT (OdbcConnectOptions).
  return text + u"DMStmtAttr={SQL_ATTR_QUERY_TIMEOUT=%1};Timeout=%1;"_qs.arg(
                    config.statementTimeoutSeconds);
}

// The connect options of a SQL Server connection: ODBC 3, so that the driver
// manager hands over the SQLSTATEs that PassingFaultOf reads (QtSql declares
// ODBC 2 unless told: a statement out of time would arrive as S1T00); the
// login's time limit, and the limit of every other request on the connection.
QString OdbcConnectOptions(const ConnectionConfig& config) {
  QStringList options{u"SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3"_qs};
  if (config.connectTimeoutSeconds > 0)
    options << u"SQL_ATTR_LOGIN_TIMEOUT=%1"_qs.arg(config.connectTimeoutSeconds);
  if (config.statementTimeoutSeconds > 0)
    options << u"SQL_ATTR_CONNECTION_TIMEOUT=%1"_qs.arg(config.statementTimeoutSeconds);
  return options.join(u';');
}

// What a failed connect says, by native number and by the words of its text:
// Qt's ODBC driver keeps neither the SQLSTATEs of a failed connect nor more
// than the last record's native number, which for a server's refusal is the
// driver's own (0). Ordered by weight: a failure that says both that the
// database cannot be opened and that the server is not ready is not ready.
enum class ConnectFailureKind {
  Settings,   // a mistake to mend: no such driver, a malformed string
  Login,      // a mistake to mend: the login refused (a wrong user or password)
  AskServer,  // the database cannot be opened: missing, or not ready (the server tells)
  NotYet,     // out of reach or not ready for now: a later attempt may well find it
};
struct ConnectFailure {
  int code;
  const char* words;
  ConnectFailureKind kind;
};
constexpr ConnectFailure kConnectFailures[] = {
    // FreeTDS: nothing answers there; the name does not resolve (yet); the
    // server closed or reset the connection in the pre-login or the login, as
    // one that is starting, stopping or failing over does.
    {20009, "Adaptive Server is unavailable", ConnectFailureKind::NotYet},
    {20013, "Unknown host machine name", ConnectFailureKind::NotYet},
    {20002, "Adaptive Server connection failed", ConnectFailureKind::NotYet},
    {20017, "Unexpected EOF from the server", ConnectFailureKind::NotYet},
    // The server: still starting; finishing an upgrade; in single-user mode;
    // paused; at its connection limit; a database being recovered; a replica
    // not readable after a fail-over; an Azure SQL database moving between
    // servers.
    {17187, "not ready to accept new client connections", ConnectFailureKind::NotYet},
    {18401, "script upgrade mode", ConnectFailureKind::NotYet},
    {18461, "Server is in single user mode", ConnectFailureKind::NotYet},
    {17142, "service has been paused", ConnectFailureKind::NotYet},
    {17809, "user connections has already been reached", ConnectFailureKind::NotYet},
    {922, "is being recovered", ConnectFailureKind::NotYet},
    {976, "is participating in an availability group", ConnectFailureKind::NotYet},
    {40613, "is not currently available", ConnectFailureKind::NotYet},
    // The login itself: its user or password is not the server's.
    {18456, "Login failed for user", ConnectFailureKind::Login},
    // A database that does not exist and one that is not ready both answer it.
    {4060, "Cannot open database", ConnectFailureKind::AskServer},
};

ConnectFailureKind ConnectFailureKindOf(const QSqlError& error) {
  if (PassingFaultOf(Backend::SqlServer, error) != PassingFault::None)
    return ConnectFailureKind::NotYet;
  const QStringList codes = error.nativeErrorCode().split(u';', Qt::SkipEmptyParts);
  const QString text = error.text();
  if (text.contains(u"timeout expired"_qs, Qt::CaseInsensitive)) return ConnectFailureKind::NotYet;
  ConnectFailureKind kind = ConnectFailureKind::Settings;
  for (const ConnectFailure& failure : kConnectFailures)
    if (codes.contains(QString::number(failure.code)) ||
        text.contains(QLatin1StringView(failure.words), Qt::CaseInsensitive))
      kind = std::max(kind, failure.kind);
  return kind;
}

// The ODBC handle that Qt's ODBC driver gives as a statement's or connection's
// handle; nullptr for any other driver's.
SQLHANDLE OdbcHandle(const QVariant& handle) {
  if (handle.metaType() != QMetaType::fromType<void*>()) return nullptr;
  return *static_cast<void* const*>(handle.constData());
}

// Every diagnostic record of the last call on an ODBC handle of `type`; none
// for a null handle.
std::vector<DiagnosticRecord> OdbcRecords(SQLSMALLINT type, SQLHANDLE h) {
  std::vector<DiagnosticRecord> records;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1;
       h && SQL_SUCCEEDED(SQLGetDiagRec(type, h, record, state, &native, nullptr, 0, &length));
       ++record)
    records.push_back({QString::fromLatin1(reinterpret_cast<const char*>(state), 5), int(native)});
  return records;
}

// The messages of every diagnostic record of the last call on an ODBC
// handle, one after another, as QtSql's ODBC driver joins them.
QString OdbcMessages(SQLSMALLINT type, SQLHANDLE h) {
  QStringList messages;
  SQLCHAR state[6] = {}, message[SQL_MAX_MESSAGE_LENGTH] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT record = 1;
       SQL_SUCCEEDED(SQLGetDiagRec(type, h, record, state, &native, message, sizeof message, &length));
       ++record)
    messages.append(QString::fromUtf8(reinterpret_cast<const char*>(message)));
  return messages.join(u' ');
}

// The text of a column (numbered from 1) of the row in hand of an ODBC
// statement, read through the ODBC API itself in wide characters: QtSql's
// ODBC driver drops a leading U+FEFF (taking it for a byte-order mark) and a
// trailing U+0000 (taking it for a terminator) of every text it reads, which
// the driver below it hands over whole. A null text on NULL; nullopt when the
// driver fails it (its diagnostic records tell why).
std::optional<QVariant> OdbcText(SQLHSTMT statement, SQLUSMALLINT column) {
  static_assert(sizeof(SQLWCHAR) == sizeof(QChar));
  QString text(0, QChar());  // an empty text is no NULL
  SQLWCHAR chunk[1024];
  // A part that does not hold the rest fills the buffer but for a terminator.
  constexpr SQLLEN kFull = SQLLEN(std::size(chunk)) - 1;
  for (;;) {
    SQLLEN size = 0;
    const SQLRETURN r = SQLGetData(statement, column, SQL_C_WCHAR, chunk, sizeof chunk, &size);
    if (r == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(r)) return std::nullopt;
    if (size == SQL_NULL_DATA) return QVariant(QMetaType::fromType<QString>());
    const SQLLEN units = size == SQL_NO_TOTAL ? kFull : std::min(kFull, size / SQLLEN(sizeof(SQLWCHAR)));
    text.append(reinterpret_cast<const QChar*>(chunk), qsizetype(units));
    if (r == SQL_SUCCESS) break;
  }
  return QVariant(text);
}

QString NextConnectionName() {
  static QAtomicInt counter;
  return u"tillserver-%1"_qs.arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace

void SetStatementTap(StatementTap* t) { tap = t; }

PassingFault PassingFaultOf(Backend backend, const QSqlError& error,
                            const std::vector<DiagnosticRecord>& records) {
  // One number on SQLite; on SQL Server Qt 6.4 gives the last record's alone
  // (later Qt one per record, ";" between): the records give them all.
  const QStringList codes = error.nativeErrorCode().split(u';', Qt::SkipEmptyParts);
  PassingFault fault = PassingFault::None;
  if (backend == Backend::SQLite) {
    for (const QString& code : codes) {
      const int primary = code.trimmed().toInt() & 0xff;  // an extended code carries its primary one
      // SQLITE_LOCKED is a conflict inside this connection (a statement in
      // hand on the table it changes): waiting never ends it.
      if (primary == SQLITE_BUSY) fault = std::max(fault, PassingFault::Busy);
      if (primary == SQLITE_FULL) fault = std::max(fault, PassingFault::NoSpace);
    }
    return fault;
  }
  // A later Qt closes the text with the SQLSTATEs ("..., 08S01;01000"); Qt
  // 6.4 puts none there, and the records carry them.
  QStringList states = error.databaseText().section(u", "_qs, -1).split(u';');
  for (const QString& code : codes) fault = std::max(fault, ServerErrorFault(code.trimmed().toInt()));
  for (const DiagnosticRecord& record : records) {
    fault = std::max(fault, ServerErrorFault(record.native));
    states.append(record.state);
  }
  for (const QString& state : states) fault = std::max(fault, ServerStateFault(state));
  return fault;
}

bool SaysNotThere(Backend backend, const QSqlError& error,
                  const std::vector<DiagnosticRecord>& records) {
  const QStringList codes = error.nativeErrorCode().split(u';', Qt::SkipEmptyParts);
  if (backend == Backend::SQLite)
    return std::any_of(codes.begin(), codes.end(), [](const QString& code) {
      const int primary = code.trimmed().toInt() & 0xff;
      return primary == SQLITE_ERROR || primary == SQLITE_NOTADB;
    });
  const auto notThere = [](int number) { return ServerErrorSaysNotThere(number); };
  return std::any_of(codes.begin(), codes.end(),
                     [&](const QString& code) { return notThere(code.trimmed().toInt()); }) ||
         std::any_of(records.begin(), records.end(),
                     [&](const DiagnosticRecord& r) { return notThere(r.native); });
}

Database::Database() : name_(NextConnectionName()) {}

const Dialect& Database::dialect() const {
  return tap ? tap->dialect(config_.backend) : DialectFor(config_.backend);
}

bool Database::preparesNatively() const { return sqlite_ != nullptr && !tap; }

Database::~Database() { close(); }

bool Database::open(const ConnectionConfig& config, QString* error) {
  close();
  config_ = config;
  clearPassingFault();
  lostFault_ = PassingFault::None;
  lostOrder_ = 0;
  connectionLostReason_.clear();
  const bool sqlite = config.backend == Backend::SQLite;
  QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? u"QSQLITE"_qs : u"QODBC"_qs, name_);
  registered_ = true;
  if (sqlite) {
    db.setDatabaseName(config.mustExist ? SqliteUri(config.sqliteFile, "rw") : config.sqliteFile);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_URI"_qs.arg(config.busyTimeoutMs));
  } else {
    db.setDatabaseName(OdbcConnectionText(config, config.odbcConnectionString));
    db.setConnectOptions(OdbcConnectOptions(config));
  }
  QString reason;  // why the connect failed
  const auto fail = [&] {
    close();
    Give(error, connectFailure(reason));
    return false;
  };
  if (sqlite ? !db.open() : !openServer(db, &reason)) {
    if (sqlite) reason = SqliteOpenFailure(config.sqliteFile, db.lastError());
    db = QSqlDatabase();  // no handle may outlive the connection's removal
    return fail();
  }
  bool journalSet = true;
  if (sqlite) {
    QSqlQuery q(db);
    // Statements may be run through the driver's own handle only when the
    // driver uses this very SQLite build (a Qt that bundles its own copy does
    // not): otherwise everything goes through QtSql, and the driver's own
    // busy timeout waits for locks.
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") == 0 && q.exec(u"SELECT sqlite_source_id()"_qs) &&
        q.next() && q.value(0).toString() == QString::fromLatin1(sqlite3_sourceid())) {
      sqlite_ = *static_cast<sqlite3* const*>(handle.constData());
      sqlite3_busy_handler(sqlite_, &Database::WaitForLock, this);
    }
    q.finish();
    // The tills share our file: write-ahead logging lets them read while we
    // write. Changing a file's journal mode is its owner's choice alone.
    journalSet = !config.writeAheadLog || q.exec(u"PRAGMA journal_mode=WAL"_qs);
    if (!journalSet) reason = failure(q);  // a full disk among its causes
  }
  // Every handle goes before a failure below closes the connection: QtSql
  // removes no connection that a handle still uses (and says so on stderr).
  db = QSqlDatabase();
  if (!journalSet) return fail();
  // A server that took the login may still fail these (gone silent, say).
  for (const QString& statement : dialect().connectStatements(config.busyTimeoutMs))
    if (!run(statement, QString(), QByteArray(), &reason, nullptr)) return fail();
  return true;
}

QString Database::connectFailure(const QString& reason) const {
  if (config_.backend == Backend::SQLite) return reason + u": "_qs + config_.sqliteFile;
  return u"Cannot connect to the database %1 on SQL Server %2: "_qs.arg(config_.database,
                                                                       config_.server) +
         reason;
}

QString Database::settingsKey(const QString& key) const {
  return config_.settingsSection.isEmpty() ? key : config_.settingsSection + u'/' + key;
}

bool Database::connectServer(QSqlDatabase& db, bool* opened, QString* error) {
  // Qt's driver sends a first statement of its own once logged in.
  std::optional<ServerCall> call;
  if (!startServerCall(&call, config_.connectTimeoutSeconds + StatementCallSeconds(config_),
                       error))
    return false;
  *opened = db.open();
  return true;
}

bool Database::openServer(QSqlDatabase& db, QString* error) {
  PassingFault fault = PassingFault::None;
  QString told;  // what the server said of the database, when it was asked
  for (int attempt = 0;; ++attempt) {
    bool opened = false;
    if (!connectServer(db, &opened, error)) return false;
    if (opened) return true;
    const ConnectFailureKind kind = ConnectFailureKindOf(db.lastError());
    if (kind != ConnectFailureKind::AskServer) {
      if (kind == ConnectFailureKind::NotYet) fault = PassingFault::ConnectionLost;
      // A later attempt failed for a reason of its own.
      told = kind != ConnectFailureKind::Login
                 ? QString()
                 : u"the server refused the login: check %1 and %2"_qs.arg(
                       settingsKey(u"User"_qs), settingsKey(u"Password"_qs));
      break;
    }
    if (attempt > 0) {
      told = u"the database \"%1\" is online, but this login cannot open it: the login needs a "
             "user in that database"_qs.arg(config_.database);
      break;
    }
    const DatabaseState state = askDatabaseState(&told);
    if (state == DatabaseState::Missing) break;
    if (state != DatabaseState::Online) {
      fault = PassingFault::ConnectionLost;
      break;
    }
    // Online: it was opened meanwhile, or this login cannot open it; one more
    // connect tells which.
  }
  QString text = ErrorText(db.lastError());
  if (!told.isEmpty()) text += u"; "_qs + told;
  Give(error, notePassingFault(fault, text));
  return false;
}

Database::DatabaseState Database::askDatabaseState(QString* told) {
  const QString name = name_ + u"-ask"_qs;
  const QString database = config_.database;
  DatabaseState state = DatabaseState::Unknown;
  QString unasked;  // why the server could not be asked
  {
    QSqlDatabase ask = QSqlDatabase::addDatabase(u"QODBC"_qs, name);
    ask.setDatabaseName(OdbcConnectionText(config_, config_.odbcMasterConnectionString));
    ask.setConnectOptions(OdbcConnectOptions(config_));
    bool opened = false;
    // Its driver's text would most often repeat the connect's own.
    if (connectServer(ask, &opened, &unasked) && !opened)
      unasked = u"the login to master failed too"_qs;
    if (opened) {
      QSqlQuery q(ask);
      q.setForwardOnly(true);
      bool read;
      {
        std::optional<ServerCall> call;
        read = startServerCall(&call, StatementCallSeconds(config_), &unasked) &&
               q.exec(DialectFor(Backend::SqlServer).databaseStateQuery(database)) && q.next();
      }
      if (read) {
        const bool seesEvery = q.value(0).toInt() == 1;
        const QString shown = q.value(1).toString(), access = q.value(2).toString();
        if (q.value(1).isNull()) {
          state = seesEvery ? DatabaseState::Missing : DatabaseState::Unknown;
          if (!seesEvery) unasked = u"this login may not see every database"_qs;
        } else if (shown != u"ONLINE"_qs) {
          state = DatabaseState::NotReady;
          *told = u"the database \"%1\" is %2 on the server; a later connect may find it ready"_qs
                      .arg(database, shown);
        } else if (access != u"MULTI_USER"_qs) {
          state = DatabaseState::NotReady;
          *told = u"the database \"%1\" is open to %2 access alone for now"_qs.arg(database, access);
        } else {
          state = DatabaseState::Online;
        }
      } else if (unasked.isEmpty()) {
        unasked = ErrorText(q.lastError());
      }
      q.finish();
    }
    if (ask.isOpen()) ask.close();
  }
  QSqlDatabase::removeDatabase(name);
  if (state == DatabaseState::Missing)
    *told = u"the database \"%1\" does not exist on the server"_qs.arg(database);
  else if (state == DatabaseState::Unknown)
    *told = u"whether the database exists cannot be told (%1): it may be starting or recovering, "
            "or %2 may be misspelt"_qs.arg(unasked, settingsKey(u"Database"_qs));
  return state;
}

bool Database::serverTransactionRequest(QSqlDatabase& db, bool (QSqlDatabase::*request)(),
                                        QString* error) {
  bool ok;
  {
    std::optional<ServerCall> call;
    if (!startServerCall(&call, config_.statementTimeoutSeconds, error)) return false;
    ok = (db.*request)();
  }
  if (ok) return true;
  // Whatever failed it (a time-out, a drop, a transaction the server ended
  // itself and now refuses to end), the server's transaction state is unknown,
  // and QtSql and the driver switch their commit mode only on success: a new
  // connection alone is sure of both.
  Give(error, notePassingFault(PassingFault::ConnectionLost, ErrorText(db.lastError())));
  return false;
}

bool Database::usable(QString* error) {
  if (!isOpen()) {
    Give(error, notOpen());
    return false;
  }
  if (connectionLost()) {  // nothing runs on it until it is opened again
    Give(error, notePassingFault(lostFault_, connectionLostReason_));
    return false;
  }
  if (transactionFailed_) {  // the failure reported stays the statement's
    Give(error, u"A statement of this transaction failed: the transaction can only be rolled back"_qs);
    return false;
  }
  return true;
}

bool Database::startServerCall(std::optional<ServerCall>* call, int limitSeconds,
                               QString* error) {
  if (config_.backend != Backend::SqlServer) return true;
  // Published before the stop is read, so that either the signal's thread sees
  // the call in hand or this one sees the stop.
  call->emplace(limitSeconds);
  if (!EndAsked()) return true;
  Give(error, notePassingFault(PassingFault::Stopped,
                               u"The program is ending: no new SQL Server call begins"_qs));
  return false;
}

int Database::WaitForLock(void* database, int attempt) {
  auto* self = static_cast<Database*>(database);
  if (attempt == 0) self->lockWaitedMs_ = 0;  // a new lock to wait for
  // A stop ends the wait at once: the statement fails as stopped, a passing
  // fault, so its row waits for the next start.
  if (EndAsked()) {
    self->lockWaitEndedByStop_ = true;
    return 0;
  }
  const int step = std::min({5 * (attempt + 1), kLockWaitStepMs,
                             self->config_.busyTimeoutMs - self->lockWaitedMs_});
  if (step <= 0) return 0;  // waited long enough: the statement fails as busy
  CurrentClock().sleepMilliseconds(step);
  self->lockWaitedMs_ += step;
  return 1;
}

PassingFault Database::faultOf(const QSqlError& error,
                               const std::vector<DiagnosticRecord>& records) const {
  const PassingFault fault = PassingFaultOf(config_.backend, error, records);
  // SQLite says SQLITE_FULL where a write of the file itself found no space;
  // a full disk met elsewhere (the shared-memory index of the write-ahead log
  // growing) is an I/O error, and the system's error number tells why.
  if (fault == PassingFault::None && sqlite_ &&
      (error.nativeErrorCode().toInt() & 0xff) == SQLITE_IOERR &&
      sqlite3_system_errno(sqlite_) == ENOSPC)
    return PassingFault::NoSpace;
  // A link that broke while the connection was idle fails the next call with
  // no state of its own ("Unknown error"); the driver knows the link dead.
  return fault != PassingFault::ConnectionLost && odbcLinkDead() ? PassingFault::ConnectionLost
                                                                 : fault;
}

QString Database::failure(const QSqlError& error, const std::vector<DiagnosticRecord>& records) {
  return noteFailure(faultOf(error, records), error, records);
}

QString Database::failure(QSqlQuery& query) {
  const QSqlError error = query.lastError();
  const std::vector<DiagnosticRecord> records = odbcRecords(query.result()->handle(), true);
  PassingFault fault = faultOf(error, records);
  if (config_.backend == Backend::SqlServer && fault == PassingFault::None) {
    query.finish();  // the link is asked next, with no result of this one pending
    if (!linkAnswers()) fault = PassingFault::ConnectionLost;
  }
  return noteFailure(fault, error, records);
}

QString Database::noteFailure(PassingFault fault, const QSqlError& error,
                              const std::vector<DiagnosticRecord>& records) {
  // On SQL Server the server may have ended the transaction with the
  // statement: nothing but its rollback may follow.
  if (inTransaction_ && config_.backend == Backend::SqlServer) transactionFailed_ = true;
  const QString text = notePassingFault(fault, ErrorText(error));
  lastFailureNotThere_ =
      fault == PassingFault::None && SaysNotThere(config_.backend, error, records);
  return text;
}

QString Database::failure(const QSqlDatabase& db) {
  return failure(db.lastError(), odbcRecords(db.driver()->handle(), false));
}

bool Database::linkAnswers() {
  // Once the program is ending no call begins: the link is not asked, and a
  // refusal of the stop's own says nothing of it.
  if (EndAsked()) return true;
  // Sent on a statement of its own through the driver, so that its own limit
  // is set on it before it runs.
  const SQLHANDLE connection = OdbcHandle(QSqlDatabase::database(name_, false).driver()->handle());
  const int limit = LinkProbeSeconds(config_);
  std::optional<ServerCall> call;
  QString refused;
  if (!startServerCall(&call, 2 * limit, &refused)) return false;
  SQLHANDLE probe = SQL_NULL_HANDLE;
  if (!connection || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &probe)))
    return !odbcLinkDead();
  const auto freed = qScopeGuard([probe] { SQLFreeHandle(SQL_HANDLE_STMT, probe); });
  SQLSetStmtAttr(probe, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(limit)), 0);
  SQLCHAR text[] = "SELECT 1";
  const SQLRETURN answer = SQLExecDirect(probe, text, SQL_NTS);
  if (SQL_SUCCEEDED(answer) || answer == SQL_NO_DATA) return true;
  // A probe that fails for a reason of its own (a lock, a busy connection)
  // says nothing of the link; one that gets no answer in time finds it lost.
  const PassingFault fault = faultOf(QSqlError(), OdbcRecords(SQL_HANDLE_STMT, probe));
  return fault != PassingFault::ConnectionLost && fault != PassingFault::OutOfTime;
}

std::vector<DiagnosticRecord> Database::odbcRecords(const QVariant& handle, bool statement) const {
  // Qt's ODBC driver keeps the last record's native number alone; the driver
  // still holds every record, SQLSTATEs included, until the next call.
  return OdbcRecords(statement ? SQL_HANDLE_STMT : SQL_HANDLE_DBC, OdbcHandle(handle));
}

bool Database::odbcLinkDead() const {
  if (!registered_) return false;
  const SQLHANDLE h = OdbcHandle(QSqlDatabase::database(name_, false).driver()->handle());
  SQLUINTEGER dead = SQL_CD_FALSE;
  return h && SQL_SUCCEEDED(SQLGetConnectAttr(h, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

QString Database::nativeFailure(const char* what) {
  const QSqlError error({}, {}, QSqlError::StatementError,
                        QString::number(sqlite3_errcode(sqlite_)));
  const PassingFault fault = faultOf(error, {});
  const QString text = notePassingFault(fault, SqliteErrorText(sqlite_, what));
  lastFailureNotThere_ = fault == PassingFault::None && SaysNotThere(config_.backend, error);
  return text;
}

QString Database::takeFailureOf(const Database& helper, const QString& text) {
  const PassingFault fault = helper.lastFailureFault();
  if (fault == PassingFault::NoSpace) return noteNoSpace(helper.config_.sqliteFile, text);
  return notePassingFault(fault == PassingFault::ConnectionLost ? PassingFault::None : fault, text);
}

QString Database::noteRefusedAnswer(PassingFault fault, const QString& text) {
  return notePassingFault(fault, text);
}

QString Database::noteNoSpace(const QString& file, const QString& text) {
  const QString noted = notePassingFault(PassingFault::NoSpace, text);
  fullFile_ = file;
  return noted;
}

QString Database::notOpen() {
  return notePassingFault(PassingFault::ConnectionLost, u"Database connection is not open"_qs);
}

QString Database::notePassingFault(PassingFault fault, const QString& given) {
  static quint64 failuresNoted = 0;  // plain: calls run on one thread at a time
  QString text = given;
  if (std::exchange(lockWaitEndedByStop_, false) && fault == PassingFault::Busy) {
    fault = PassingFault::Stopped;
    text = u"The program is ending: the wait for the database lock ended: "_qs + given;
  }
  if (fault > passingFault_) {
    passingFault_ = fault;
    passingFaultReason_ = text;
  }
  lastFailureFault_ = fault;
  lastFailureNotThere_ = false;  // the caller that read the answer tells
  lastFailureOrder_ = ++failuresNoted;
  fullFile_.clear();
  // A SQL Server call that a stop refused or cut short leaves the connection
  // as a lost link does: nothing more runs on it (a read may have rows left).
  const bool lost = fault == PassingFault::ConnectionLost ||
                    (fault == PassingFault::Stopped && config_.backend == Backend::SqlServer);
  if (lost && !connectionLost()) {
    lostFault_ = fault;
    lostOrder_ = lastFailureOrder_;
    connectionLostReason_ = text;
  }
  return text;
}

void Database::close() {
  // Only touch QtSql when this object registered a connection: the module
  // objects outlive QtSql's own registry at program exit.
  if (!registered_) return;
  registered_ = false;
  finalizePrepared();  // the driver cannot close a connection with statements open
  sqlite_ = nullptr;
  linkAttached_ = linkHeld_ = transactionFailed_ = false;
  {
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(name_);
  inTransaction_ = false;
}

bool Database::isOpen() const {
  return registered_ && QSqlDatabase::database(name_, false).isOpen();
}

void Database::setLink(const QString& name, const QString& file) {
  linkName_ = name;
  linkFile_ = file;
  linkRefusal_.clear();
  linkRefusalFault_ = PassingFault::None;
}

void Database::refuseLink(const QString& reason, PassingFault fault) {
  linkRefusal_ = reason;
  linkRefusalFault_ = fault;
}

bool Database::linkRefused(const QString& sql) const {
  return linkRefused() && namesLink(sql);
}

bool Database::usableFor(const QString& sql, QString* error) {
  if (!usable(error)) return false;
  if (!linkRefused(sql)) return true;
  Give(error, notePassingFault(linkRefusalFault_, linkRefusal_));
  return false;
}

bool Database::holdLink(QString* error) {
  if (config_.backend != Backend::SQLite || linkName_.isEmpty() || linkAttached_) return true;
  if (!attachLink(error)) return false;
  linkHeld_ = true;
  return true;
}

void Database::releaseLink() {
  if (!linkHeld_) return;
  linkHeld_ = false;
  if (linkAttached_ && linkScopes_ == 0) detachLink();  // else the outermost scope detaches it
}

bool Database::readsLink(const QString& sql) const {
  return config_.backend == Backend::SQLite && namesLink(sql);
}

bool Database::namesLink(const QString& sql) const {
  if (linkName_.isEmpty()) return false;
  // "[name]." opens a name on the attached file and a four-part name through
  // a linked server alike (a recording's dialect writes SQL Server text).
  const QString prefix = DialectFor(config_.backend).quoteName(linkName_) + u'.';
  if (!sql.contains(prefix, Qt::CaseInsensitive)) return false;  // the common case, quickly
  bool inLiteral = false;  // a doubled quote inside a literal toggles twice
  for (qsizetype i = 0; i < sql.size(); ++i) {
    if (sql[i] == u'\'') inLiteral = !inLiteral;
    else if (!inLiteral && QStringView(sql).mid(i).startsWith(prefix, Qt::CaseInsensitive))
      return true;
  }
  return false;
}

bool Database::attachLink(QString* error) {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  // Read-only: a transaction of this connection never takes the linked
  // file's write lock, and a missing file is never created.
  const Dialect& sqlite = DialectFor(config_.backend);
  if (!q.exec(u"ATTACH DATABASE "_qs + sqlite.quote(SqliteUri(linkFile_, "ro")) + u" AS "_qs +
              sqlite.quoteName(linkName_))) {
    Give(error, failure(q.lastError()) + u": "_qs + linkFile_);
    return false;
  }
  linkAttached_ = true;
  return true;
}

// The linked file attached for the statements of one scope that read it, when
// it is not attached already. Scopes nest (a row handler of a local read may
// read the head office): the file is detached when the outermost one ends,
// however it ends (a row handler may throw), after the statements' own guards,
// since SQLite detaches nothing while a statement of the connection runs.
class Database::LinkScope {
 public:
  explicit LinkScope(Database& db) : db_(db) { ++db_.linkScopes_; }
  ~LinkScope() {
    if (--db_.linkScopes_ == 0 && db_.linkAttached_ && !db_.linkHeld_) db_.detachLink();
  }
  LinkScope(const LinkScope&) = delete;
  LinkScope& operator=(const LinkScope&) = delete;
  // Attaches the file when `needed`; false with the reason in *error when it
  // cannot be attached.
  bool attachIf(bool needed, QString* error) {
    return !needed || db_.linkAttached_ || db_.attachLink(error);
  }

 private:
  Database& db_;
};

void Database::detachLink() {
  QSqlQuery q(QSqlDatabase::database(name_, false));
  // A detach that fails (a statement still reading) leaves the file attached
  // until the connection closes; it is then still read-only.
  if (q.exec(u"DETACH DATABASE "_qs + DialectFor(config_.backend).quoteName(linkName_)))
    linkAttached_ = false;
}

bool Database::begin(QString* error) {
  if (!usable(error)) return false;
  if (inTransaction_) {  // the open one stays as it is, for its owner to end
    Give(error, notePassingFault(PassingFault::None,
                                 u"A transaction is already open on this connection"_qs));
    return false;
  }
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  bool ok;
  if (sqlite_) {
    ok = execPrepared(u"BEGIN IMMEDIATE"_qs, {}, error);  // parsed once, like every kept shape
  } else if (config_.backend == Backend::SQLite) {
    QSqlQuery q(db);
    ok = q.exec(u"BEGIN IMMEDIATE"_qs);
    if (!ok) Give(error, failure(q.lastError()));
  } else {
    ok = serverTransactionRequest(db, &QSqlDatabase::transaction, error);
  }
  inTransaction_ = ok;
  return ok;
}

bool Database::commit(QString* error) {
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  bool ok;
  if (!usable(error)) {
    ok = false;
  } else if (sqlite_) {
    ok = execPrepared(u"COMMIT"_qs, {}, error);
  } else if (config_.backend == Backend::SQLite) {
    QSqlQuery q(db);
    ok = q.exec(u"COMMIT"_qs);
    if (!ok) Give(error, failure(q.lastError()));
  } else {
    ok = serverTransactionRequest(db, &QSqlDatabase::commit, error);
  }
  if (ok) inTransaction_ = false;
  else rollback();
  return ok;
}

void Database::rollback() {
  if (!inTransaction_) return;
  // A rollback follows the failure that its caller reports: its own failure
  // is reported to no one and leaves lastFailureFault() as it was.
  const PassingFault reported = lastFailureFault_;
  const quint64 reportedOrder = lastFailureOrder_;
  const QString reportedFullFile = fullFile_;
  QSqlDatabase db = QSqlDatabase::database(name_, false);
  if (sqlite_) {
    (void)execPrepared(u"ROLLBACK"_qs, {}, nullptr);  // nothing is left to undo a failed one
  } else if (config_.backend == Backend::SQLite) {
    QSqlQuery q(db);
    q.exec(u"ROLLBACK"_qs);
  } else if (!connectionLost()) {
    // On a connection taken as lost the server rolls the transaction back
    // itself when the connection ends; a request would only wait for nothing.
    (void)serverTransactionRequest(db, &QSqlDatabase::rollback, nullptr);
  }
  inTransaction_ = transactionFailed_ = false;
  lastFailureFault_ = reported;
  lastFailureOrder_ = reportedOrder;
  fullFile_ = reportedFullFile;
}

bool Database::exec(const QString& sql, QString* error) {
  return execWithBlob(sql, QString(), QByteArray(), error);
}

bool Database::execWithBlob(const QString& sql, const QString& parameter, const QByteArray& blob,
                            QString* error) {
  return run(sql, parameter, blob, error, nullptr);
}

bool Database::run(const QString& sql, const QString& parameter, const QByteArray& blob,
                   QString* error, qint64* rowsAffected) {
  if (!usableFor(sql, error)) return false;
  // A count is read from the statement itself where the driver's may be off.
  const QString built = rowsAffected ? dialect().countingRows(sql) : sql;
  const QString text = tap ? tap->toRun(built) : built;
  SentStatement how{name_, true, rowsAffected != nullptr, true, true, inTransaction_};
  if (text.isEmpty()) {  // nothing of it runs on this backend (a recording)
    tap->sent(built, how);
    return true;
  }
  LinkScope link(*this);
  if (!link.attachIf(readsLink(text), error)) return false;
  std::optional<ServerCall> call;
  if (!startServerCall(&call, StatementCallSeconds(config_), error)) return false;
  QSqlQuery q(QSqlDatabase::database(name_, false));
  q.setForwardOnly(true);
  bool ok;
  if (parameter.isEmpty()) {
    ok = q.exec(text);
  } else {
    ok = q.prepare(text);
    if (ok) {
      q.bindValue(parameter, blob);
      ok = q.exec();
    }
  }
  if (ok) ok = DrainResults(q, rowsAffected);
  if (!ok) Give(error, failure(q));
  if (tap) {
    how.forwardOnly = q.isForwardOnly();
    how.drained = ok;  // DrainResults reads until no result is left
    how.ok = ok;
    tap->sent(built, how);
  }
  q.finish();
  return ok;
}

bool Database::execPrepared(const QString& sql, const QStringList& values, QString* error,
                            int blobIndex, const QByteArray& blob) {
  if (!sqlite_) {
    if (error) *error = u"Prepared statements need an open SQLite connection"_qs;
    return false;
  }
  // A batch runs one or two shapes many times in a row: the last one used
  // comes first. A kept statement is reset after each run, so it holds no lock
  // and blocks no change of the schema (SQLite parses it again after one).
  auto found = std::find_if(prepared_.rbegin(), prepared_.rend(),
                            [&](const auto& p) { return p.first == sql; });
  sqlite3_stmt* statement = nullptr;
  if (found != prepared_.rend()) {
    statement = found->second;
    // Used last, it goes last: the shapes a batch repeats outlive its one-off texts.
    std::rotate(found.base() - 1, found.base(), prepared_.end());
  } else {
    if (prepared_.size() >= kKeptStatements) {  // the shape unused longest goes
      sqlite3_finalize(prepared_.front().second);
      prepared_.erase(prepared_.begin());
    }
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(sqlite_, text.constData(), int(text.size()), &statement, nullptr) !=
        SQLITE_OK) {
      Give(error, nativeFailure("Unable to execute statement"));
      sqlite3_finalize(statement);
      return false;
    }
    prepared_.emplace_back(sql, statement);
  }
  // Bound as text in the database's own encoding (UTF-8), so SQLite neither
  // copies nor converts them and applies the column's affinity exactly as to
  // the text form's literals. The values are encoded one after another into
  // one buffer first, so no binding moves while the statement runs; the
  // buffer and the bytes stay alive until the statement is reset.
  bindBuffer_.clear();
  bindEnds_.clear();
  for (int i = 0; i < values.size(); ++i) {
    if (i != blobIndex) AppendUtf8(bindBuffer_, values[i]);
    bindEnds_.push_back(bindBuffer_.size());
  }
  std::size_t start = 0;
  for (int i = 0; i < values.size(); ++i) {
    if (i == blobIndex) {
      if (blob.isEmpty()) sqlite3_bind_zeroblob(statement, i + 1, 0);
      else sqlite3_bind_blob(statement, i + 1, blob.constData(), int(blob.size()), SQLITE_STATIC);
    } else {
      // Never a null pointer, which would bind NULL: a null text is stored as
      // '', like its text form.
      sqlite3_bind_text(statement, i + 1, bindBuffer_.data() + start, int(bindEnds_[i] - start),
                        SQLITE_STATIC);
    }
    start = bindEnds_[i];
  }
  const StatementRun run(statement, true);
  const bool ok = sqlite3_step(statement) == SQLITE_DONE;
  if (!ok) Give(error, nativeFailure("Unable to fetch row"));
  return ok;
}

void Database::finalizePrepared() {
  for (const auto& p : prepared_) sqlite3_finalize(p.second);
  prepared_.clear();
  for (const auto& r : keptReads_) sqlite3_finalize(r.second);
  keptReads_.clear();
}

bool Database::execBatch(const QStringList& statements, QString* error, qint64* rowsAffected) {
  if (rowsAffected) *rowsAffected = 0;
  // The link is attached before the transaction begins (SQLite attaches
  // nothing inside one) and detached once it has ended.
  LinkScope link(*this);
  if (!link.attachIf(std::any_of(statements.begin(), statements.end(),
                                 [this](const QString& s) { return readsLink(s); }),
                     error))
    return false;
  Transaction transaction(*this);
  if (!transaction.begin(error)) return false;
  for (const QString& statement : statements)
    if (!run(statement, QString(), QByteArray(), error, rowsAffected)) return false;
  return transaction.commit(error);
}

bool Database::forEachRow(const QString& sql, const RowWalk& onRow, QString* error) {
  if (!usableFor(sql, error)) return false;
  const QString text = tap ? tap->toRun(sql) : sql;
  if (text.isEmpty()) {  // nothing of it runs on this backend (a recording): no rows
    tap->sent(sql, {name_, true, false, true, true, inTransaction_});
    return true;
  }
  bool forwardOnly = false;
  bool ok;
  {
    LinkScope link(*this);
    if (!link.attachIf(readsLink(text), error)) return false;
    ok = readRows(text, onRow, error, &forwardOnly);
  }
  if (tap) tap->sent(sql, {name_, forwardOnly, false, ok, ok, inTransaction_});
  return ok;
}

bool Database::readRows(const QString& text, const RowWalk& onRow, QString* error,
                        bool* forwardOnly) {
  if (preparesNatively()) {
    *forwardOnly = true;
    return readRowsNatively(text, {}, onRow, error);
  }
  QSqlQuery q(QSqlDatabase::database(name_, false));
  q.setForwardOnly(true);
  *forwardOnly = q.isForwardOnly();
  bool ran;
  {
    std::optional<ServerCall> call;
    if (!startServerCall(&call, StatementCallSeconds(config_), error)) return false;
    ran = q.exec(text);
  }
  return readResult(q, ran, onRow, error);
}

sqlite3_stmt* Database::readStatement(const QString& text, bool* kept, QString* error) {
  *kept = false;
  for (auto it = keptReads_.rbegin(); it != keptReads_.rend(); ++it)
    if (it->first == text && !sqlite3_stmt_busy(it->second)) {
      *kept = true;
      sqlite3_stmt* statement = it->second;
      std::rotate(it.base() - 1, it.base(), keptReads_.end());  // used last, it goes last
      return statement;
    }
  const QByteArray utf8 = text.toUtf8();
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(sqlite_, utf8.constData(), int(utf8.size()), &statement, &tail) !=
      SQLITE_OK) {
    Give(error, nativeFailure("Unable to execute statement"));
    sqlite3_finalize(statement);
    return nullptr;
  }
  if (!QByteArrayView(tail, utf8.constData() + utf8.size() - tail).trimmed().isEmpty()) {
    sqlite3_finalize(statement);
    if (error) *error = u"Unable to execute multiple statements at a time"_qs;
    return nullptr;
  }
  if (readsLink(text)) return statement;  // the link is attached for this read alone
  if (keptReads_.size() >= kKeptStatements) {  // the one unused longest, not in use now, goes
    const auto idle = std::find_if(keptReads_.begin(), keptReads_.end(),
                                   [](const auto& r) { return !sqlite3_stmt_busy(r.second); });
    if (idle == keptReads_.end()) return statement;
    sqlite3_finalize(idle->second);
    keptReads_.erase(idle);
  }
  keptReads_.emplace_back(text, statement);
  *kept = true;
  return statement;
}

bool Database::readRowsNatively(const QString& text, const QStringList& values,
                                const RowWalk& onRow, QString* error) {
  bool kept = false;
  sqlite3_stmt* statement = readStatement(text, &kept, error);
  if (!statement) return false;
  const StatementRun run(statement, kept);
  // As UTF-8, as execPrepared binds them (a null value as ''), but copied: a
  // row handler may run other statements on this connection meanwhile.
  for (int i = 0; i < values.size(); ++i) {
    const QByteArray utf8 = values[i].toUtf8();
    sqlite3_bind_text(statement, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
  }
  QSqlRecord columns;
  int count = 0;
  int step;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    if (columns.isEmpty()) {  // after the first step: a kept statement may have been parsed again
      columns = NativeColumns(statement);
      count = columns.count();
    }
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) values.append(NativeValue(statement, i));
    if (onRow(Row(columns, std::move(values))) == Walk::Stop) {
      step = SQLITE_DONE;
      break;
    }
  }
  const bool ok = step == SQLITE_DONE;
  if (!ok) Give(error, nativeFailure("Unable to fetch row"));
  return ok;
}

bool Database::forEachPreparedRow(const QString& sql, const QString& prepared,
                                  const QStringList& values, const RowWalk& onRow,
                                  QString* error) {
  if (!preparesNatively() || readsLink(prepared)) return forEachRow(sql, onRow, error);
  return usable(error) && readRowsNatively(prepared, values, onRow, error);
}

bool Database::readResult(QSqlQuery& q, bool ok, const RowWalk& onRow, QString* error) {
  // On SQL Server each fetch is a call of its own, within its limit, and none
  // begins once a stop is asked: a long read then ends as stopped.
  QString stopped;
  const auto fetch = [&](const auto& step) {
    // A connection taken as lost, or a failed transaction, reads no further.
    if (connectionLost() || transactionFailed_) {
      (void)usable(&stopped);  // refuses, giving the reason and noting the fault
      return false;
    }
    std::optional<ServerCall> call;
    return startServerCall(&call, StatementCallSeconds(config_), &stopped) && step();
  };
  QString unread;  // why a text column could not be read
  if (ok) {
    // Names looked up once per query; each row carries only its values.
    const QSqlRecord columns = q.record();
    const SQLHANDLE statement =
        config_.backend == Backend::SqlServer ? OdbcHandle(q.result()->handle()) : nullptr;
    const auto value = [&](int i) -> std::optional<QVariant> {
      if (!statement || columns.field(i).metaType().id() != QMetaType::QString) return q.value(i);
      const std::optional<QVariant> text = OdbcText(statement, SQLUSMALLINT(i + 1));
      if (!text)
        unread = failure(QSqlError(OdbcMessages(SQL_HANDLE_STMT, statement),
                                   u"Unable to read the column "_qs + columns.fieldName(i),
                                   QSqlError::StatementError),
                         OdbcRecords(SQL_HANDLE_STMT, statement));
      // Its driver then steps past the column (which has no data left for it),
      // so that it reads the columns after it in order.
      (void)q.value(i);
      return text;
    };
    while (unread.isEmpty() && fetch([&] { return q.next(); })) {
      QVariantList values;
      values.reserve(columns.count());
      for (int i = 0; i < columns.count() && unread.isEmpty(); ++i)
        if (const std::optional<QVariant> v = value(i)) values.append(*v);
      if (!unread.isEmpty() || onRow(Row(columns, std::move(values))) == Walk::Stop) break;
    }
    if (!unread.isEmpty()) {
      Give(error, unread);
      return false;
    }
    // Rows left unread and any further result are passed over; an error in
    // them is still seen.
    ok = !q.lastError().isValid();
    while (ok && fetch([&] { return q.nextResult(); })) ok = !q.lastError().isValid();
    ok = ok && !q.lastError().isValid();
  }
  if (!stopped.isEmpty()) {
    Give(error, stopped);
    return false;
  }
  if (!ok) Give(error, failure(q));
  return ok;
}

bool Database::query(const QString& sql, Rows* rows, QString* error) {
  rows->clear();
  return forEachRow(sql, [rows](const Row& r) { rows->push_back(r); return Walk::Next; }, error);
}

bool Database::queryFirst(const QString& sql, Row* row, bool* found, QString* error) {
  *found = false;
  return forEachRow(sql, [&](const Row& r) { *row = r; *found = true; return Walk::Stop; }, error);
}

bool Database::query(const QString& sql, const QString& prepared, const QStringList& values,
                     Rows* rows, QString* error) {
  rows->clear();
  return forEachPreparedRow(
      sql, prepared, values, [rows](const Row& r) { rows->push_back(r); return Walk::Next; }, error);
}

bool Database::queryFirst(const QString& sql, const QString& prepared, const QStringList& values,
                          Row* row, bool* found, QString* error) {
  *found = false;
  return forEachPreparedRow(
      sql, prepared, values, [&](const Row& r) { *row = r; *found = true; return Walk::Stop; }, error);
}

}  // namespace platform
