// The SQL Server path through the real driver (FreeTDS, unixODBC, QtSql's
// ODBC driver) against the tests' stand-in server: what the connection class
// makes of each answer a server can give. The connection is built from the
// program's settings, as a branch builds it.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <functional>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "platform/Database.h"
#include "support/TdsStandIn.h"
#include "support/TestEnv.h"

namespace {

using platform::PassingFault;
using testsupport::TdsCancel;
using testsupport::TdsRequest;
using testsupport::TdsStandIn;
using Kind = testsupport::TdsRequest::Kind;

SQLHANDLE OdbcHandle(const QVariant& handle) { return *static_cast<void* const*>(handle.constData()); }

class SqlServerStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetGlobals();
    core::G().ServiceSettings.ConnectTimeout = 3;
    core::G().ServiceSettings.StatementTimeout = 2;
  }
  void TearDown() override { core::ResetGlobals(); }

  // Opens `db` on the stand-in; false (and a failed test) when it cannot.
  bool connect() {
    QString error;
    const bool ok = db.open(server.connectionConfig(), &error);
    EXPECT_TRUE(ok) << error.toStdString();
    return ok;
  }

  TdsStandIn server;
  platform::Database db;
};

TEST_F(SqlServerStandIn, AnswersEachKindOfRequestAndLogsIt) {
  server.answerRows(u"FROM Tills"_qs, {{{u"TillNo"_qs, testsupport::TdsType::Int}, {u"Name"_qs}},
                                       {{7, u"Main Street"_qs}, {QVariant(), u"Zürich €"_qs}}});
  ASSERT_TRUE(connect());
  platform::Rows rows;
  QString error;
  ASSERT_TRUE(db.query(u"SELECT TillNo, Name FROM Tills"_qs, &rows, &error)) << error.toStdString();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].integer(u"TillNo"_qs), 7);
  EXPECT_EQ(rows[0].text(u"Name"_qs), u"Main Street"_qs);
  EXPECT_TRUE(rows[1].value(u"TillNo"_qs).isNull());
  EXPECT_EQ(rows[1].text(u"Name"_qs), u"Zürich €"_qs);
  // A statement with a bound value goes as an RPC; a batch in a transaction.
  EXPECT_TRUE(db.execWithBlob(u"UPDATE Pictures SET Img = :imgBlob"_qs, u":imgBlob"_qs, "\x01\x02",
                              &error))
      << error.toStdString();
  EXPECT_TRUE(db.execBatch({u"DELETE FROM A"_qs, u"INSERT INTO A VALUES (1)"_qs}, &error))
      << error.toStdString();

  EXPECT_EQ(server.requests(Kind::Login, u"sa"_qs).size(), 1u);
  EXPECT_EQ(server.requests(Kind::Batch, u"SET LOCK_TIMEOUT"_qs).size(), 1u);
  EXPECT_EQ(server.requests(Kind::Batch, u"SELECT TillNo, Name FROM Tills"_qs).size(), 1u);
  EXPECT_EQ(server.requests(Kind::Rpc, u"UPDATE Pictures SET Img = @P1"_qs).size(), 1u);
  std::vector<QString> transaction;
  bool begun = false;
  for (const TdsRequest& r : server.requests()) {
    begun = begun || (r.kind == Kind::Transaction && r.text == u"BEGIN"_qs);
    if (begun && r.kind != Kind::Rpc) transaction.push_back(r.text);
  }
  // The driver may end the transaction that its COMMIT opens again after it.
  transaction.resize(std::min<std::size_t>(transaction.size(), 4));
  EXPECT_EQ(transaction, (std::vector<QString>{u"BEGIN"_qs, u"DELETE FROM A"_qs,
                                               u"INSERT INTO A VALUES (1)"_qs, u"COMMIT"_qs}));
}

// A server's errors, as the driver hands them over: a lock or a deadlock
// passes; a value too long or a broken constraint is the row's own fault.
TEST_F(SqlServerStandIn, EachServerErrorArrivesAsItsPassingFault) {
  const struct {
    testsupport::TdsError error;
    PassingFault fault;
  } cases[] = {
      {{1222, 56, 16, u"Lock request time out period exceeded."_qs}, PassingFault::Busy},
      {{1205, 51, 13, u"Transaction (Process ID 57) was deadlocked on lock resources with another "
                      "process and has been chosen as the deadlock victim. Rerun the transaction."_qs},
       PassingFault::Busy},
      {{8152, 30, 16, u"String or binary data would be truncated."_qs}, PassingFault::None},
      {{2628, 1, 16, u"String or binary data would be truncated in table 'KORVANE.dbo.Tills', "
                     "column 'Name'. Truncated value: 'Main'."_qs},
       PassingFault::None},
      {{547, 0, 16, u"The INSERT statement conflicted with the FOREIGN KEY constraint "
                    "\"FK_Tills_Branch\"."_qs},
       PassingFault::None},
  };
  ASSERT_TRUE(connect());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.number);
    const QString statement = u"UPDATE Tills SET Note = 'error %1'"_qs.arg(c.error.number);
    server.answerError(statement, c.error);
    db.clearPassingFault();
    QString error;
    EXPECT_FALSE(db.exec(statement, &error));
    EXPECT_TRUE(error.contains(c.error.text)) << error.toStdString();
    EXPECT_EQ(db.lastFailureFault(), c.fault);
  }
  QString error;
  EXPECT_TRUE(db.exec(u"UPDATE Tills SET Note = 'fine'"_qs, &error)) << error.toStdString();
}

// However the link breaks, the statement that meets it fails as a lost
// connection (an SQLSTATE of class 08 from the driver), and so does the next.
TEST_F(SqlServerStandIn, ADroppedConnectionIsLost) {
  const struct {
    const char* how;
    std::function<void(TdsStandIn&)> drop;
  } cases[] = {
      {"now", [](TdsStandIn& s) { s.dropConnections(); }},
      {"at its next request", [](TdsStandIn& s) { s.dropAfter(0); }},
      {"at a chosen statement", [](TdsStandIn& s) { s.dropOn(u"UPDATE Tills"_qs); }},
      {"as the server goes down", [](TdsStandIn& s) { s.goDown(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    server.comeUp();
    ASSERT_TRUE(connect());
    c.drop(server);
    for (int i = 0; i < 2; ++i) {
      QString error;
      db.clearPassingFault();
      EXPECT_FALSE(db.exec(u"UPDATE Tills SET Note = 'x'"_qs, &error));
      EXPECT_EQ(db.lastFailureFault(), PassingFault::ConnectionLost) << error.toStdString();
    }
  }
}

TEST_F(SqlServerStandIn, AServerThatIsDownRefusesConnectionsUntilItComesBack) {
  const int port = server.port();
  server.goDown();
  QString error;
  EXPECT_FALSE(db.open(server.connectionConfig(), &error));
  EXPECT_TRUE(server.requests().empty());
  server.comeUp();
  EXPECT_EQ(server.port(), port);
  ASSERT_TRUE(connect());
  EXPECT_EQ(server.requests(Kind::Login).size(), 1u);
}

TEST_F(SqlServerStandIn, ARefusedLoginFailsTheConnect) {
  server.refuseLogins(true);
  QString error;
  EXPECT_FALSE(db.open(server.connectionConfig(), &error));
  EXPECT_TRUE(error.contains(u"Login failed for user 'sa'."_qs)) << error.toStdString();
  EXPECT_EQ(server.requests(Kind::Login).size(), 1u);
  EXPECT_TRUE(server.requests(Kind::Batch).empty());
  server.refuseLogins(false);
  EXPECT_TRUE(connect());
}

// A statement that runs out of its time limit is cancelled by the driver. A
// server that is slow, not gone, answers the cancel: the statement passes as a
// lock does and the connection goes on. One that never answers again is given
// up: a lost connection.
TEST_F(SqlServerStandIn, AStatementOutOfTimeIsCancelledAndPasses) {
  const struct {
    const char* server;
    std::function<void(TdsStandIn&)> stall;
    PassingFault fault;
    bool connectionGoesOn;
  } cases[] = {
      {"slow", [](TdsStandIn& s) { s.stallOn(u"UPDATE Stock"_qs, TdsCancel::Acknowledged); },
       PassingFault::OutOfTime, true},
      {"gone", [](TdsStandIn& s) { s.stallAfter(0, TdsCancel::Ignored); },
       PassingFault::ConnectionLost, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    ASSERT_TRUE(connect());
    c.stall(server);
    QString error;
    db.clearPassingFault();
    EXPECT_FALSE(db.exec(u"UPDATE Stock SET Qty = 1"_qs, &error));
    EXPECT_EQ(db.lastFailureFault(), c.fault) << error.toStdString();
    const std::vector<TdsRequest> received = server.requests();
    const auto stalled = std::find_if(received.rbegin(), received.rend(), [](const TdsRequest& r) {
      return r.text == u"UPDATE Stock SET Qty = 1"_qs;
    });
    ASSERT_NE(stalled, received.rend());
    EXPECT_TRUE(std::any_of(received.rbegin(), stalled, [&](const TdsRequest& r) {
      return r.kind == Kind::Cancel && r.connection == stalled->connection;
    })) << "the driver cancels the statement";
    server.answerEverything();
    EXPECT_EQ(db.exec(u"UPDATE Stock SET Qty = 2"_qs, &error), c.connectionGoesOn)
        << error.toStdString();
  }
}

// The time limits of a settings file reach the driver, one left at 0 as its
// default (15 s to connect, 120 s a statement): read back from the driver's
// own handles, so that no test waits for a default.
TEST_F(SqlServerStandIn, TheTimeLimitsReachTheDriver) {
  const struct {
    int connectSetting, statementSetting;
    SQLULEN login, query;
  } cases[] = {
      {0, 0, 15, 120},
      {3, 2, 3, 2},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(u"tillserver.ini"_qs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connectSetting);
    QFile::remove(file);
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write((server.settingsSection(u"HeadOffice"_qs) +
                    u"[ODBC]\nConnectTimeout=%1\nStatementTimeout=%2\n"_qs.arg(c.connectSetting)
                        .arg(c.statementSetting))
                       .toUtf8());
    settings.close();
    QStringList warnings;
    QString error;
    ASSERT_TRUE(core::LoadServiceSettings(platform::SettingsStore(file), &warnings, &error))
        << error.toStdString();
    const core::ServiceSettingsRec& s = core::G().ServiceSettings;
    ASSERT_TRUE(db.open(core::ConnectionConfigFor(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser,
                                                  s.HQPswd),
                        &error))
        << error.toStdString();
    const QSqlDatabase connection = QSqlDatabase::database(db.connectionName(), false);
    SQLUINTEGER login = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(OdbcHandle(connection.driver()->handle()),
                                                SQL_ATTR_LOGIN_TIMEOUT, &login, 0, nullptr)));
    EXPECT_EQ(login, c.login);
    // The limit of the requests that are no statement (a transaction's end),
    // for a driver that reads no keyword of its own for it.
    SQLUINTEGER requests = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetConnectAttr(OdbcHandle(connection.driver()->handle()),
                                                SQL_ATTR_CONNECTION_TIMEOUT, &requests, 0, nullptr)));
    EXPECT_EQ(requests, c.query);
    QSqlQuery statement(connection);
    statement.setForwardOnly(true);
    ASSERT_TRUE(statement.exec(u"SELECT 1"_qs));
    SQLULEN query = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtAttr(OdbcHandle(statement.result()->handle()),
                                             SQL_ATTR_QUERY_TIMEOUT, &query, 0, nullptr)));
    EXPECT_EQ(query, c.query);
  }
}

}  // namespace
