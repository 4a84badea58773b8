// The program as an operator meets it: the command line, the exit codes of a
// check run, a check run beside a running service, the signals, a display that
// cannot be opened and a till file that cannot be written. Each runs the real
// program on a work folder of its own.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include "core/Globals.h"
#include "core/TriggerEngine.h"
#include "platform/MachineIdentity.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/TdsStandIn.h"
#include "support/TestEnv.h"

namespace {

using testsupport::ReadTrigger;

struct Outcome {
  int exitCode = -1;
  QString output;
};

// A port on 127.0.0.1 that takes connections and never answers (the kernel
// completes each one; nothing reads it), or, once closed, refuses them.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && listen(fd_, 16) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { close(); }
  int port() const { return port_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every entry under a folder, sorted, one a line: its path, and for a file its
// time of change and a digest of its contents.
std::string FolderState(const QString& folder) {
  QStringList state;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo entry(it.next());
    QString line = QDir(folder).relativeFilePath(entry.filePath());
    QFile file(entry.filePath());
    if (entry.isFile() && file.open(QIODevice::ReadOnly))
      line += u' ' + QString::number(entry.lastModified().toMSecsSinceEpoch()) + u' ' +
              QString::fromLatin1(
                  QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
    state << line;
  }
  state.sort();
  return state.join(u'\n').toStdString();
}

// The stand-in refuses the logins to `database` as a server refuses a name it
// cannot open, and master says of it what the columns of sys.databases hold
// (SeesEvery: 1 when the login sees every database; State: NULL for none).
void RefuseDatabase(testsupport::TdsStandIn& s, const QString& database, const QVariant& seesEvery,
                    const QVariant& state, const QString& access = u"MULTI_USER"_qs) {
  s.refuseLogins({{4060, 1, 11,
                   u"Cannot open database \"%1\" requested by the login. The login failed."_qs.arg(
                       database)},
                  {18456, 1, 14, u"Login failed for user '%1'."_qs}},
                 database);
  s.answerRows(u"sys.databases"_qs, {{{u"SeesEvery"_qs, testsupport::TdsType::Int},
                                      {u"State"_qs},
                                      {u"Access"_qs}},
                                     {{seesEvery, state, access}}});
}

class Operator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    core::ResetGlobals();
  }
  void TearDown() override {
    disks_.clear();
    core::ResetGlobals();
  }

  QString work(const QString& name) const { return dir.filePath(name); }

  // A small filesystem of the test's own (tmpfs with `options`) on the folder
  // `name` of the work folder, made for it, until the test ends; false where
  // none can be mounted here.
  bool mountDisk(const QString& name, const char* options) {
    disks_.push_back(std::make_unique<testsupport::SmallDisk>(work(name), options));
    return disks_.back()->mounted();
  }
  // Fills `disk` with the file "filler", leaving `freeKb` kilobytes free.
  static void fillLeaving(const QString& disk, qint64 freeKb) {
    const QString filler = disk + u"/filler"_qs;
    {
      QFile file(filler);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
      const QByteArray block(4096, 'x');
      while (file.write(block) == block.size()) {
      }
    }
    ASSERT_TRUE(QFile::resize(filler, std::max<qint64>(0, QFileInfo(filler).size() - freeKb * 1024)));
  }
  // The settings file of the embedded default with the till at `localHost`.
  void writeLocalHost(const QString& localHost, const QString& settingsFile = {}) {
    QFile file(settingsFile.isEmpty() ? work(u"tillserver.ini"_qs) : settingsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((u"[LocalDatabase]\nHost="_qs + localHost + u'\n').toUtf8());
  }
  QStringList settings() const { return {u"--settings"_qs, work(u"tillserver.ini"_qs)}; }

  // The embedded default's settings file and databases; both stay open here
  // for the test's rows.
  void makeWorkFolder() {
    testsupport::WriteDefaultSettings(work(u"tillserver.ini"_qs));
    testsupport::MakeWorkFolderDatabases(dir.path(), till, hq);
  }
  // The work folder with its till built by a start, every connection to its
  // files closed and the write-ahead log ended: a till file whole on its own.
  void buildTill() {
    makeWorkFolder();
    till.close();
    hq.close();
    ASSERT_EQ(run(settings() + QStringList{u"--cycles"_qs, u"0"_qs}).exitCode, 0);
  }

  // Starts the program in the background, on the embedded default's settings
  // file when the test wrote none.
  void start(QProcess& p, const QStringList& args) {
    if (!QFile::exists(work(u"tillserver.ini"_qs))) testsupport::WriteDefaultSettings(work(u"tillserver.ini"_qs));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TILLSERVER_EXE), args);
    ASSERT_TRUE(p.waitForStarted());
  }
  Outcome run(const QStringList& args, const QString& program = QStringLiteral(TILLSERVER_EXE)) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, program == QStringLiteral(TILLSERVER_EXE)
                         ? args
                         : QStringList{u"--reuid=65534"_qs, u"--regid=65534"_qs,
                                       u"--clear-groups"_qs, QStringLiteral(TILLSERVER_EXE)} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAll())};
  }
  // The program as a user that file permissions bind: itself, or, since root
  // writes whatever the permissions say, setpriv(1) running it as nobody (the
  // work folder is then opened to all). Empty when neither can be.
  QString asBoundUser() {
    if (geteuid() != 0) return QStringLiteral(TILLSERVER_EXE);
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_qs);
    if (!setpriv.isEmpty()) QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    return setpriv;
  }
  // Reads the process's output until it holds the text.
  static bool waitForOutput(QProcess& p, QString& output, const QString& text) {
    for (int i = 0; i < 600 && !output.contains(text); ++i) {
      p.waitForReadyRead(100);
      output += QString::fromLocal8Bit(p.readAll());
    }
    return output.contains(text);
  }
  // Waits until `file` exists or the process has ended, at most `timeoutMs`;
  // true when either came in time.
  static bool waitForFileOrEnd(QProcess& p, const QString& file, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(file) && p.state() != QProcess::NotRunning &&
           waited.elapsed() < timeoutMs)
      p.waitForFinished(1);
    return QFile::exists(file) || p.state() == QProcess::NotRunning;
  }
  // Sends the signal to the program the test started. A process id of 0 (a
  // program that did not start) or less is never signalled: kill(2) would
  // take it as the test runner's whole process group.
  static void sendSignal(const QProcess& p, int signal) {
    const qint64 pid = p.processId();
    ASSERT_GT(pid, 0) << "the program does not run";
    ASSERT_EQ(::kill(pid_t(pid), signal), 0);
  }
  // Ends a running server with the signal; its exit code and remaining output.
  // `stopSeconds`: how long its stop may wait for a call in hand, by its settings.
  static Outcome signalAndWait(QProcess& p, QString& output, int signal, int stopSeconds = 0) {
    sendSignal(p, signal);
    if (HasFatalFailure()) return {-1, output};
    EXPECT_TRUE(p.waitForFinished(30000 + 1000 * stopSeconds));
    output += QString::fromLocal8Bit(p.readAll());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << output.toStdString();
    return {p.exitCode(), output};
  }

  // The settings file: the embedded default's SQLite files, with `sections`
  // after them, and a SQL Server (FreeTDS) on `port` of 127.0.0.1 that gives
  // up a connect after `connectSeconds`.
  void writeSettings(const QString& sections, int port, int connectSeconds = 2) {
    QFile file(work(u"tillserver.ini"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((sections + u"[ODBC]\nOptions=\"TDS_Version=7.4;ClientCharset=UTF-8;Port=%1\"\n"
                           "ConnectTimeout=%2\n"_qs.arg(port).arg(connectSeconds))
                   .toUtf8());
  }
  // Adds keys to the [ODBC] section that writeSettings ends with.
  void appendOdbcSettings(const QString& keys) {
    QFile file(work(u"tillserver.ini"_qs));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(keys.toUtf8());
  }
  static inline const QString kServerHeadOffice =
      u"[HeadOffice]\nConnector=MSOLEDBSQL\nHost=127.0.0.1\n"_qs;

  // Starts the service with no head office, and returns once it waits to
  // reconnect (and says until when) with *output what it said so far.
  void startIdle(QProcess& service, QString& output) {
    ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
    ASSERT_TRUE(waitForOutput(service, output, u"Waiting To Re-Connect : the next attempt is at "_qs))
        << output.toStdString();
  }

  // Starts the service on the work folder with the stand-in as its head
  // office, which leaves its count of waiting rows unanswered, and the cancel
  // too; returns once that statement is in hand. The call ends at the latest
  // twice `statementSeconds` after it began.
  void startWithAStalledHeadOffice(QProcess& service, testsupport::TdsStandIn& headOffice,
                                   int statementSeconds) {
    makeWorkFolder();
    headOffice.stallOn(u"OTLSVR"_qs, testsupport::TdsCancel::Ignored);  // the head office's count
    ASSERT_NO_FATAL_FAILURE(writeSettings(kServerHeadOffice + u"User=sa\n"_qs, headOffice.port()));
    ASSERT_NO_FATAL_FAILURE(appendOdbcSettings(u"StatementTimeout=%1\n"_qs.arg(statementSeconds)));
    ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
    ASSERT_TRUE(headOffice.waitForRequest(testsupport::TdsRequest::Kind::Batch, u"OTLSVR"_qs));
  }

  // The sample made in the folder data/ of the work folder, by the program
  // itself, on settings that put the till at data/till.db and the head office
  // at data/headoffice.db.
  void makeSample() {
    ASSERT_TRUE(QDir().mkpath(work(u"data"_qs)));
    ASSERT_NO_FATAL_FAILURE(writeSqliteSettings(u"data/till.db"_qs, u"data/headoffice.db"_qs));
    const Outcome o = run(settings() + QStringList{u"--make-sample"_qs});
    ASSERT_EQ(o.exitCode, 0) << o.output.toStdString();
  }
  // The settings of a SQLite pair at these paths, the rest as the embedded default.
  void writeSqliteSettings(const QString& localHost, const QString& hqHost) {
    QFile file(work(u"tillserver.ini"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(u"[LocalDatabase]\nConnector=SQLITE\nHost=%1\n[HeadOffice]\nConnector=SQLITE\n"
               "Host=%2\nDatabase=KORVANE\n"_qs.arg(localHost, hqHost)
                   .toUtf8());
  }
  // The sample's till rows, one a line: RecID, status and message.
  QString tillQueue() {
    platform::Database db;
    testsupport::OpenSQLiteFile(db, work(u"data/till.db"_qs));
    return testsupport::Scalar(db, u"SELECT group_concat(RecID || ' ' || Status || ' ' || "
                                   "IFNULL(ReturnMsg, ''), char(10)) FROM SvrTrig"_qs);
  }

  QTemporaryDir dir;
  platform::Database till, hq;

 private:
  std::vector<std::unique_ptr<testsupport::SmallDisk>> disks_;  // mounted by mountDisk
};

TEST_F(Operator, CommandLineGetsHelpVersionOrAOneLineReason) {
  QFile garbage(work(u"garbage.ini"_qs));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("\x7f" "ELF\x02\x01\x01\0\0\0 binary \xff\xfe\n");
  garbage.close();
  const struct {
    QStringList args;
    int exitCode;
    QString says;
  } cases[] = {
      {{u"--help"_qs}, 0, u"Usage: tillserver [--settings FILE]"_qs},
      {{u"--version"_qs}, 0, u"tillserver "_qs + platform::GetProgramVersion() + u'\n'},
      {{u"--settings"_qs}, 2, u"tillserver: --settings needs a file\nUsage:"_qs},
      {{u"--cycles"_qs, u"-1"_qs}, 2, u"tillserver: --cycles needs a whole number of 0 or more\nUsage:"_qs},
      {{u"--cycles"_qs}, 2, u"tillserver: --cycles needs a whole number of 0 or more\nUsage:"_qs},
      {{u"--frobnicate"_qs}, 2, u"tillserver: unknown argument: --frobnicate\nUsage:"_qs},
      {{u"--make-sample"_qs, u"--cycles"_qs, u"1"_qs}, 2, u"--make-sample takes no other option"_qs},
      {{u"--settings"_qs, work(u"garbage.ini"_qs), u"--cycles"_qs, u"1"_qs}, 1,
       u"The settings file "_qs + work(u"garbage.ini"_qs) + u" holds none of the till server's settings"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const Outcome o = run(c.args);
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(c.says)) << o.output.toStdString();
  }
  // The help fits a terminal, and gives each exit code a line of its own, in
  // order, its text aligned after it.
  const QString help = run({u"--help"_qs}).output;
  QString codes;
  static const QRegularExpression codeLine(u"^  (\\d)  \\S"_qs), continued(u"^     \\S"_qs);
  bool inCodes = false;
  for (const QString& line : help.split(u'\n')) {
    EXPECT_LE(line.size(), 80) << line.toStdString();
    if (const auto code = codeLine.match(line); code.hasMatch()) {
      codes += code.captured(1);
      inCodes = true;
    } else if (inCodes && !continued.match(line).hasMatch()) {
      inCodes = false;
      EXPECT_FALSE(line.startsWith(u' ')) << "not aligned: " << line.toStdString();
    }
  }
  EXPECT_EQ(codes, u"01234567"_qs) << help.toStdString();
}

TEST_F(Operator, AMistypedSettingsPathMakesNothing) {
  // A settings file whose folder does not exist: the service and the sample
  // alike refuse in one line naming the folder; a settings file that does not
  // exist in its folder: the service refuses in one line naming it (the
  // sample writes it). Nothing at all is made.
  const QString missing = work(u"var/lib/tilserver"_qs), mistyped = work(u"tilserver.ini"_qs);
  const QString noFolder = u"tillserver: the work folder "_qs + missing +
                           u" (the folder of the settings file) does not exist; make it or "
                           "correct --settings\n"_qs;
  const struct {
    QString settings;
    QStringList command;
    QString says;
  } cases[] = {
      {missing + u"/tilserver.ini"_qs, {u"--cycles"_qs, u"0"_qs}, noFolder},
      {missing + u"/tilserver.ini"_qs, {u"--make-sample"_qs}, noFolder},
      {mistyped, {u"--cycles"_qs, u"1"_qs},
       u"tillserver: the settings file "_qs + mistyped +
           u" does not exist; correct --settings, or copy tillserver.ini.example (the embedded "
           "default) there\n"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.settings + u' ' + c.command.join(u' ')).toStdString());
    const Outcome o = run(QStringList{u"--settings"_qs, c.settings} + c.command);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.output, c.says);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
  }
}

TEST_F(Operator, ExitCodesTellHowTheCheckRunWent) {
  makeWorkFolder();
  EXPECT_EQ(run(settings() + QStringList{u"--cycles"_qs, u"2"_qs}).exitCode, 0);

  QFile::rename(work(u"headoffice.db"_qs), work(u"away.db"_qs));
  Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
  EXPECT_EQ(o.exitCode, 3) << o.output.toStdString();  // one attempt, no reconnect wait
  EXPECT_TRUE(o.output.contains(u"Connecting to Server [headoffice.db] - KORVANE  -  FAILED"_qs));
  // The first run on the example settings meets it too: the next step named.
  EXPECT_TRUE(o.output.contains(work(u"headoffice.db"_qs) +
                                u" (no such file: make the sample head office with --make-sample, "
                                "or set HeadOffice/Host to the head office's file)"_qs))
      << o.output.toStdString();
  QFile::rename(work(u"away.db"_qs), work(u"headoffice.db"_qs));

  // The head office has no company 01: its refresh fails.
  const int row = testsupport::QueueHQTrigger(hq, u"SYSCOM"_qs);
  o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
  EXPECT_EQ(o.exitCode, 4) << o.output.toStdString();
  EXPECT_EQ(ReadTrigger(hq, row).text(u"Status"_qs), u"2"_qs);
  EXPECT_EQ(run(settings() + QStringList{u"--cycles"_qs, u"1"_qs}).exitCode, 0);  // nothing left to fail
}

// The sample is made once, and the next cycle handles every trigger of it,
// whatever ran in the work folder before: nothing (the sample writes the
// settings file too), a start that built the till database (--cycles 0), or a
// check run that found no head office.
TEST_F(Operator, SampleIsMadeOnceForTheSettingsAndThenHandled) {
  const struct {
    const char* folder;
    QStringList before;  // the run before the sample, if any, and its exit code
    int beforeExit;
    QString tillMade;    // how the one line names the till's side
  } cases[] = {
      {"fresh", {}, 0, u" and the sample till "_qs},
      {"built", {u"--cycles"_qs, u"0"_qs}, 0,
       u" and the sample till work in the till database "_qs},
      {"checked", {u"--cycles"_qs, u"1"_qs}, 3,
       u" and the sample till work in the till database "_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = work(QString::fromLatin1(c.folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QStringList settings{u"--settings"_qs, folder + u"/tillserver.ini"_qs};
    if (!c.before.isEmpty()) {
      testsupport::WriteDefaultSettings(folder + u"/tillserver.ini"_qs);
      const Outcome before = run(settings + c.before);
      EXPECT_EQ(before.exitCode, c.beforeExit) << before.output.toStdString();
    }
    Outcome o = run(settings + QStringList{u"--make-sample"_qs});
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(o.output.startsWith(u"Made the sample head office "_qs + folder +
                                    u"/headoffice.db (company 01, branch 001, till 1; 4 triggers)"_qs +
                                    c.tillMade + folder + u"/till.db"_qs))
        << o.output.toStdString();
    EXPECT_EQ(o.output.count(u'\n'), 1);
    o = run(settings + QStringList{u"--make-sample"_qs});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.output.contains(u"exists already"_qs)) << o.output.toStdString();

    // The quick start's run: every sample row is handled without an error.
    o = run(settings + QStringList{u"--cycles"_qs, u"1"_qs});
    EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(u"Head Office Triggers: Processed: 4"_qs)) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(u"Local: Processed : 2 Triggers"_qs));
    platform::Database sampleHQ;
    testsupport::OpenSQLiteFile(sampleHQ, folder + u"/headoffice.db"_qs);
    EXPECT_EQ(testsupport::Scalar(sampleHQ, u"SELECT COUNT(*) FROM SvrTrig WHERE Status <> '9'"_qs),
              u"0"_qs);
    // The till's cash sale is at the head office.
    EXPECT_EQ(testsupport::Scalar(sampleHQ, u"SELECT COUNT(*) FROM DOCDetails WHERE DocNo = 'C0001'"_qs),
              u"2"_qs);
  }
}

// A till database that holds a till's data never gets the sample's work: the
// sample's head office would not match it. The sample is refused in one line
// that says why and what to do, and nothing is made or changed.
TEST_F(Operator, SampleIsRefusedBesideATillThatHoldsData) {
  makeWorkFolder();
  hq.close();
  ASSERT_TRUE(QFile::remove(work(u"headoffice.db"_qs)));
  testsupport::AddBranch(till, u"01"_qs, u"001"_qs, u"High Street"_qs);
  const Outcome o = run(settings() + QStringList{u"--make-sample"_qs});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.output, u"No sample was made: the till database "_qs + work(u"till.db"_qs) +
                          u" holds a till's data already (SYSBranch has rows), and the sample's "
                          "head office would not match it; make the sample in a work folder of its "
                          "own, or move "_qs +
                          work(u"till.db"_qs) + u" away first\n"_qs);
  EXPECT_FALSE(QFile::exists(work(u"headoffice.db"_qs)));
  EXPECT_EQ(testsupport::Scalar(till, u"SELECT (SELECT COUNT(*) FROM SysCompany) || ' ' || "
                                      "(SELECT COUNT(*) FROM SysBranch) || ' ' || "
                                      "(SELECT COUNT(*) FROM SvrTrig)"_qs),
            u"0 1 0"_qs);
}

// A sample that is refused leaves the work folder as it was: no folder, no
// database, and no settings file where it wrote a missing one.
TEST_F(Operator, ARefusedSampleMakesNothing) {
  const struct {
    const char* folder;
    std::function<void(const QString&)> make;  // the work folder's files
    QString says;                              // after "No sample was made: "
  } cases[] = {
      {"sqlserver",
       [](const QString& folder) {
         QFile file(folder + u"/tillserver.ini"_qs);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("[LocalDatabase]\nConnector=MSOLEDBSQL\nHost=127.0.0.1\n"
                    "[Till]\nCompany=01\nBranch=001\nTillNo=1\n");
       },
       u"the sample databases are SQLite files, and LocalDatabase/Connector in %1/tillserver.ini "
       "is \"MSOLEDBSQL\""_qs},
      {"headoffice",
       [](const QString& folder) {
         platform::Database hq;
         testsupport::OpenSQLiteFile(hq, folder + u"/headoffice.db"_qs);
       },
       u"the head office %1/headoffice.db exists already"_qs},
      {"tilldata",
       [](const QString& folder) {
         platform::Database t;
         testsupport::OpenSQLiteFile(t, folder + u"/till.db"_qs);
         testsupport::CreateTillTables(t);
         testsupport::AddBranch(t, u"01"_qs, u"001"_qs, u"High Street"_qs);
       },
       u"the till database %1/till.db holds a till's data already (SYSBranch has rows)"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = work(QString::fromLatin1(c.folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_NO_FATAL_FAILURE(c.make(folder));
    const std::string before = FolderState(folder);
    const Outcome o = run({u"--settings"_qs, folder + u"/tillserver.ini"_qs, u"--make-sample"_qs});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.output.startsWith(u"No sample was made: "_qs + c.says.arg(folder)))
        << o.output.toStdString();
    EXPECT_EQ(FolderState(folder), before);
  }
}

// The end signals wait while a sample is made: a SIGTERM that comes while the
// sample holds the work folder's lock ends nothing, and the sample is made
// whole. A sample that ends before the test sees its lock is made again.
TEST_F(Operator, ASigtermWhileASampleIsMadeEndsNothing) {
  // The lock is taken first thing, the sample made within seconds: a minute
  // bounds either.
  constexpr int kSampleMs = 60000;
  int signalled = 0;
  for (int attempt = 1; attempt <= 10 && signalled < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const QString folder = work(u"sample%1"_qs.arg(attempt));
    ASSERT_TRUE(QDir().mkdir(folder));
    QProcess sample;
    ASSERT_NO_FATAL_FAILURE(start(sample, {u"--settings"_qs, folder + u"/tillserver.ini"_qs,
                                           u"--make-sample"_qs}));
    const QString lock = folder + u"/tillserver.lock"_qs;
    ASSERT_TRUE(waitForFileOrEnd(sample, lock, kSampleMs))
        << "the sample neither took its lock nor ended within a minute";
    if (QFile::exists(lock)) {
      ASSERT_NO_FATAL_FAILURE(sendSignal(sample, SIGTERM));
      ++signalled;
    }
    ASSERT_TRUE(sample.waitForFinished(kSampleMs));
    const QString output = QString::fromLocal8Bit(sample.readAll());
    EXPECT_EQ(sample.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(sample.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.startsWith(u"Made the sample head office "_qs)) << output.toStdString();
  }
  EXPECT_GT(signalled, 0) << "no sample was seen while it was made";
}

// The sample writes the databases that a service works on: beside a running
// instance it gives way, as a check run does, and changes nothing.
TEST_F(Operator, SampleGivesWayToARunningInstance) {
  QProcess service;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(service, output));  // no head office: a sample would make one
  const std::string before = FolderState(dir.path());
  ASSERT_TRUE(QFile::exists(work(u"tillserver.lock"_qs)));
  const Outcome o = run(settings() + QStringList{u"--make-sample"_qs});
  EXPECT_EQ(o.exitCode, 5);
  EXPECT_EQ(o.output, u"No sample was made: the work folder %1 is in use by the running till "
                      "server (process %2); it is left running\n"_qs.arg(dir.path())
                          .arg(service.processId()));
  EXPECT_EQ(FolderState(dir.path()), before);
  EXPECT_EQ(service.state(), QProcess::Running);
  signalAndWait(service, output, SIGTERM);
}

// A till that another till server works on is never filled by a sample,
// however empty it is: the sample holds the till as a till server does, and
// beside one that holds it is refused with the line that refuses a till
// server's start there, making nothing (no head office), and the till's
// server goes on.
TEST_F(Operator, SampleIsRefusedOnATillThatAnotherTillServerHolds) {
  QProcess service;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(service, output));  // its till built, holding no till's data
  const QString other = work(u"other"_qs);
  ASSERT_TRUE(QDir().mkdir(other));
  ASSERT_NO_FATAL_FAILURE(writeLocalHost(work(u"till.db"_qs), other + u"/tillserver.ini"_qs));
  const std::string before = FolderState(other);
  const Outcome o = run({u"--settings"_qs, other + u"/tillserver.ini"_qs, u"--make-sample"_qs});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.output, u"No sample was made: the local database %1 is locked by another program "
                      "or till server (another work folder may name it): one till server runs "
                      "per till database; stop the other one, or name another database in "
                      "LocalDatabase/Host\n"_qs.arg(work(u"till.db"_qs)));
  EXPECT_EQ(FolderState(other), before);
  platform::Database built;
  testsupport::OpenSQLiteFile(built, work(u"till.db"_qs));
  EXPECT_EQ(testsupport::Scalar(built, u"SELECT (SELECT COUNT(*) FROM SvrTrig) || ' ' || "
                                       "(SELECT COUNT(*) FROM SysCompany)"_qs),
            u"0 0"_qs);
  EXPECT_EQ(service.state(), QProcess::Running);
  signalAndWait(service, output, SIGTERM);
}

// The files under making names are a running sample run's own: a sample
// beside them (a work folder of its own that puts its databases in the same
// folder) leaves them, and clears only those of runs that are gone. A
// running instance of the program stands in for the running sample run.
TEST_F(Operator, ASampleLeavesTheFilesOfARunningSampleRunAlone) {
  QProcess service;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(service, output));
  const QString other = work(u"other"_qs);
  ASSERT_TRUE(QDir().mkdir(other));
  const QString running = u"%1/.headoffice.db.making-%2"_qs.arg(other).arg(service.processId());
  const QString runningTill = u"%1/.till.db.making-%2"_qs.arg(other).arg(service.processId());
  const QString gone = u"%1/.headoffice.db.making-%2"_qs.arg(other).arg(getpid());  // not the program
  for (const QString& file : {running, runningTill, gone}) {
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  }
  const Outcome o = run({u"--settings"_qs, other + u"/tillserver.ini"_qs, u"--make-sample"_qs});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  EXPECT_TRUE(o.output.startsWith(
      u"Removed what a sample run that did not finish left: "_qs + gone + u"\nMade "_qs))
      << o.output.toStdString();
  EXPECT_TRUE(QFile::exists(running));
  EXPECT_TRUE(QFile::exists(runningTill));
  EXPECT_FALSE(QFile::exists(gone));
  signalAndWait(service, output, SIGTERM);
}

// A sample run killed at any moment (as a power cut ends it) leaves nothing
// that the next run refuses: that run clears what is left and makes the
// sample, or, killed once the sample was made, finds it whole. Either way no
// file under a making name stays, and a check run then handles every trigger
// of the sample. The run is killed at each step where files are half made or
// half in place (TILLSERVER_TEST_KILL_AT), and at a few moments of the clock.
TEST_F(Operator, AKilledSampleLeavesNothingThatTheNextRunRefuses) {
  const char* steps[] = {"head office tables", "till work", "head office in place",
                         "till in place", nullptr, nullptr, nullptr};
  const int delaysMs[] = {0, 0, 0, 0, 20, 50, 100};  // when the run has no kill point
  const auto making = [](const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(u".making-"_qs);
  };
  int n = 0;
  for (const bool tillBuilt : {false, true}) {
    for (std::size_t i = 0; i < std::size(steps); ++i) {
      const QString at = steps[i] ? QString::fromLatin1(steps[i])
                                  : u"%1 ms"_qs.arg(delaysMs[i]);
      SCOPED_TRACE((at + (tillBuilt ? u", the till built"_qs : u", no till"_qs)).toStdString());
      const QString folder = work(u"w%1"_qs.arg(++n));
      ASSERT_TRUE(QDir().mkdir(folder));
      const QStringList settings{u"--settings"_qs, folder + u"/tillserver.ini"_qs};
      if (tillBuilt) {
        testsupport::WriteDefaultSettings(folder + u"/tillserver.ini"_qs);
        ASSERT_EQ(run(settings + QStringList{u"--cycles"_qs, u"0"_qs}).exitCode, 0);
      }

      QProcess killed;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      if (steps[i]) environment.insert(u"TILLSERVER_TEST_KILL_AT"_qs, at);
      killed.setProcessEnvironment(environment);
      killed.setProcessChannelMode(QProcess::MergedChannels);
      killed.start(QStringLiteral(TILLSERVER_EXE), settings + QStringList{u"--make-sample"_qs});
      ASSERT_TRUE(killed.waitForStarted());
      if (!steps[i]) {
        QThread::msleep(delaysMs[i]);
        // Never 0, which would be the test runner's whole process group.
        if (const qint64 pid = killed.processId(); pid > 0) ::kill(pid_t(pid), SIGKILL);
      }
      ASSERT_TRUE(killed.waitForFinished(60000));
      // A file half made is its owner's alone.
      if (i < 2) {
        EXPECT_EQ(killed.exitStatus(), QProcess::CrashExit);
        EXPECT_FALSE(making(folder).isEmpty());
        for (const QString& file : making(folder))
          EXPECT_EQ(QFile::permissions(folder + u'/' + file) & 0x0777,
                    QFileDevice::ReadUser | QFileDevice::WriteUser)
              << file.toStdString();
      }

      const Outcome again = run(settings + QStringList{u"--make-sample"_qs});
      const bool wasMade = again.output.contains(u"the head office "_qs + folder +
                                                 u"/headoffice.db exists already"_qs);
      // Killed before the sample was made, it is made now; killed after, it is whole.
      if (i < 3) {
        EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
      } else if (i == 3) {
        EXPECT_TRUE(wasMade) << again.output.toStdString();
      }
      EXPECT_EQ(again.exitCode, wasMade ? 1 : 0) << again.output.toStdString();
      EXPECT_EQ(making(folder), QStringList());

      const Outcome check = run(settings + QStringList{u"--cycles"_qs, u"1"_qs});
      EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
      EXPECT_TRUE(check.output.contains(u"Head Office Triggers: Processed: 4"_qs))
          << check.output.toStdString();
      EXPECT_TRUE(check.output.contains(u"Local: Processed : 2 Triggers"_qs));
    }
  }
}

TEST_F(Operator, CheckRunGivesWayToTheServiceWhichEndsCleanlyOnSigterm) {
  QProcess service;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(service, output));
  EXPECT_TRUE(QFile::exists(work(u"tillserver.lock"_qs)));

  const Outcome check = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
  EXPECT_EQ(check.exitCode, 5);
  // A line of the run, stamped as the log's are.
  EXPECT_TRUE(check.output.contains(u"]  The work folder %1 is in use by the running till server "
                                    "(process %2); it is left running\n"_qs.arg(dir.path())
                                        .arg(service.processId())))
      << check.output.toStdString();
  // It closes as every check run does, naming the next step.
  EXPECT_TRUE(check.output.endsWith(
      u"]  The run ends with exit code 5: the running till server holds the work folder; stop it "
      "first (for example systemctl stop tillserver) or check again later\n"_qs))
      << check.output.toStdString();

  ASSERT_NO_FATAL_FAILURE(sendSignal(service, SIGHUP));
  ASSERT_TRUE(waitForOutput(service, output, u"SIGHUP received and ignored"_qs));
  EXPECT_EQ(service.state(), QProcess::Running);

  const Outcome end = signalAndWait(service, output, SIGTERM);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.output.contains(u"]  SIGTERM received"_qs));
  EXPECT_TRUE(end.output.trimmed().endsWith(u"]  Server Stopped"_qs)) << end.output.toStdString();
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
}

// A check run of no cycles (a start-up check) that cannot take the work
// folder's lock closes as every check run does: a running till server holds
// it, the lock file cannot be written for lack of space, or it cannot be
// opened at all.
TEST_F(Operator, ARefusedCheckRunOfNoCyclesCloses) {
  QProcess service;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(service, output));
  const QString full = work(u"full"_qs);
  ASSERT_TRUE(QDir().mkdir(full));
  testsupport::WriteDefaultSettings(full + u"/tillserver.ini"_qs);
  ASSERT_TRUE(QFile::link(u"/dev/full"_qs, full + u"/tillserver.lock"_qs));
  const QString folder = work(u"lockfolder"_qs);
  ASSERT_TRUE(QDir().mkpath(folder + u"/tillserver.lock"_qs));
  testsupport::WriteDefaultSettings(folder + u"/tillserver.ini"_qs);
  const struct {
    const char* refused;
    QString settings;
    int exitCode;
    QString closes;
  } cases[] = {
      {"in use", work(u"tillserver.ini"_qs), 5,
       u"the running till server holds the work folder; stop it first (for example systemctl "
       "stop tillserver) or check again later"_qs},
      {"lock file on a full disk", full + u"/tillserver.ini"_qs, 6,
       u"the lock file cannot be taken: its disk is full (see the line above)"_qs},
      {"lock file that is a folder", folder + u"/tillserver.ini"_qs, 1,
       u"the lock file cannot be taken (see the line above)"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    const Outcome o = run({u"--settings"_qs, c.settings, u"--cycles"_qs, u"0"_qs});
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output.toStdString();
    EXPECT_TRUE(o.output.endsWith(
        u"]  The run ends with exit code %1: %2\n"_qs.arg(c.exitCode).arg(c.closes)))
        << o.output.toStdString();
  }
  EXPECT_EQ(signalAndWait(service, output, SIGTERM).exitCode, 0);
}

TEST_F(Operator, SigtermInAQueueLeavesEveryRowHandledOnceOrWaiting) {
  makeWorkFolder();
  std::vector<int> local, headOffice;
  for (int i = 0; i < 100; ++i) local.push_back(testsupport::QueueLocalTrigger(till, u"ZZLOC1"_qs));
  for (int i = 0; i < 200; ++i) headOffice.push_back(testsupport::QueueHQTrigger(hq, u"ZZHQ01"_qs));
  QProcess service;
  ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
  QString output;
  ASSERT_TRUE(waitForOutput(service, output, u"LOCAL Triggers: 3/100"_qs)) << output.toStdString();
  const Outcome end = signalAndWait(service, output, SIGINT);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
  EXPECT_TRUE(end.output.contains(u"]  Server Stopped"_qs));

  // The rows the log shows begun are handled, once; every later one waits.
  int begun = 0;
  for (auto it = QRegularExpression(u"LOCAL Triggers: (\\d+)/100"_qs).globalMatch(end.output); it.hasNext();)
    begun = it.next().captured(1).toInt();
  ASSERT_GE(begun, 3);
  EXPECT_LT(begun, 100) << "the signal did not stop the queue";
  for (int i = 0; i < 100; ++i) {
    const platform::Row row = ReadTrigger(till, local[i]);
    EXPECT_EQ(row.text(u"Status"_qs), i < begun ? u"5"_qs : u"0"_qs) << i;
    EXPECT_EQ(row.text(u"ProcessDate"_qs).isEmpty(), i >= begun) << i;
  }
  for (int id : headOffice) EXPECT_EQ(ReadTrigger(hq, id).text(u"Status"_qs), u"0"_qs);
  EXPECT_EQ(end.output.count(u"[ZZLOC1] - "_qs), begun);  // each outcome written once
}

TEST_F(Operator, ADisplayThatCannotBeOpenedMeansHeadless) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(u"QT_QPA_PLATFORM"_qs);
  env.remove(u"WAYLAND_DISPLAY"_qs);
  env.insert(u"DISPLAY"_qs, u":97"_qs);
  QProcess program;
  program.setProcessEnvironment(env);
  ASSERT_NO_FATAL_FAILURE(start(program, settings()));
  QString output;
  EXPECT_TRUE(waitForOutput(
      program, output, u"]  No window: the display DISPLAY=\":97\" cannot be opened; running headless"_qs))
      << output.toStdString();
  ASSERT_TRUE(waitForOutput(program, output, u"Starting Server...."_qs)) << output.toStdString();
  EXPECT_EQ(signalAndWait(program, output, SIGTERM).exitCode, 0);
}

TEST_F(Operator, SigtermEndsTheWindowEvenWhileAnErrorDialogWaits) {
  // No head office: the start-up's link fails and its error dialog waits for a
  // click that never comes.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
  QProcess program;
  program.setProcessEnvironment(env);
  ASSERT_NO_FATAL_FAILURE(start(program, settings()));
  for (int i = 0; i < 100 && !QFile::exists(work(u"LOGS"_qs)); ++i) QThread::msleep(50);
  QThread::msleep(500);  // the dialog is up
  EXPECT_EQ(program.state(), QProcess::Running);
  QString output;
  EXPECT_EQ(signalAndWait(program, output, SIGTERM).exitCode, 0);
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
}

// A head office that takes the connection and never answers is one that
// cannot be reached, once the connect's time limit has passed.
TEST_F(Operator, ASilentHeadOfficeIsUnreachableWithinTheConnectLimit) {
  makeWorkFolder();
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  writeSettings(kServerHeadOffice, server.port());
  const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
  EXPECT_EQ(o.exitCode, 3) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"Connecting to Server [127.0.0.1] - KORVANE  -  FAILED"_qs))
      << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(
      u"Cannot connect to the database KORVANE on SQL Server 127.0.0.1 port %1: "_qs.arg(
          server.port())))
      << o.output.toStdString();
}

// A stop that arrives while a connect hangs ends the service once the
// connect has given up; the rows wait as they were.
TEST_F(Operator, SigtermDuringAHungConnectStopsTheService) {
  makeWorkFolder();
  const int row = testsupport::QueueLocalTrigger(till, u"ZZLOC1"_qs);
  SilentServer server;
  ASSERT_GT(server.port(), 0);
  writeSettings(kServerHeadOffice, server.port(), 5);
  QProcess service;
  ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
  QString output;
  ASSERT_TRUE(waitForOutput(service, output, u"Connecting to Server [127.0.0.1] - KORVANE\n"_qs))
      << output.toStdString();
  const Outcome end = signalAndWait(service, output, SIGTERM);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.output.trimmed().endsWith(u"]  Server Stopped"_qs)) << end.output.toStdString();
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
  EXPECT_EQ(ReadTrigger(till, row).text(u"Status"_qs), u"0"_qs);
}

// A local SQL Server that cannot be reached, does not answer in time or is not
// ready yet (starting, stopping or failing over, in single-user mode, paused,
// at its connection limit, its database being recovered or open to one user
// alone, an Azure SQL database not available for now) may be back soon: its
// own exit code, which the service unit restarts. A login refused, a database
// that does not exist or that the login cannot open, a driver that is not
// installed or a SQLite file that cannot be opened is the settings' mistake
// (exit 1, not restarted), its cause named. A database that cannot be opened is
// asked after through the same login to master; where the server cannot tell,
// it may be back soon.
TEST_F(Operator, ALocalServerThatCannotBeReachedHasAnExitCodeOfItsOwn) {
  using testsupport::TdsDrop;
  using testsupport::TdsError;
  using testsupport::TdsLoginStep;
  using testsupport::TdsStandIn;
  SilentServer closed, silent;
  const int closedPort = closed.port();
  ASSERT_GT(closedPort, 0);
  closed.close();  // the port now refuses connections
  TdsStandIn standIn;
  const QString server = u"[LocalDatabase]\nConnector=MSOLEDBSQL\nHost=127.0.0.1\nUser=sa\n"_qs;
  struct Case {
    const char* what;
    QString local;
    int port;
    std::function<void(TdsStandIn&)> set;
    QString odbc;  // further [ODBC] keys
    int exitCode;
    QString cause;
  };
  const auto atStandIn = [&](const char* what, std::function<void(TdsStandIn&)> set, int exitCode,
                             const QString& cause) {
    return Case{what, server, standIn.port(), std::move(set), {}, exitCode, cause};
  };
  // A login refused with one error, whose text is the cause named.
  const auto refused = [&](const char* what, TdsError error, int exitCode) {
    const QString cause = QString(error.text).replace(u"%1"_qs, u"sa"_qs);
    return atStandIn(what, [error](TdsStandIn& s) { s.refuseLogins(error); }, exitCode, cause);
  };
  const auto cutOff = [&](const char* what, TdsLoginStep step, TdsDrop how, const QString& cause) {
    return atStandIn(what, [step, how](TdsStandIn& s) { s.dropLogins(step, how); }, 6, cause);
  };
  // The till database refused as a server refuses a name it cannot open, and
  // what master says of it (open to every user unless `access` says not).
  const auto cannotOpen = [&](const char* what, QVariant seesEvery, QVariant state, int exitCode,
                              const QString& cause, const QString& access = u"MULTI_USER"_qs) {
    const auto set = [=](TdsStandIn& s) { RefuseDatabase(s, u"TILL"_qs, seesEvery, state, access); };
    return atStandIn(what, set, exitCode, cause);
  };
  const std::function<void(TdsStandIn&)> none = [](TdsStandIn&) {};
  const Case cases[] = {
      {"refused", server, closedPort, none, {}, 6, u"Unable to connect"_qs},
      {"silent", server, silent.port(), none, {}, 6, u"Unable to connect"_qs},
      cutOff("pre-login closed", TdsLoginStep::Prelogin, TdsDrop::Close,
             u"Adaptive Server connection failed"_qs),
      cutOff("pre-login reset", TdsLoginStep::Prelogin, TdsDrop::Reset,
             u"Adaptive Server connection failed"_qs),
      cutOff("login closed", TdsLoginStep::Login, TdsDrop::Close,
             u"Unexpected EOF from the server"_qs),
      cutOff("login reset", TdsLoginStep::Login, TdsDrop::Reset,
             u"Adaptive Server connection failed"_qs),
      refused("login refused", {18456, 1, 14, u"Login failed for user '%1'."_qs}, 1),
      refused("starting", {17187, 1, 16, u"SQL Server is not ready to accept new client connections. "
                                         "Wait a few minutes before trying again."_qs}, 6),
      refused("single user", {18461, 1, 14, u"Login failed for user '%1'. Reason: Server is in "
                                            "single user mode. Only one administrator can "
                                            "connect at this time."_qs}, 6),
      refused("paused", {17142, 1, 14, u"SQL Server service has been paused. No new connections "
                                       "will be allowed."_qs}, 6),
      refused("connection limit", {17809, 1, 20, u"Could not connect because the maximum number "
                                                 "of '5' user connections has already been "
                                                 "reached."_qs}, 6),
      refused("recovering", {922, 1, 14, u"Database 'TILL' is being recovered. Waiting until "
                                         "recovery is finished."_qs}, 6),
      refused("master refused too", {4060, 1, 11, u"Cannot open database \"TILL\" requested by "
                                                  "the login. The login failed."_qs}, 6),
      cannotOpen("no such database", 1, {}, 1,
                 u"; the database \"TILL\" does not exist on the server"_qs),
      cannotOpen("database recovering", 1, u"RECOVERING"_qs, 6,
                 u"; the database \"TILL\" is RECOVERING on the server"_qs),
      cannotOpen("database hidden", 0, {}, 6,
                 u"QODBC: Unable to connect; whether the database exists cannot be told (this "
                 "login may not see every database): it may be starting or recovering, or "
                 "LocalDatabase/Database may be misspelt"_qs),
      cannotOpen("database online, login without a user", 1, u"ONLINE"_qs, 1,
                 u"this login cannot open it"_qs),
      {"silent after the login", server, standIn.port(),
       [](TdsStandIn& s) { s.stallAfter(0, testsupport::TdsCancel::Ignored); },
       u"StatementTimeout=2\n"_qs, 6, u"Communication link failure"_qs},
      cannotOpen("database online to one user alone", 1, u"ONLINE"_qs, 6,
                 u"the database \"TILL\" is open to SINGLE_USER access alone for now"_qs,
                 u"SINGLE_USER"_qs),
      refused("Azure SQL database moving", {40613, 1, 17, u"Database 'TILL' on server 'hq' is not "
                                                        "currently available. Please retry the "
                                                        "connection later."_qs}, 6),
      {"no such driver", server, closedPort, none, u"Driver=NoSuchDriver\n"_qs, 1,
       u"NoSuchDriver"_qs},
      {"no such folder", u"[LocalDatabase]\nHost=no/such/folder/till.db\n"_qs, closedPort, none,
       {}, 1, u"no/such/folder"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    standIn.answerEverything();
    c.set(standIn);
    writeSettings(c.local, c.port);
    appendOdbcSettings(c.odbc);
    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"0"_qs});
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(u"Korvane Local Database Connection Error"_qs))
        << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(c.cause)) << o.output.toStdString();
    // The driver's text is said once, and a refused login is named as such
    // with the keys that mend it (a server in single-user mode refuses with
    // the same words, and is not).
    EXPECT_LE(o.output.count(u"requested by the login"_qs), 1) << o.output.toStdString();
    EXPECT_EQ(o.output.contains(u"QODBC: Unable to connect; the server refused the login: check "
                                "LocalDatabase/User and LocalDatabase/Password"_qs),
              QLatin1StringView(c.what) == u"login refused"_qs)
        << o.output.toStdString();
    if (c.local == server) {
      EXPECT_TRUE(o.output.contains(
          u"Cannot connect to the database TILL on SQL Server 127.0.0.1 port %1: "_qs.arg(c.port)))
          << o.output.toStdString();
    }
  }
  // Asked through the same login to master.
  const std::vector<testsupport::TdsLogin> logins = standIn.logins();
  EXPECT_TRUE(std::any_of(logins.begin(), logins.end(), [](const testsupport::TdsLogin& l) {
    return l.database == u"master"_qs && l.user == u"sa"_qs;
  }));
}

// A head office that cannot be reached, whatever the cause, is a cycle that
// could not reach it (exit 3, a reconnect at the next attempt); its line names
// where it was sought and the setting that mends a cause the settings hold.
TEST_F(Operator, AHeadOfficeConnectThatFailsNamesWhatToMend) {
  using testsupport::TdsStandIn;
  makeWorkFolder();
  TdsStandIn headOffice;
  const struct {
    const char* what;
    std::function<void(TdsStandIn&)> set;
    QString cause;
  } cases[] = {
      {"login refused", [](TdsStandIn& s) { s.refuseLogins(true); },
       u"QODBC: Unable to connect; the server refused the login: check HeadOffice/User and "
       "HeadOffice/Password"_qs},
      {"database hidden", [](TdsStandIn& s) { RefuseDatabase(s, u"KORVANE"_qs, 0, {}); },
       u"or HeadOffice/Database may be misspelt"_qs},
      {"silent after the login",
       [](TdsStandIn& s) { s.stallAfter(0, testsupport::TdsCancel::Ignored); },
       u"Communication link failure"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    headOffice.answerEverything();
    c.set(headOffice);
    ASSERT_NO_FATAL_FAILURE(
        writeSettings(headOffice.settingsSection(u"HeadOffice"_qs), headOffice.port()));
    ASSERT_NO_FATAL_FAILURE(appendOdbcSettings(u"StatementTimeout=2\n"_qs));
    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
    EXPECT_EQ(o.exitCode, 3) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(
        u"Cannot connect to the database KORVANE on SQL Server 127.0.0.1 port %1: "_qs.arg(
            headOffice.port())))
        << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(c.cause)) << o.output.toStdString();
    EXPECT_LE(o.output.count(u"requested by the login"_qs), 1) << o.output.toStdString();
    EXPECT_FALSE(o.output.contains(u"StandIn1"_qs)) << "the password is never shown";
  }
}

// A stop while the local connect hangs at the start does not cut the connect
// short: it runs out its limit, and the local database that it could not reach
// gives the exit code as without the stop (a stop forgives only what it
// refused itself).
TEST_F(Operator, SigtermWhileTheLocalConnectHangsExitsWithWhatTheConnectMet) {
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  writeSettings(u"[LocalDatabase]\nConnector=MSOLEDBSQL\nHost=127.0.0.1\n"_qs, silent.port(), 5);
  QProcess service;
  ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
  QThread::msleep(1500);  // inside the connect's five seconds
  QString output;
  EXPECT_EQ(signalAndWait(service, output, SIGTERM).exitCode, 6) << output.toStdString();
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
}

// A start-up that a stop ended (its call on the local database refused, or
// its wait for a lock cut short) ends as any stop does, with exit code 0, on
// SQLite and on SQL Server; a start-up that failed before the stop came keeps
// the code of its failure.
TEST_F(Operator, AStartUpThatAStopEndedExitsZero) {
  qint64 pid = 0;  // the program's, for a stop sent by the stand-in
  const auto stop = [&pid] {
    if (pid > 0) ::kill(pid_t(pid), SIGTERM);
  };
  const struct {
    const char* what;
    std::function<void(testsupport::TdsStandIn&)> set;  // none: the SQLite files
    int exitCode;
    QString reason;
  } cases[] = {
      {"SQLite, a lock held on the till file", {}, 0, u"stopped during the start-up"_qs},
      {"SQL Server, the schema build's first check in hand",
       [&](testsupport::TdsStandIn& s) { s.beforeAnswering(u"[TABLES] WHERE TABLE_NAME"_qs, stop); },
       0, u"stopped during the start-up"_qs},
      {"SQL Server, a database that does not exist",
       [&](testsupport::TdsStandIn& s) {
         RefuseDatabase(s, u"KORVANE"_qs, 1, {});
         s.beforeAnswering(u"sys.databases"_qs, stop);
       },
       1, u"the start-up failed (see the lines above)"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()));
    testsupport::TdsStandIn local;
    std::unique_ptr<testsupport::WriteLock> writer;
    if (c.set) {
      c.set(local);
      QFile file(work(u"tillserver.ini"_qs));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write((local.settingsSection(u"LocalDatabase"_qs) +
                  u"[ODBC]\nConnectTimeout=3\nStatementTimeout=5\n"_qs).toUtf8());
    } else {
      makeWorkFolder();
      writer = std::make_unique<testsupport::WriteLock>(work(u"till.db"_qs));
    }
    QProcess check;
    ASSERT_NO_FATAL_FAILURE(start(check, settings() + QStringList{u"--cycles"_qs, u"1"_qs}));
    pid = check.processId();
    QString output;
    if (!c.set) {
      QThread::msleep(1500);  // inside the lock's wait of ten seconds
      ASSERT_NO_FATAL_FAILURE(sendSignal(check, SIGTERM));
    }
    EXPECT_TRUE(check.waitForFinished(60000));
    pid = 0;
    output += QString::fromLocal8Bit(check.readAll());
    EXPECT_EQ(check.exitCode(), c.exitCode) << output.toStdString();
    EXPECT_TRUE(output.trimmed().endsWith(
        u"]  The run ends with exit code %1: %2"_qs.arg(c.exitCode).arg(c.reason)))
        << output.toStdString();
  }
}

// Signals that keep coming while a SQL Server call is in hand neither cut it
// short nor restart the driver's wait: the stop follows once the call runs out
// of its limit (a statement whose cancel is never answered: twice the
// statement limit), and each signal says at once why the stop waits and for
// how long, never longer than the signal before it said. The signals keep
// coming until the program ends, so a wait that any of them restarted would
// never end; they stop at ten times the call's bound.
TEST_F(Operator, SignalsNeverLengthenTheWaitForACallInHand) {
  constexpr int kStatementSeconds = 3, kCallSeconds = 2 * kStatementSeconds;
  testsupport::TdsStandIn headOffice;
  QProcess service;
  ASSERT_NO_FATAL_FAILURE(startWithAStalledHeadOffice(service, headOffice, kStatementSeconds));
  const int stopSignals[] = {SIGTERM, SIGINT};
  for (int i = 0; i < 2 * 10 * kCallSeconds && service.state() != QProcess::NotRunning; ++i) {
    ASSERT_NO_FATAL_FAILURE(sendSignal(service, stopSignals[i % 2]));
    service.waitForFinished(500);
  }
  const QString output = QString::fromLocal8Bit(service.readAll());
  ASSERT_EQ(service.state(), QProcess::NotRunning)
      << "the signals kept the call waiting\n" << output.toStdString();
  EXPECT_EQ(service.exitCode(), 0) << output.toStdString();
  static const QRegularExpression waiting(
      u"Stopping: waiting for the SQL Server call in hand \\(at most (\\d+) s\\)"_qs);
  QList<int> saidSeconds;
  for (auto it = waiting.globalMatch(output); it.hasNext();) saidSeconds << it.next().captured(1).toInt();
  ASSERT_FALSE(saidSeconds.isEmpty()) << output.toStdString();
  EXPECT_GE(saidSeconds.back(), 1) << output.toStdString();
  EXPECT_LE(saidSeconds.front(), kCallSeconds) << output.toStdString();
  EXPECT_TRUE(std::is_sorted(saidSeconds.rbegin(), saidSeconds.rend())) << output.toStdString();
  EXPECT_TRUE(output.trimmed().endsWith(u"]  Server Stopped"_qs)) << output.toStdString();
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
}

// A queue held past its quiet attempts says so in a warning at every cycle,
// and a check run that ends with it held has an exit code of its own, so that a
// monitor tells it from a healthy run: held by a row whose 11th attempt waits
// again, or a queue that 11 cycles in a row could not read, or whose check at
// the connect met the lock (no head office out of reach: the till's own rows
// are handled meanwhile). The 10th says nothing yet.
TEST_F(Operator, ACheckRunThatEndsWithAQueueHeldLongHasAnExitCodeOfItsOwn) {
  makeWorkFolder();
  testsupport::TdsStandIn headOffice;
  const testsupport::TdsError lock{1222, 56, 16, u"Lock request time out period exceeded."_qs};
  writeSettings(kServerHeadOffice + u"User=sa\n"_qs, headOffice.port());
  const QString queueRead = u"ORDER BY [RecID]"_qs, queueCheck = u"WHERE 1 = 0"_qs;
  const struct {
    const char* held;
    int earlierAttempts;  // of the local row that a lock holds; -1: no row
    QString unreadAt;     // with no such row, the head office's statement that meets the lock
    int cycles;           // of the run
    int exitCode;
  } cases[] = {
      {"by a row", core::kQuietWaits - 1, {}, 1, 0},
      {"by a row", core::kQuietWaits, {}, 1, 7},
      {"unread", -1, queueRead, core::kQuietWaits, 0},
      {"unread", -1, queueRead, core::kQuietWaits + 1, 7},
      {"unread, its check met the lock", -1, queueCheck, core::kQuietWaits, 0},
      {"unread, its check met the lock", -1, queueCheck, core::kQuietWaits + 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.held) + ", " + std::to_string(c.cycles) + " cycles");
    QString error;
    ASSERT_TRUE(till.exec(u"DELETE FROM SvrTrig"_qs, &error)) << error.toStdString();
    headOffice.answerEverything();
    qint64 held = 0, behind = 0;
    QString warning;
    if (c.earlierAttempts >= 0) {
      headOffice.answerError(u"FROM STKBalance"_qs, lock);
      const QString waiting = core::WaitingMessage(
          c.earlierAttempts, QDateTime(QDate(2025, 7, 5), QTime(9, 0)), u"Lock request"_qs);
      held = testsupport::QueueLocalTrigger(till, u"STKBAL"_qs,
                                            {.StockCode = u"S1"_qs, .ReturnMsg = waiting});
      behind = testsupport::QueueLocalTrigger(till, u"ZZLOC1"_qs);
      warning = u"]  WARNING : Local: Trigger %1 [STKBAL] holds the queue for "_qs.arg(held);
    } else {
      headOffice.answerError(c.unreadAt, lock);
      behind = testsupport::QueueLocalTrigger(till, u"ZZLOC1"_qs);  // no type of a handler's
      warning = u"]  WARNING : Head Office: Triggers not read, the queue is held for "_qs;
    }

    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, QString::number(c.cycles)});
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output.toStdString();
    EXPECT_EQ(o.output.count(warning), c.exitCode == 7 ? 1 : 0) << o.output.toStdString();
    EXPECT_TRUE(o.output.trimmed().endsWith(
        c.exitCode == 7 ? u"]  The run ends with exit code 7: a trigger queue is held (see the "
                          "last WARNING line)"_qs
                        : u"]  The run ends with exit code 0: all went well"_qs))
        << o.output.toStdString();
    EXPECT_FALSE(o.output.contains(u"FAILED"_qs)) << o.output.toStdString();
    EXPECT_EQ(ReadTrigger(till, behind).text(u"Status"_qs), held == 0 ? u"5"_qs : u"0"_qs);
    if (held == 0) continue;
    EXPECT_EQ(core::AttemptsOf(ReadTrigger(till, held).text(u"ReturnMsg"_qs)),
              c.earlierAttempts + 1);
  }
}

// Where a run met several things, its exit code tells the first of the
// README's order: a head office that could not be reached (3) before errors
// (4), and errors before a queue held long (7). The errors here: the start-up
// cannot clear SYSControl.
TEST_F(Operator, TheExitCodeOfARunThatMetSeveralThingsFollowsTheirOrder) {
  makeWorkFolder();
  QString error;
  ASSERT_TRUE(till.exec(u"CREATE TRIGGER KeepControl BEFORE DELETE ON SYSControl "
                        "BEGIN SELECT RAISE(ABORT, 'kept'); END"_qs, &error))
      << error.toStdString();
  ASSERT_TRUE(till.exec(u"INSERT INTO SYSControl DEFAULT VALUES"_qs, &error)) << error.toStdString();
  testsupport::TdsStandIn headOffice;
  const struct {
    const char* met;
    QString headOffice;  // the settings' section: the SQLite file, or the stand-in
    bool held;           // a local row at its last quiet attempt meets a lock again
    int exitCode;
  } cases[] = {
      {"errors", {}, false, 4},
      {"errors, no head office", u"[HeadOffice]\nHost=away.db\n"_qs, false, 3},
      {"errors, a queue held long", kServerHeadOffice + u"User=sa\n"_qs, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.met);
    ASSERT_NO_FATAL_FAILURE(writeSettings(c.headOffice, headOffice.port()));
    ASSERT_TRUE(till.exec(u"DELETE FROM SvrTrig"_qs, &error)) << error.toStdString();
    if (c.held) {
      headOffice.answerError(u"FROM STKBalance"_qs,
                             {1222, 56, 16, u"Lock request time out period exceeded."_qs});
      testsupport::QueueLocalTrigger(
          till, u"STKBAL"_qs,
          {.StockCode = u"S1"_qs,
           .ReturnMsg = core::WaitingMessage(core::kQuietWaits, QDateTime(QDate(2025, 7, 5), QTime(9, 0)),
                                             u"Lock request"_qs)});
    }
    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
    EXPECT_EQ(o.exitCode, c.exitCode) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(u"kept"_qs)) << o.output.toStdString();  // the error met
    EXPECT_EQ(o.output.contains(u"]  WARNING : Local: Trigger "_qs), c.held) << o.output.toStdString();
  }
}

// A stopped check run tells what it met before the stop, on SQL Server as on
// SQLite: a head office that could not be reached is exit code 3 even when
// SIGTERM ends the run, and a stop that met nothing is exit code 0, whatever
// the stop then refused (a local SQL Server call it refused is no lost link).
TEST_F(Operator, AStoppedCheckRunExitsWithWhatItMetBeforeTheStop) {
  // Nothing here waits for a limit: long ones, so that a busy machine's slow
  // answer is never taken for a server out of time.
  constexpr int kConnectSeconds = 10, kStatementSeconds = 10;
  const struct {
    bool sqlServer;
    bool headOfficeDown;
    int exitCode;
    QString reason;
  } cases[] = {
      {false, false, 0, u"stopped; all went well before the stop"_qs},
      {false, true, 3, u"the head office could not be reached"_qs},
      {true, false, 0, u"stopped; all went well before the stop"_qs},
      {true, true, 3, u"the head office could not be reached"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sqlServer ? "SQL Server" : "SQLite") +
                 (c.headOfficeDown ? ", head office down" : ""));
    ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()));
    testsupport::TdsStandIn local, headOffice;
    if (c.sqlServer) {
      QFile file(work(u"tillserver.ini"_qs));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write((local.settingsSection(u"LocalDatabase"_qs) +
                  headOffice.settingsSection(u"HeadOffice"_qs) +
                  u"[ODBC]\nConnectTimeout=%1\nStatementTimeout=%2\n"_qs.arg(kConnectSeconds)
                      .arg(kStatementSeconds))
                     .toUtf8());
      if (c.headOfficeDown) headOffice.goDown();
    } else {
      makeWorkFolder();
      till.close();
      hq.close();
      if (c.headOfficeDown) {
        ASSERT_TRUE(QFile::remove(work(u"headoffice.db"_qs)));
      }
    }
    QProcess check;
    ASSERT_NO_FATAL_FAILURE(start(check, settings() + QStringList{u"--cycles"_qs, u"1000000"_qs}));
    QString output;
    const QString connect = c.headOfficeDown ? u"  -  FAILED"_qs : u"  -  CONNECTED"_qs;
    ASSERT_TRUE(waitForOutput(check, output, connect)) << output.toStdString();
    const Outcome end =
        signalAndWait(check, output, SIGTERM, kConnectSeconds + 2 * kStatementSeconds);
    ASSERT_EQ(check.state(), QProcess::NotRunning) << end.output.right(3000).toStdString();
    EXPECT_EQ(end.exitCode, c.exitCode) << end.output.right(3000).toStdString();
    EXPECT_TRUE(end.output.trimmed().endsWith(
        u"]  The run ends with exit code %1: %2"_qs.arg(c.exitCode).arg(c.reason)))
        << end.output.right(3000).toStdString();
  }
}

// A stop that comes while a statement waits for another connection's lock on
// a SQLite file ends the wait at once: the row waits for the next start, as
// after a lock that outlasted the wait, and the program ends as any stop does.
TEST_F(Operator, SigintEndsAWaitForADatabaseLockAtOnce) {
  makeWorkFolder();
  const int row = testsupport::QueueHQTrigger(hq, u"ZZHQ01"_qs);
  // Another writer holds the head office until the program has ended: the
  // row's write-back waits for it.
  auto writer = std::make_unique<testsupport::WriteLock>(work(u"headoffice.db"_qs));
  QProcess service;
  ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
  QString output;
  ASSERT_TRUE(waitForOutput(service, output, u"Transaction Type : [ZZHQ01]"_qs)) << output.toStdString();
  const Outcome end = signalAndWait(service, output, SIGINT);
  writer.reset();
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_TRUE(end.output.contains(u"The program is ending: the wait for the database lock ended: "_qs))
      << end.output.toStdString();
  EXPECT_TRUE(end.output.trimmed().endsWith(u"]  Server Stopped"_qs)) << end.output.toStdString();
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
  EXPECT_EQ(ReadTrigger(hq, row).text(u"Status"_qs), u"0"_qs);
}

// A reader of the output that goes away (`tillserver ... | head -2`) ends
// neither the run nor its lock: the cycles go on, and the exit code and the
// rows say how they went.
TEST_F(Operator, AClosedOutputEndsNeitherTheRunNorItsLock) {
  makeWorkFolder();
  const int row = testsupport::QueueLocalTrigger(till, u"ZZLOC1"_qs);
  QProcess p;
  // Standard output is a pipe that nobody reads from the start, and SIGPIPE
  // has its default action, as under a shell.
  p.setChildProcessModifier([] {
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(127);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::signal(SIGPIPE, SIG_DFL);
  });
  p.start(QStringLiteral(TILLSERVER_EXE), settings() + QStringList{u"--headless"_qs, u"--cycles"_qs, u"3"_qs});
  ASSERT_TRUE(p.waitForFinished(120000));
  const std::string errors = p.readAllStandardError().toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errors;
  EXPECT_EQ(p.exitCode(), 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
  EXPECT_EQ(ReadTrigger(till, row).text(u"Status"_qs), u"5"_qs);
}

// The thread that takes the signals sleeps until one comes: an idle service
// never wakes it, and a signal does at once.
TEST_F(Operator, TheSignalThreadSleepsUntilASignalComes) {
  QProcess service;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(service, output));
  // The thread's count of times it was scheduled off the processor, which
  // grows at every wake-up.
  const QString tasks = u"/proc/%1/task/"_qs.arg(service.processId());
  QString taker;
  for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile name(tasks + task + u"/comm"_qs);
    if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "end-signals") taker = task;
  }
  ASSERT_FALSE(taker.isEmpty()) << "no thread of the program is named end-signals";
  const auto switches = [&] {
    QFile status(tasks + taker + u"/status"_qs);
    qint64 count = -1;
    if (status.open(QIODevice::ReadOnly))
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.contains("ctxt_switches:"))  // voluntary and not
          count = std::max<qint64>(count, 0) + line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return count;
  };
  const qint64 asleep = switches();
  ASSERT_GE(asleep, 0);
  QThread::sleep(1);
  EXPECT_EQ(switches(), asleep) << "the idle signal thread woke";
  ASSERT_NO_FATAL_FAILURE(sendSignal(service, SIGHUP));
  ASSERT_TRUE(waitForOutput(service, output, u"SIGHUP received and ignored"_qs));
  EXPECT_GT(switches(), asleep);
  EXPECT_EQ(signalAndWait(service, output, SIGTERM).exitCode, 0);
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
}

// A service start ends the running instance and waits for it as long as its
// SQL Server call in hand may take (its limits read from the same settings)
// before it would kill it. A stop of the new start itself while it waits ends
// that start at once and leaves the running one ending by itself. The call in
// hand ends when the test drops it, once the last start waits: its limit is
// far longer than the steps before.
TEST_F(Operator, ASecondStartWaitsForTheRunningInstancesCallInHand) {
  testsupport::TdsStandIn headOffice;
  QProcess first;
  // The call in hand may take 2 x 30 s; the wait allowed is 2 + 60 + 10 s of grace.
  ASSERT_NO_FATAL_FAILURE(startWithAStalledHeadOffice(first, headOffice, 30));
  const qint64 firstPid = first.processId();
  headOffice.answerEverything();  // for the starts to come
  const QString waiting = u"Ending the running instance (process %1): waiting for it to stop, "
                          "at most 72 s, then it is killed"_qs.arg(firstPid);

  QProcess second;
  ASSERT_NO_FATAL_FAILURE(start(second, settings() + QStringList{u"--headless"_qs}));
  QString secondOutput;
  ASSERT_TRUE(waitForOutput(second, secondOutput, waiting)) << secondOutput.toStdString();
  const Outcome stopped = signalAndWait(second, secondOutput, SIGINT);
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_TRUE(stopped.output.contains(
      u"]  The start was stopped while the running instance (process %1) ends"_qs.arg(firstPid)))
      << stopped.output.toStdString();

  QProcess third;
  ASSERT_NO_FATAL_FAILURE(start(third, settings() + QStringList{u"--headless"_qs}));
  QString thirdOutput;
  ASSERT_TRUE(waitForOutput(third, thirdOutput, waiting)) << thirdOutput.toStdString();
  EXPECT_EQ(first.state(), QProcess::Running) << "the call in hand was cut short";
  headOffice.dropConnections();  // the call in hand ends
  ASSERT_TRUE(first.waitForFinished(72000));
  const QString firstOutput = QString::fromLocal8Bit(first.readAll());
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << firstOutput.toStdString();  // not killed
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(firstOutput.trimmed().endsWith(u"]  Server Stopped"_qs)) << firstOutput.toStdString();
  EXPECT_TRUE(waitForOutput(third, thirdOutput,
                            u"]  Ended the running instance (process %1)"_qs.arg(firstPid)))
      << thirdOutput.toStdString();
  EXPECT_EQ(signalAndWait(third, thirdOutput, SIGTERM).exitCode, 0);
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));
}

TEST_F(Operator, ATillFileThatCannotBeWrittenIsReportedOnce) {
  ASSERT_NO_FATAL_FAILURE(buildTill());
  const QString program = asBoundUser();
  if (program.isEmpty()) GTEST_SKIP() << "setpriv(1) is needed to run as another user";
  QFile::setPermissions(work(u"till.db"_qs), QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ReadOther);
  const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs}, program);
  EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
  // The user it runs as and the file's owner: the usual cause is a file made
  // by a run as another user.
  const passwd* user = getpwuid(program == QStringLiteral(TILLSERVER_EXE) ? geteuid() : 65534);
  ASSERT_NE(user, nullptr);
  EXPECT_TRUE(o.output.contains(u"The local database "_qs + work(u"till.db"_qs) +
                                u" cannot be written by user "_qs +
                                QString::fromLocal8Bit(user->pw_name) + u" (the file belongs to "_qs +
                                QFileInfo(work(u"till.db"_qs)).owner() +
                                u"): attempt to write a readonly database"_qs))
      << o.output.toStdString();
  EXPECT_EQ(o.output.count(u"System Error Message"_qs), 1) << o.output.toStdString();
}

// A till file that may be written in a folder that may not (SQLite keeps the
// file's write-ahead log beside it): the line names the folder, the user and
// the folder's owner, and a read-only mount too. The folder's rights bind a
// user other than root alone, and a mount needs one that may mount: each case
// is skipped where it cannot be made.
TEST_F(Operator, ATillFolderThatCannotBeWrittenIsNamed) {
  ASSERT_NO_FATAL_FAILURE(makeSample());
  const QString data = work(u"data"_qs), file = work(u"data/till.db"_qs);
  const QString everyone = asBoundUser();
  const struct {
    const char* what;
    bool readOnlyMount;
  } cases[] = {{"a folder of another user's", false}, {"a read-only mount", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QString program = QStringLiteral(TILLSERVER_EXE);
    std::function<void()> undo;
    const auto undone = qScopeGuard([&] {
      if (undo) undo();
    });
    if (c.readOnlyMount) {
      const QByteArray folder = QFile::encodeName(data);
      if (::mount(folder.constData(), folder.constData(), nullptr, MS_BIND, nullptr) != 0) {
        std::cout << "skipped: no folder can be mounted here: " << std::strerror(errno) << '\n';
        continue;
      }
      undo = [folder] { ::umount2(folder.constData(), MNT_DETACH); };
      ASSERT_EQ(::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                        nullptr),
                0)
          << std::strerror(errno);
    } else {
      if (everyone.isEmpty()) {
        std::cout << "skipped: setpriv(1) is needed to run as another user\n";
        continue;
      }
      program = everyone;
      ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
      ASSERT_TRUE(QFile::setPermissions(data, QFileDevice::Permissions(0x7555)));
      undo = [data] { QFile::setPermissions(data, QFileDevice::Permissions(0x7777)); };
    }
    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs}, program);
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    const passwd* user = getpwuid(program == QStringLiteral(TILLSERVER_EXE) ? geteuid() : 65534);
    ASSERT_NE(user, nullptr);
    QString says = u"Korvane Local Database Connection Error:\\rThe local database "_qs + file +
                   u" cannot be opened: its folder "_qs + data + u" cannot be written by user "_qs +
                   QString::fromLocal8Bit(user->pw_name) + u" (the folder belongs to "_qs +
                   QFileInfo(data).owner();
    if (c.readOnlyMount) says += u"; the disk mounted on "_qs + data + u" is read-only"_qs;
    says += u"), and SQLite keeps the database's write-ahead log beside it: "_qs;
    EXPECT_TRUE(o.output.contains(says)) << says.toStdString() << "\n" << o.output.toStdString();
    EXPECT_EQ(o.output.count(u"System Error Message"_qs), 1) << o.output.toStdString();
  }
}

// A check run that cannot start names the cause in its own line and closes as
// every check run does: a till file whose folder is missing, a mistake to
// mend; a lock file on a full disk (a lock file that is /dev/full, whose every
// write fails for lack of space), the machine's, which a later start may find
// mended.
TEST_F(Operator, AStartThatCannotBeginNamesTheCauseAndCloses) {
  const QString missing = work(u"nowhere"_qs);
  const QString lockFile = work(u"full/tillserver.lock"_qs);
  const QStorageInfo disk(dir.path());
  const struct {
    const char* folder;
    std::function<void(const QString& settings)> make;
    QString says, closes;
    int exitCode;
  } cases[] = {
      {"nofolder",
       [&](const QString& settings) {
         QFile file(settings);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write(("[LocalDatabase]\nHost=" + missing + "/till.db\n").toUtf8());
       },
       u"Korvane Local Database Connection Error:\\rThe local database "_qs + missing +
           u"/till.db cannot be made: the folder "_qs + missing +
           u" does not exist; make it or correct LocalDatabase/Host"_qs,
       u"the start-up failed (see the lines above)"_qs, 1},
      {"full",
       [&](const QString& settings) {
         testsupport::WriteDefaultSettings(settings);
         ASSERT_TRUE(QFile::link(u"/dev/full"_qs, lockFile));
       },
       u"]  Cannot write the lock file "_qs + lockFile + u": the disk "_qs +
           QString::fromLocal8Bit(disk.device()) + u" (mounted on "_qs + disk.rootPath() +
           u"), which holds "_qs + work(u"full"_qs) +
           u", is full (No space left on device); free space there\n"_qs,
       u"the lock file cannot be taken: its disk is full (see the line above)"_qs, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = work(QString::fromLatin1(c.folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_NO_FATAL_FAILURE(c.make(folder + u"/tillserver.ini"_qs));
    const Outcome o =
        run({u"--settings"_qs, folder + u"/tillserver.ini"_qs, u"--cycles"_qs, u"1"_qs});
    EXPECT_EQ(o.exitCode, c.exitCode);
    EXPECT_TRUE(o.output.contains(c.says)) << o.output.toStdString();
    EXPECT_TRUE(o.output.endsWith(u"]  The run ends with exit code %1: "_qs.arg(c.exitCode) +
                                  c.closes + u'\n'))
        << o.output.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// A till file on a full disk: the start-up says in one line that no space is
// left for the local database and exits 6, the local database out of reach for
// now, so that a supervisor starts it again; once space is freed the next
// start runs. The disk is a small filesystem of the test's own, which it can
// make only where it may mount one.
TEST_F(Operator, AStartOnAFullDiskSaysSoAndExitsSix) {
  const QString disk = work(u"disk"_qs);
  if (!mountDisk(u"disk"_qs, "size=16m"))
    GTEST_SKIP() << "no filesystem can be mounted here: " << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(buildTill());
  ASSERT_TRUE(QFile::copy(work(u"till.db"_qs), disk + u"/till.db"_qs));
  ASSERT_NO_FATAL_FAILURE(writeLocalHost(u"disk/till.db"_qs));
  ASSERT_NO_FATAL_FAILURE(fillLeaving(disk, 0));
  QFile filler(disk + u"/filler"_qs);

  const Outcome full = run(settings() + QStringList{u"--cycles"_qs, u"0"_qs});
  EXPECT_EQ(full.exitCode, 6) << full.output.toStdString();
  EXPECT_EQ(full.output.count(u"System Error Message"_qs), 1) << full.output.toStdString();
  EXPECT_TRUE(full.output.contains(u"No space is left for the local database: its disk is full: "_qs))
      << full.output.toStdString();
  EXPECT_TRUE(full.output.trimmed().endsWith(
      u"]  The run ends with exit code 6: the local database could not be reached"_qs))
      << full.output.toStdString();

  ASSERT_TRUE(filler.remove());
  const Outcome freed = run(settings() + QStringList{u"--cycles"_qs, u"0"_qs});
  EXPECT_EQ(freed.exitCode, 0) << freed.output.toStdString();
}

// A start-up that meets a full disk on the till's side ends there, wherever
// it meets it: one line says so (no waiting row's line, no dialog per
// statement), the exit code is 6, and no table is lost: the work table that
// every start drops and makes again is made again whole, its index with it,
// or left as it was. The disk leaves the till's write-ahead log room for a
// few pages, a page more at each run, until the start-up goes through.
TEST_F(Operator, AStartUpThatMeetsAFullDiskEndsThereAndLosesNoTable) {
  const QString disk = work(u"disk"_qs);
  if (!mountDisk(u"disk"_qs, "size=4m"))
    GTEST_SKIP() << "no filesystem can be mounted here: " << std::strerror(errno);
  ASSERT_NO_FATAL_FAILURE(buildTill());
  ASSERT_NO_FATAL_FAILURE(writeLocalHost(u"disk/till.db"_qs));
  const QString objects =
      u"SELECT group_concat(type || ' ' || name, ', ') FROM "
      "(SELECT type, name FROM sqlite_master ORDER BY name)"_qs;
  const QString built = [&] {
    platform::Database db;
    testsupport::OpenSQLiteFile(db, work(u"till.db"_qs));
    return testsupport::Scalar(db, objects);
  }();
  ASSERT_TRUE(built.contains(u"table TempPURXPODetPrice, index TempPURXPODetPrice_idx01"_qs));
  const QRegularExpression saysNoSpace(u"space is left|disk is full"_qs);
  bool wentThrough = false;
  for (int freeKb = 32; freeKb <= 128 && !wentThrough; freeKb += 4) {
    SCOPED_TRACE(freeKb);
    for (const char* suffix : {"", "-wal", "-shm"})
      QFile::remove(disk + u"/till.db"_qs + QLatin1StringView(suffix));
    ASSERT_TRUE(QFile::copy(work(u"till.db"_qs), disk + u"/till.db"_qs));
    ASSERT_NO_FATAL_FAILURE(fillLeaving(disk, freeKb));
    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"0"_qs});
    const qsizetype noSpaceLines = o.output.split(u'\n').filter(saysNoSpace).size();
    EXPECT_FALSE(o.output.contains(u"Waiting ["_qs)) << o.output.toStdString();
    wentThrough = o.exitCode == 0 && noSpaceLines == 0;
    if (!wentThrough) {
      EXPECT_EQ(o.exitCode, 6) << o.output.toStdString();
      EXPECT_EQ(noSpaceLines, 1) << o.output.toStdString();
      EXPECT_TRUE(o.output.trimmed().endsWith(
          u"]  The run ends with exit code 6: the local database could not be reached"_qs))
          << o.output.toStdString();
    }
    ASSERT_TRUE(QFile::remove(disk + u"/filler"_qs));
    platform::Database db;
    testsupport::OpenSQLiteFile(db, disk + u"/till.db"_qs);
    EXPECT_EQ(testsupport::Scalar(db, objects).toStdString(), built.toStdString());
  }
  EXPECT_TRUE(wentThrough);
}

// A write at the start that fails for lack of space is the machine's: one
// line names the disk, and the run exits 6, which a supervisor starts again
// (where 1, a mistake to mend, would leave it down once space is freed): the
// lock file that cannot be made, a folder of the work folder (a disk out of
// inodes, in each case), and a new till file that its write check finds full.
TEST_F(Operator, AStartThatCannotWriteForLackOfSpaceNamesTheDiskAndExitsSix) {
  const struct {
    const char* folder;
    const char* options;
    QString settingsIn;  // the work folder, under the case's folder
    qint64 freeKb;       // left on the disk by a filler; -1 for none
    QString says;        // after the time stamp; %1 the disk, %2 what the disk is named by
    QString closes;
  } cases[] = {
      {"lockfile", "size=4m,nr_inodes=2", u"disk"_qs, -1,
       u"Cannot make the lock file %1/tillserver.lock: %2"_qs,
       u"the lock file cannot be taken: its disk is full (see the line above)"_qs},
      {"folders", "size=4m,nr_inodes=4", u"disk"_qs, -1,
       u"System Error Message [999999] OTS000 / FormShow : The folder %1/SQL cannot be made: %2"_qs,
       u"a folder of the work folder cannot be made: its disk is full (see the lines above)"_qs},
      {"newtill", "size=4m", QString(), 16,
       u"System Error Message [999991] DataTIL / ConnectDB_TIL : Korvane Local Database "
       "Connection Error:\\rThe local database %1/till.db cannot be read: its disk is full: "_qs,
       u"the local database could not be reached"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = work(QString::fromLatin1(c.folder));
    const QString disk = folder + u"/disk"_qs;
    if (!mountDisk(QString::fromLatin1(c.folder) + u"/disk"_qs, c.options))
      GTEST_SKIP() << "no filesystem can be mounted here: " << std::strerror(errno);
    const QString settingsFile = folder + u'/' + c.settingsIn + u"/tillserver.ini"_qs;
    ASSERT_NO_FATAL_FAILURE(writeLocalHost(disk + u"/till.db"_qs, settingsFile));
    if (c.freeKb >= 0) {
      ASSERT_NO_FATAL_FAILURE(fillLeaving(disk, c.freeKb));
    }
    const QStorageInfo storage(disk);
    const QString named = u"the disk %1 (mounted on %2), which holds %2, is full (No space left "
                          "on device); free space there"_qs.arg(
                              QString::fromLocal8Bit(storage.device()), disk);
    const Outcome o = run({u"--settings"_qs, settingsFile, u"--cycles"_qs, u"0"_qs});
    EXPECT_EQ(o.exitCode, 6) << o.output.toStdString();
    QString says = c.says;
    says.replace(u"%1"_qs, disk).replace(u"%2"_qs, named);
    EXPECT_TRUE(o.output.contains(u"]  "_qs + says)) << o.output.toStdString();
    EXPECT_TRUE(o.output.endsWith(u"]  The run ends with exit code 6: "_qs + c.closes + u'\n'))
        << o.output.toStdString();
  }
}

// A till database that the start-up makes new is said in one line with its
// whole path, in the log and on standard error of a check run: a Host that
// names no file (a typo, quotes, a comment that the INI format keeps in the
// value) would otherwise run on an empty till without a word, and the head
// office's rows for the till go into it. A till that is there is not said.
TEST_F(Operator, ATillDatabaseMadeNewIsSaid) {
  const struct {
    const char* folder;
    QString host, file;  // the Host written, the file it names ("" when none is made)
  } cases[] = {
      {"comment", u"till.db # the till"_qs, u"till.db # the till"_qs},
      {"quoted", u"'till.db'"_qs, u"'till.db'"_qs},
      {"there", u"till.db"_qs, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const QString folder = work(QString::fromLatin1(c.folder));
    ASSERT_TRUE(QDir().mkdir(folder));
    if (c.file.isEmpty()) {
      platform::Database built;
      testsupport::OpenSQLiteFile(built, folder + u"/till.db"_qs);
    }
    ASSERT_NO_FATAL_FAILURE(writeLocalHost(c.host, folder + u"/tillserver.ini"_qs));
    QProcess p;
    p.start(QStringLiteral(TILLSERVER_EXE),
            {u"--settings"_qs, folder + u"/tillserver.ini"_qs, u"--cycles"_qs, u"0"_qs});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
    const QString line = u"]  The local database %1/%2 did not exist: a new, empty till database "
                         "is made there (LocalDatabase/Host names it; correct it if the till's "
                         "database is elsewhere)\n"_qs.arg(folder, c.file);
    EXPECT_EQ(log.count(line), c.file.isEmpty() ? 0 : 1) << log.toStdString();
    EXPECT_EQ(errors.count(line), c.file.isEmpty() ? 0 : 1) << errors.toStdString();
    EXPECT_EQ(errors.count(u'\n'), c.file.isEmpty() ? 0 : 1) << errors.toStdString();
  }
}

TEST_F(Operator, SettingsMistakesAreNamed) {
  // A misspelt key and section are warned of, and the start goes on without them.
  makeWorkFolder();
  QFile file(work(u"tillserver.ini"_qs));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[LocalDatabase]\nHost=till.db\n[Service]\nRunIntreval=2\n[till]\nTillNo=2\n");
  file.close();
  Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"0"_qs});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  const QString warning = u"]  WARNING : Settings file "_qs + work(u"tillserver.ini"_qs) + u": "_qs;
  EXPECT_TRUE(o.output.contains(warning + u"[Service] RunIntreval is not a setting"_qs))
      << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(warning + u"the section [till] is not one of the till server's"_qs));

  // A work folder the program cannot write: the folder, the user and the reason.
  const QString program = asBoundUser();
  if (program.isEmpty()) GTEST_SKIP() << "setpriv(1) is needed to run as another user";
  const QString locked = work(u"locked"_qs);
  ASSERT_TRUE(QDir().mkpath(locked));
  testsupport::WriteDefaultSettings(locked + u"/tillserver.ini"_qs);
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
  o = run({u"--settings"_qs, locked + u"/tillserver.ini"_qs, u"--cycles"_qs, u"1"_qs}, program);
  EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"The work folder "_qs + locked + u" cannot be written by user "_qs))
      << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u" (Permission denied): the lock file "_qs + locked +
                                u"/tillserver.lock cannot be made"_qs))
      << o.output.toStdString();
}

TEST_F(Operator, TheWindowOpensOnABareVirtualDisplay) {
  const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_qs);
  if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  makeWorkFolder();
  // A bare server resets once its last client leaves, and refuses connections
  // meanwhile; with -terminate it ends instead, so a display check that closed
  // its connection before Qt opened its own would end it every time (and Qt
  // then ends the program with SIGABRT).
  QProcess server;
  server.start(xvfb, {u"-displayfd"_qs, u"1"_qs, u"-nolisten"_qs, u"tcp"_qs, u"-terminate"_qs});
  ASSERT_TRUE(server.waitForReadyRead(20000)) << "Xvfb does not start";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(u"QT_QPA_PLATFORM"_qs);
  env.remove(u"WAYLAND_DISPLAY"_qs);
  env.insert(u"DISPLAY"_qs, u":"_qs + QString::fromLatin1(server.readAllStandardOutput()).trimmed());
  QProcess program;
  program.setProcessEnvironment(env);
  ASSERT_NO_FATAL_FAILURE(start(program, settings()));
  // The lock is taken once the window's connection is open.
  QString output;
  for (int t = 0; t < 300 && program.state() == QProcess::Running; ++t) {
    QFile lock(work(u"tillserver.lock"_qs));
    if (lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toLongLong() == program.processId())
      break;
    program.waitForFinished(50);
  }
  EXPECT_EQ(server.state(), QProcess::Running);
  if (program.state() == QProcess::Running) signalAndWait(program, output, SIGTERM);
  output += QString::fromLocal8Bit(program.readAll());
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
  EXPECT_FALSE(output.contains(u"No window"_qs)) << output.toStdString();
  server.terminate();
  server.waitForFinished();
}

// A check run whose local SQL Server goes away during a cycle ends with the
// code of a local database out of reach, as at the start-up, whether a later
// cycle fails to open it again or none is left to try: the rows wait, and a
// monitor sees that the till's database is down.
TEST_F(Operator, ACheckRunThatLosesTheLocalServerInACycleExitsSix) {
  makeWorkFolder();
  testsupport::TdsStandIn local;
  const QString queueRead = u"Status = '0' ORDER BY RecID"_qs;  // the local queue's read
  writeSettings(u"[LocalDatabase]\nConnector=MSOLEDBSQL\nHost=127.0.0.1\nUser=sa\n"_qs, local.port());
  appendOdbcSettings(u"StatementTimeout=20\n"_qs);
  for (const char* cycles : {"1", "2"}) {
    SCOPED_TRACE(cycles);
    local.comeUp();
    local.stallOn(queueRead, testsupport::TdsCancel::Ignored);
    const std::size_t reads = local.requests(testsupport::TdsRequest::Kind::Batch, queueRead).size();
    QProcess check;
    ASSERT_NO_FATAL_FAILURE(start(check, settings() + QStringList{u"--cycles"_qs, QString::fromLatin1(cycles)}));
    for (int i = 0; i < 600 && local.requests(testsupport::TdsRequest::Kind::Batch, queueRead).size() == reads; ++i)
      QThread::msleep(50);
    local.goDown();  // the read in hand meets the drop; a later cycle finds no server
    EXPECT_TRUE(check.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(check.readAll());
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 6) << output.toStdString();
    EXPECT_TRUE(output.contains(u"Connection Lost: Local Triggers not read"_qs)) << output.toStdString();
  }
}

// SIGHUP changes nothing: the service goes on calling its SQL Server, cycle
// after cycle, and still ends on SIGTERM.
TEST_F(Operator, SighupLeavesTheSqlServerCallsGoingOn) {
  makeWorkFolder();
  testsupport::TdsStandIn headOffice;
  writeSettings(kServerHeadOffice + u"User=sa\n"_qs, headOffice.port());
  appendOdbcSettings(u"StatementTimeout=5\n[Service]\nRunInterval=1\n"_qs);
  QProcess service;
  ASSERT_NO_FATAL_FAILURE(start(service, settings() + QStringList{u"--headless"_qs}));
  using Kind = testsupport::TdsRequest::Kind;
  ASSERT_TRUE(headOffice.waitForRequest(Kind::Batch, u"OTLSVR"_qs));  // a cycle's count
  ASSERT_NO_FATAL_FAILURE(sendSignal(service, SIGHUP));
  QString output;
  ASSERT_TRUE(waitForOutput(service, output, u"SIGHUP received and ignored"_qs)) << output.toStdString();
  const std::size_t counts = headOffice.requests(Kind::Batch, u"OTLSVR"_qs).size();
  bool called = false;
  for (int i = 0; i < 400 && !called; ++i) {
    QThread::msleep(50);
    called = headOffice.requests(Kind::Batch, u"OTLSVR"_qs).size() > counts;
  }
  EXPECT_TRUE(called) << "no SQL Server call after SIGHUP";
  const Outcome end = signalAndWait(service, output, SIGTERM);
  EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
}

// A copy slip that names one database in both sections (LocalDatabase/Host
// set to the head office's file, HeadOffice/Host to the till's, or a link to
// the other's file) is refused before anything is built, read, purged or
// marked in either file: exit code 1, one line naming both keys, and both
// files as they were, byte for byte. Once the settings are mended, the sample
// is handled as ever.
TEST_F(Operator, OneDatabaseNamedInBothSectionsIsRefusedBeforeAnythingIsDone) {
  ASSERT_NO_FATAL_FAILURE(makeSample());
  ASSERT_TRUE(QFile::link(work(u"data/till.db"_qs), work(u"data/tilllink.db"_qs)));
  ASSERT_EQ(::link(QFile::encodeName(work(u"data/headoffice.db"_qs)).constData(),
                   QFile::encodeName(work(u"data/hqcopy.db"_qs)).constData()),
            0);
  const std::pair<QString, QString> slips[] = {
      {u"data/headoffice.db"_qs, u"data/headoffice.db"_qs},
      {u"data/till.db"_qs, u"data/till.db"_qs},
      {u"data/till.db"_qs, u"data/tilllink.db"_qs},    // a symbolic link
      {u"data/hqcopy.db"_qs, u"data/headoffice.db"_qs},  // a hard link
  };
  for (const auto& [localHost, hqHost] : slips) {
    for (const char* cycles : {"0", "1"}) {
      SCOPED_TRACE((localHost + u" / "_qs + hqHost + u" --cycles "_qs).toStdString() + cycles);
      ASSERT_NO_FATAL_FAILURE(writeSqliteSettings(localHost, hqHost));
      const std::string before = FolderState(work(u"data"_qs));
      const Outcome o =
          run(settings() + QStringList{u"--cycles"_qs, QString::fromLatin1(cycles)});
      EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
      EXPECT_EQ(o.output.count(u"name one database"_qs), 1) << o.output.toStdString();
      EXPECT_TRUE(o.output.contains(u"LocalDatabase/Host \"%1\" and HeadOffice/Host \"%2\" name "
                                    "one database, the file "_qs.arg(localHost, hqHost)))
          << o.output.toStdString();
      EXPECT_FALSE(o.output.contains(u"Starting Server"_qs)) << o.output.toStdString();
      EXPECT_EQ(FolderState(work(u"data"_qs)), before);
    }
  }
  ASSERT_NO_FATAL_FAILURE(writeSqliteSettings(u"data/till.db"_qs, u"data/headoffice.db"_qs));
  const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"Head Office Triggers: Processed: 4"_qs)) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"Local: Processed : 2 Triggers"_qs));
}

// Two work folders whose settings name one till file (the same path, a
// symbolic link, a hard link) run one till server on it: while one runs, a
// check run of the other is refused before it builds, reads, purges or marks
// anything (exit code 1, one line naming the file and what to do), so no row
// is handled twice. The lock dies with its process: once the running one is
// killed, the other's run handles the rows.
TEST_F(Operator, OneTillFileNamedByTwoWorkFoldersRunsOneTillServer) {
  ASSERT_NO_FATAL_FAILURE(makeSample());
  // The running one waits to reconnect to a head office that is not there,
  // writing nothing to the till meanwhile.
  ASSERT_NO_FATAL_FAILURE(writeSqliteSettings(u"data/till.db"_qs, u"data/nohq.db"_qs));
  QProcess running;
  QString output;
  ASSERT_NO_FATAL_FAILURE(startIdle(running, output));
  const auto kill = qScopeGuard([&] {
    if (running.state() != QProcess::NotRunning) {
      ::kill(pid_t(running.processId()), SIGKILL);
      running.waitForFinished();
    }
  });
  const QString till = work(u"data/till.db"_qs), other = work(u"other"_qs);
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(QFile::link(till, other + u"/link.db"_qs));
  ASSERT_EQ(::link(QFile::encodeName(till).constData(),
                   QFile::encodeName(other + u"/hard.db"_qs).constData()),
            0);
  const QStringList otherRun = {u"--settings"_qs, other + u"/tillserver.ini"_qs, u"--cycles"_qs,
                                u"1"_qs};
  const auto writeOther = [&](const QString& localHost) {
    QFile file(other + u"/tillserver.ini"_qs);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(u"[LocalDatabase]\nConnector=SQLITE\nHost=%1\n[HeadOffice]\nConnector=SQLITE\n"
               "Host=%2\nDatabase=KORVANE\n"_qs.arg(localHost, work(u"data/headoffice.db"_qs))
                   .toUtf8());
  };
  for (const QString& localHost : {till, other + u"/link.db"_qs, other + u"/hard.db"_qs}) {
    SCOPED_TRACE(localHost.toStdString());
    ASSERT_NO_FATAL_FAILURE(writeOther(localHost));
    const std::string before = FolderState(work(u"data"_qs));
    const Outcome o = run(otherRun);
    EXPECT_EQ(o.exitCode, 1) << o.output.toStdString();
    EXPECT_EQ(o.output.count(u"is locked by another program or till server"_qs), 1)
        << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(
        u"Korvane Local Database Connection Error:\\rThe local database %1 is locked by another "
        "program or till server (another work folder may name it): one till server runs per till "
        "database; stop the other one, or name another database in LocalDatabase/Host"_qs.arg(
            localHost)))
        << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(u"The run ends with exit code 1: "_qs)) << o.output.toStdString();
    EXPECT_FALSE(o.output.contains(u"Starting Server"_qs)) << o.output.toStdString();
    EXPECT_EQ(FolderState(work(u"data"_qs)), before);
  }
  ASSERT_NO_FATAL_FAILURE(sendSignal(running, SIGKILL));
  ASSERT_TRUE(running.waitForFinished(30000));
  // By the path the killed one used: SQLite finds its write-ahead log by the path.
  ASSERT_NO_FATAL_FAILURE(writeOther(till));
  const Outcome o = run(otherRun);
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"Head Office Triggers: Processed: 4"_qs)) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"Local: Processed : 2 Triggers"_qs));
}

// A head office that is none (an empty file, a text file) connects, but holds
// no trigger queue: the check run could not reach a head office (exit code 3),
// says so naming HeadOffice/Host and HeadOffice/Database, and reads, sends and
// marks no row: the till's rows still wait, and the file is as it was. Once
// the path is mended, the next run handles them.
TEST_F(Operator, AHeadOfficeThatIsNoneIsOutOfReachUntilMended) {
  ASSERT_NO_FATAL_FAILURE(makeSample());
  const QString waiting = tillQueue();
  ASSERT_EQ(waiting.count(u" 0 "_qs), 2) << waiting.toStdString();
  QFile(work(u"data/empty.db"_qs)).open(QIODevice::WriteOnly);
  QFile text(work(u"data/notes.txt"_qs));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(QByteArray("Branch 001 opening hours\n").repeated(8));
  text.close();
  const std::pair<QString, QString> cases[] = {
      {u"data/empty.db"_qs, u"no such table: SVRTrig"_qs},
      {u"data/notes.txt"_qs, u"file is not a database"_qs},
  };
  for (const auto& [hqHost, reason] : cases) {
    SCOPED_TRACE(hqHost.toStdString());
    ASSERT_NO_FATAL_FAILURE(writeSqliteSettings(u"data/till.db"_qs, hqHost));
    const auto bytes = [&] {
      QFile file(work(hqHost));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unread");
    };
    const QByteArray before = bytes();
    const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
    EXPECT_EQ(o.exitCode, 3) << o.output.toStdString();
    EXPECT_TRUE(o.output.contains(u"HeadOffice/Host \"%1\" and HeadOffice/Database \"KORVANE\" "
                                  "name no head office: its trigger queue cannot be read (%2"_qs
                                      .arg(hqHost, reason)))
        << o.output.toStdString();
    EXPECT_EQ(tillQueue(), waiting);
    EXPECT_EQ(bytes(), before);
    for (const char* side : {"-journal", "-wal", "-shm"})
      EXPECT_FALSE(QFile::exists(work(hqHost + QString::fromLatin1(side)))) << side;
  }
  ASSERT_NO_FATAL_FAILURE(writeSqliteSettings(u"data/till.db"_qs, u"data/headoffice.db"_qs));
  const Outcome o = run(settings() + QStringList{u"--cycles"_qs, u"1"_qs});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  EXPECT_TRUE(o.output.contains(u"Local: Processed : 2 Triggers"_qs)) << o.output.toStdString();
  EXPECT_EQ(tillQueue().count(u" 0 "_qs), 0) << tillQueue().toStdString();
}

}  // namespace
