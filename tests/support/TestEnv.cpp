// The database test fixture. See TestEnv.h.
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <sqlite3.h>
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

#include <cerrno>
#include <cstring>

#include "core/Settings.h"
#include "core/WindowLog.h"
#include "platform/SettingsStore.h"

namespace testsupport {

// ASSERT_TRUE here ends only this helper, not the calling test; the failure message carries the
// driver's error and then the SQL.
void Exec(platform::Database& db, const QString& sql) {
  QString error;
  ASSERT_TRUE(db.exec(sql, &error)) << error.toStdString() << "\n" << sql.toStdString();
}

void WriteDefaultSettings(const QString& file) {
  QString error;
  // A failed write to the settings file stops this helper with the store's error text.
  ASSERT_TRUE(core::WriteEmbeddedDefault(platform::SettingsStore(file), &error)) << error.toStdString();
}

// Gives the first column of the first row as text. No row, a NULL value and a failed query (a
// non-fatal EXPECT) all give an empty string, so these cannot be told apart from empty text.
QString Scalar(platform::Database& db, const QString& sql) {
  platform::Row row;
  bool found = false;
  QString error;
  EXPECT_TRUE(db.queryFirst(sql, &row, &found, &error)) << error.toStdString();
  if (!found) return QString();
  const QVariant v = row.at(0);
  return v.isNull() ? QString() : v.toString();
}

::sqlite3* SqliteHandle(platform::Database& db) {
  // The false argument looks the connection up by name without opening it.
  const QSqlDatabase connection = QSqlDatabase::database(db.connectionName(), false);
  const QVariant handle = connection.driver() ? connection.driver()->handle() : QVariant();
  // Only the SQLite driver's handle is a QVariant of type "sqlite3*"; any other driver gives
  // nullptr.
  if (qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  ::sqlite3* sqlite = *static_cast<::sqlite3* const*>(handle.constData());
  // The handle is returned only when the driver runs the same SQLite build this test links,
  // checked by its source id. Calls through sqlite3_* then reach the library that owns the handle.
  return sqlite && Scalar(db, u"SELECT sqlite_source_id()"_qs) == QString::fromLatin1(sqlite3_sourceid())
             ? sqlite
             : nullptr;
}

// Opens a second connection of its own. BEGIN IMMEDIATE holds off other writers while readers go
// on; BEGIN EXCLUSIVE also holds off readers, except in WAL mode, where the two behave alike.
WriteLock::WriteLock(const QString& file, bool readersToo) {
  EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READWRITE,
                            nullptr),
            SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db_, readersToo ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db_);
}

void WriteLock::release() {
  // Clearing db_ below lets release() run again, and from the destructor, without closing twice.
  if (!db_) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
  db_ = nullptr;
}

LogWatch::LogWatch(QString text, std::function<void()> action)
    : text_(std::move(text)), action_(std::move(action)) {
  // The destructor sets the view to null rather than restoring an earlier one, so only one watch
  // works at a time.
  core::SetLogView(this);
}

LogWatch::~LogWatch() { core::SetLogView(nullptr); }

void LogWatch::logLineAdded(const QString& line) {
  if (!action_ || !line.contains(text_)) return;
  // The action is moved out and cleared before it runs, so a line it logs itself cannot start it
  // again: it fires at most once.
  const std::function<void()> action = std::move(action_);
  action_ = nullptr;
  action();
}

namespace {
// The head of a chain of nested catches, linked through outer_.
QtMessageCatch* innermostCatch = nullptr;
}  // namespace

QtMessageCatch::QtMessageCatch(QString text)
    : text_(std::move(text)), previous_(qInstallMessageHandler(&QtMessageCatch::Handle)),
      outer_(innermostCatch) {
  // Catches must be destroyed in the reverse order of their construction, or this chain and the Qt
  // handler get out of step.
  innermostCatch = this;
}

QtMessageCatch::~QtMessageCatch() {
  innermostCatch = outer_;
  qInstallMessageHandler(previous_);
}

// From the innermost catch outwards: a catch that does not take the message
// hands it to the handler it replaced, which for a catch inside another is
// that one's (calling Handle again would start at the innermost once more).
void QtMessageCatch::Handle(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
  QtMessageCatch* self = innermostCatch;
  // When a catch does not match and replaced another catch, the search moves outwards. Otherwise
  // the message goes to the outermost replaced handler, if there is one.
  while (!message.contains(self->text_)) {
    if (self->previous_ != &QtMessageCatch::Handle) {
      if (self->previous_) self->previous_(type, context, message);
      return;
    }
    self = self->outer_;
  }
  // A caught message is counted and not passed on.
  ++self->caught_;
}

SmallDisk::SmallDisk(const QString& folder, const char* options)
    : folder_(QFile::encodeName(folder)) {
  QDir().mkpath(folder);
#ifdef Q_OS_LINUX
  // Mounting tmpfs needs mount privilege. Without it, why_ holds the reason for the test to
  // report.
  mounted_ = ::mount("tmpfs", folder_.constData(), "tmpfs", 0, options) == 0;
  if (!mounted_) why_ = std::string("no filesystem can be mounted here: ") + std::strerror(errno);
#else
  (void)options;
  why_ = "no filesystem can be mounted here";
#endif
}

SmallDisk::~SmallDisk() {
#ifdef Q_OS_LINUX
  // MNT_DETACH unmounts even while files under the folder are still open.
  if (mounted_) ::umount2(folder_.constData(), MNT_DETACH);
#endif
}

QString JournalMode(const QString& file) {
  ::sqlite3* db = nullptr;
  QString mode;
  if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
  }
  // sqlite3_open_v2 can set a handle even when it fails, so the handle is closed in every case.
  sqlite3_close(db);
  return mode;
}

QStringList QueryPlan(platform::Database& db, const QString& sql) {
  platform::Rows rows;
  QString error;
  // Each plan row's detail column lets a test check which index a statement uses.
  EXPECT_TRUE(db.query(u"EXPLAIN QUERY PLAN "_qs + sql, &rows, &error)) << error.toStdString();
  QStringList details;
  for (const platform::Row& r : rows) details.append(r.text(u"detail"_qs));
  return details;
}

void TillTest::SetUp() {
  ASSERT_TRUE(dir.isValid());
  // Globals are reset before the clock and dialog service are installed and InitGlobals builds the
  // state in the temporary folder.
  core::ResetGlobals();
  platform::SetClock(&clock);
  core::SetDialogService(&dialogs);
  QString error;
  ASSERT_TRUE(core::InitGlobals(dir.path(), u"kvnOTS.exe"_qs, &error)) << error.toStdString();
  core::TillContextRec& tc = core::G().TillContext;
  tc.ServiceUser = u"OTSSERVICE"_qs;
  tc.Suite = u"KORVANE"_qs;
  tc.ModuleCode = u"OTS"_qs;
  tc.CO = u"01"_qs;
  tc.Branch = u"001"_qs;
  tc.TillNo = u"T1"_qs;
  core::ServiceSettingsRec& s = core::G().ServiceSettings;
  // The service settings take the embedded defaults first, then the till's company, branch and
  // till number, so both records agree.
  core::ApplyEmbeddedDefaults(s);
  s.CO = tc.CO;
  s.Branch = tc.Branch;
  s.TillNo = tc.TillNo;
}

void TillTest::TearDown() {
  // Both databases are closed before the services and globals they use are cleared.
  core::tData.CloseDB_TIL();
  core::gData.Korvane.close();
  core::SetDialogService(nullptr);
  platform::SetClock(nullptr);
  core::ResetGlobals();
}

// The head-office file must exist before it can be attached or opened.
static void TouchFile(const QString& file) {
  // Creates an empty file only when none exists; existing content is left alone.
  QFile f(file);
  if (!f.exists()) {
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
}

void TillTest::connectLocal() {
  // The local connection also needs the head-office file to exist, because it may attach it.
  TouchFile(path(u"headoffice.db"_qs));
  ASSERT_TRUE(core::tData.ConnectDB_TIL());
}

void TillTest::connectHQ() {
  const core::ServiceSettingsRec& s = core::G().ServiceSettings;
  TouchFile(path(u"headoffice.db"_qs));
  ASSERT_TRUE(core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd))
      << core::G().LastError.toStdString();
}

void TillTest::execLocal(const QString& sql) { Exec(core::tData.KorvaneTILL, sql); }
void TillTest::execHQ(const QString& sql) { Exec(core::gData.Korvane, sql); }
QString TillTest::scalarLocal(const QString& sql) { return Scalar(core::tData.KorvaneTILL, sql); }
QString TillTest::scalarHQ(const QString& sql) { return Scalar(core::gData.Korvane, sql); }

QString TillTest::readFile(const QString& relative) const {
  QFile f(dir.filePath(relative));
  // A missing file reads as an empty string, the same as an empty file.
  if (!f.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(f.readAll());
}

}  // namespace testsupport
