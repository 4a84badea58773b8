// A SQL Server connection's calls through the real driver (FreeTDS, unixODBC,
// QtSql's ODBC driver) against the stand-in server: a transaction's end is
// bounded as a statement is, and once a stop is asked no new call begins.
#include <QElapsedTimer>

#include <chrono>
#include <thread>

#include "platform/ServerCall.h"
#include "support/TdsStandIn.h"
#include "support/TestEnv.h"

namespace {

using platform::PassingFault;
using testsupport::TdsCancel;
using Kind = testsupport::TdsRequest::Kind;

class SqlServerCalls : public testsupport::TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    core::G().ServiceSettings.StatementTimeout = 2;
    core::G().ServiceSettings.ConnectTimeout = 3;
    QString error;
    ASSERT_TRUE(db.open(server.connectionConfig(), &error)) << error.toStdString();
  }
  void TearDown() override {
    platform::ForgetEndAsked();
    db.close();
    TillTest::TearDown();
  }

  testsupport::TdsStandIn server;
  platform::Database db;
};

// A COMMIT or ROLLBACK that the server never answers fails within the
// statement limit (far inside the stand-in's own one-minute cap). Its
// transaction's outcome is unknown, so the connection is taken as lost: the
// row waits, and the next cycle opens the connection again.
TEST_F(SqlServerCalls, AStalledTransactionEndFailsInTimeAndTheConnectionIsTakenAsLost) {
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    SCOPED_TRACE(end);
    QString error;
    ASSERT_TRUE(db.open(server.connectionConfig(), &error)) << error.toStdString();
    server.answerEverything();
    server.stallTransactionEnds(TdsCancel::Ignored);
    QElapsedTimer timer;
    timer.start();
    if (QByteArray(end) == "COMMIT") {
      EXPECT_FALSE(db.execBatch({u"UPDATE SVRTrig SET Status = '9' WHERE RecID = 1"_qs}, &error));
      EXPECT_EQ(db.lastFailureFault(), PassingFault::ConnectionLost);
    } else {
      platform::Transaction transaction(db);
      ASSERT_TRUE(transaction.begin(&error)) << error.toStdString();
      // The scope ends without a commit: its rollback is the request that stalls.
    }
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_TRUE(server.waitForRequest(Kind::Transaction, QString::fromLatin1(end), 0));
    EXPECT_TRUE(db.connectionLost());
    EXPECT_FALSE(db.inTransaction());
  }
}

// A stop asked for while no call is in hand: the next call fails at once as a
// lost connection and never reaches the server, so the stop waits for nothing.
TEST_F(SqlServerCalls, NoNewCallBeginsOnceAStopIsAsked) {
  platform::AskEnd();
  QString error;
  EXPECT_FALSE(db.exec(u"UPDATE SVRTrig SET Status = '9' WHERE RecID = 7"_qs, &error));
  EXPECT_EQ(db.lastFailureFault(), PassingFault::ConnectionLost);
  platform::Rows rows;
  EXPECT_FALSE(db.query(u"SELECT RecID FROM SVRTrig"_qs, &rows, &error));
  EXPECT_FALSE(db.begin(&error));
  EXPECT_TRUE(server.requests(Kind::Batch, u"SVRTrig"_qs).empty());
  EXPECT_TRUE(server.requests(Kind::Transaction).empty());
  EXPECT_EQ(platform::SecondsLeftInCallInHand(), 0);
}

// A stop asked for while a read streams its rows ends the read at the next
// fetch, as a lost connection, instead of fetching the rest first.
TEST_F(SqlServerCalls, AStopEndsAReadInHandAtItsNextFetch) {
  testsupport::TdsRows rows{{{u"RecID"_qs, testsupport::TdsType::Int}}, {}};
  for (int id = 1; id <= 5; ++id) rows.rows.push_back({id});
  server.answerRows(u"FROM SVRTrig"_qs, rows);
  int seen = 0;
  QString error;
  EXPECT_FALSE(db.forEachRow(
      u"SELECT RecID FROM SVRTrig"_qs,
      [&seen](const platform::Row&) {
        if (++seen == 2) platform::AskEnd();
        return true;
      },
      &error));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(db.lastFailureFault(), PassingFault::ConnectionLost);
}

// What a stop says it waits for is the whole bound of the call in hand: a
// statement may take its limit and the limit again for its cancel's answer; a
// connect its login limit and then the driver's first statement, with its own
// two limits. Each call here stalls at the stand-in, is read while in hand,
// and ends at once when the stand-in drops it.
TEST_F(SqlServerCalls, TheCallInHandCountsEveryLimitItMayWait) {
  constexpr int kConnect = 20, kStatement = 40;
  const struct {
    bool connect;
    int atLeast;  // what the bound exceeds however long the stall has lasted here
  } cases[] = {{false, kStatement}, {true, kConnect + kStatement}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connect ? "connect" : "statement");
    server.answerEverything();
    // A connect stalls at the driver's first statement (SET QUOTED_IDENTIFIER).
    if (c.connect) server.stallAfter(0, TdsCancel::Ignored);
    else server.stallOn(u"UPDATE Stock"_qs, TdsCancel::Ignored);
    const auto stalledCount = [&] {
      return c.connect ? server.requests().size()
                       : server.requests(Kind::Batch, u"UPDATE Stock"_qs).size();
    };
    const std::size_t before = stalledCount();
    platform::ConnectionConfig config = server.connectionConfig();
    config.connectTimeoutSeconds = kConnect;
    config.statementTimeoutSeconds = kStatement;
    // QtSql wants a connection used on the thread that made it.
    std::thread caller([&config] {
      platform::Database db;
      QString error;
      if (db.open(config, &error)) (void)db.exec(u"UPDATE Stock SET Qty = 1"_qs, &error);
    });
    for (int i = 0; i < 1000 && stalledCount() == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool arrived = stalledCount() > before;
    const int seconds = platform::SecondsLeftInCallInHand();
    server.dropConnections();
    caller.join();
    ASSERT_TRUE(arrived);
    EXPECT_GT(seconds, c.atLeast);
    EXPECT_LE(seconds, c.atLeast + kStatement);
  }
}

}  // namespace
