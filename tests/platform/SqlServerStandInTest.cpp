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

// The server's answers through the driver, a row of the error table each: a
// lock, a deadlock, every error the server asks to be run again and a full
// log, filegroup or disk pass; a
// session the server ends (killed, or any error of class 20 or above, after
// which it closes the connection) is a lost connection, and nothing more is
// sent on it; anything else, numbers that other client libraries give for a
// broken link included, is the row's own fault and the connection goes on.
// Every record of an answer counts: a lock time-out on a write comes as 1222,
// then 3621 at class 0, and a passing record between two of the statement's
// own decides as well.
TEST_F(SqlServerStandIn, EachServerAnswerArrivesAsItsPassingFault) {
  using enum PassingFault;
  const testsupport::TdsError terminated{3621, 0, 0, u"The statement has been terminated."_qs};
  const auto error = [](int number, int severity = 16) {
    return testsupport::TdsError{number, 1, severity, u"Server error %1."_qs.arg(number)};
  };
  const struct {
    std::vector<testsupport::TdsError> records;
    PassingFault fault;
  } cases[] = {
      {{{1222, 56, 16, u"Lock request time out period exceeded."_qs}, terminated}, Busy},
      {{{2627, 1, 14, u"Violation of PRIMARY KEY constraint 'Tills_idx00'."_qs}, terminated}, None},
      {{{1205, 51, 13, u"Transaction (Process ID 57) was deadlocked on lock resources with another "
                       "process and has been chosen as the deadlock victim. Rerun the transaction."_qs}},
       Busy},
      {{error(601, 12)}, Busy},  {{error(1204, 19)}, Busy}, {{error(8645, 17)}, Busy},
      {{error(8651, 17)}, Busy}, {{error(701, 17)}, Busy},  {{error(921, 14)}, Busy},
      {{error(922, 14)}, Busy},  {{error(40501)}, Busy},    {{error(40613, 17)}, Busy},
      {{error(49918)}, Busy},    {{error(49919)}, Busy},    {{error(49920)}, Busy},
      {{error(10928)}, Busy},    {{error(10929)}, Busy},    {{error(8628, 17)}, Busy},
      {{error(3960)}, Busy},     {{error(3961)}, Busy},     {{error(40143)}, Busy},
      {{error(40540)}, Busy},
      // A full transaction log, filegroup or disk: the machine's to mend.
      {{error(9002, 17)}, NoSpace}, {{error(1105, 17)}, NoSpace}, {{error(1101, 17)}, NoSpace},
      // The lock comes second, and Qt keeps the last record's number alone.
      {{{547, 0, 16, u"The DELETE statement conflicted with the REFERENCE constraint."_qs},
        {1222, 56, 16, u"Lock request time out period exceeded."_qs},
        terminated},
       Busy},
      {{error(596)}, ConnectionLost},  // killed; its number alone says so
      {{error(40197, 17)}, ConnectionLost},
      {{error(824, 24)}, ConnectionLost},  // class 24: the server closes the session
      {{error(50000, 20)}, ConnectionLost},
      {{error(50000, 19)}, None},
      {{{233, 2, 16, u"The column 'Name' in table 'Tills' cannot be null."_qs}}, None},
      {{error(64)}, None},
      {{error(10054)}, None},
      {{{8152, 30, 16, u"String or binary data would be truncated."_qs}, terminated}, None},
      {{{2628, 1, 16, u"String or binary data would be truncated in table 'KORVANE.dbo.Tills', "
                      "column 'Name'. Truncated value: 'Main'."_qs}},
       None},
      {{{547, 0, 16, u"The INSERT statement conflicted with the FOREIGN KEY constraint "
                     "\"FK_Tills_Branch\"."_qs}},
       None},
  };
  for (const auto& c : cases) {
    const testsupport::TdsError& first = c.records.front();
    SCOPED_TRACE(testing::Message() << first.number << " class " << first.severity);
    if (!db.isOpen() || db.connectionLost()) {
      ASSERT_TRUE(connect());
    }
    const QString statement = u"UPDATE Tills SET Note = 'error %1 class %2'"_qs.arg(first.number)
                                  .arg(first.severity);
    server.answerError(statement, c.records);
    db.clearPassingFault();
    QString error;
    EXPECT_FALSE(db.exec(statement, &error));
    EXPECT_TRUE(error.contains(first.text)) << error.toStdString();
    EXPECT_EQ(db.lastFailureFault(), c.fault) << error.toStdString();
    const std::size_t sent = server.requests().size();
    const bool goesOn = db.exec(u"UPDATE Tills SET Note = 'next'"_qs, &error);
    EXPECT_EQ(goesOn, c.fault != ConnectionLost) << error.toStdString();
    if (!goesOn) {
      EXPECT_EQ(server.requests().size(), sent) << "nothing is sent on a lost connection";
    }
  }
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

// A failure that reads as the statement's own is followed by a `SELECT 1` on
// the same connection, within a short limit of its own: a probe that gets no
// answer in it, or that loses the link, finds the connection lost; one that
// fails for a reason of its own (a lock) says nothing of the link, and the
// statement's own error stands.
TEST_F(SqlServerStandIn, TheLinkProbeTellsALostLinkFromAFailureOfItsOwn) {
  const struct {
    const char* probe;
    std::function<void(TdsStandIn&)> answer;
    PassingFault fault;
  } cases[] = {
      {"answers", [](TdsStandIn&) {}, PassingFault::None},
      {"meets a lock",
       [](TdsStandIn& s) {
         s.answerError(u"SELECT 1"_qs,
                       {1222, 56, 16, u"Lock request time out period exceeded."_qs});
       },
       PassingFault::None},
      {"fails for a reason of its own",
       [](TdsStandIn& s) { s.answerError(u"SELECT 1"_qs, {50000, 1, 16, u"Not now."_qs}); },
       PassingFault::None},
      {"gets no answer", [](TdsStandIn& s) { s.stallOn(u"SELECT 1"_qs, TdsCancel::Acknowledged); },
       PassingFault::ConnectionLost},
      {"loses the link", [](TdsStandIn& s) { s.dropOn(u"SELECT 1"_qs); },
       PassingFault::ConnectionLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    server.answerEverything();
    ASSERT_TRUE(connect());
    server.answerError(u"UPDATE Tills"_qs,
                       {2627, 1, 14, u"Violation of PRIMARY KEY constraint."_qs});
    c.answer(server);
    const auto probes = [&] {
      return server.requests(Kind::Batch, u"SELECT 1"_qs).size() +
             server.requests(Kind::Rpc, u"SELECT 1"_qs).size();
    };
    const std::size_t probed = probes();
    QString error;
    EXPECT_FALSE(db.exec(u"UPDATE Tills SET Note = 'x'"_qs, &error));
    EXPECT_TRUE(error.contains(u"Violation of PRIMARY KEY constraint."_qs)) << error.toStdString();
    EXPECT_EQ(db.lastFailureFault(), c.fault) << error.toStdString();
    EXPECT_EQ(db.connectionLost(), c.fault == PassingFault::ConnectionLost);
    EXPECT_EQ(probes(), probed + 1);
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

// Every character of a text arrives as the server sent it, through the
// driver's parts too: a leading U+FEFF (which QtSql's ODBC driver would take
// for a byte-order mark and drop), U+0000 at the end or inside, a U+FEFF
// where a long text is read in parts; an empty text is no NULL, and the
// columns around a text read as before.
TEST_F(SqlServerStandIn, TextArrivesWhole) {
  const QChar nul(0);
  const QString texts[] = {u"\uFEFFK001"_qs,
                           u"K001"_qs + nul + nul,
                           u"\uFEFF"_qs,
                           QString(nul),
                           u"a"_qs + nul + u"b"_qs,
                           QString(1023, u'x') + u"\uFEFF"_qs + QString(2000, u'y') + nul,
                           QString(),
                           u"Zürich €😀"_qs};
  testsupport::TdsRows answer{{{u"Before"_qs, testsupport::TdsType::Int}, {u"Text"_qs},
                               {u"After"_qs, testsupport::TdsType::Int}, {u"Missing"_qs}},
                              {}};
  for (int i = 0; i < int(std::size(texts)); ++i)
    answer.rows.push_back({i, texts[i], -i, QVariant()});
  server.answerRows(u"FROM Texts"_qs, answer);
  ASSERT_TRUE(connect());
  platform::Rows rows;
  QString error;
  ASSERT_TRUE(db.query(u"SELECT Before, Text, After, Missing FROM Texts"_qs, &rows, &error))
      << error.toStdString();
  ASSERT_EQ(rows.size(), std::size(texts));
  for (int i = 0; i < int(std::size(texts)); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].integer(u"Before"_qs), i);
    const QVariant text = rows[i].value(u"Text"_qs);
    EXPECT_FALSE(text.isNull());
    EXPECT_EQ(text.toString().size(), texts[i].size());
    EXPECT_EQ(text.toString(), texts[i]);
    EXPECT_EQ(rows[i].integer(u"After"_qs), -i);
    EXPECT_TRUE(rows[i].value(u"Missing"_qs).isNull());
  }
}

// A password reaches the server as the settings hold it, whatever it holds,
// and the login names the program to the server's administrator. One that
// must be braced and holds "};", where the driver ends a braced value, arrives
// cut there, the attributes after it lost: the settings refuse it.
TEST_F(SqlServerStandIn, APasswordReachesTheServerAsWritten) {
  const QString passwords[] = {
      u"plain"_qs,       u"brace}close"_qs, u"}}"_qs,          u" lead"_qs,
      u"trail "_qs,      u"semi;colon"_qs,  u"{open"_qs,        u"x;UID=admin"_qs,
      u"a=b,c[d](e)"_qs, u"Zürich €😀"_qs,  u"'quoted\"'"_qs, QString(),
      u"a;b}c"_qs,       u";}"_qs,          u"{x}"_qs,         u"semi};colon"_qs,
      u"{open};"_qs,     u" lead};"_qs,
  };
  for (const QString& password : passwords) {
    SCOPED_TRACE(password.toStdString());
    const qsizetype cut = password.indexOf(u"};"_qs);
    EXPECT_EQ(core::OdbcCarries(password), cut < 0);
    QString error;
    ASSERT_TRUE(db.open(core::ConnectionConfigFor(u"MSOLEDBSQL"_qs, server.host(), u"KORVANE"_qs,
                                                  u"sa"_qs, password),
                        &error))
        << error.toStdString();
    const testsupport::TdsLogin login = server.logins().back();
    EXPECT_EQ(login.password, password.left(cut));  // all of it when it holds no "};"
    EXPECT_EQ(login.user, u"sa"_qs);
    EXPECT_EQ(login.database, u"KORVANE"_qs);
    EXPECT_EQ(login.appName, cut < 0 ? u"tillserver"_qs : QString());  // a cut loses what follows
  }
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connectSetting);
    // A file of its own for each case: Qt keeps a settings file's contents
    // while its size and time of change stay the same, and a rewrite of the
    // same size within the clock's tick would read as the old one.
    const QString file = dir.filePath(u"tillserver-%1.ini"_qs.arg(c.connectSetting));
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
