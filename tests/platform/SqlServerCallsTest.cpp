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

// A transaction that the server ended itself, or whose BEGIN, COMMIT or
// ROLLBACK it refused, leaves the driver's commit mode unknown (QtSql and
// FreeTDS change it only when the request succeeds). The connection is taken
// as lost: nothing more is sent on it, so no statement runs outside a
// transaction, and the transaction after the reopen begins with a BEGIN.
TEST_F(SqlServerCalls, ATransactionTheServerEndedItselfLeavesTheConnectionLost) {
  const QStringList batch = {u"INSERT INTO Stock VALUES (1)"_qs, u"UPDATE Stock SET Qty = 2"_qs};
  const struct {
    const char* how;
    QString part;
    testsupport::TdsError error;
    PassingFault fault;  // what the caller is told: the row waits either way
  } cases[] = {
      // The server rolls the deadlock victim's transaction back; the
      // program's ROLLBACK then finds none (3903).
      {"a deadlock victim", u"INSERT INTO Stock"_qs,
       {1205, 51, 13, u"Transaction (Process ID 57) was deadlocked on lock resources with "
                      "another process and has been chosen as the deadlock victim."_qs, true},
       PassingFault::Busy},
      {"a refused COMMIT", u"COMMIT"_qs,
       {3902, 1, 16, u"The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."_qs},
       PassingFault::ConnectionLost},
      {"a refused BEGIN", u"BEGIN"_qs, {3906, 1, 16, u"The database is read-only."_qs},
       PassingFault::ConnectionLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    QString error;
    ASSERT_TRUE(db.open(server.connectionConfig(), &error)) << error.toStdString();
    server.answerEverything();
    server.answerError(c.part, c.error);
    const int connection = server.requests().back().connection;
    {
      platform::Transaction transaction(db);
      if (transaction.begin(&error)) {
        // Each statement is tried whatever became of the one before: the
        // connection refuses the rest of a transaction whose statement failed.
        bool ran = true;
        for (const QString& statement : batch) ran = db.exec(statement, &error) && ran;
        if (ran) {
          EXPECT_FALSE(transaction.commit(&error));
        }
      }
      EXPECT_EQ(db.lastFailureFault(), c.fault) << error.toStdString();
    }
    EXPECT_TRUE(db.connectionLost());
    EXPECT_FALSE(db.inTransaction());
    const std::size_t sent = server.requests().size();
    EXPECT_FALSE(db.exec(u"UPDATE Stock SET Qty = 1"_qs, &error));
    EXPECT_FALSE(db.execBatch(batch, &error));
    EXPECT_EQ(db.lastFailureFault(), PassingFault::ConnectionLost);
    EXPECT_EQ(server.requests().size(), sent) << "nothing is sent on a lost connection";
    for (const testsupport::TdsRequest& r : server.requests()) {
      if (r.connection == connection && r.kind != Kind::Transaction && r.text.contains(u"Stock"_qs)) {
        EXPECT_TRUE(r.inTransaction) << r.text.toStdString();
      }
    }

    // Reopened, as the next cycle does: a fresh connection, whose transaction
    // begins with a BEGIN.
    server.answerEverything();
    ASSERT_TRUE(db.open(server.connectionConfig(), &error)) << error.toStdString();
    ASSERT_TRUE(db.execBatch(batch, &error)) << error.toStdString();
    std::vector<QString> reopened;
    for (const testsupport::TdsRequest& r : server.requests())
      if (r.connection == server.requests().back().connection &&
          (r.kind == Kind::Transaction || r.inTransaction))
        reopened.push_back(r.text);
    reopened.resize(std::min<std::size_t>(reopened.size(), 4));  // the driver's own ROLLBACK after
    EXPECT_EQ(reopened, (std::vector<QString>{u"BEGIN"_qs, batch[0], batch[1], u"COMMIT"_qs}));
  }
}

// A stop asked for while no call is in hand: the next call fails at once as
// stopped, taking the connection as lost, and never reaches the server, so the
// stop waits for nothing.
TEST_F(SqlServerCalls, NoNewCallBeginsOnceAStopIsAsked) {
  platform::AskEnd();
  QString error;
  EXPECT_FALSE(db.exec(u"UPDATE SVRTrig SET Status = '9' WHERE RecID = 7"_qs, &error));
  EXPECT_EQ(db.lastFailureFault(), PassingFault::Stopped);
  EXPECT_EQ(db.connectionLostFault(), PassingFault::Stopped);
  platform::Rows rows;
  EXPECT_FALSE(db.query(u"SELECT RecID FROM SVRTrig"_qs, &rows, &error));
  EXPECT_FALSE(db.begin(&error));
  EXPECT_TRUE(server.requests(Kind::Batch, u"SVRTrig"_qs).empty());
  EXPECT_TRUE(server.requests(Kind::Transaction).empty());
  EXPECT_EQ(platform::SecondsLeftInCallInHand(), 0);
}

// A stop asked for while a read streams its rows ends the read at the next
// fetch, as stopped, instead of fetching the rest first.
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
        return platform::Walk::Next;
      },
      &error));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(db.lastFailureFault(), PassingFault::Stopped);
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
