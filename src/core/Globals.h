// Program-wide state and the small helpers that every routine uses to build SQL
// text: settings, till context, the two SQL batches, the last-error text, the
// trigger rows being handled and the update flags, dates and times, quoting,
// audit stamps and the step-log file.
//
// The state lives in one object (G()) that tests reset with ResetGlobals(),
// which empties the log and its state too.
// Invariants: a batch holds one statement per line and is emptied by its runner
// before it runs; every date written is "yyyy/mm/dd" and every time "hh:mm:ss",
// whatever the machine's regional settings.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <stdexcept>
#include <vector>

#include "core/KeptOutcomes.h"
#include "platform/Dialect.h"

namespace core {

struct ServiceSettingsRec {
  QString LocalDBConnector;  // "SQLITE" for the embedded database, else a SQL Server provider
  QString LocalHost;         // SQL Server instance, or the SQLite file
  QString LocalDBase;        // database name
  QString LocalUser, LocalPswd;
  QString HQDBConnector = u"SQLOLEDB.1"_qs;  // "SQLITE", else a SQL Server provider
  QString HQHost, HQDBase, HQUser, HQPswd;
  QString HQLinkProvider = u"SQLOLEDB.1"_qs;  // OLE DB provider of the linked server
  QString OdbcDriver = u"FreeTDS"_qs;        // ODBC driver used for SQL Server
  QString OdbcOptions = u"TDS_Version=7.4;ClientCharset=UTF-8"_qs;
  int ConnectTimeout = 0;    // SQL Server: seconds a connect may take; 0 means 15
  int StatementTimeout = 0;  // SQL Server: seconds a statement may take; 0 means 120
  QString CO, Branch, TillNo, TillName;
  int RunInterval = 0;    // seconds; 0 means 10
  int ReconnectWait = 0;  // minutes; 0 means 20
};

struct TillContextRec {
  QString AppPath;  // work folder, with a trailing "/"
  QString ExeName, ProgramVersion, PCName;
  QString ServiceUser, Suite, ModuleCode;
  QString CO, Branch, BRName, TillNo, TillName;
  QString StockShareBranch, DebtorShareBranch;
  int AP = 0;
  QString StepLogFile;
};

// One trigger row as the handlers see it.
struct SvrTrigRec {
  qint64 RecID = 0;  // 64-bit: the embedded database's AUTOINCREMENT goes past 2^31
  QString Status, CO, Branch, TxTp, StockCode, LinkCode, Description1, PriceCode, Account,
      SubAccount, DocNo, Text1, Text2, Text3, ReturnMsg;
  QString CreateDate, CreateTime;  // "" where the queue table has no such column
};

// An ordered list of statements run as one transaction by a batch runner.
class SqlBatch {
 public:
  // The form an INSERT may also run in: its statement with a "?" for each
  // value, and the values, bound as text. Empty for a statement run as text.
  // `shown` is the statement as a report shows it, each secret value masked
  // where it stands; empty when that is the statement itself.
  struct Prepared {
    QString sql;
    QStringList values;
    QString shown{};
  };

  void clear() {
    statements_.clear();
    prepared_.clear();
  }
  void add(const QString& statement) {
    statements_.append(statement);
    prepared_.emplace_back();
  }
  // Appends an INSERT that also has a prepared form. Its text is what runs
  // where the connection does not prepare natively, and what the batch shows
  // unless `shown` is given; both forms store the same values.
  void addInsert(const QString& statement, const QString& prepared, const QStringList& values,
                 const QString& shown = QString()) {
    statements_.append(statement);
    prepared_.push_back({prepared, values, shown});
  }
  bool isEmpty() const { return statements_.isEmpty(); }
  const QStringList& statements() const { return statements_; }
  // The whole batch as one text: each statement followed by " ;", one per line.
  QString text() const { return textOf(statements_); }
  // The same text of statements handed over.
  static QString textOf(const QStringList& statements);
  // Hands the statements over and leaves the batch empty; takeWithPrepared
  // also hands over their prepared forms, one for each statement.
  QStringList take();
  QStringList takeWithPrepared(std::vector<Prepared>* prepared);

 private:
  QStringList statements_;
  std::vector<Prepared> prepared_;
};

// A queue held behind a row that a passing fault keeps waiting, or held whole
// because a passing fault kept it from being read.
struct QueueHold {
  int rows = 0;          // that row and the waiting rows behind it; 0: not held
  bool atLeast = false;  // rows beyond the queue's read may wait too, uncounted
  int attempts = 0;      // the attempts of the row that holds it, or the cycles in
                         // a row that could not read the queue
  QDateTime unreadSince; // null unless the queue could not be read: when that began
  // The row that holds it (0: none) and when its hold began, as this run saw
  // them: the row's own message tells the same unless its write-back failed,
  // and then this run's count goes on where the message stopped.
  qint64 heldBy = 0;
  QDateTime heldSince;
};

struct Globals {
  ServiceSettingsRec ServiceSettings;
  TillContextRec TillContext;
  QString LastError;
  SqlBatch SQLMemo1, SQLMemo2;
  int SaveBatchToFile = 0;
  SvrTrigRec CurrentHQTrig, CurrentLocalTrig;
  QString PromoUpdate = u"N"_qs, ParamUpdate = u"N"_qs, PictureUpdate = u"N"_qs;
  QStringList SecretValues;  // see ScopedSecretValues
  // The program is ending (a signal): the queue being handled stops after its
  // current row and no further cycle begins.
  bool EndRequested = false;
  // Errors reported since the start: error dialogs, failed trigger rows, queue
  // reads and write-backs that failed. A check run's exit code tells of them.
  int ErrorsReported = 0;
  // True while the trigger engine handles a row that a passing fault does not
  // leave waiting (a new-till request, a type tried once): each failure it
  // meets is final.
  bool FinalAttempt = false;
  // True while the trigger engine handles a row that ran out of the statement
  // limit at as many attempts in a row as it may: a statement out of time is
  // final for it.
  bool FinalTimedOutAttempt = false;
  // What the last walk of each queue left held; the window shows it.
  QueueHold LocalHold, HQHold;
  // The outcomes of rows that must not run twice, until written back.
  KeptOutcomes RunOnceOutcomes;
  // The waiting rows of each queue as the cycle counted them before reading
  // it; -1 when they were not counted.
  qint64 LocalWaiting = -1, HQWaiting = -1;
  // True while the start-up runs: a lost local connection ends it, after one
  // line naming the cause (see LostLinkEndsStartUp).
  bool StartingUp = false;
};

Globals& G();
void ResetGlobals();

// Raised by the text conversions on malformed input.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const QString& message)
      : std::runtime_error(message.toStdString()) {}
};

// Fills the start values: work folder (with its trailing "/"), program name,
// machine name, version, the default head-office provider, empty batches. The
// work folder must exist; false with *error naming it when it does not (the
// values are filled all the same). Makes nothing.
[[nodiscard]] bool SetStartValues(const QString& workFolder, const QString& exeName,
                                  QString* error);
// SetStartValues, then makes the folders TEMP, SQL, LOGS, PDF and Help in the
// work folder. False with *error naming the folder that is missing or cannot be
// made (for lack of space: the disk too, and *noSpace when asked); the values
// are filled all the same.
[[nodiscard]] bool InitGlobals(const QString& workFolder, const QString& exeName, QString* error,
                               bool* noSpace = nullptr);

QString GetDateStr(int daysOffset);
QString GetTimeStr();
QString DateToYMD(const QString& date);
QString PadLeft(const QString& text, QChar pad, int length);
QString QuotedList(const QStringList& values, const platform::Dialect& dialect);

void ClearSQL();
void ClearSQL2();
// Appends the statement to batch 1 (2); mode exactly "NEW" empties it first.
bool AddSQL(const QString& statement, const QString& mode = QString());
bool AddSQL2(const QString& statement, const QString& mode = QString());

// The four audit values of an INSERT (DTODate, DTOTime, DTOUser, DTOMacID) and
// the closing ")".
QString AuditValues(const platform::Dialect& dialect);
// The SET items of the four audit columns of an UPDATE, no trailing comma.
QString AuditSetClause(const platform::Dialect& dialect);

// "RESET", "BUSY", "HAND" or "SQL"; shown by the window when there is one.
void SetCursorMode(const QString& mode);
using CursorHandler = void (*)(const QString& mode);
void SetCursorHandler(CursorHandler handler);

QString SecondsToHMS(int seconds);
int HMSToSeconds(const QString& text);  // throws ConversionError

// A float as general decimal text: up to 15 significant digits, "." as the
// separator, exponent form only below 0.00001 or past 15 integer digits.
QString FloatToText(double value);

// Numbers that a trigger row carries as text, checked before they reach a
// numeric column. A whole number that fits 32 bits, blanks around it allowed;
// false with LastError "Invalid {what} (not a whole number): [text]" otherwise,
// empty text included.
[[nodiscard]] bool WholeNumber(const QString& text, const QString& what, int* value);
// A decimal number with "." as separator, blanks around it allowed. False with
// LastError "Invalid {what} (not a number): [text]" otherwise, empty text
// included.
[[nodiscard]] bool DecimalNumber(const QString& text, const QString& what, double* value);

// The connection string of a backend: for "SQLITE" the database file (relative
// to the work folder), for SQL Server an ODBC string with the configured driver
// and the application name "tillserver", every value braced where it could end
// early or add a key of its own; the password is sent as it stands, blanks
// included.
QString BuildConnectionString(const QString& provider, const QString& dataSource,
                              const QString& initialCatalog, const QString& userId,
                              const QString& password);
// False for a value that the ODBC connection string cannot carry as written:
// one that must be braced (a ";" in it, or a leading "{" or blank) and holds
// "};", where FreeTDS 1.3 ends a braced value (it ends one only there or at the
// string's end, so any other "}" arrives as it stands).
bool OdbcCarries(const QString& value);
bool IsSQLiteConnector(const QString& provider);
// The SQLite file of a data source, resolved against the work folder.
QString SQLiteFilePath(const QString& dataSource);

// Appends "date [time] - text" to a file; mode "N" starts the file anew. An
// empty name writes nothing. Throws std::runtime_error on an I/O failure.
void WriteLogFile(const QString& fileName, const QString& mode, const QString& text);

// Replaces the configured passwords, and the values that a ScopedSecretValues
// holds, by asterisks wherever they appear in a text bound for a log, a dialog
// or an error file: those of four characters or more, as shorter ones would
// mask ordinary words and numbers. Statements mask their own secret values by
// where they stand, whatever their length (the builders' shown forms).
QString HideSecrets(QString text);

// Marks values that must never leave in the clear (the card data of a document
// being uploaded) for as long as it lives: HideSecrets masks each of four
// characters or more wherever it stands, bare or in a quoted literal ('O''S').
// Blank values are ignored.
class ScopedSecretValues {
 public:
  explicit ScopedSecretValues(const QStringList& values);
  ~ScopedSecretValues();
  ScopedSecretValues(const ScopedSecretValues&) = delete;
  ScopedSecretValues& operator=(const ScopedSecretValues&) = delete;

 private:
  qsizetype added_ = 0;
};

// Writes a text file under the work folder, replacing it (the error files),
// readable by its owner only. A file that cannot be written is named in one log
// line with the system's reason.
void SaveTextFile(const QString& relativePath, const QString& text);

// The names of the program's spool files: in the work folder's TEMP (the
// system's temporary folder before there is a work folder), as a
// QTemporaryFile template.
QString SpoolFileTemplate();
// The spool of the open local batch run: TEMP/SQLBatch.DAT.
QString BatchSpoolPath();
// The file of the outcomes kept of rows that must not run twice (KeptOutcomes):
// tillserver.outcomes in the work folder; empty before there is a work folder.
QString KeptOutcomesPath();
// Removes the spool files that an earlier run, ended before it could remove
// them, left in TEMP.
void ClearTemporaryFiles();

}  // namespace core
