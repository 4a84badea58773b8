// The program as it is started: a fixed number of cycles on a fresh work
// folder, and a second start replacing the running instance.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "support/TestEnv.h"

namespace {

class Program : public ::testing::Test {
 protected:
  QString work(const QString& name = QString()) const { return dir.filePath(u"work/"_qs + name); }
  QStringList settingsArgs() const { return {u"--settings"_qs, work(u"tillserver.ini"_qs)}; }
  qint64 lockPid() const {
    QFile file(work(u"tillserver.lock"_qs));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
  }
  // Waits until the lock file names the process.
  bool waitForLock(qint64 pid) const {
    for (int i = 0; i < 200 && lockPid() != pid; ++i) QThread::msleep(50);
    return lockPid() == pid;
  }
  // Waits until another process holds the file's lock: a try of our own is
  // refused (taking it for a moment when it is free holds up the other only
  // as long).
  static bool waitUntilLockedByOther(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    for (int i = 0; i < 500; ++i) {
      const int fd = ::open(name.constData(), O_RDONLY);
      const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (fd >= 0) ::close(fd);
      if (held) return true;
      QThread::msleep(20);
    }
    return false;
  }
  // Starts the program on the work folder, made first with the embedded
  // default's settings file: the program makes neither.
  void start(QProcess& process, const QStringList& extra) {
    ASSERT_TRUE(QDir().mkpath(work()));
    if (!QFile::exists(work(u"tillserver.ini"_qs))) testsupport::WriteDefaultSettings(work(u"tillserver.ini"_qs));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TILLSERVER_EXE), settingsArgs() + extra);
    ASSERT_TRUE(process.waitForStarted());
  }

  QTemporaryDir dir;
};

TEST_F(Program, CyclesZeroBuildsTheWorkFolderAndExits) {
  // A fresh work folder, even before its head office exists: the first start
  // builds the database, records the version and reports nothing wrong.
  QProcess p;
  ASSERT_NO_FATAL_FAILURE(start(p, {u"--cycles"_qs, u"0"_qs}));
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(u"]  Starting Server...."_qs)) << output.toStdString();
  EXPECT_FALSE(output.contains(u"System Error Message"_qs)) << output.toStdString();
  EXPECT_FALSE(output.contains(u"Connecting to Server"_qs));  // no cycle
  for (const char* name : {"tillserver.ini", "till.db", "LOGS", "TEMP", "SQL", "PDF", "Help"})
    EXPECT_TRUE(QFile::exists(work(QString::fromLatin1(name)))) << name;
  EXPECT_FALSE(QFile::exists(work(u"tillserver.lock"_qs)));  // removed at the end
  platform::Database till;
  platform::ConnectionConfig config;
  config.sqliteFile = work(u"till.db"_qs);
  QString error;
  ASSERT_TRUE(till.open(config, &error)) << error.toStdString();
  EXPECT_GE(testsupport::Scalar(till, u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"_qs)
                .toInt(),
            151);
  EXPECT_EQ(testsupport::Scalar(till, u"SELECT PgmName FROM SysVersions"_qs), u"tillserver"_qs);
}

TEST_F(Program, ASecondStartReplacesTheRunningInstance) {
  QProcess first, second;
  ASSERT_NO_FATAL_FAILURE(start(first, {u"--headless"_qs}));
  ASSERT_TRUE(waitForLock(first.processId()));
  const qint64 firstPid = first.processId();
  ASSERT_NO_FATAL_FAILURE(start(second, {u"--headless"_qs}));
  EXPECT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);  // ended cleanly by the second start
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(waitForLock(second.processId()));
  const QString ended = u"]  Ended the running instance (process %1)"_qs.arg(firstPid);
  QString output;
  for (int i = 0; i < 100 && !output.contains(ended); ++i) {
    second.waitForReadyRead(100);
    output += QString::fromLocal8Bit(second.readAll());
  }
  EXPECT_TRUE(output.contains(ended)) << output.toStdString();
  EXPECT_EQ(second.state(), QProcess::Running);
  second.terminate();
  second.waitForFinished(10000);
}

TEST_F(Program, ALockHeldByAnotherProgramIsLeftAlone) {
  const QString flock = QStandardPaths::findExecutable(u"flock"_qs);
  if (flock.isEmpty()) GTEST_SKIP() << "flock(1) is not installed";
  ASSERT_TRUE(QDir().mkpath(work()));
  QProcess holder;
  holder.start(flock, {work(u"tillserver.lock"_qs), u"sleep"_qs, u"30"_qs});
  ASSERT_TRUE(holder.waitForStarted());
  ASSERT_TRUE(waitUntilLockedByOther(work(u"tillserver.lock"_qs)));
  QFile lock(work(u"tillserver.lock"_qs));
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
  lock.write(QByteArray::number(holder.processId()));
  lock.close();

  QProcess p;
  ASSERT_NO_FATAL_FAILURE(start(p, {u"--cycles"_qs, u"0"_qs}));
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromLocal8Bit(p.readAll()).contains(u"it is left running"_qs));
  EXPECT_EQ(holder.state(), QProcess::Running);
  holder.kill();
  holder.waitForFinished();
}

// A service start (headless, or with its window) on a settings file that does
// not exist refuses in one line and makes nothing, as a check run does: a
// mistyped name never becomes a fresh till.
TEST_F(Program, AServiceStartOnAMissingSettingsFileMakesNothing) {
  ASSERT_TRUE(QDir().mkpath(work()));
  const QString mistyped = work(u"tilserver.ini"_qs);
  for (const QStringList& mode : {QStringList{u"--headless"_qs}, QStringList{}}) {
    SCOPED_TRACE(mode.join(u' ').toStdString());
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TILLSERVER_EXE), QStringList{u"--settings"_qs, mistyped} + mode);
    ASSERT_TRUE(p.waitForStarted());
    const bool ended = p.waitForFinished(20000);
    if (!ended) {  // the service runs: end it, the test has failed
      p.kill();
      p.waitForFinished();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(p.readAll()),
              u"tillserver: the settings file "_qs + mistyped +
                  u" does not exist; correct --settings, or copy tillserver.ini.example (the "
                  "embedded default) there\n"_qs);
    EXPECT_EQ(QDir(work()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
  }
}

// Qt's own messages (here the plugin loader's, which QT_DEBUG_PLUGINS asks
// for) are stamped lines like every other line of the program while it runs.
// Those after main (a plugin unloaded at exit) find Qt's handler given back:
// the stamp would read the program's state, destroyed by then.
TEST_F(Program, QtsOwnMessagesAreStampedLines) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"QT_DEBUG_PLUGINS"_qs, u"1"_qs);
  p.setProcessEnvironment(env);
  ASSERT_NO_FATAL_FAILURE(start(p, {u"--cycles"_qs, u"0"_qs}));
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString output = QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << output.toStdString();
  const QStringList driverLines = output.split(u'\n').filter(u"libqsqlite"_qs);
  ASSERT_FALSE(driverLines.isEmpty()) << output.toStdString();
  static const QRegularExpression stamped(
      u"^\\[\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d\\]  Qt debug \\(qt\\.core\\."_qs);
  for (const QString& line : driverLines)
    EXPECT_EQ(stamped.match(line).hasMatch(), !line.contains(u"unloaded"_qs)) << line.toStdString();
}

}  // namespace
