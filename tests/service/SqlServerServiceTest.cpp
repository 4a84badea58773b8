// The service on a local SQL Server, reached through the real driver (FreeTDS,
// unixODBC, QtSql's ODBC driver) at the stand-in server: a local connection
// that is lost comes back by itself, and a start-up that loses it ends there.
#include <QFile>
#include <QRegularExpression>

#include "core/DataModules.h"
#include "core/TriggerEngine.h"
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
    writeSettings(serverSettings());
  }

  QMap<QString, QString> serverSettings() const {
    return {{u"LocalDatabase/Connector"_qs, u"MSOLEDBSQL"_qs},
            {u"LocalDatabase/Host"_qs, local.host()},
            {u"LocalDatabase/User"_qs, u"sa"_qs},
            {u"ODBC/ConnectTimeout"_qs, u"3"_qs},
            {u"ODBC/StatementTimeout"_qs, u"2"_qs}};
  }

  // One row of the local queue: its RecID, type and message.
  struct QueueRow {
    int recId;
    QString type;
    QString returnMsg;
  };

  // The local queue holds one row of a type that no handler takes: its
  // outcome (status 5) is written back to it by RecID.
  void queueLocalRow(int recId) { answerLocalQueue({{recId, u"ZZLOC1"_qs, QString()}}); }

  void answerLocalQueue(const std::vector<QueueRow>& queue) {
    const QStringList text = {u"Status"_qs, u"CO"_qs,          u"Branch"_qs,   u"TxTp"_qs,
                              u"StockCode"_qs, u"LinkCode"_qs, u"Description1"_qs,
                              u"PriceCode"_qs, u"Account"_qs,  u"SubAccount"_qs, u"DocNo"_qs,
                              u"Text1"_qs,     u"Text2"_qs,    u"Text3"_qs,    u"ReturnMsg"_qs};
    TdsRows rows;
    rows.columns.push_back({u"RecID"_qs, TdsType::Int});
    for (const QString& column : text) rows.columns.push_back({column, TdsType::NVarChar});
    for (const QueueRow& queued : queue) {
      QVariantList row{queued.recId};
      for (const QString& column : text)
        row.append(column == u"Status"_qs      ? u"0"_qs
                   : column == u"CO"_qs        ? u"01"_qs
                   : column == u"Branch"_qs    ? u"001"_qs
                   : column == u"TxTp"_qs      ? queued.type
                   : column == u"ReturnMsg"_qs ? queued.returnMsg
                                               : QString());
      rows.rows.push_back(row);
    }
    local.answerRows(u"FROM SVRTrig"_qs, rows);
  }
  // The status and message of the last write-back to a row; empty when none.
  std::pair<QString, QString> lastWriteBack(int recId) const {
    static const QRegularExpression outcome(u"Status = N'(\\d)', ReturnMsg = N'((?:[^']|'')*)'"_qs);
    std::pair<QString, QString> last;
    for (const testsupport::TdsRequest& r : local.requests())
      if (r.text.contains(u"WHERE RECID = N'%1'"_qs.arg(recId)))
        if (const QRegularExpressionMatch m = outcome.match(r.text); m.hasMatch())
          last = {m.captured(1), m.captured(2).replace(u"''"_qs, u"'"_qs)};
    return last;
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

// A statement that runs out of its time limit at every attempt is slow, not
// held up: at its third attempt in a row its row ends "2", its message naming
// the limit, and the row behind it is handled. An attempt that met a lock in
// between starts the count again.
TEST_F(SqlServerService, AStatementOutOfTimeAtEveryAttemptEndsItsRowAndTheQueueGoesOn) {
  QMap<QString, QString> settings = serverSettings();
  settings[u"ODBC/StatementTimeout"_qs] = u"1"_qs;
  ASSERT_TRUE(QFile::remove(path(u"tillserver.ini"_qs)));
  writeSettings(settings);
  ASSERT_TRUE(service(false).StartUp());
  const std::vector<DispatchEntry> table{
      Exact({u"ZZSLOW"_qs}, [] {
        AddSQL(u"UPDATE Stock SET Onhand = 0"_qs, u"NEW"_qs);
        return tData.til_ExecSQL(1);
      }),
      Exact({u"ZZNEXT"_qs}, [] { return true; }),
  };
  enum class Meets { Limit, Lock };
  const struct {
    Meets meets;
    int timedOutInARow;  // after the attempt; -1: the row ended
  } attempts[] = {
      {Meets::Limit, 1}, {Meets::Lock, 0}, {Meets::Limit, 1}, {Meets::Limit, 2}, {Meets::Limit, -1},
  };
  QString message;
  int attempt = 0;
  for (const auto& a : attempts) {
    SCOPED_TRACE(++attempt);
    local.answerEverything();
    answerLocalQueue({{41, u"ZZSLOW"_qs, message}, {42, u"ZZNEXT"_qs, QString()}});
    if (a.meets == Meets::Limit)
      local.stallOn(u"UPDATE Stock"_qs, TdsCancel::Acknowledged);
    else
      local.answerError(u"UPDATE Stock"_qs, {1222, 56, 16, u"Lock request time out period exceeded."_qs});
    ctl_LOCAL_ReadTriggers(table);
    const auto [status, written] = lastWriteBack(41);
    message = written;
    if (a.timedOutInARow >= 0) {
      EXPECT_EQ(status, u"0"_qs);
      EXPECT_EQ(AttemptsOf(message), attempt) << message.toStdString();
      EXPECT_EQ(TimedOutInARow(message), a.timedOutInARow) << message.toStdString();
      EXPECT_TRUE(lastWriteBack(42).first.isEmpty());  // held behind it
      EXPECT_TRUE(dialogs.errors.empty());
      continue;
    }
    EXPECT_EQ(status, u"2"_qs);
    EXPECT_TRUE(message.startsWith(
        u"Statement Timed Out at 3 attempts in a row: the work takes longer than "
        "ODBC/StatementTimeout (1 s) allows. Raise ODBC/StatementTimeout, or find what slows the "
        "server, then set the row's Status back to 0 : "_qs))
        << message.toStdString();
    EXPECT_EQ(lastWriteBack(42).first, u"9"_qs);
    ASSERT_EQ(dialogs.errors.size(), 1u);  // its failure is said as one
    EXPECT_EQ(dialogs.errors[0].errorNo, u"900001"_qs);
    EXPECT_GT(G().ErrorsReported, 0);
  }
}

}  // namespace
