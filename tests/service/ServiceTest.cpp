// The service core: start-up, Start and Stop, the cycle with its reconnect wait,
// the clean-up of old triggers, the counts and the stock-balance schedule.
#include <QFile>
#include <QScopeGuard>
#include <fcntl.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

#include "core/ServerState.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/ServerCall.h"
#include "platform/SingleInstance.h"
#include "service/Service.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/ServiceFixture.h"
#include "tsql/TsqlShapes.h"

using namespace core;

namespace {

class Service : public testsupport::ServiceTest {
 protected:
  QString status(const QString& where) {
    return scalarLocal(u"SELECT Status FROM SvrTrig WHERE "_qs + where);
  }
  int stockBalanceRequests() {
    return scalarLocal(u"SELECT COUNT(*) FROM SvrTrig WHERE TxTp = 'STKBLA'"_qs).toInt();
  }
};

TEST_F(Service, StartUpOnTheEmbeddedDefault) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  EXPECT_TRUE(QFile::exists(path(u"tillserver.ini"_qs)));
  EXPECT_EQ(
      scalarLocal(u"SELECT PgmName || '|' || Description || '|' || Version FROM SysVersions"_qs),
      u"kvnOTS||"_qs + G().TillContext.ProgramVersion);
  const ServiceDisplay& d = s.display();
  EXPECT_EQ(d.versionPanel, u"Version : "_qs + G().TillContext.ProgramVersion);
  EXPECT_EQ(d.serverPanel1, u"Waiting to Start Server"_qs);
  EXPECT_EQ(d.tillNo, u"Till Number :  [1] - Till 1"_qs);
  EXPECT_EQ(view.minimised, 1);
  EXPECT_TRUE(logged(u"Starting Server...."_qs));
  EXPECT_TRUE(s.isRunning());
  EXPECT_TRUE(s.timerEnabled());
  EXPECT_EQ(s.timerInterval(), 100);  // the first cycle follows at once
  EXPECT_TRUE(dialogs.errors.empty());
}

// A version table that cannot be read is no fresh database: the start-up
// reports it and goes on.
TEST_F(Service, AVersionTableThatCannotBeReadIsReported) {
  execLocal(u"ALTER TABLE SysVersions RENAME COLUMN PgmName TO OldName"_qs);
  ASSERT_TRUE(service().StartUp());
  ASSERT_EQ(dialogs.errors.size(), 2u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"900004"_qs);
  EXPECT_EQ(dialogs.errors[1].errorNo, u"999999"_qs);
  EXPECT_TRUE(dialogs.errors[1].message.startsWith(u"Version Checking Error"_qs));
  EXPECT_TRUE(service().isRunning());
}

// A run ended by force (kill -9 in the middle of a reload) leaves its spool
// files behind where the system keeps their names; the next start clears them
// and nothing else.
TEST_F(Service, StartUpClearsTheSpoolFilesAnEarlierRunLeft) {
  QDir(dir.path()).mkpath(u"TEMP"_qs);
  const QStringList left = {u"TEMP/SQLBatch.DAT"_qs, u"TEMP/TillSpool-a1B2c3"_qs,
                            u"TEMP/TillSpool-Zz9"_qs};
  for (const QString& name : left + QStringList{u"TEMP/SQLError.TXT"_qs}) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a password");
  }
  ASSERT_TRUE(service().StartUp());
  for (const QString& name : left) EXPECT_FALSE(QFile::exists(path(name))) << name.toStdString();
  EXPECT_TRUE(QFile::exists(path(u"TEMP/SQLError.TXT"_qs)));  // the operator's to read
}

// The start reads the outcomes that an earlier run kept and could not write
// back: a file that cannot be read is named at once, as an error, before any
// cycle, and is left as it is for the operator to mend.
TEST_F(Service, StartUpNamesAKeptOutcomesFileThatCannotBeRead) {
  const QByteArray broken = "{\"kept\": [{\"queue\": \"local\", \"recId\": 17";
  QFile file(path(u"tillserver.outcomes"_qs));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(broken);
  file.close();
  ASSERT_TRUE(service().StartUp());
  EXPECT_EQ(LogLines().filter(u"]  ERROR : %1 cannot be read (not JSON: "_qs.arg(
                                   path(u"tillserver.outcomes"_qs))).size(), 1)
      << LogLines().join(u'\n').toStdString();
  EXPECT_EQ(G().ErrorsReported, 1);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), broken);
}

TEST_F(Service, StartUpEndsWhenTheLocalDatabaseCannotBeOpened) {
  writeSettings({{u"LocalDatabase/Host"_qs, u"no/such/folder/till.db"_qs}});
  EXPECT_FALSE(service().StartUp());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999991"_qs);
  EXPECT_EQ(view.closes, 1);
  EXPECT_FALSE(service().isRunning());
  EXPECT_FALSE(service().localDatabaseDown());  // the settings' mistake
}

// A till holding a long write at boot keeps the start-up from the till file
// past the busy wait: the local database is out of reach for now, as a local
// server still starting is, and a later start may well find it.
TEST_F(Service, StartUpThatMeetsALockOnTheTillFileFindsTheLocalDatabaseDown) {
  writeSettings();
  testsupport::WriteLock otherTill(path(u"till.db"_qs));
  EXPECT_FALSE(service().StartUp());
  EXPECT_TRUE(service().localDatabaseDown());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999991"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.contains(u"cannot be written: database is locked"_qs))
      << dialogs.errors[0].message.toStdString();
}

// A stop that comes while the start-up waits for a till's lock to check that
// the till file can be written is the stop's doing: one line says so, with no
// dialog and no error, and the local database is not taken as down.
TEST_F(Service, AStopDuringTheWritableCheckIsSaidAsAStop) {
  writeSettings();
  testsupport::WriteLock otherTill(path(u"till.db"_qs));
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  platform::AskEnd();
  EXPECT_FALSE(service().StartUp());
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_FALSE(service().localDatabaseDown());
  EXPECT_TRUE(service().startUpStopped());
  const QStringList said = LogLines().filter(
      u"The start-up ends: a stop came while it checked that the local database "_qs +
      path(u"till.db"_qs) + u" can be written: The program is ending: the wait for the database "
                            "lock ended: "_qs);
  EXPECT_EQ(said.size(), 1) << LogLines().join(u'\n').toStdString();
}

// The line that refuses a till file that another till server or program holds.
QString HeldByAnother(const QString& file) {
  return u"The local database %1 is locked by another program or till server (another work "
         "folder may name it): one till server runs per till database; stop the other one, or "
         "name another database in LocalDatabase/Host"_qs.arg(file);
}

// Another program's lock on the whole till file, taken as a program of its own
// would take it; given back when it goes.
class WholeFileLock {
 public:
  explicit WholeFileLock(const QString& file)
      : fd_(::open(QFile::encodeName(file).constData(), O_RDWR | O_CLOEXEC)) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // from the first byte to the end, however far it grows
    taken_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
  }
  ~WholeFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WholeFileLock(const WholeFileLock&) = delete;
  WholeFileLock& operator=(const WholeFileLock&) = delete;
  bool taken() const { return taken_; }

 private:
  int fd_;
  bool taken_ = false;
};

// Another till server on the till file (another work folder that names it),
// or another program that locks the whole file, keeps the start-up out before
// anything is built, read, purged or marked: one local connection error says
// so; the local database is not down (exit code 1, not 6).
TEST_F(Service, AStartUpOnATillFileThatAnotherTillServerHoldsIsRefused) {
  writeSettings();
  execLocal(u"INSERT INTO SYSControl (PCName) VALUES ('TILL1')"_qs);  // the start-up clears it
  execLocal(u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, CreateDate) VALUES "
            "('9', '01', '001', 'POSCSH', '2020/01/01'), ('2', '01', '001', 'SETSTF', "
            "'2025/07/05')"_qs);  // purged and marked
  tData.CloseDB_TIL();
  const QString file = path(u"till.db"_qs);
  for (const bool tillServer : {true, false}) {
    SCOPED_TRACE(tillServer ? "a till server" : "another program");
    service_.reset();
    dialogs.errors.clear();
    {
      platform::DatabaseFileLock other;
      std::optional<WholeFileLock> program;
      QString error;
      if (tillServer)
        ASSERT_EQ(other.take(file, &error), platform::DatabaseFileLock::Result::Taken);
      else
        ASSERT_TRUE(program.emplace(file).taken());
      EXPECT_FALSE(service().StartUp());
    }
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].message,
              u"Korvane Local Database Connection Error:\r"_qs + HeldByAnother(file));
    EXPECT_FALSE(service().localDatabaseDown());
    EXPECT_FALSE(service().startUpStopped());
    EXPECT_FALSE(tData.KorvaneTILL.isOpen());
    EXPECT_FALSE(logged(u"Starting Server...."_qs));
  }
  platform::Database till;
  testsupport::OpenSQLiteFile(till, file);
  EXPECT_EQ(testsupport::Scalar(till, u"SELECT COUNT(*) FROM SYSControl"_qs), u"1"_qs);
  EXPECT_EQ(testsupport::Scalar(till, u"SELECT group_concat(Status) FROM SvrTrig"_qs), u"9,2"_qs);
  EXPECT_EQ(testsupport::Scalar(till, u"SELECT COUNT(*) FROM SysVersions"_qs), u"0"_qs);
}

// A reconnect of the local connection keeps the lock on the till file. A file
// put in its place meanwhile that another till server has taken is not worked
// on: the reconnect fails with the line, no row is read, and once the other
// lets it go a later cycle handles the row.
TEST_F(Service, AReconnectKeepsTheTillFileAndWorksOnNoneThatAnotherHolds) {
  writeSettings();
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  const QString file = path(u"till.db"_qs);
  QString error;
  const auto takenElsewhere = [&] {
    platform::DatabaseFileLock other;
    return other.take(file, &error) == platform::DatabaseFileLock::Result::InUse;
  };
  tData.KorvaneTILL.close();  // a lost connection, opened again by the next cycle
  EXPECT_TRUE(takenElsewhere());
  s.MainTimerTimer();
  ASSERT_TRUE(tData.KorvaneTILL.isOpen());
  EXPECT_TRUE(takenElsewhere());

  // Another file at the till's path, with a row waiting, held by another.
  const qint64 row = testsupport::QueueLocalTrigger(tData.KorvaneTILL, u"POSTLO"_qs, {});
  testsupport::Exec(tData.KorvaneTILL, u"VACUUM INTO '%1'"_qs.arg(path(u"copy.db"_qs)));
  tData.KorvaneTILL.close();
  for (const QString& old : {file, file + u"-wal"_qs, file + u"-shm"_qs}) QFile::remove(old);
  ASSERT_TRUE(QFile::rename(path(u"copy.db"_qs), file));
  platform::DatabaseFileLock other;
  ASSERT_EQ(other.take(file, &error), platform::DatabaseFileLock::Result::Taken);
  ClearLog();
  s.MainTimerTimer();
  EXPECT_TRUE(logged(u"Reconnecting to the local database [till.db] - TILL  -  FAILED: "_qs +
                     HeldByAnother(file)))
      << LogLines().join(u'\n').toStdString();
  EXPECT_FALSE(tData.KorvaneTILL.isOpen());
  EXPECT_TRUE(s.localDatabaseDown());
  EXPECT_TRUE(LogLines().filter(u"Local: Reading Triggers"_qs).isEmpty());

  other.release();
  s.MainTimerTimer();
  EXPECT_NE(status(u"RecID = %1"_qs.arg(row)), u"0"_qs);  // handled, whatever its outcome
}

// A settings file whose folder does not exist (a mistyped path): the start-up
// names the folder and makes nothing, neither the folder nor a file in it.
TEST_F(Service, StartUpEndsWhenTheWorkFolderDoesNotExist) {
  const QString missing = path(u"var/lib/tilserver"_qs);
  TillService s({missing + u"/tillserver.ini"_qs, u"kvnOTS.exe"_qs});
  s.setView(&view);
  EXPECT_FALSE(s.StartUp());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].message, u"The work folder "_qs + missing + u" does not exist"_qs);
  EXPECT_EQ(view.closes, 1);
  EXPECT_FALSE(QFile::exists(path(u"var"_qs)));
}

TEST_F(Service, StartStopStart) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  s.Stop();
  EXPECT_FALSE(s.timerEnabled());
  EXPECT_TRUE(s.display().startVisible && s.display().closeVisible && !s.display().stopVisible);
  EXPECT_EQ(s.display().serverPanel2, u"STOPPED"_qs);
  EXPECT_TRUE(logged(u"Stopping Server...."_qs));
  EXPECT_TRUE(logged(u"Server Stopped"_qs));

  // Every Start empties SYSControl, resets the flags and cleans up again.
  execLocal(u"INSERT INTO SYSControl (PCName) VALUES ('OTHER')"_qs);
  execLocal(
      u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp) VALUES ('2', '01', '001', 'DEBBAL')"_qs);
  G().PromoUpdate = u"Y"_qs;
  s.Start();
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SYSControl"_qs), u"0"_qs);
  EXPECT_EQ(status(u"TxTp = 'DEBBAL'"_qs), u"9"_qs);
  EXPECT_EQ(G().PromoUpdate, u"N"_qs);
  EXPECT_TRUE(s.isRunning());
  EXPECT_TRUE(s.timerEnabled());
  EXPECT_EQ(s.timerInterval(), 100);
  EXPECT_TRUE(!s.display().startVisible && !s.display().closeVisible && s.display().stopVisible);
}

TEST_F(Service, FirstConnectWritesTheServerStateRow) {
  writeSettings({{u"Service/RunInterval"_qs, u"30"_qs}});
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  s.MainTimerTimer();
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SYSControl"_qs), u"1"_qs);
  EXPECT_EQ(
      scalarLocal(u"SELECT PCName || '|' || ServerDate || '|' || ServerTime || '|' || HQTxTp || "
                  "HQDate || HQTime || LocalTxTp || LocalDate || LocalTime || '|' || "
                  "PromoUpdate || ParamUpdate || PictureUpdate FROM SYSControl"_qs),
      G().TillContext.PCName + u"|2025/07/05|10:00:00||NNN"_qs);

  const ServiceDisplay& d = s.display();
  EXPECT_EQ(d.serverStyle, ServerStyle::Green);
  EXPECT_EQ(d.serverPanel1, u"Connected to Server : KORVANE"_qs);
  EXPECT_EQ(d.serverPanel2, u"Last Connected : 10:00:00"_qs);
  EXPECT_EQ(d.runInterval, u"Run Interval Every : 30 Seconds"_qs);
  EXPECT_EQ(d.branch, u"Branch :  [001] - Main Street"_qs);
  EXPECT_EQ(s.timerInterval(), 30000);
  EXPECT_TRUE(s.timerEnabled());
  EXPECT_EQ(G().TillContext.AP, 7);
  EXPECT_TRUE(logged(u"Connecting to Server [headoffice.db] - KORVANE  -  CONNECTED"_qs));
  EXPECT_TRUE(logged(u"Disconnecting FROM Server Databse [headoffice.db] - KORVANE"_qs));
  EXPECT_TRUE(logged(QString(64, u'-')));
  EXPECT_FALSE(gData.Korvane.isOpen());
}

TEST_F(Service, FailedConnectionWaitsTheReconnectTimeThenTriesAgain) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  G().ServiceSettings.HQHost = u"missing.db"_qs;
  s.MainTimerTimer();

  EXPECT_EQ(clock.sleeps, 1200);  // a setting of 0 means 20 minutes
  ASSERT_EQ(view.reconnectTexts.size(), 1201u);
  EXPECT_EQ(view.reconnectTexts.front(), u"Waiting To Re-Connect : 00:20:00"_qs);
  EXPECT_EQ(view.reconnectTexts[1], u"Waiting To Re-Connect : 00:19:59"_qs);
  EXPECT_EQ(view.reconnectTexts.back(), u"Waiting To Re-Connect : 00:00:00"_qs);
  const ServiceDisplay& d = s.display();
  EXPECT_EQ(d.serverStyle, ServerStyle::Red);
  EXPECT_EQ(d.serverPanel1, u"Connection to: [missing.db] - KORVANE   - FAILED "_qs);
  EXPECT_EQ(d.serverPanel2, u"Tried Connection @ 10:00:00"_qs);
  EXPECT_FALSE(d.runIntervalVisible);
  EXPECT_TRUE(logged(u"Connecting to Server [missing.db] - KORVANE  -  FAILED"_qs));
  // The driver's reason stays on its own stamped line, its line breaks shown.
  const QStringList reason = LogLines().filter(u"Database Connection Error: [KORVANE]"_qs);
  ASSERT_EQ(reason.size(), 1);
  EXPECT_TRUE(reason[0].contains(u"Database Connection Error: [KORVANE]   \\r\\n"_qs))
      << reason[0].toStdString();
  for (const QString& line : LogLines())
    EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SYSControl"_qs), u"0"_qs);
  EXPECT_TRUE(s.timerEnabled());
  EXPECT_EQ(s.timerInterval(), 100);  // the next attempt follows the wait at once

  // After Stop and Start the configured wait applies again.
  G().ServiceSettings.ReconnectWait = 2;
  s.Stop();
  s.Start();
  s.MainTimerTimer();
  EXPECT_EQ(clock.sleeps, 1200 + 120);
  EXPECT_EQ(view.reconnectTexts[1201], u"Waiting To Re-Connect : 00:02:00"_qs);
}

// The head office keeps a rollback journal and another writer is at work
// there: the till leaves the file's journal mode alone and does not give up at
// once; its writes there wait for the lock, at most the busy timeout, and the
// cycle runs.
TEST_F(Service, HeadOfficeWithARollbackJournalAndAWriterAtWorkStillRunsTheCycle) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  execHQ(u"PRAGMA journal_mode=DELETE"_qs);
  testsupport::AddCompany(gData.Korvane, u"01"_qs, u"Head Office Trading"_qs);
  const qint64 row = testsupport::QueueHQTrigger(gData.Korvane, u"SYSCOM"_qs);
  gData.Korvane.close();
  const QString file = path(u"headoffice.db"_qs);
  ASSERT_EQ(testsupport::JournalMode(file), u"delete"_qs);
  testsupport::WriteLock writer(file);
  clock.onLockWait = [&] {
    if (clock.lockWaitMs >= 3000) writer.release();  // the writer commits meanwhile
  };

  s.MainTimerTimer();

  EXPECT_EQ(s.failedConnections(), 0);
  EXPECT_TRUE(logged(u"Connecting to Server [headoffice.db] - KORVANE  -  CONNECTED"_qs));
  EXPECT_GE(clock.lockWaitMs, 3000);
  EXPECT_LT(clock.lockWaitMs, 10000);
  EXPECT_EQ(testsupport::JournalMode(file), u"delete"_qs);
  connectHQ();
  EXPECT_EQ(scalarHQ(u"SELECT Status FROM SvrTrig WHERE RecID = %1"_qs.arg(row)), u"9"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT COName FROM SysCompany WHERE CO = '01'"_qs),
            u"Head Office Trading"_qs);
}

// A connection lost while the local queue is handled ends the whole cycle:
// the head-office queue is not read, and its rows wait for the next cycle,
// which handles both queues.
TEST_F(Service, ConnectionLostInTheLocalQueueEndsTheCycle) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  const qint64 upload = testsupport::QueueLocalTrigger(
      tData.KorvaneTILL, u"POSTLO"_qs,
      {.StockCode = u"42"_qs, .Description1 = u"Bo"_qs, .Account = u"3"_qs, .DocNo = u"90"_qs});
  testsupport::AddCompany(gData.Korvane, u"01"_qs, u"Head Office Trading"_qs);
  const qint64 download = testsupport::QueueHQTrigger(gData.Korvane, u"SYSCOM"_qs);
  {
    const testsupport::LogWatch linkDrops(u"LOCAL Triggers: 1/1"_qs, [] { gData.Korvane.close(); });
    s.MainTimerTimer();
  }
  EXPECT_EQ(status(u"RecID = %1"_qs.arg(upload)), u"0"_qs);
  EXPECT_TRUE(logged(u"Connection Lost: 1 Triggers wait for the next cycle"_qs));
  EXPECT_FALSE(logged(u"Head Office: Reading Triggers"_qs));
  EXPECT_TRUE(logged(u"Disconnecting FROM Server Databse [headoffice.db] - KORVANE"_qs));
  EXPECT_TRUE(dialogs.errors.empty());
  connectHQ();
  EXPECT_EQ(scalarHQ(u"SELECT Status || ReturnMsg FROM SvrTrig WHERE RecID = %1"_qs.arg(download)),
            u"0"_qs);

  s.MainTimerTimer();
  EXPECT_TRUE(logged(u"Head Office: Reading Triggers"_qs));
  connectHQ();
  EXPECT_EQ(scalarHQ(u"SELECT Status FROM SvrTrig WHERE RecID = %1"_qs.arg(download)), u"9"_qs);
  EXPECT_NE(status(u"RecID = %1"_qs.arg(upload)), u"0"_qs);  // handled, whatever its outcome
}

TEST_F(Service, TimesTooLongForTheTimerTakeTheirDefaults) {
  // Neither fits the timer's milliseconds; either would stop the service or
  // retry the head office without a pause.
  writeSettings({{u"Service/RunInterval"_qs, u"2147484"_qs},
                 {u"Service/ReconnectWait"_qs, u"40000000"_qs}});
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  EXPECT_TRUE(logged(u"WARNING : Settings file %1: Service/RunInterval = \"2147484\" is not a "
                     "whole number from 0 to 2147483; 0 is used"_qs.arg(path(u"tillserver.ini"_qs))));
  s.MainTimerTimer();
  EXPECT_EQ(s.timerInterval(), 10000);
  EXPECT_TRUE(s.timerEnabled());

  G().ServiceSettings.HQHost = u"missing.db"_qs;
  s.MainTimerTimer();
  EXPECT_EQ(clock.sleeps, 1200);
  EXPECT_TRUE(s.timerEnabled());
}

TEST_F(Service, StopDuringTheWaitEndsItAndNothingRunsInsideTheCycle) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  G().ServiceSettings.HQHost = u"missing.db"_qs;
  bool cleanedUpInside = false;
  clock.onSleep = [&] {
    if (clock.sleeps == 2) s.MainTimerTimer();  // a tick inside a cycle does nothing
    if (clock.sleeps == 5) {
      s.Stop();
      execLocal(
          u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp) VALUES ('2', '01', '001', 'DEBBAL')"_qs);
      s.Start();  // held until the cycle has ended
      cleanedUpInside = status(u"TxTp = 'DEBBAL'"_qs) == u"9"_qs;
      EXPECT_FALSE(s.isRunning());
    }
  };
  s.MainTimerTimer();
  EXPECT_EQ(clock.sleeps, 5);
  EXPECT_FALSE(cleanedUpInside);
  EXPECT_EQ(status(u"TxTp = 'DEBBAL'"_qs), u"9"_qs);  // the held Start ran at the end
  EXPECT_TRUE(s.isRunning());
  EXPECT_EQ(s.timerInterval(), 100);
}

TEST_F(Service, StopDuringTheWaitStaysStoppedAndCloseWaitsForTheCycle) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  G().ServiceSettings.HQHost = u"missing.db"_qs;
  clock.onSleep = [&] {
    if (clock.sleeps == 3) {
      s.Stop();
      s.Close();
      EXPECT_EQ(view.closes, 0);
    }
  };
  s.MainTimerTimer();
  EXPECT_EQ(clock.sleeps, 3);
  EXPECT_EQ(s.display().serverPanel2, u"STOPPED"_qs);
  EXPECT_FALSE(s.timerEnabled());
  EXPECT_FALSE(s.isRunning());
  EXPECT_EQ(view.closes, 1);
}

TEST_F(Service, CleanUpOfOldTriggers) {
  // 12000 processed rows from before the cut-off (14 days before 2025/07/05).
  execLocal(
      u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
      "INSERT INTO SvrTrig (Status, CO, Branch, TxTp, CreateDate) "
      "SELECT '9', '01', '001', 'POSCSH', '2025/06/20' FROM n"_qs);
  execLocal(
      u"INSERT INTO SvrTrig (Status, TxTp, DocNo, CreateDate, ReturnMsg) VALUES "
      "('9', 'KEEP9', '', '2025/06/21', ''),"
      "('0', 'OLD0', '', '2020/01/01', ''),"
      "('2', 'POSCSH', 'D1', '2025/07/05', 'Document Already Uploaded to Server : [D1]'),"
      "('2', 'SETSTF', '', '2025/07/05', ''),"
      "('2', 'DEBBAL', '', '2025/07/05', ''),"
      "('2', 'POSCSR', 'FULL', '2025/07/05', 'Time out'),"
      "('2', 'POSCSR', 'HALF', '2025/07/05', 'Time out'),"
      "('2', 'DEBPMT', 'PAID', '2025/07/05', 'Time out'),"
      "('2', 'DEBPMR', 'GONE', '2025/07/05', 'Time out'),"
      // Failed uploads whose DocNo names no document of the till.
      "('2', 'POSPUP', 'P1', '2025/07/05', 'SQL Error Writing Data: database is locked'),"
      "('2', 'POSVCA', 'V1', '2025/07/05', 'Time out'),"
      "('2', 'POSDSB', 'D7', '2025/07/05', 'Time out'),"
      "('2', 'POSTLO', '', '2025/07/05', 'Time out'),"
      "('2', 'STKBLA', '', '2025/07/05', 'Time out')"_qs);
  execLocal(u"UPDATE SvrTrig SET CO = '01', Branch = '001' WHERE CO IS NULL"_qs);
  execLocal(
      u"INSERT INTO DOCHeader (CO, Branch, TxTp, DocNo) VALUES ('01', '001', 'POSCSR', 'FULL'), "
      "('01', '001', 'POSCSR', 'HALF'), ('01', 'DB1', 'DEBPMT', 'PAID')"_qs);
  execLocal(
      u"INSERT INTO DOCDetails (CO, Branch, TxTp, DocNo) VALUES ('01', '001', 'POSCSR', 'FULL')"_qs);

  ASSERT_TRUE(service().StartUp());
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SvrTrig WHERE CreateDate = '2025/06/20'"_qs),
            u"0"_qs);
  EXPECT_EQ(status(u"TxTp = 'KEEP9'"_qs), u"9"_qs);  // on the cut-off date: kept
  EXPECT_EQ(status(u"TxTp = 'OLD0'"_qs), u"0"_qs);   // waiting rows are never touched
  EXPECT_EQ(status(u"DocNo = 'D1'"_qs), u"9"_qs);
  EXPECT_EQ(status(u"TxTp = 'SETSTF'"_qs), u"9"_qs);
  EXPECT_EQ(status(u"TxTp = 'DEBBAL'"_qs), u"9"_qs);
  EXPECT_EQ(status(u"DocNo = 'FULL'"_qs), u"2"_qs);  // its document is complete: retried
  EXPECT_EQ(status(u"DocNo = 'HALF'"_qs), u"9"_qs);
  // A payment has a header and no lines, under the debtor share branch.
  EXPECT_EQ(status(u"DocNo = 'PAID'"_qs), u"2"_qs);
  EXPECT_EQ(status(u"DocNo = 'GONE'"_qs), u"9"_qs);
  for (const char* type : {"POSPUP", "POSVCA", "POSDSB", "POSTLO", "STKBLA"})
    EXPECT_EQ(status(u"TxTp = '%1'"_qs.arg(QLatin1String(type))), u"2"_qs) << type;
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_TRUE(logged(u"Processed Triggers Purged : 12000 (Created before 2025/06/21)"_qs));
}

// A clean-up statement that fails shows its dialog; the others and the purge
// still run, and the log says the clean-up did not complete.
TEST_F(Service, AFailedCleanUpStatementIsReportedAndTheRestRuns) {
  execLocal(
      u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, DocNo, CreateDate, ReturnMsg) VALUES "
      "('2', '01', '001', 'SETSTF', '', '2025/07/05', ''),"
      "('2', '01', '001', 'DEBBAL', '', '2025/07/05', ''),"
      "('9', '01', '001', 'POSCSH', '', '2025/06/20', '')"_qs);
  execLocal(
      u"CREATE TRIGGER RefuseDebbal BEFORE UPDATE ON SvrTrig WHEN OLD.TxTp = 'DEBBAL' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"_qs);
  ASSERT_TRUE(service().StartUp());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_TRUE(dialogs.errors[0].message.contains(u"refused"_qs));
  EXPECT_EQ(status(u"TxTp = 'DEBBAL'"_qs), u"2"_qs);
  EXPECT_EQ(status(u"TxTp = 'SETSTF'"_qs), u"9"_qs);
  EXPECT_TRUE(logged(u"Processed Triggers Purged : 1 (Created before 2025/06/21)"_qs));
  EXPECT_TRUE(
      logged(u"The clean-up of old triggers did not complete; the service starts all the same"_qs));
  EXPECT_TRUE(service().isRunning());
}

// Rows queued out of date order, old ones filling most of the table (its
// RecID ranges are walked) or one row in a hundred (the CreateDate index is
// searched): either way every old processed row goes and every other row stays.
// A walk over RecIDs 1 to 5,001 takes the last one too, alone in a second block.
TEST_F(Service, PurgeOfRowsQueuedOutOfDateOrder) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  const struct {
    int rows, oldPerHundred;
  } cases[] = {{12000, 80}, {12000, 1}, {kPurgeBlockRows + 1, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, " << c.oldPerHundred << " in 100 old");
    execLocal(u"DELETE FROM SvrTrig"_qs);
    execLocal(u"DELETE FROM sqlite_sequence WHERE name = 'SvrTrig'"_qs);  // RecIDs from 1
    execLocal(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
        "INSERT INTO SvrTrig (Status, CO, Branch, TxTp, CreateDate) "
        "SELECT CASE WHEN i % 7 = 0 THEN '0' ELSE '9' END, '01', '001', 'POSCSH', "
        "CASE WHEN i % 100 < %1 THEN '2025/06/' || substr('0' || (1 + i * 31 % 20), -2) "
        "ELSE '2025/07/0' || (1 + i % 5) END FROM n"_qs.arg(c.oldPerHundred).arg(c.rows));
    const QString old = u"Status = '9' AND CreateDate < '2025/06/21'"_qs;
    const int rows = scalarLocal(u"SELECT COUNT(*) FROM SvrTrig"_qs).toInt();
    const int purged = scalarLocal(u"SELECT COUNT(*) FROM SvrTrig WHERE "_qs + old).toInt();
    ASSERT_GT(purged, 100);
    core::ClearLog();
    s.Stop();
    s.Start();
    EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SvrTrig WHERE "_qs + old), u"0"_qs);
    EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SvrTrig"_qs).toInt(), rows - purged);
    EXPECT_TRUE(
        logged(u"Processed Triggers Purged : %1 (Created before 2025/06/21)"_qs.arg(purged)));
  }
  EXPECT_TRUE(dialogs.errors.empty());
}

// A till that waited on a block of the purge writes before the next block
// begins: the purge pauses between its blocks, on the program's clock, with
// no transaction open.
TEST_F(Service, ATillWritesBetweenTheBlocksOfThePurge) {
  execLocal(
      u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
      "INSERT INTO SvrTrig (Status, CO, Branch, TxTp, CreateDate) "
      "SELECT '9', '01', '001', 'POSCSH', '2025/06/20' FROM n"_qs);
  platform::Database till;
  platform::ConnectionConfig config;
  config.sqliteFile = path(u"till.db"_qs);
  config.busyTimeoutMs = 0;  // it writes only when the file is free
  QString error;
  ASSERT_TRUE(till.open(config, &error)) << error.toStdString();
  int written = 0;
  std::vector<qint64> pauses;
  clock.onLockWait = [&, waited = qint64(0)]() mutable {
    pauses.push_back(clock.lockWaitMs - waited);
    waited = clock.lockWaitMs;
    written += till.exec(u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, CreateDate) VALUES "
                         "('0', '01', '001', 'POSCSH', '2025/07/05')"_qs, &error);
  };
  ASSERT_TRUE(service().StartUp());
  EXPECT_TRUE(logged(u"Processed Triggers Purged : 30000 (Created before 2025/06/21)"_qs));
  EXPECT_GE(written, 2);  // blocks of 5000, 10000 and 20000 rows
  ASSERT_EQ(pauses.size(), std::size_t(written));
  for (const qint64 pause : pauses) {  // each as long as its block took, within bounds
    EXPECT_GE(pause, 5);
    EXPECT_LE(pause, 100);
  }
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SvrTrig WHERE Status = '0'"_qs).toInt(), written);
}

TEST_F(Service, PurgeWalksTheCreateDateIndexOverTheOldRowsAlone) {
  ASSERT_TRUE(service().StartUp());  // the schema build makes the indexes
  // However many rows were handled lately, a block and the read of the old
  // rows' span search the rows created before the cut-off, not every handled
  // row; a block of a walk reads its range of RecIDs alone.
  const platform::Dialect& d = tData.KorvaneTILL.dialect();
  const std::pair<QString, QString> cases[] = {
      {TriggerPurge(d), u"SEARCH SVRTrig USING INDEX SvrTrig_idx02 (CreateDate<?)"_qs},
      {OldTriggerSpanQuery(d),
       u"SEARCH SVRTrig USING COVERING INDEX SvrTrig_idx02 (CreateDate<?)"_qs},
      {TriggerPurgeRange(d, 1, 5000),
       u"SEARCH SVRTrig USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)"_qs},
  };
  for (const auto& [statement, search] : cases) {
    const QStringList plan = testsupport::QueryPlan(tData.KorvaneTILL, statement);
    EXPECT_TRUE(plan.contains(search)) << plan.join(u" | "_qs).toStdString();
  }
}

TEST_F(Service, TriggerCountsAndAFailingLocalCount) {
  execLocal(
      u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp) VALUES "
      "('0', '01', '001', 'POSCSH'), ('0', '01', '001', 'POSCSH'), "
      "('0', '01', '002', 'POSCSH'), ('9', '01', '001', 'POSCSH')"_qs);
  execHQ(
      u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, SubAccount, Text3) VALUES "
      "('0', '01', '001', 'OTLSVR', 'SYSPRM', '1'), ('0', '01', '001', 'OTLSVR', 'STKMST', '1'), "
      "('0', '01', '001', 'OTLSVR', 'STKMST', '2'), ('0', '01', '001', 'OTHER', '', '1')"_qs);
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  s.MainTimerTimer();
  EXPECT_EQ(s.display().trigUpload, u"Triggers to Send : 2"_qs);
  EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 2"_qs);

  // A count that meets a lock held past the busy wait is logged as a wait: no
  // error of the run.
  connectHQ();  // the cycle closed it
  execHQ(u"PRAGMA journal_mode=DELETE"_qs);  // where a writer keeps readers out
  const int errorsBefore = G().ErrorsReported;  // the rows that ended "2" above
  {
    std::optional<testsupport::WriteLock> otherSession;
    const testsupport::LogWatch connected(u"  -  CONNECTED"_qs, [&] {
      otherSession.emplace(path(u"headoffice.db"_qs), true);
    });
    s.MainTimerTimer();
  }
  // The connect's check has read the schema: the count's statement meets the
  // lock as it fetches its row.
  EXPECT_TRUE(logged(u"Database Busy: Head Office Triggers not counted this cycle : "
                     "database is locked Unable to fetch row"_qs));
  EXPECT_FALSE(logged(u"ERROR : SQL Error Counting Head Office SVRTrig Table\\r"
                      "database is locked Unable to fetch row"_qs));
  EXPECT_EQ(G().ErrorsReported, errorsBefore);
  EXPECT_TRUE(dialogs.errors.empty());

  connectHQ();
  execHQ(
      u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, Text3) VALUES ('0', '01', '001', 'OTLSVR', '1')"_qs);
  execLocal(u"ALTER TABLE SvrTrig RENAME COLUMN Status TO OldStatus"_qs);
  s.MainTimerTimer();
  // A count that failed says so; the other queue is counted on its own.
  EXPECT_EQ(s.display().trigUpload, u"Triggers to Send : not counted"_qs);
  EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 1 (1 held, not read)"_qs);
  bool found = false;
  for (const QString& line : LogLines())
    found = found || line.contains(u"]  ERROR : SQL Error Counting Local SVRTrig Table\\r"_qs);
  EXPECT_TRUE(found);
}

// While a lock keeps a head-office row waiting, the window's count, taken at
// the start of each cycle, says how many rows the last cycle left held behind
// it, those beyond the queue's read included; once they are handled it shows
// none.
TEST_F(Service, CountsShowTheRowsHeldBehindALock) {
  execHQ(u"INSERT INTO SysCompany (CO) VALUES ('01')"_qs);
  const int rows = kHQQueueLimit + 3;
  for (int i = 0; i < rows; ++i)
    execHQ(u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, SubAccount, Text3) VALUES "
           "('0', '01', '001', 'OTLSVR', 'SYSCOM', '1')"_qs);
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  {
    testsupport::WriteLock otherTill(path(u"till.db"_qs));
    s.MainTimerTimer();
    EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : %1"_qs.arg(rows));
    EXPECT_TRUE(logged(u"Database Busy: %1 Triggers wait for the next cycle"_qs.arg(rows)));
    s.MainTimerTimer();
    EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : %1 (%1 held)"_qs.arg(rows));
    EXPECT_EQ(s.display().trigUpload, u"Triggers to Send : 0"_qs);
  }
  s.MainTimerTimer();  // the first read's rows
  s.MainTimerTimer();
  EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 3"_qs);
  connectHQ();  // the cycle closed it
  EXPECT_EQ(scalarHQ(u"SELECT COUNT(*) FROM SvrTrig WHERE Status <> '9'"_qs), u"0"_qs);
  s.MainTimerTimer();
  EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 0"_qs);
}

TEST_F(Service, StockBalanceSchedule) {
  struct Case {
    const char* value;
    QDateTime start;
    std::vector<std::pair<int, int>> cycles;  // seconds after the start, requests so far
  };
  const QDateTime morning(QDate(2025, 7, 5), QTime(10, 0, 0));
  const QDateTime lateEvening(QDate(2025, 7, 5), QTime(23, 58, 0));
  const Case cases[] = {
      {"", morning, {{0, 0}, {3600, 0}}},
      {"0", morning, {{0, 0}, {3600, 0}}},
      {"x", morning, {{0, 0}, {3600, 0}}},
      {"5", morning, {{0, 1}, {10, 1}, {300, 1}, {310, 2}, {600, 2}, {620, 3}}},
      {"5", lateEvening, {{0, 1}, {310, 2}}},  // goes on past midnight
      {"00", morning, {{0, 1}, {10, 2}, {20, 3}}},  // a whole number: every cycle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("USER/116 = \"") + c.value + "\" from " +
                 c.start.toString().toStdString());
    execLocal(u"DELETE FROM SYSGrpParam"_qs);
    execLocal(u"DELETE FROM SvrTrig"_qs);
    if (*c.value)
      execLocal(
          u"INSERT INTO SYSGrpParam (UserGroup, ModCode, ParamNo, ParamValue) "
          "VALUES ('OTL', 'TIL', 116, '%1')"_qs.arg(QLatin1String(c.value)));
    service_.reset();
    clock.current = c.start;
    ASSERT_TRUE(service().StartUp());
    for (const auto& [seconds, requests] : c.cycles) {
      clock.current = c.start.addSecs(seconds);
      service().MainTimerTimer();
      EXPECT_EQ(stockBalanceRequests(), requests) << "after " << seconds << " seconds";
    }
    EXPECT_TRUE(service().timerEnabled());
    tData.KorvaneTILL.close();
    connectLocal();
  }
  EXPECT_TRUE(logged(u"Stock Balance Interval (USER/116) is not a whole number of minutes: x"_qs));
}

TEST_F(Service, AnErrorEscapingTheCycleLeavesTheTimerRunning) {
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  // The log is full and its file cannot be written: the cycle's first line throws.
  QDir(path(u"LOGS"_qs)).removeRecursively();
  QFile blocker(path(u"LOGS"_qs));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  while (LogLines().size() <= kLogLineLimit) WriteLog(u"filler"_qs);
  testing::internal::CaptureStderr();
  s.MainTimerTimer();
  EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStderr())
                  .contains(u"ERROR : Cannot write the log file "_qs));
  EXPECT_TRUE(s.timerEnabled());
  EXPECT_FALSE(gData.Korvane.isOpen());
}

// Status is text and compared with text: SQL Server converts no row's value.
TEST(ServiceStatements, PurgeBlockInEachDialect) {
  testsupport::FakeClock clock;
  platform::SetClock(&clock);
  EXPECT_EQ(TriggerPurge(platform::SqlServerDialect()),
            u"DELETE TOP(5000) FROM SVRTrig WHERE STATUS = N'9' AND CreateDate < N'2025/06/21'"_qs);
  EXPECT_EQ(TriggerPurge(platform::SQLiteDialect()),
            u"DELETE FROM SVRTrig WHERE rowid IN (SELECT rowid FROM SVRTrig WHERE "
            "+STATUS = '9' AND CreateDate < '2025/06/21' LIMIT 5000)"_qs);
  EXPECT_EQ(TriggerPurgeRange(platform::SQLiteDialect(), 1, 5000),
            u"DELETE FROM SVRTrig WHERE RecID BETWEEN 1 AND 5000 AND +STATUS = '9' AND "
            "CreateDate < '2025/06/21'"_qs);
  platform::SetClock(nullptr);
}

// Where blocks may grow (SQLite) a quick block doubles the next, a slow one
// halves it, within their bounds, and the pause after a block lasts as long as
// it took, from 5 to 100 ms; SQL Server keeps its first size.
TEST(ServiceStatements, PurgeBlocksGrowWhileQuickAndPauseAsLongAsTheyTook) {
  struct Case {
    int rows;
    qint64 millis;
    int next;
  };
  const Case cases[] = {{5000, 10, 10000},     {160000, 499, 320000}, {320000, 50, 320000},
                        {20000, 1500, 20000}, {20000, 2001, 10000},  {5000, 9000, 5000}};
  for (const Case& c : cases) EXPECT_EQ(NextPurgeBlock(c.rows, c.millis), c.next) << c.rows;
  const std::pair<qint64, int> pauses[] = {{0, 5}, {5, 5}, {40, 40}, {100, 100}, {2500, 100}};
  for (const auto& [millis, pause] : pauses) EXPECT_EQ(PurgePause(millis), pause) << millis;
  EXPECT_TRUE(platform::SQLiteDialect().growsDeleteBlocks());
  EXPECT_FALSE(platform::SqlServerDialect().growsDeleteBlocks());
}

TSQL_SHAPES(service_core) {
  const platform::Dialect& d = platform::SqlServerDialect();
  QStringList out = TriggerCleanUpStatements(d);
  out << TriggerPurge(d) << LocalTriggerCount(d) << HeadOfficeTriggerCount(d);
  for (const char* mode : {"CONNECT", "HQTXTP", "LOCALTXTP"})
    out += SysControlStatements(d, QString::fromLatin1(mode), u"SYSPRM"_qs);
  return out;
}

// A lock on the till file that holds the head office's rows is a wait on the
// same connection: no cycle opens it again. The count held is this cycle's,
// never more than wait now (rows handled elsewhere meanwhile); once the rows
// are gone from the queue, the queue reads empty and the count shows none held.
TEST_F(Service, ALockedQueueWaitsOnItsConnectionAndItsHeldCountEndsWithIt) {
  execHQ(u"INSERT INTO SysCompany (CO) VALUES ('01')"_qs);
  for (int i = 0; i < 3; ++i)
    testsupport::QueueHQTrigger(gData.Korvane, u"SYSCOM"_qs,
                                {.CO = u"01"_qs, .Branch = u"001"_qs, .Text3 = u"1"_qs});
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  {
    testsupport::WriteLock otherTill(path(u"till.db"_qs));
    for (int cycle = 0; cycle < 2; ++cycle) s.MainTimerTimer();
    EXPECT_TRUE(s.display().trigDownload.endsWith(u" held)"_qs)) << s.display().trigDownload.toStdString();
  }
  EXPECT_FALSE(tData.KorvaneTILL.connectionLost());
  EXPECT_TRUE(LogLines().filter(u"Reconnecting to the local database"_qs).isEmpty())
      << LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(dialogs.errors.empty());

  connectHQ();  // the cycle closed it
  execHQ(u"UPDATE SvrTrig SET Status = '9' WHERE RecID > (SELECT MIN(RecID) FROM SvrTrig)"_qs);
  {
    testsupport::WriteLock otherTill(path(u"till.db"_qs));
    s.MainTimerTimer();
    EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 1 (1 held)"_qs);
  }
  connectHQ();
  execHQ(u"UPDATE SvrTrig SET Status = '9'"_qs);
  s.MainTimerTimer();  // reads the queue empty
  s.MainTimerTimer();
  EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 0"_qs);
}

// A new-till request ends whatever its outcome, its failure shown as one; a
// lock that the next cycle meets is a wait as ever: no dialog, no error.
TEST_F(Service, ALockAfterANewTillRequestIsAWait) {
  execLocal(u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp) VALUES ('0', '01', '001', 'OTLNEW')"_qs);
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  s.MainTimerTimer();  // the queue's last row
  ASSERT_EQ(scalarLocal(u"SELECT TxTp FROM SvrTrig"_qs), u"***NEW"_qs);
  dialogs.errors.clear();
  const int errors = G().ErrorsReported;
  ClearLog();
  {
    testsupport::WriteLock otherTill(path(u"till.db"_qs));
    s.MainTimerTimer();
  }
  // The lock was met, and waited on.
  EXPECT_FALSE(LogLines().filter(u"Waiting ["_qs).isEmpty()) << LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  EXPECT_EQ(G().ErrorsReported, errors);
}

// A head office that is none (an empty file, a file that is no database, a
// database without the queue table or with a queue table that lacks a column
// the program reads or writes there) is out of reach: the cycle reads, sends
// and marks nothing, and says so naming the keys that mend it; the file is
// left as it was. The first cycle after the setting is mended handles the row.
TEST_F(Service, AHeadOfficeThatIsNoneIsOutOfReach) {
  const auto sqliteFile = [this](const QString& name, const QString& sql) {
    platform::Database db;
    testsupport::OpenSQLiteFile(db, path(name));
    testsupport::Exec(db, sql);
  };
  QFile(path(u"empty.db"_qs)).open(QIODevice::WriteOnly);
  QFile text(path(u"notes.txt"_qs));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write(QByteArray("Branch 001 opening hours\n").repeated(8));
  text.close();
  sqliteFile(u"other.db"_qs, u"CREATE TABLE Other (Name TEXT)"_qs);
  sqliteFile(u"oldqueue.db"_qs,
             u"CREATE TABLE SvrTrig (RecID INTEGER PRIMARY KEY, Status, CO, Branch, TxTp, "
             "StockCode, LinkCode, Description1, PriceCode, Account, SubAccount, DocNo, Text1, "
             "Text2, Text3, ReturnMsg, ProcessDate, ProcessTime, ProcessUser, ProcessMacID)"_qs);
  sqliteFile(u"notext.db"_qs,
             u"CREATE TABLE SvrTrig (RecID INTEGER PRIMARY KEY, Status, CO, Branch, TxTp, "
             "StockCode, LinkCode, Description1, PriceCode, Account, SubAccount, DocNo, "
             "Text2, Text3, ReturnMsg, SAPRetnCode, ProcessDate, ProcessTime, ProcessUser, "
             "ProcessMacID)"_qs);
  const std::pair<QString, QString> cases[] = {
      {u"empty.db"_qs, u"no such table: SVRTrig"_qs},
      {u"notes.txt"_qs, u"file is not a database"_qs},
      {u"other.db"_qs, u"no such table: SVRTrig"_qs},
      {u"oldqueue.db"_qs, u"no such column: SAPRetnCode"_qs},
      {u"notext.db"_qs, u"no such column: Text1"_qs},
  };
  const qint64 upload = testsupport::QueueLocalTrigger(
      tData.KorvaneTILL, u"POSTLO"_qs,
      {.StockCode = u"42"_qs, .Description1 = u"Bo"_qs, .Account = u"3"_qs, .DocNo = u"90"_qs});
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  int failed = 0;
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file.toStdString());
    QFile before(path(file));
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    G().ServiceSettings.HQHost = file;
    ClearLog();
    s.MainTimerTimer();
    EXPECT_EQ(s.failedConnections(), ++failed);
    EXPECT_EQ(LogLines().filter(u"]  HeadOffice/Host \"%1\" and HeadOffice/Database \"KORVANE\" "
                                  "name no head office: its trigger queue cannot be read (%2"_qs
                                      .arg(file, reason))
                  .size(),
              1)
        << LogLines().join(u'\n').toStdString();
    EXPECT_TRUE(logged(u"Connecting to Server [%1] - KORVANE  -  FAILED"_qs.arg(file)));
    EXPECT_TRUE(LogLines().filter(u"Reading Triggers"_qs).isEmpty());
    EXPECT_EQ(status(u"RecID = %1"_qs.arg(upload)), u"0"_qs);
    EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SYSControl"_qs), u"0"_qs);  // no CONNECT
    // The window shows what the cycle knows: the till's row waits.
    EXPECT_EQ(s.display().trigUpload, u"Triggers to Send : 1"_qs);
    EXPECT_EQ(s.display().trigDownload,
              u"Triggers to Receive : not counted (head office not reached)"_qs);
    QFile after(path(file));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    for (const char* side : {"-journal", "-wal", "-shm"})
      EXPECT_FALSE(QFile::exists(path(file + QString::fromLatin1(side)))) << side;
  }
  EXPECT_TRUE(dialogs.errors.empty());

  G().ServiceSettings.HQHost = u"headoffice.db"_qs;
  s.MainTimerTimer();
  EXPECT_EQ(s.failedConnections(), failed);
  EXPECT_NE(status(u"RecID = %1"_qs.arg(upload)), u"0"_qs);
}

// A head-office file that cannot be opened is out of reach, and its line says
// why, never that the settings name no head office: a folder named in its
// place names the key; a file in write-ahead-log mode on a read-only file
// system (a mount of the test's own, which it can make only where it may
// mount one) names the mode and the folder.
TEST_F(Service, AHeadOfficeFileThatCannotBeOpenedSaysWhy) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_qs));
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"readonly"_qs));
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  const auto cycleOn = [&](const QString& hqHost) {
    G().ServiceSettings.HQHost = hqHost;
    ClearLog();
    s.MainTimerTimer();
    EXPECT_TRUE(logged(u"Connecting to Server [%1] - KORVANE  -  FAILED"_qs.arg(hqHost)));
    EXPECT_TRUE(LogLines().filter(u"name no head office"_qs).isEmpty());
  };
  cycleOn(u"folder"_qs);
  EXPECT_EQ(s.failedConnections(), 1);
  EXPECT_EQ(LogLines()
                .filter(path(u"folder"_qs) + u" (a folder, not a file: set HeadOffice/Host to the "
                                             "head office's file)"_qs)
                .size(),
            1)
      << LogLines().join(u'\n').toStdString();

  const QByteArray readOnly = QFile::encodeName(path(u"readonly"_qs));
  if (::mount("tmpfs", readOnly.constData(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
  const auto unmount = qScopeGuard([&] { ::umount2(readOnly.constData(), MNT_DETACH); });
  {
    platform::Database hq;
    testsupport::OpenSQLiteFile(hq, path(u"readonly/headoffice.db"_qs));  // write-ahead log
    testsupport::Exec(hq, u"CREATE TABLE SvrTrig (RecID INTEGER PRIMARY KEY)"_qs);
  }
  ASSERT_EQ(::mount(nullptr, readOnly.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  cycleOn(u"readonly/headoffice.db"_qs);
  EXPECT_EQ(s.failedConnections(), 2);
  EXPECT_EQ(LogLines()
                .filter(u"]  The head office's file %1 cannot be opened: it is in write-ahead-log "
                        "mode, whose readers write its -shm file beside it, and its folder %2 is "
                        "on a read-only file system (unable to open database file"_qs.arg(
                            path(u"readonly/headoffice.db"_qs), path(u"readonly"_qs)))
                .size(),
            1)
      << LogLines().join(u'\n').toStdString();
}

// A lock that keeps the check of the head office's queue from answering is a
// passing fault, not a head office out of reach: the head-office queue is held
// unread for the cycle, as a read that meets the lock holds it (a WARNING line
// from the first cycle past the quiet ones), while the till's own queue is
// handled; no reconnect wait begins, and the window says what the log says.
// Once the lock is gone, the next cycle reads the queue and the hold ends.
TEST_F(Service, ALockOnTheHeadOfficeCheckHoldsItsQueueAndTheCycleGoesOn) {
  execHQ(u"PRAGMA journal_mode=DELETE"_qs);  // where a writer keeps readers out
  gData.Korvane.close();
  const qint64 local = testsupport::QueueLocalTrigger(tData.KorvaneTILL, u"ZZLOC1"_qs);
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  const QString warning = u"]  WARNING : Head Office: Triggers not read, the queue is held for "_qs;
  {
    testsupport::WriteLock otherSession(path(u"headoffice.db"_qs), true);
    for (int cycle = 1; cycle <= kQuietWaits + 1; ++cycle) {
      SCOPED_TRACE(cycle);
      ClearLog();
      s.MainTimerTimer();
      EXPECT_EQ(s.failedConnections(), 0);
      EXPECT_EQ(LogLines().filter(u"]  Database Busy: Head Office Triggers not read, they wait for "
                                  "the next cycle : the check of the queue did not answer: "
                                  "database is locked"_qs)
                    .size(),
                1)
          << LogLines().join(u'\n').toStdString();
      EXPECT_EQ(LogLines().filter(warning).size(), cycle > kQuietWaits ? 1 : 0);
      EXPECT_TRUE(logged(u"Connecting to Server [headoffice.db] - KORVANE  -  CONNECTED"_qs));
      EXPECT_FALSE(logged(u"Head Office: Reading Triggers"_qs));
      EXPECT_EQ(QueueHeldLong(), cycle > kQuietWaits);
      const ServiceDisplay& d = s.display();
      EXPECT_EQ(d.serverStyle, ServerStyle::Green);
      EXPECT_FALSE(d.reconnectVisible);
      EXPECT_EQ(s.timerInterval(), 10000);  // the run interval
      EXPECT_EQ(d.trigDownload, u"Triggers to Receive : not counted (held, not read for %1 %2)"_qs
                                    .arg(cycle)
                                    .arg(cycle == 1 ? u"cycle"_qs : u"cycles"_qs));
    }
  }
  EXPECT_TRUE(view.reconnectTexts.empty());
  EXPECT_EQ(status(u"RecID = %1"_qs.arg(local)), u"5"_qs);  // the till's queue went on
  EXPECT_TRUE(dialogs.errors.empty());

  s.MainTimerTimer();
  EXPECT_TRUE(logged(u"Head Office: NO Trigger Records Found to Process"_qs))
      << LogLines().join(u'\n').toStdString();
  EXPECT_FALSE(QueueHeldLong());
  EXPECT_EQ(s.display().trigDownload, u"Triggers to Receive : 0"_qs);
}

// A head-office file that appears after the start-up as the till's own file
// (a link made to it) is found at the next cycle's connect: the cycle does
// nothing on it, and says so naming both sections' keys.
TEST_F(Service, AHeadOfficeThatTurnsOutToBeTheTillIsNeverUsed) {
  const qint64 upload = testsupport::QueueLocalTrigger(
      tData.KorvaneTILL, u"POSTLO"_qs,
      {.StockCode = u"42"_qs, .Description1 = u"Bo"_qs, .Account = u"3"_qs, .DocNo = u"90"_qs});
  writeSettings({{u"HeadOffice/Host"_qs, u"later.db"_qs}});
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());  // no such file yet: no other file
  ASSERT_TRUE(QFile::link(path(u"till.db"_qs), path(u"later.db"_qs)));
  s.MainTimerTimer();
  EXPECT_EQ(s.failedConnections(), 1);
  EXPECT_TRUE(logged(u"LocalDatabase/Host \"till.db\" and HeadOffice/Host \"later.db\" name one "
                     "database, the file %1: the till's work would be done in the head office's "
                     "own tables; nothing is done on it until the section that is wrong is "
                     "corrected"_qs.arg(QFileInfo(path(u"till.db"_qs)).canonicalFilePath())))
      << LogLines().join(u'\n').toStdString();
  EXPECT_EQ(status(u"RecID = %1"_qs.arg(upload)), u"0"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SYSControl"_qs), u"0"_qs);
  EXPECT_TRUE(LogLines().filter(u"Reading Triggers"_qs).isEmpty());
}

}  // namespace
