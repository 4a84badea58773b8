// End-to-end runs of the real program: headless, a given number of service
// cycles, on a work folder holding a till database and a head office, with
// trigger rows queued in both beforehand and checked afterwards.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/TriggerEngine.h"
#include "dispatch/DispatchTables.h"
#include "platform/MachineIdentity.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/TestEnv.h"

namespace {

using testsupport::QueueHQTrigger;
using testsupport::QueueLocalTrigger;
using testsupport::ReadTrigger;
using testsupport::Scalar;

// The settings of the work folder: both databases SQLite files beside it.
constexpr char kSettings[] =
    "[LocalDatabase]\nConnector=SQLITE\nHost=till.db\nDatabase=TILL\n"
    "[HeadOffice]\nConnector=SQLITE\nHost=headoffice.db\nDatabase=KORVANE\n"
    "[Till]\nCompany=01\nBranch=001\nTillNo=1\n";

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The databases are made before the settings file is written. The LongMessage test later
    // overwrites that file, so it must exist by then.
    testsupport::MakeWorkFolderDatabases(dir.path(), till, hq);
    QFile settings(dir.filePath(u"tillserver.ini"_qs));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(kSettings);
  }

  // Clears the program-wide state that calls such as HQDispatchTable or GetPCName in a test may
  // set, so the next test starts from it anew.
  void TearDown() override { core::ResetGlobals(); }

  // Runs the program for `cycles` service cycles and expects its exit code;
  // its log comes back for the failure messages.
  QString run(int cycles, int exitCode = 0) {
    QProcess server;
    // Merged channels put stdout and stderr in the one log, in the order the program wrote them.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setWorkingDirectory(dir.path());
    // The working directory is the temporary folder, so the relative Host names in the settings
    // (till.db, headoffice.db) resolve to the databases made in SetUp.
    server.start(QStringLiteral(TILLSERVER_EXE),
                 {u"--settings"_qs, dir.filePath(u"tillserver.ini"_qs), u"--headless"_qs,
                  u"--cycles"_qs, QString::number(cycles)});
    // Waits at most 180 seconds. On a time-out this is false and the log read is whatever the
    // program had written by then.
    const bool finished = server.waitForFinished(180000);
    const QString log = QString::fromLocal8Bit(server.readAll());
    EXPECT_TRUE(finished) << log.toStdString();
    // A crash fails here even if its exit code happened to match.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), exitCode) << log.toStdString();
    return log;
  }

  // Reads one column of the trigger row with id recId, as text.
  QString field(platform::Database& db, int recId, const QString& column) {
    return ReadTrigger(db, recId).text(column);
  }

  QTemporaryDir dir;
  platform::Database till, hq;
};

TEST_F(EndToEnd, EveryRowEndsWithItsStatusAndSysControlHoldsTheLastTypes) {
  const QString hostile = u"x'); DELETE FROM SvrTrig; --[]"_qs + QString(600, u'\'');
  const int unknown = QueueLocalTrigger(till, u"ZZLOC1"_qs);
  const int blank = QueueLocalTrigger(till, u"  "_qs);
  const int hostileRow = QueueLocalTrigger(till, u"Z'];--"_qs,
                                           {.StockCode = hostile, .DocNo = hostile, .Text1 = hostile});
  const int lastLocal = QueueLocalTrigger(till, u"ZZLOC9"_qs);
  const int hqUnknown = QueueHQTrigger(hq, u"ZZHQ01"_qs);
  const int hqBlank = QueueHQTrigger(hq, u""_qs);
  const int hqLast = QueueHQTrigger(hq, u"ZZHQ09"_qs, {.Account = hostile});
  // Text3 "2" makes this a head-office row for another till (the settings say TillNo=1). It must
  // stay at status 0, untouched.
  const int otherTill = QueueHQTrigger(hq, u"ZZHQ01"_qs, {.Text3 = u"2"_qs});

  const QString log = run(1);

  struct Case { platform::Database& db; int id; const char* status; const char* message; };
  const Case cases[] = {
      {till, unknown, "5", "Transaction Type NOT catered for in Service"},
      {till, blank, "1", "ERROR - TxTp is Blank"},
      {till, hostileRow, "5", "Transaction Type NOT catered for in Service"},
      {till, lastLocal, "5", "Transaction Type NOT catered for in Service"},
      {hq, hqUnknown, "5", "ERROR - TxTp NOT CATERED FOR IN SERVICE"},
      {hq, hqBlank, "1", "ERROR - TxTp is Blank"},
      {hq, hqLast, "5", "ERROR - TxTp NOT CATERED FOR IN SERVICE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(field(c.db, c.id, u"Status"_qs), QString::fromLatin1(c.status)) << log.toStdString();
    EXPECT_EQ(field(c.db, c.id, u"ReturnMsg"_qs), QString::fromLatin1(c.message));
    // The two databases are told apart by address: till rows expect one process user, head-office
    // rows the other.
    EXPECT_EQ(field(c.db, c.id, u"ProcessUser"_qs), &c.db == &till ? u"Nortavin"_qs : u"OTSServer"_qs);
  }
  EXPECT_EQ(field(hq, otherTill, u"Status"_qs), u"0"_qs);
  EXPECT_EQ(field(till, hostileRow, u"DocNo"_qs), hostile);
  EXPECT_EQ(field(hq, hqLast, u"SAPRetnCode"_qs), platform::GetProgramVersion());
  // Four local rows were queued. A count of 4 shows none was deleted, the hostile text included.
  EXPECT_EQ(Scalar(till, u"SELECT COUNT(*) FROM SvrTrig"_qs), u"4"_qs);

  // SysControl keeps, per PC name, the last local and head-office types handled. Those queued last
  // are ZZLOC9 and ZZHQ09.
  const QString sysControl = u"SELECT LocalTxTp || '|' || HQTxTp FROM SysControl WHERE PCName = '%1'"_qs;
  EXPECT_EQ(Scalar(till, sysControl.arg(platform::GetPCName())), u"ZZLOC9|ZZHQ09"_qs);
}

TEST_F(EndToEnd, HeadOfficeHandlesOtherTypesBeforeSingleStockItems) {
  std::vector<int> others, stockItems;
  for (int i = 0; i < 250; ++i) {
    // Indexes with i % 4 == 2 run 2, 6, …, 246, which is 62 values. The cap keeps 60 of them for
    // stock rows, leaving 250 − 60 = 190 others.
    if (i % 4 == 2 && stockItems.size() < 60)
      stockItems.push_back(QueueHQTrigger(hq, u"STKMST"_qs, {.StockCode = u"NOSUCHITEM"_qs}));
    else
      others.push_back(QueueHQTrigger(hq, u"ZZHQ01"_qs));
  }
  ASSERT_EQ(others.size(), 190u);

  const QString log = run(1, 4);  // the stock rows name no item: they fail

  for (int id : others) EXPECT_NE(field(hq, id, u"Status"_qs), u"0"_qs) << log.toStdString();
  for (size_t i = 0; i < stockItems.size(); ++i)
    EXPECT_EQ(field(hq, stockItems[i], u"Status"_qs) == u"0"_qs, i >= 10) << i;
}

TEST_F(EndToEnd, LongMessageIsStoredCutToAThousandCharacters) {
  // The company refresh names the company in its not-found message, so a
  // company code of 1500 characters makes a message longer than 1500.
  if (!std::ranges::any_of(core::HQDispatchTable(),
                           [](const core::DispatchEntry& e) { return e.matches(u"SYSCOM"_qs); }))
    GTEST_SKIP() << "the company refresh is not part of the program yet";
  const QString company = QString(1500, u'C');
  QFile settings(dir.filePath(u"tillserver.ini"_qs));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  // The settings' company is set to the same 1500 characters as the row's CO.
  settings.write(QByteArray(kSettings).replace("Company=01", "Company=" + company.toLatin1()));
  settings.close();
  const int row = QueueHQTrigger(hq, u"SYSCOM"_qs, {.CO = company});

  const QString log = run(1, 4);  // the failed row is an error reported

  EXPECT_EQ(field(hq, row, u"Status"_qs), u"2"_qs) << log.toStdString();
  const QString message = field(hq, row, u"ReturnMsg"_qs);
  EXPECT_EQ(message.size(), 1000);
  EXPECT_TRUE(message.contains(company.left(100)));
}

}  // namespace
