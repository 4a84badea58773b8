// The service on a local SQL Server, reached through the real driver (FreeTDS,
// unixODBC, QtSql's ODBC driver) at the stand-in server: a local connection
// that is lost comes back by itself, and a start-up that loses it ends there.
#include <algorithm>
#include <array>

#include "core/WindowLog.h"
#include "support/ServiceFixture.h"
#include "support/TdsStandIn.h"

using namespace core;
using testsupport::TdsCancel;
using testsupport::TdsColumn;
using testsupport::TdsRows;
using testsupport::TdsType;
using Kind = testsupport::TdsRequest::Kind;

namespace {

class SqlServerService : public testsupport::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    tData.KorvaneTILL.close();  // the local database is the stand-in's
    writeSettings({{u"LocalDatabase/Connector"_qs, u"MSOLEDBSQL"_qs},
                   {u"LocalDatabase/Host"_qs, local.host()},
                   {u"LocalDatabase/User"_qs, u"sa"_qs},
                   {u"ODBC/ConnectTimeout"_qs, u"3"_qs},
                   {u"ODBC/StatementTimeout"_qs, u"2"_qs}});
  }

  // The local queue holds one row of a type that no handler takes: its
  // outcome (status 5) is written back to it by RecID.
  void queueLocalRow(int recId) {
    const QStringList text = {u"Status"_qs, u"CO"_qs,          u"Branch"_qs,   u"TxTp"_qs,
                              u"StockCode"_qs, u"LinkCode"_qs, u"Description1"_qs,
                              u"PriceCode"_qs, u"Account"_qs,  u"SubAccount"_qs, u"DocNo"_qs,
                              u"Text1"_qs,     u"Text2"_qs,    u"Text3"_qs,    u"ReturnMsg"_qs};
    TdsRows rows;
    rows.columns.push_back({u"RecID"_qs, TdsType::Int});
    QVariantList row{recId};
    for (const QString& column : text) {
      rows.columns.push_back({column, TdsType::NVarChar});
      row.append(column == u"Status"_qs   ? u"0"_qs
                 : column == u"CO"_qs     ? u"01"_qs
                 : column == u"Branch"_qs ? u"001"_qs
                 : column == u"TxTp"_qs   ? u"ZZLOC1"_qs
                                          : QString());
    }
    rows.rows.push_back(row);
    local.answerRows(u"FROM SVRTrig"_qs, rows);
  }
  bool writtenBack(int recId) const {
    return !local.requests(Kind::Batch, u"WHERE RECID = N'%1'"_qs.arg(recId)).empty() ||
           !local.requests(Kind::Rpc, u"WHERE RECID = N'%1'"_qs.arg(recId)).empty();
  }

  testsupport::TdsStandIn local;
};

// The local server restarts between two cycles: the cycle that meets the lost
// link reads no queue, the one that cannot open it again waits as for the head
// office, and once the server is back the next cycle opens it and handles the
// rows, with no restart of the program.
TEST_F(SqlServerService, ALostLocalConnectionComesBack) {
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  s.MainTimerTimer();
  EXPECT_FALSE(s.localDatabaseDown());

  local.goDown();
  ClearLog();
  s.MainTimerTimer();  // meets the lost link
  EXPECT_TRUE(tData.KorvaneTILL.connectionLost());
  EXPECT_FALSE(logged(u"Head Office: Reading Triggers"_qs));
  s.MainTimerTimer();  // cannot open it again
  EXPECT_TRUE(s.localDatabaseDown());
  EXPECT_TRUE(std::any_of(LogLines().begin(), LogLines().end(), [](const QString& line) {
    return line.contains(u"Reconnecting to the local database ["_qs) && line.contains(u"FAILED"_qs);
  }));

  local.comeUp();
  queueLocalRow(41);
  ClearLog();
  s.MainTimerTimer();
  EXPECT_FALSE(tData.KorvaneTILL.connectionLost());
  EXPECT_TRUE(std::any_of(LogLines().begin(), LogLines().end(), [](const QString& line) {
    return line.endsWith(u"CONNECTED"_qs) && line.contains(u"the local database"_qs);
  }));
  EXPECT_TRUE(writtenBack(41));
  EXPECT_TRUE(logged(u"Head Office: Reading Triggers"_qs));
}

// A start-up whose local link is lost, at its first check after the login or
// in the schema build, ends there as a local database out of reach (exit code
// 6), after one line naming the cause: no flood of errors, one per statement
// that would have followed.
TEST_F(SqlServerService, AStartUpThatLosesTheLocalConnectionEndsThere) {
  for (const QString& lostAt : {u"DATABASEPROPERTYEX"_qs, u"CREATE TABLE"_qs}) {
    SCOPED_TRACE(lostAt.toStdString());
    service_.reset();
    ClearLog();
    dialogs.errors.clear();
    local.answerEverything();
    local.dropOn(lostAt);
    TillService& s = service(false);
    EXPECT_FALSE(s.StartUp());
    EXPECT_TRUE(s.localDatabaseDown());
    const QString log = LogLines().join(u'\n');
    EXPECT_EQ(LogLines().filter(u"The start-up ends: the connection to the local database was lost"_qs).size(), 1)
        << log.toStdString();
    // The statement that met the drop, and at most the rest of its own step
    // (a table's key is tried whatever became of the table).
    EXPECT_LE(dialogs.errors.size() + LogLines().filter(u"Waiting ["_qs).size(), 2u) << log.toStdString();
    EXPECT_FALSE(logged(u"Starting Server...."_qs));
  }
  EXPECT_EQ(local.requests(Kind::Batch, u"CREATE TABLE"_qs).size(), 1u);  // the one that met the drop
}

// Every open of the local connection sets it up as the start-up's did: the
// server's row versions and a case-sensitive collation are said, and the
// linked server is made again, after a reopen too. The stand-in names its
// columns by the statement's aliases, as a server does.
TEST_F(SqlServerService, AReopenedLocalConnectionIsSetUpAsAtTheStart) {
  local.answerRows(u"is_read_committed_snapshot_on"_qs,
                   {{{{}, TdsType::NVarChar}, {{}, TdsType::NVarChar}, {{}, TdsType::Int}},
                    {{u"TILL"_qs, u"Latin1_General_CS_AS"_qs, 1}},
                    true});
  const auto setUps = [this] {
    const QStringList log = LogLines();
    return std::array{
        log.filter(u"]  The local database [TILL] keeps row versions for its readers (READ "
                   "COMMITTED SNAPSHOT is on)"_qs).size(),
        log.filter(u"]  WARNING : The local database [TILL] uses the case-sensitive collation "
                   "Latin1_General_CS_AS; the till server expects a case-insensitive database"_qs)
            .size(),
        qsizetype(local.requests(Kind::Batch, u"sp_addlinkedserver"_qs).size())};
  };
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  EXPECT_EQ(setUps(), (std::array<qsizetype, 3>{1, 1, 1}));

  local.goDown();
  s.MainTimerTimer();  // meets the lost link
  local.comeUp();
  s.MainTimerTimer();  // opens it again
  EXPECT_FALSE(tData.KorvaneTILL.connectionLost());
  EXPECT_EQ(setUps(), (std::array<qsizetype, 3>{2, 2, 2}));
}

// A local connection that cannot be opened again waits the reconnect time,
// as a head office out of reach does, before the next attempt.
TEST_F(SqlServerService, AFailedLocalReopenWaitsTheReconnectTime) {
  TillService& s = service(true);
  ASSERT_TRUE(s.StartUp());
  local.goDown();
  s.MainTimerTimer();  // meets the lost link
  const int sleeps = clock.sleeps;
  s.MainTimerTimer();  // cannot open it again
  EXPECT_TRUE(s.localDatabaseDown());
  EXPECT_EQ(clock.sleeps - sleeps, 1200);  // a setting of 0 means 20 minutes
  ASSERT_FALSE(view.reconnectTexts.empty());
  EXPECT_EQ(view.reconnectTexts.front(), u"Waiting To Re-Connect : 00:20:00"_qs);
}

// A lock that outlasts the lock time-out (1222) is a wait, not a lost link:
// the transaction that met it is rolled back on its connection, and the next
// cycle goes on with that connection, no reconnect.
TEST_F(SqlServerService, ALockRollsBackOnTheSameConnection) {
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  queueLocalRow(42);
  local.answerError(u"WHERE RECID = N'42'"_qs,
                    {1222, 56, 16, u"Lock request time out period exceeded."_qs});
  ClearLog();
  s.MainTimerTimer();
  // Nothing runs inside the failed transaction before its rollback: a batch
  // sent next would commit its work.
  const std::vector<testsupport::TdsRequest> sent = local.requests();
  const auto failed = std::find_if(sent.begin(), sent.end(), [](const testsupport::TdsRequest& r) {
    return r.text.contains(u"WHERE RECID = N'42'"_qs, Qt::CaseInsensitive);
  });
  ASSERT_NE(failed, sent.end());
  ASSERT_NE(failed + 1, sent.end());
  EXPECT_EQ((failed + 1)->text.toStdString(), "ROLLBACK");
  EXPECT_FALSE(tData.KorvaneTILL.connectionLost());
  s.MainTimerTimer();
  EXPECT_EQ(local.requests(Kind::Login).size(), 1u);  // the start-up's
  EXPECT_TRUE(LogLines().filter(u"Reconnecting to the local database"_qs).isEmpty())
      << LogLines().join(u'\n').toStdString();
}

}  // namespace
