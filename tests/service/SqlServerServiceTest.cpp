// The service on a local SQL Server, reached through the real driver (FreeTDS,
// unixODBC, QtSql's ODBC driver) at the stand-in server: a local connection
// that is lost comes back by itself, and a start-up that loses it ends there.
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "core/DataModules.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/ServerCall.h"
#include "refresh/FullReloads.h"
#include "schema/Catalogue.h"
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

  // The head office on SQL Server too (a stand-in of its own), the one pair
  // in which the local server links it.
  void linkHeadOffice(const QMap<QString, QString>& changes = {}) {
    headOffice = std::make_unique<testsupport::TdsStandIn>();
    QMap<QString, QString> settings = serverSettings();
    settings.insert(changes);
    settings[u"HeadOffice/Connector"_qs] = u"MSOLEDBSQL"_qs;
    settings[u"HeadOffice/Host"_qs] = headOffice->host();
    settings[u"HeadOffice/User"_qs] = u"sa"_qs;
    ASSERT_NO_FATAL_FAILURE(rewriteSettings(settings));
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

  // The rows of a queue read: the local one by default, or the head office's
  // (its first part, the rows' types in SubAccount).
  void answerLocalQueue(const std::vector<QueueRow>& queue) { answerQueue(local, queue, false); }
  void answerHQQueue(const std::vector<QueueRow>& queue) { answerQueue(*headOffice, queue, true); }
  void answerQueue(testsupport::TdsStandIn& server, const std::vector<QueueRow>& queue,
                   bool headOfficeQueue) {
    const QStringList text = {u"Status"_qs, u"CO"_qs,          u"Branch"_qs,   u"TxTp"_qs,
                              u"StockCode"_qs, u"LinkCode"_qs, u"Description1"_qs,
                              u"PriceCode"_qs, u"Account"_qs,  u"SubAccount"_qs, u"DocNo"_qs,
                              u"Text1"_qs,     u"Text2"_qs,    u"Text3"_qs,    u"ReturnMsg"_qs};
    TdsRows rows;
    rows.columns.push_back({u"RecID"_qs, TdsType::Int});
    for (const QString& column : text) rows.columns.push_back({column, TdsType::NVarChar});
    for (const QueueRow& queued : queue) {
      QVariantList row{queued.recId};
      const QString typeColumn = headOfficeQueue ? u"SubAccount"_qs : u"TxTp"_qs;
      for (const QString& column : text)
        row.append(column == u"Status"_qs      ? u"0"_qs
                   : column == u"CO"_qs        ? u"01"_qs
                   : column == u"Branch"_qs    ? u"001"_qs
                   : column == typeColumn      ? queued.type
                   : column == u"ReturnMsg"_qs ? queued.returnMsg
                                               : QString());
      rows.rows.push_back(row);
    }
    server.answerRows(headOfficeQueue ? u"NOT IN ('STKMST'"_qs : u"FROM SVRTrig"_qs, rows);
  }
  // The status and message of the last write-back to a row; empty when none.
  std::pair<QString, QString> lastWriteBack(int recId) const { return lastWriteBack(local, recId); }
  static std::pair<QString, QString> lastWriteBack(const testsupport::TdsStandIn& server,
                                                   int recId) {
    static const QRegularExpression outcome(u"Status = N'(\\d)', ReturnMsg = N'((?:[^']|'')*)'"_qs);
    std::pair<QString, QString> last;
    for (const testsupport::TdsRequest& r : server.requests())
      if (r.text.contains(u"WHERE RECID = N'%1'"_qs.arg(recId)))
        if (const QRegularExpressionMatch m = outcome.match(r.text); m.hasMatch())
          last = {m.captured(1), m.captured(2).replace(u"''"_qs, u"'"_qs)};
    return last;
  }
  // The statements sent so far whose text holds the part.
  std::size_t sent(const QString& part) const {
    return local.requests(Kind::Batch, part).size() + local.requests(Kind::Rpc, part).size();
  }
  bool writtenBack(int recId) const { return sent(u"WHERE RECID = N'%1'"_qs.arg(recId)) > 0; }
  // Writes the settings file anew with `settings`.
  void rewriteSettings(const QMap<QString, QString>& settings) {
    ASSERT_TRUE(QFile::remove(path(u"tillserver.ini"_qs)));
    writeSettings(settings);
  }
  // Writes the settings file anew with ODBC/StatementTimeout `seconds` ("0":
  // the default).
  void setStatementTimeout(const QString& seconds) {
    QMap<QString, QString> settings = serverSettings();
    settings[u"ODBC/StatementTimeout"_qs] = seconds;
    rewriteSettings(settings);
  }
  // A dispatch table of two row types: `type`, whose handler runs `sql` in a
  // transaction on the local database, and ZZNEXT, whose handler does nothing.
  static std::vector<DispatchEntry> RunningSql(const QString& type, const QString& sql) {
    return {Exact({type}, [sql] {
              AddSQL(sql, u"NEW"_qs);
              return tData.til_ExecSQL(1);
            }),
            Exact({u"ZZNEXT"_qs}, [] { return true; })};
  }

  // The head office's connection, as a cycle opens it (after the start-up).
  void connectHeadOffice() {
    const ServiceSettingsRec& s = G().ServiceSettings;
    ASSERT_TRUE(gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd))
        << G().LastError.toStdString();
  }

  testsupport::TdsStandIn local;
  std::unique_ptr<testsupport::TdsStandIn> headOffice;  // linkHeadOffice()
};

// A row that runs one statement on the local database, or on the head office.
bool RunsOnLocal(const QString& sql) {
  AddSQL(sql, u"NEW"_qs);
  return tData.til_ExecSQL(1);
}
bool RunsOnHeadOffice(const QString& sql) {
  AddSQL(sql, u"NEW"_qs);
  return gData.kvn_ExecSQL();
}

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
  // Past the start-up, each failure says where it met the lost link.
  EXPECT_FALSE(LogLines().filter(u"]  Waiting ["_qs).isEmpty());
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

// A Start after a Stop whose clean-up loses the local link stops the clean-up
// there and starts the service all the same: its first cycle opens the link
// again, as for a link lost between cycles.
TEST_F(SqlServerService, AStartThatLosesTheLocalConnectionStartsAllTheSame) {
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  s.Stop();
  local.dropOn(u"DELETE FROM [dbo].[SYSControl]"_qs);
  ClearLog();
  s.Start();
  EXPECT_TRUE(s.isRunning());
  EXPECT_TRUE(LogLines().filter(u"Purged"_qs).isEmpty());
  EXPECT_TRUE(LogLines().filter(u"The start-up ends"_qs).isEmpty());
  s.MainTimerTimer();
  EXPECT_FALSE(tData.KorvaneTILL.connectionLost());
  EXPECT_TRUE(logged(u"Head Office: Reading Triggers"_qs));
}

// A start-up whose local link is lost ends there as a local database out of
// reach (exit code 6), wherever the link is lost: at its first check after the
// login, in the schema build's changes and their catalogue reads, in the
// version check or in the clean-up of SYSControl and of old triggers. One line
// names the cause; the statement that met the drop and every step after it say
// nothing, and no dialog is shown: the link is not the operator's to mend.
TEST_F(SqlServerService, AStartUpThatLosesTheLocalConnectionEndsThere) {
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
  // The catalogue as the server reads it: a column whose size the build
  // changes (its indexes are read first) and a column that it drops (its
  // default constraint is read first).
  const TdsRows taxColumns{{{u"COLUMN_NAME"_qs}, {u"DATA_TYPE"_qs},
                            {u"CHARACTER_MAXIMUM_LENGTH"_qs, TdsType::Int}},
                           {{u"TaxDesc"_qs, u"nvarchar"_qs, 30}}};
  const TdsRows lineColumns{{{u"COLUMN_NAME"_qs}, {u"DATA_TYPE"_qs}},
                            {{u"LicenseNo"_qs, u"nvarchar"_qs}}};
  // A deadlock victim's transaction, which the server rolled back itself: its
  // ROLLBACK is refused, and the connection's commit mode is unknown.
  const testsupport::TdsError deadlock{1205, 51, 13, u"chosen as the deadlock victim"_qs, true};
  const struct {
    const char* step;
    const char* lostAt;  // a part of the statement that meets the drop
    bool deadlocked = false;  // the server ends its transaction there instead
  } cases[] = {
      {"the first check", "DATABASEPROPERTYEX"},
      {"the linked server's set-up", "sp_addlinkedserver"},
      {"a table's check", "[TABLES] WHERE TABLE_NAME = N'DOCHeader'"},
      {"an index's check", "LTRIM(NAME) = N'TempPurOrdDetSizes_idx01'"},
      {"a table's columns' read", "[COLUMNS] WHERE TABLE_NAME = N'DOCDetails'"},
      {"a table's creation", "CREATE TABLE"},
      {"a deadlock victim's table creation", "CREATE TABLE", true},
      {"an index drop's read", "sys.index_columns"},
      {"a constraint's read", "sysconstraints"},
      {"the version's read", "FROM [SysVersions]"},
      {"the version's write", "INTO [SYSVersions]"},
      {"the SYSControl clear", "DELETE FROM [dbo].[SYSControl]"},
      {"the first mark of failed rows", "Document Already Uploaded"},
      {"a later mark of failed rows", "[TxTp] = N'DEBBAL'"},
      {"the mark of incomplete documents", "FROM SVRTrig T1"},
      {"the purge", "DELETE TOP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    service_.reset();
    ClearLog();
    dialogs.errors.clear();
    local.answerEverything();
    local.answerRows(u"[COLUMNS] WHERE TABLE_NAME = N'SysTax'"_qs, taxColumns);
    local.answerRows(u"[COLUMNS] WHERE TABLE_NAME = N'DOCDetails'"_qs, lineColumns);
    const QString lostAt = QString::fromLatin1(c.lostAt);
    if (c.deadlocked) local.answerError(lostAt, deadlock);
    else local.dropOn(lostAt);
    const std::size_t before = sent(lostAt);
    TillService& s = service(false);
    EXPECT_FALSE(s.StartUp());
    EXPECT_TRUE(s.localDatabaseDown());
    EXPECT_FALSE(s.isRunning());
    // The statement that met the drop, and no other of its shape.
    EXPECT_EQ(sent(lostAt) - before, 1u);
    const QString log = LogLines().join(u'\n');
    EXPECT_EQ(LogLines().filter(u"The start-up ends: the connection to the local database was lost"_qs).size(), 1)
        << log.toStdString();
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
    for (const QString& never : {u"Waiting"_qs, u"did not complete"_qs, u"was not cleared"_qs,
                                 u"Purged"_qs, u"Version Checking Error"_qs})
      EXPECT_EQ(LogLines().filter(never).size(), 0) << log.toStdString();
    for (const testsupport::TdsRequest& r : local.requests(Kind::Batch, u"CREATE TABLE"_qs))
      EXPECT_TRUE(r.inTransaction) << r.text.toStdString();
  }
}

// A catalogue check of the start-up that meets a lock or a deadlock is no
// answer: it is asked again, and nothing is created, changed or dropped on it.
// Met once, the next attempt's answer decides (the table and the index exist:
// no CREATE); met at every attempt, the object is left as it is, one WARNING
// line names it and the fault, and the start-up goes on. Neither is an error:
// a --cycles 0 run exits 0.
TEST_F(SqlServerService, AStartUpCheckThatMeetsALockIsNoAnswer) {
  const TdsRows taxColumns{{{u"COLUMN_NAME"_qs}, {u"DATA_TYPE"_qs},
                            {u"CHARACTER_MAXIMUM_LENGTH"_qs, TdsType::Int}},
                           {{u"TaxDesc"_qs, u"nvarchar"_qs, 30}}};
  const TdsRows lineColumns{{{u"COLUMN_NAME"_qs}, {u"DATA_TYPE"_qs}},
                            {{u"LicenseNo"_qs, u"nvarchar"_qs}}};
  const testsupport::TdsError lock{1222, 56, 16, u"Lock request time out period exceeded."_qs};
  const testsupport::TdsError deadlock{
      1205, 51, 13,
      u"Transaction (Process ID 52) was deadlocked on lock resources with another process and "
      "has been chosen as the deadlock victim. Rerun the transaction."_qs};
  const struct {
    const char* check;   // a part of the check's statement
    const char* change;  // a part of what its answer decides
    const char* object;  // as the WARNING names it
    bool changedOnceAnswered;  // the answer after the fault calls for the change
  } cases[] = {
      {"[TABLES] WHERE TABLE_NAME = N'DOCHeader'", "CREATE TABLE [dbo].[DOCHeader]",
       "table [DOCHeader]", false},
      {"LTRIM(NAME) = N'TempPurOrdDetSizes_idx01'",
       "CREATE NONCLUSTERED INDEX [TempPurOrdDetSizes_idx01]", "index [TempPurOrdDetSizes_idx01]",
       false},
      {"[COLUMNS] WHERE TABLE_NAME = N'DOCDetails'", "ALTER TABLE [dbo].[DOCDetails]",
       "the columns of table [DOCDetails]", true},
      {"and T2.name = N'LicenseNo'", "DROP COLUMN [LicenseNo]",
       "the default constraint of column [DOCDetails].[LicenseNo]", true},
      {"COL_NAME(ix.object_id, ixc.column_id) = N'TaxDesc'", "ALTER COLUMN [TaxDesc]",
       "the indexes on column [SysTax].[TaxDesc]", true},
      {"FROM [SysVersions]", "INTO [SYSVersions]", "the version row of kvnOTS in [SysVersions]",
       true},
  };
  for (const auto& c : cases) {
    for (const bool everyAttempt : {false, true}) {
      for (const testsupport::TdsError& fault : {lock, deadlock}) {
        SCOPED_TRACE(std::string(c.object) + (everyAttempt ? ", at every attempt" : ", once") +
                     ", " + std::to_string(fault.number));
        service_.reset();
        ClearLog();
        dialogs.errors.clear();
        G().ErrorsReported = 0;
        local.answerEverything();
        // The tables and the index exist; the columns are those the build changes.
        for (const QString& table : {u"DOCHeader"_qs, u"DOCDetails"_qs, u"SysTax"_qs})
          local.answerRows(u"[TABLES] WHERE TABLE_NAME = N'%1'"_qs.arg(table),
                           {{{u"TABLE_NAME"_qs}}, {{table}}});
        local.answerRows(u"LTRIM(NAME) = N'TempPurOrdDetSizes_idx01'"_qs,
                         {{{u"name"_qs}}, {{u"TempPurOrdDetSizes_idx01"_qs}}});
        local.answerRows(u"[COLUMNS] WHERE TABLE_NAME = N'SysTax'"_qs, taxColumns);
        local.answerRows(u"[COLUMNS] WHERE TABLE_NAME = N'DOCDetails'"_qs, lineColumns);
        const QString check = QString::fromLatin1(c.check), change = QString::fromLatin1(c.change);
        local.answerError(check, fault, everyAttempt ? 0 : 1);
        const std::size_t asked = sent(check), changed = sent(change);

        TillService& s = service(false);
        EXPECT_TRUE(s.StartUp());
        EXPECT_FALSE(s.localDatabaseDown());
        EXPECT_FALSE(s.localConnectionLost());
        EXPECT_EQ(G().ErrorsReported, 0);  // with the above: exit 0
        EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
        const QStringList warnings =
            LogLines().filter(u"]  WARNING : The check of %1 did not answer (Database Busy: "_qs.arg(
                QString::fromLatin1(c.object)));
        if (everyAttempt) {
          EXPECT_EQ(sent(check) - asked, 3u);  // as the README says
          EXPECT_EQ(sent(change), changed);
          ASSERT_EQ(warnings.size(), 1) << LogLines().join(u'\n').toStdString();
          EXPECT_TRUE(warnings[0].contains(fault.text)) << warnings[0].toStdString();
          EXPECT_TRUE(warnings[0].endsWith(u"; nothing is changed on it, and the next start "
                                           "checks again"_qs));
        } else {
          EXPECT_GE(sent(check) - asked, 2u);
          EXPECT_EQ(sent(change) > changed, c.changedOnceAnswered);
          EXPECT_TRUE(warnings.isEmpty()) << warnings[0].toStdString();
        }
        EXPECT_TRUE(LogLines().filter(u"WARNING : The check of "_qs).size() == warnings.size())
            << LogLines().join(u'\n').toStdString();
      }
    }
  }
  // The version's write that meets a lock waits for the next start, as any
  // change does: its one line, no dialog.
  service_.reset();
  ClearLog();
  G().ErrorsReported = 0;
  local.answerEverything();
  local.answerError(u"INTO [SYSVersions]"_qs, lock);
  EXPECT_TRUE(service(false).StartUp());
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  EXPECT_EQ(LogLines().filter(u"]  Waiting [900001]"_qs).size(), 1)
      << LogLines().join(u'\n').toStdString();
}

// A stop that comes while a start-up check meets a lock ends its attempts:
// the check is left for the next start as the stop's doing, said as the stop,
// with no WARNING that the check did not answer; no error, no dialog.
TEST_F(SqlServerService, AStopDuringAStartUpCheckIsNoWarning) {
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  local.answerError(u"FROM [SysVersions]"_qs,
                    {1222, 56, 16, u"Lock request time out period exceeded."_qs});
  local.beforeAnswering(u"FROM [SysVersions]"_qs, [] { platform::AskEnd(); });
  TillService& s = service(false);
  EXPECT_FALSE(s.StartUp());  // the stop ends it
  EXPECT_EQ(sent(u"FROM [SysVersions]"_qs), 1u);  // no attempt after the stop
  EXPECT_TRUE(LogLines().filter(u"WARNING"_qs).isEmpty()) << LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(logged(u"The start-up ends: the connection to the local database was lost: The "
                     "program is ending: no new SQL Server call begins"_qs))
      << LogLines().join(u'\n').toStdString();
  EXPECT_FALSE(s.localDatabaseDown());
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
}

// A lock that holds one table for the whole start-up is met once: the first
// check of the table that does not answer leaves every other check of that
// table (its columns, its defaults, its indexes) for the next start, with its
// one WARNING line, and the rest of the build goes on: every other table is
// still checked, those after it too, and a column that an upgrade adds to
// another table is added.
TEST_F(SqlServerService, ALastingLockOnOneTableIsMetOncePerStart) {
  const testsupport::TdsError lock{1222, 56, 16, u"Lock request time out period exceeded."_qs};
  local.answerError(u"N'DOCDetails"_qs, lock);  // its checks, by name or by its indexes' names
  local.answerRows(u"[TABLES] WHERE TABLE_NAME = N'DOCHeader'"_qs,
                   {{{u"TABLE_NAME"_qs}}, {{u"DOCHeader"_qs}}});
  local.answerRows(u"[COLUMNS] WHERE TABLE_NAME = N'DOCHeader'"_qs,
                   {{{u"COLUMN_NAME"_qs}, {u"DATA_TYPE"_qs}, {u"CHARACTER_MAXIMUM_LENGTH"_qs, TdsType::Int}},
                    {{u"CO"_qs, u"nvarchar"_qs, 10}}});
  TillService& s = service(false);
  EXPECT_TRUE(s.StartUp());
  EXPECT_EQ(sent(u"N'DOCDetails"_qs), std::size_t(kCheckAttempts));
  const QStringList warnings = LogLines().filter(u"WARNING : The check of "_qs);
  ASSERT_EQ(warnings.size(), 1) << LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(warnings[0].contains(u"The check of table [DOCDetails] did not answer (Database Busy: "_qs))
      << warnings[0].toStdString();
  QStringList unchecked;
  for (const schema::TableDef& table : schema::TableCatalogue()) {
    const QString name = QString::fromLatin1(table.name.data(), qsizetype(table.name.size()));
    if (name != u"DOCDetails"_qs && sent(u"[TABLES] WHERE TABLE_NAME = N'%1'"_qs.arg(name)) == 0)
      unchecked.append(name);
  }
  EXPECT_EQ(unchecked, QStringList());
  EXPECT_EQ(sent(u"ALTER TABLE [dbo].[DOCHeader] ADD [LicenseNo]"_qs), 1u);
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
}

// A row's own error that the server answers by ending the transaction itself
// (a conversion error): the program's ROLLBACK is refused, so the connection
// is taken as lost, yet the failure stays the row's own. Its outcome is written
// on a new connection, and the row behind it is handled in the same cycle: a
// bad row never holds its queue.
TEST_F(SqlServerService, ARowsOwnErrorThatEndsTheTransactionEndsTheRowAndTheQueueGoesOn) {
  ASSERT_TRUE(service(false).StartUp());
  const std::vector<DispatchEntry> table = RunningSql(u"ZZBAD"_qs, u"UPDATE Stock SET Onhand = 'x'"_qs);
  answerLocalQueue({{41, u"ZZBAD"_qs, QString()}, {42, u"ZZNEXT"_qs, QString()}});
  local.answerError(u"UPDATE Stock"_qs,
                    {245, 1, 16, u"Conversion failed when converting the varchar value 'x'."_qs, true});
  const std::size_t logins = local.requests(Kind::Login).size();
  ctl_LOCAL_ReadTriggers(table);
  // The refused ROLLBACK took the connection as lost: a new one wrote the outcome.
  EXPECT_EQ(local.requests(Kind::Login).size(), logins + 1);
  EXPECT_EQ(lastWriteBack(41).first, u"2"_qs) << lastWriteBack(41).second.toStdString();
  EXPECT_TRUE(lastWriteBack(41).second.contains(u"Conversion failed"_qs));
  EXPECT_EQ(lastWriteBack(42).first, u"9"_qs);
  EXPECT_FALSE(tData.KorvaneTILL.connectionLost());
  EXPECT_TRUE(LogLines().filter(u"Waiting"_qs).isEmpty());
}

// A row's own-looking error is followed by the link probe, which has a short
// limit of its own: a server that gives it no answer in that limit, far inside
// the statement's (120 s by default), has lost the link, and the row waits as
// for any lost link. The stand-in holds a request a minute at most, so a probe
// left to the statement's limit would be dropped there, never cancelled.
TEST_F(SqlServerService, ALinkProbeThatGetsNoAnswerInItsOwnLimitLeavesTheRowWaiting) {
  ASSERT_NO_FATAL_FAILURE(setStatementTimeout(u"0"_qs));
  ASSERT_TRUE(service(false).StartUp());
  const std::vector<DispatchEntry> table = RunningSql(u"ZZBAD"_qs, u"UPDATE Stock SET Onhand = 'x'"_qs);
  answerLocalQueue({{41, u"ZZBAD"_qs, QString()}, {42, u"ZZNEXT"_qs, QString()}});
  local.answerError(u"UPDATE Stock"_qs,
                    {245, 1, 16, u"Conversion failed when converting the varchar value 'x'."_qs});
  local.stallOn(u"SELECT 1"_qs, TdsCancel::Acknowledged);
  QElapsedTimer probing;
  probing.start();
  ctl_LOCAL_ReadTriggers(table);
  // Its limit is 5 s: far under the bound, which only a limit several times
  // longer passes.
  EXPECT_LT(probing.elapsed(), 30000);
  EXPECT_TRUE(tData.KorvaneTILL.connectionLost());
  const QString status = lastWriteBack(41).first;
  EXPECT_TRUE(status.isEmpty() || status == u"0"_qs) << lastWriteBack(41).second.toStdString();
  EXPECT_TRUE(lastWriteBack(42).first.isEmpty());  // held behind it
  EXPECT_TRUE(dialogs.errors.empty());
  const std::vector<testsupport::TdsRequest> sent = local.requests();
  const auto probe = std::find_if(sent.begin(), sent.end(), [](const testsupport::TdsRequest& r) {
    return r.text == u"SELECT 1"_qs;
  });
  ASSERT_NE(probe, sent.end());
  EXPECT_TRUE(std::any_of(probe, sent.end(), [&](const testsupport::TdsRequest& r) {
    return r.kind == Kind::Cancel && r.connection == probe->connection;
  })) << "the probe is cancelled at its own limit";
}

// A statement that runs out of its time limit at every attempt is slow, not
// held up: at its third attempt in a row its row ends "2", its message naming
// the limit, and the row behind it is handled. An attempt that met a lock in
// between starts the count again.
TEST_F(SqlServerService, AStatementOutOfTimeAtEveryAttemptEndsItsRowAndTheQueueGoesOn) {
  ASSERT_NO_FATAL_FAILURE(setStatementTimeout(u"1"_qs));
  local.holdStallsAtMost(std::chrono::seconds(2 * 1 + 10));  // the call's bound, and a margin
  ASSERT_TRUE(service(false).StartUp());
  const std::vector<DispatchEntry> table = RunningSql(u"ZZSLOW"_qs, u"UPDATE Stock SET Onhand = 0"_qs);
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
      ASSERT_EQ(status, u"0"_qs) << message.toStdString();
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

// Every open of the local connection sets it up as the start-up's did: the
// server's row versions and a case-sensitive collation are said, and the
// linked server is made again, after a reopen too. The stand-in names its
// columns by the statement's aliases, as a server does.
TEST_F(SqlServerService, AReopenedLocalConnectionIsSetUpAsAtTheStart) {
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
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

// A row's own error on the head office whose ROLLBACK the server refuses (it
// ended the transaction itself) ends that row and takes the head office's
// connection as lost. The row behind it, which then sends nothing, waits
// saying so and naming the connection, not with the first row's error.
TEST_F(SqlServerService, ARowThatMeetsALinkLostBeforeItRanSaysSo) {
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
  ASSERT_TRUE(service(false).StartUp());
  ASSERT_NO_FATAL_FAILURE(connectHeadOffice());
  const std::vector<DispatchEntry> table{
      Exact({u"ZZBAD"_qs}, [] { return RunsOnHeadOffice(u"UPDATE Stock SET Onhand = 'x'"_qs); }),
      Exact({u"ZZNEXT"_qs}, [] { return RunsOnHeadOffice(u"UPDATE Stock SET Onhand = 1"_qs); }),
  };
  answerLocalQueue({{41, u"ZZBAD"_qs, QString()}, {42, u"ZZNEXT"_qs, QString()}});
  headOffice->answerError(
      u"UPDATE Stock SET Onhand = 'x'"_qs,
      {245, 1, 16, u"Conversion failed when converting the varchar value 'x'."_qs, true});
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_TRUE(gData.Korvane.connectionLost());  // its ROLLBACK refused
  EXPECT_EQ(lastWriteBack(41).first, u"2"_qs);
  const auto [status, message] = lastWriteBack(42);
  EXPECT_EQ(status, u"0"_qs);
  EXPECT_EQ(AttemptsOf(message), 1) << message.toStdString();
  EXPECT_TRUE(message.endsWith(u"): The connection to the head office was lost before this "
                               "trigger ran; the next cycle opens it again"_qs))
      << message.toStdString();
  EXPECT_TRUE(headOffice->requests(Kind::Batch, u"Onhand = 1"_qs).empty());  // it sent nothing
}

// What a stop refuses or cuts short counts for nothing: a row's attempt whose
// commit the stop refused is not counted (the row at its last quiet attempt
// raises no WARNING and leaves no queue held long), nor is a head-office
// connect, or a local reopen, that the stop refused; no error, no dialog.
TEST_F(SqlServerService, WhatAStopRefusedCountsForNothing) {
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  platform::AskEnd();
  s.MainTimerTimer();  // the head office's connect is refused
  EXPECT_FALSE(
      LogLines().filter(u"The program is ending: no new SQL Server call begins"_qs).isEmpty())
      << LogLines().join(u'\n').toStdString();
  platform::ForgetEndAsked();

  const QString waited = WaitingMessage(kQuietWaits, QDateTime(QDate(2025, 7, 5), QTime(9, 0)),
                                        u"Lock request time out period exceeded."_qs);
  const std::vector<DispatchEntry> table{
      Exact({u"ZZWORK"_qs}, [] { return RunsOnLocal(u"UPDATE Stock SET Onhand = 1"_qs); }),
  };
  answerLocalQueue({{41, u"ZZWORK"_qs, waited}, {42, u"ZZWORK"_qs, QString()}});
  local.beforeAnswering(u"UPDATE Stock"_qs, [] { platform::AskEnd(); });
  const std::size_t commits = local.requests(Kind::Transaction, u"COMMIT"_qs).size();
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(local.requests(Kind::Transaction, u"COMMIT"_qs).size(), commits);  // refused
  EXPECT_FALSE(writtenBack(41));  // as it was: its outcome needs a new call
  EXPECT_FALSE(writtenBack(42));
  EXPECT_TRUE(logged(u"[ZZWORK] - "_qs + waited));
  EXPECT_FALSE(QueueHeldLong());
  EXPECT_EQ(tData.KorvaneTILL.connectionLostFault(), platform::PassingFault::Stopped);
  s.MainTimerTimer();  // the local reopen is refused

  EXPECT_TRUE(LogLines().filter(u"WARNING"_qs).isEmpty()) << LogLines().join(u'\n').toStdString();
  EXPECT_EQ(s.failedConnections(), 0);
  EXPECT_FALSE(s.localDatabaseDown());
  EXPECT_FALSE(s.localConnectionLost());
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
}

// A start-up whose local connect a stop refused, asked before the connect or
// while its login was in hand, ended by the stop: the local database is not
// out of reach (a stopped run exits 0, not 6).
TEST_F(SqlServerService, ALocalConnectThatAStopRefusedLeavesTheLocalDatabaseInReach) {
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  for (const bool beforeTheConnect : {true, false}) {
    SCOPED_TRACE(beforeTheConnect ? "before the connect" : "during the connect");
    service_.reset();
    ResetGlobals();
    platform::ForgetEndAsked();
    local.answerEverything();
    const std::size_t logins = local.requests(Kind::Login).size();
    if (beforeTheConnect)
      platform::AskEnd();
    else
      local.beforeAnswering(QString(), [] { platform::AskEnd(); });  // the driver's first statement
    TillService& s = service(false);
    EXPECT_FALSE(s.StartUp());
    EXPECT_EQ(local.requests(Kind::Login).size(), logins + (beforeTheConnect ? 0 : 1));
    EXPECT_EQ(tData.KorvaneTILL.lastFailureFault(), platform::PassingFault::Stopped);
    EXPECT_FALSE(s.localDatabaseDown());
    EXPECT_TRUE(s.startUpStopped());
  }
}

// A stop's refusal of a row tried once ends the row, yet is no error of the
// run's (a stopped check run still exits 0, not 4); and a queue read that a
// stop refused is no cycle that could not read the queue, so it never takes
// a queue past its quiet attempts (exit 7).
TEST_F(SqlServerService, AStopsRefusalOfARowTriedOnceOrOfAQueueReadCountsForNothing) {
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  const std::vector<DispatchEntry> table{
      TriedOnce(Exact({u"ZZONCE"_qs}, [] { return RunsOnLocal(u"UPDATE Stock SET Onhand = 1"_qs); })),
  };
  local.answerError(u"FROM SVRTrig"_qs, {1222, 56, 16, u"Lock request time out period exceeded."_qs});
  for (int cycle = 1; cycle <= kQuietWaits; ++cycle) ctl_LOCAL_ReadTriggers(table);
  ASSERT_EQ(G().LocalHold.attempts, kQuietWaits);
  platform::AskEnd();
  ctl_LOCAL_ReadTriggers(table);  // refused
  EXPECT_FALSE(QueueHeldLong());
  platform::ForgetEndAsked();

  QString error;
  ASSERT_TRUE(tData.ReconnectDB_TIL(&error)) << error.toStdString();
  local.answerEverything();
  answerLocalQueue({{41, u"ZZONCE"_qs, QString()}});
  local.beforeAnswering(u"UPDATE Stock"_qs, [] { platform::AskEnd(); });
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_FALSE(LogLines().filter(u"]  [ZZONCE] - "_qs).isEmpty());  // the row was tried
  EXPECT_EQ(G().ErrorsReported, 0);
}

// A row tried once whose commit a stop refused did no work: it waits for the
// next start as every row that a stop refused does, and no outcome of its is
// written (no new connection is opened to write one), nor is the row behind
// it touched; no dialog, no error for the run.
TEST_F(SqlServerService, ARowTriedOnceThatAStopRefusedWaits) {
  ASSERT_TRUE(service(false).StartUp());
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  const std::vector<DispatchEntry> table{
      TriedOnce(Exact({u"ZZONCE"_qs}, [] { return RunsOnLocal(u"UPDATE Stock SET Onhand = 1"_qs); })),
      Exact({u"ZZNEXT"_qs}, [] { return true; }),
  };
  answerLocalQueue({{41, u"ZZONCE"_qs, QString()}, {42, u"ZZNEXT"_qs, QString()}});
  local.beforeAnswering(u"UPDATE Stock"_qs, [] { platform::AskEnd(); });
  const std::size_t logins = local.requests(Kind::Login).size();
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(local.requests(Kind::Login).size(), logins);
  EXPECT_FALSE(writtenBack(41));
  EXPECT_FALSE(writtenBack(42));
  EXPECT_TRUE(LogLines().filter(u"to write the outcome of trigger"_qs).isEmpty())
      << LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(logged(u"Stopped: 2 Triggers wait for the next cycle"_qs))
      << LogLines().join(u'\n').toStdString();
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
}

// The outcome of a row that must not run twice is in the work folder before
// its write-back is sent, so that a run killed between the two leaves it, and
// is gone once the write-back is done.
TEST_F(SqlServerService, ARowThatRunsOnceIsKeptWhileItsWriteBackIsSent) {
  ASSERT_TRUE(service(false).StartUp());
  const std::vector<DispatchEntry> table{Exact({u"OTLNEW"_qs}, [] { return true; })};
  answerLocalQueue({{41, u"OTLNEW"_qs, QString()}});
  std::atomic<bool> keptWhileSent = false;
  local.beforeAnswering(u"WHERE RECID = N'41'"_qs, [&] {
    keptWhileSent = QFile::exists(path(u"tillserver.outcomes"_qs));
  });
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(lastWriteBack(41).first, u"9"_qs);
  EXPECT_TRUE(keptWhileSent);
  EXPECT_FALSE(QFile::exists(path(u"tillserver.outcomes"_qs)));
}

// A new-till request whose set-up a stop cut short ends with that, no error
// of the run's (a stopped check run still exits 0): it may have done part of
// its work, so it never runs again. The stop refuses its write-back too, and
// the next start writes the outcome it had, renamed, and runs nothing.
TEST_F(SqlServerService, ANewTillRequestThatAStopCutShortIsNotRunAgain) {
  ASSERT_TRUE(service(false).StartUp());
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  const std::vector<DispatchEntry> table{
      Exact({u"OTLNEW"_qs}, [] { return RunsOnLocal(u"UPDATE Stock SET Onhand = 1"_qs); }),
  };
  answerLocalQueue({{41, u"OTLNEW"_qs, QString()}});
  local.beforeAnswering(u"UPDATE Stock"_qs, [] { platform::AskEnd(); });
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_FALSE(writtenBack(41));
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();

  platform::ForgetEndAsked();
  service_.reset();
  ResetGlobals();
  local.answerEverything();  // the start-up's clean-up reads no queue
  ASSERT_TRUE(service(false).StartUp());
  answerLocalQueue({{41, u"OTLNEW"_qs, QString()}});  // as the stop left it
  const std::size_t setUps = sent(u"UPDATE Stock"_qs);
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(sent(u"UPDATE Stock"_qs), setUps);
  EXPECT_EQ(lastWriteBack(41).first, u"2"_qs);
  EXPECT_EQ(sent(u"TxTp = N'***NEW'"_qs), 1u);
  EXPECT_TRUE(
      logged(u"Trigger 41 [OTLNEW] ran at an earlier cycle: only its outcome is written now"_qs));
}

// A local database whose transaction log, filegroup or disk is full refuses
// the row's INSERT: the machine's fault, not the row's. The row waits, its
// message naming the local database and its full disk or log, the row behind
// it untouched, with no dialog and no error for the run; once space is freed
// the next cycle handles both.
TEST_F(SqlServerService, AFullLogOrFilegroupLeavesTheRowWaiting) {
  ASSERT_TRUE(service(false).StartUp());
  const std::vector<DispatchEntry> table =
      RunningSql(u"ZZSALE"_qs, u"INSERT INTO Stock (StockCode) VALUES ('A100')"_qs);
  const testsupport::TdsError terminated{3621, 0, 0, u"The statement has been terminated."_qs};
  const testsupport::TdsError full[] = {
      {9002, 2, 17, u"The transaction log for database 'TILL' is full due to 'LOG_BACKUP'."_qs},
      {1105, 2, 17, u"Could not allocate space for object 'dbo.Stock' in database 'TILL' because "
                    "the 'PRIMARY' filegroup is full."_qs},
      {1101, 1, 17, u"Could not allocate a new page for database 'TILL' because of insufficient "
                    "disk space in filegroup 'PRIMARY'."_qs},
  };
  int sale = 40;  // each case's rows are rows of their own
  for (const testsupport::TdsError& error : full) {
    SCOPED_TRACE(error.number);
    sale += 2;
    const int next = sale + 1;
    ClearLog();
    local.answerEverything();
    answerLocalQueue({{sale, u"ZZSALE"_qs, QString()}, {next, u"ZZNEXT"_qs, QString()}});
    local.answerError(u"INSERT INTO Stock"_qs, {error, terminated});
    ctl_LOCAL_ReadTriggers(table);
    const auto [status, message] = lastWriteBack(sale);
    EXPECT_EQ(status, u"0"_qs) << message.toStdString();
    EXPECT_EQ(AttemptsOf(message), 1) << message.toStdString();
    EXPECT_TRUE(message.contains(u"): No space is left for the local database: its disk or its "
                                 "transaction log is full; the trigger waits until space is freed : "_qs))
        << message.toStdString();
    EXPECT_TRUE(message.contains(error.text)) << message.toStdString();
    EXPECT_TRUE(lastWriteBack(next).first.isEmpty());  // held behind it
    EXPECT_TRUE(logged(u"No Space Left: 2 Triggers wait for the next cycle"_qs))
        << LogLines().join(u'\n').toStdString();
    EXPECT_EQ(G().ErrorsReported, 0);
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
    EXPECT_FALSE(tData.KorvaneTILL.connectionLost());

    local.answerEverything();  // space is freed
    answerLocalQueue({{sale, u"ZZSALE"_qs, message}, {next, u"ZZNEXT"_qs, QString()}});
    ctl_LOCAL_ReadTriggers(table);
    EXPECT_EQ(lastWriteBack(sale).first, u"9"_qs);
    EXPECT_EQ(lastWriteBack(next).first, u"9"_qs);
  }
}

// A write-back that a lock refuses at every cycle, on either queue, leaves its
// row waiting and handled again each cycle, the rows behind it untouched; the
// run counts the attempts that the row's message cannot keep: from the 11th
// each cycle warns and the queue is held long, no error of the run's. Once the
// lock is gone the outcomes are written.
TEST_F(SqlServerService, AWriteBackRefusedAtEveryCycleHoldsItsQueue) {
  const testsupport::TdsError lock{1222, 56, 16, u"Lock request time out period exceeded."_qs};
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
  ASSERT_TRUE(service(false).StartUp());
  ASSERT_NO_FATAL_FAILURE(connectHeadOffice());
  int handled = 0;
  const std::vector<DispatchEntry> table{Exact({u"ZZDONE"_qs}, [&handled] {
                                           ++handled;
                                           return true;
                                         }),
                                         Exact({u"ZZNEXT"_qs}, [] { return true; })};
  const struct {
    const char* queue;
    bool headOffice;
  } cases[] = {{"Local", false}, {"Head Office", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    testsupport::TdsStandIn& server = c.headOffice ? *headOffice : local;
    const auto cycle = [&] {
      answerQueue(server, {{51, u"ZZDONE"_qs, QString()}, {52, u"ZZNEXT"_qs, QString()}},
                  c.headOffice);
      if (c.headOffice) ctl_HQ_ReadTriggers(table);
      else ctl_LOCAL_ReadTriggers(table);
    };
    const QueueHold& hold = c.headOffice ? G().HQHold : G().LocalHold;
    const QString warning =
        u"]  WARNING : %1: Trigger 51 [ZZDONE] holds the queue, its outcome not written for "_qs
            .arg(QString::fromLatin1(c.queue));
    handled = 0;
    server.answerEverything();
    server.answerError(u"UPDATE SVRTrig"_qs, lock);
    for (int attempt = 1; attempt <= kQuietWaits + 1; ++attempt) {
      SCOPED_TRACE(attempt);
      ClearLog();
      cycle();
      EXPECT_EQ(handled, attempt);
      EXPECT_EQ(hold.attempts, attempt);
      EXPECT_EQ(hold.rows, 2);
      EXPECT_EQ(lastWriteBack(server, 51).first, u"9"_qs);  // tried, refused
      EXPECT_TRUE(lastWriteBack(server, 52).first.isEmpty());
      const QStringList warnings = LogLines().filter(warning);
      EXPECT_EQ(warnings.size(), attempt > kQuietWaits ? 1 : 0)
          << LogLines().join(u'\n').toStdString();
      if (!warnings.isEmpty()) {
        EXPECT_TRUE(warnings[0].contains(u" (attempt 11) - Database Busy : "_qs))
            << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].contains(lock.text)) << warnings[0].toStdString();
      }
      EXPECT_EQ(QueueHeldLong(), attempt > kQuietWaits);
    }
    EXPECT_EQ(G().ErrorsReported, 0);
    EXPECT_TRUE(dialogs.errors.empty());

    server.answerEverything();
    cycle();
    EXPECT_EQ(lastWriteBack(server, 52).first, u"9"_qs);
    EXPECT_EQ(hold.rows, 0);
    EXPECT_FALSE(QueueHeldLong());
  }
}

// A row's own failure that a call in hand meets while a stop is asked is its
// own, as the README says: no link probe is sent for it (none begins), its
// dialog is shown and it counts as an error of the run; its outcome needs a new
// SQL Server call, so the row stays waiting for the next start, and so do the
// rows behind it.
TEST_F(SqlServerService, ARowsOwnFailureMetWhileAStopIsAskedIsItsOwn) {
  ASSERT_TRUE(service(false).StartUp());
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  const std::vector<DispatchEntry> table{
      Exact({u"ZZBAD"_qs}, [] { return RunsOnLocal(u"UPDATE Stock SET Onhand = 'x'"_qs); }),
      Exact({u"ZZNEXT"_qs}, [] { return true; }),
  };
  answerLocalQueue({{41, u"ZZBAD"_qs, QString()}, {42, u"ZZNEXT"_qs, QString()}});
  local.answerError(u"UPDATE Stock"_qs,
                    {547, 0, 16, u"The UPDATE statement conflicted with the CHECK constraint."_qs});
  local.beforeAnswering(u"UPDATE Stock"_qs, [] { platform::AskEnd(); });
  const std::size_t probes = local.requests(Kind::Batch, u"SELECT 1"_qs).size();
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(local.requests(Kind::Batch, u"SELECT 1"_qs).size(), probes);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"900001"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.contains(u"CHECK constraint"_qs));
  EXPECT_GT(G().ErrorsReported, 0);
  EXPECT_TRUE(std::any_of(LogLines().begin(), LogLines().end(), [](const QString& line) {
    return line.contains(u"]  [ZZBAD] - "_qs) && line.contains(u"CHECK constraint"_qs);
  }));
  EXPECT_FALSE(writtenBack(41));
  EXPECT_FALSE(writtenBack(42));
}

// A queue whose read meets a passing fault at every cycle is held whole, as a
// row that cannot be handled holds it: the window counts its rows held and not
// read, the 11th cycle in a row that cannot read it logs a WARNING (the 10th
// none) and leaves the queue held long, and a read that succeeds ends the hold.
// When the lock stops its count too, the window says so with the cycles held,
// and the other queue is counted all the same.
TEST_F(SqlServerService, AQueueThatCannotBeReadIsHeld) {
  const TdsRows three{{{u"Trigs"_qs, TdsType::Int}}, {{3}}};
  const testsupport::TdsError lock{1222, 56, 16, u"Lock request time out period exceeded."_qs};
  const struct {
    const char* queue;
    QString read;  // a part of the queue's read
    QString ServiceDisplay::*line;
    QString counted;
    QString ServiceDisplay::*otherLine;
    QString otherCounted;
  } cases[] = {
      {"Local", u"ORDER BY RecID"_qs, &ServiceDisplay::trigUpload,
       u"Triggers to Send : "_qs, &ServiceDisplay::trigDownload, u"Triggers to Receive : 3"_qs},
      {"Head Office", u"ORDER BY [RecID]"_qs, &ServiceDisplay::trigDownload,
       u"Triggers to Receive : "_qs, &ServiceDisplay::trigUpload, u"Triggers to Send : 3"_qs},
  };
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    const QString queue = QString::fromLatin1(c.queue);
    testsupport::TdsStandIn& server = queue == u"Local"_qs ? local : *headOffice;
    service_.reset();
    ResetGlobals();
    for (testsupport::TdsStandIn* each : {&local, headOffice.get()}) {
      each->answerEverything();
      each->answerRows(u"COUNT(*) AS Trigs"_qs, three);
    }
    server.answerError(c.read, lock);
    TillService& s = service(false);
    ASSERT_TRUE(s.StartUp());
    const QString warning =
        u"]  WARNING : %1: Triggers not read, the queue is held for "_qs.arg(queue);
    const auto nextCycle = [&] {
      clock.current = clock.current.addSecs(10);
      s.MainTimerTimer();
    };
    for (int cycle = 1; cycle <= kQuietWaits; ++cycle) nextCycle();
    EXPECT_EQ(s.display().*c.line, c.counted + u"3 (3 held, not read)"_qs);
    EXPECT_TRUE(LogLines().filter(warning).isEmpty());
    EXPECT_FALSE(QueueHeldLong());
    ClearLog();
    nextCycle();
    const QStringList warnings = LogLines().filter(warning);
    ASSERT_EQ(warnings.size(), 1) << LogLines().join(u'\n').toStdString();
    // Held since the first cycle that could not read it, 10 cycles ago.
    EXPECT_TRUE(warnings[0].contains(u"held for 00:01:40 (attempt 11) - Database Busy : "_qs))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(lock.text)) << warnings[0].toStdString();
    EXPECT_TRUE(QueueHeldLong());
    EXPECT_EQ(G().ErrorsReported, 0);

    server.answerError(u"COUNT(*) AS Trigs"_qs, lock);
    s.MainTimerTimer();
    EXPECT_EQ(s.display().*c.line, c.counted + u"not counted (held, not read for 11 cycles)"_qs);
    EXPECT_EQ(s.display().*c.otherLine, c.otherCounted);
    EXPECT_EQ(G().ErrorsReported, 0);

    server.answerEverything();
    server.answerRows(u"COUNT(*) AS Trigs"_qs, three);
    s.MainTimerTimer();  // reads the queue, empty
    EXPECT_FALSE(QueueHeldLong());
    s.MainTimerTimer();
    EXPECT_EQ(s.display().*c.line, c.counted + u"3"_qs);
  }
}

// The last attempt that a row has for a statement out of time makes its
// failure final for that row alone: a later time-out in the same cycle, in the
// update of SYSControl that follows its queue, in a row behind it or in a row
// of the other queue, is a wait as ever, no dialog and no error of the run's.
TEST_F(SqlServerService, AFinalTimedOutAttemptIsFinalForItsRowAlone) {
  // Each stall costs the limit; the statements that are answered must never
  // meet it, however busy the machine.
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice({{u"ODBC/StatementTimeout"_qs, u"3"_qs}}));
  // Every statement that holds the part runs out of time: the rows' own, and
  // the queues' update of SYSControl.
  const QString slow = u"SYSControl"_qs;
  const auto stallBound = std::chrono::seconds(2 * 3 + 10);  // the call's bound, and a margin
  local.holdStallsAtMost(stallBound);
  headOffice->holdStallsAtMost(stallBound);
  const std::vector<DispatchEntry> table{
      Exact({u"ZZSLOW"_qs}, [] { return RunsOnLocal(u"UPDATE SYSControl SET PCName = ''"_qs); }),
      Exact({u"ZZLATER"_qs}, [] { return RunsOnLocal(u"UPDATE SYSControl SET PCName = ''"_qs); }),
      Exact({u"ZZHQLATER"_qs},
            [] { return RunsOnHeadOffice(u"UPDATE SYSControl SET PCName = ''"_qs); }),
  };
  const QString lastAttempt = WaitingMessage(2, QDateTime(QDate(2025, 7, 5), QTime(9, 0)),
                                             u"Statement Timed Out"_qs, 2);
  enum class Later { SysControl, Behind, OtherQueue };
  for (const Later later : {Later::SysControl, Later::Behind, Later::OtherQueue}) {
    SCOPED_TRACE(int(later));
    service_.reset();
    ResetGlobals();
    dialogs.errors.clear();
    local.answerEverything();
    headOffice->answerEverything();
    ASSERT_TRUE(service(false).StartUp());
    ASSERT_NO_FATAL_FAILURE(connectHeadOffice());
    const QueueRow final{41, u"ZZSLOW"_qs, lastAttempt}, behind{42, u"ZZLATER"_qs, QString()};
    answerLocalQueue(later == Later::Behind ? std::vector{final, behind} : std::vector{final});
    answerHQQueue({{43, u"ZZHQLATER"_qs, QString()}});
    for (testsupport::TdsStandIn* server : {&local, headOffice.get()})
      server->stallOn(slow, TdsCancel::Acknowledged);
    ClearLog();
    ctl_LOCAL_ReadTriggers(table);
    if (later == Later::OtherQueue) ctl_HQ_ReadTriggers(table);
    ASSERT_EQ(lastWriteBack(41).first, u"2"_qs) << lastWriteBack(41).second.toStdString();
    ASSERT_EQ(dialogs.errors.size(), 1u);  // the last attempt's, and no other
    EXPECT_EQ(G().ErrorsReported, 2);      // its dialog and its row
    EXPECT_FALSE(LogLines().filter(u"Waiting [900001]"_qs).isEmpty());  // the SYSControl update
    if (later == Later::SysControl) continue;
    const auto [status, message] =
        later == Later::OtherQueue ? lastWriteBack(*headOffice, 43) : lastWriteBack(local, 42);
    EXPECT_EQ(status, u"0"_qs) << message.toStdString();
    EXPECT_EQ(TimedOutInARow(message), 1) << message.toStdString();
  }
}

// One SQL Server database named in both sections, under two spellings of its
// host, is refused at the start-up before anything is built, read, purged or
// marked in it: the server says which database each connection is on.
// Another database of the same server is no slip.
TEST_F(SqlServerService, OneDatabaseUnderTwoHostNamesIsRefusedAtTheStart) {
  const struct {
    const char* what;
    QString localDatabase;
    bool refused;
  } cases[] = {{"one database", u"KORVANE"_qs, true}, {"another database", u"TILL"_qs, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_.reset();
    ResetGlobals();
    dialogs.errors.clear();
    QMap<QString, QString> settings = serverSettings();
    settings[u"LocalDatabase/Database"_qs] = c.localDatabase;
    settings[u"HeadOffice/Connector"_qs] = u"MSOLEDBSQL"_qs;
    settings[u"HeadOffice/Host"_qs] = u"localhost,%1"_qs.arg(local.port());
    settings[u"HeadOffice/User"_qs] = u"sa"_qs;
    ASSERT_NO_FATAL_FAILURE(rewriteSettings(settings));
    const std::size_t before = local.requests().size();
    EXPECT_EQ(service(false).StartUp(), !c.refused);
    if (!c.refused) continue;
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
    EXPECT_EQ(dialogs.errors[0].message,
              u"LocalDatabase/Host \"%1\" with LocalDatabase/Database \"KORVANE\" and "
              "HeadOffice/Host \"localhost,%2\" with HeadOffice/Database \"KORVANE\" name one "
              "database, KORVANE on the server %3: the till's work would be done in the head "
              "office's own tables; nothing is done on it until the section that is wrong is "
              "corrected"_qs.arg(local.host()).arg(local.port()).arg(local.serverName()));
    const std::vector<testsupport::TdsRequest> sent = local.requests();
    for (std::size_t i = before; i < sent.size(); ++i)
      for (const char* table :
           {"CREATE", "SvrTrig", "SYSControl", "SysVersions", "sp_dropserver", "sp_addlinked"})
        EXPECT_FALSE(sent[i].text.contains(QString::fromLatin1(table), Qt::CaseInsensitive))
            << sent[i].text.toStdString();
  }
}

// Another till server holds the local SQL Server database (its application
// lock, asked without waiting as below): the start-up is refused before
// anything is built, read, purged or marked, with one line naming both keys
// (exit code 1, not 6). A reconnect asks again, as the lock ended with the
// lost session: one that finds the database taken meanwhile reads no queue
// and fails as a connection does.
TEST_F(SqlServerService, ADatabaseThatAnotherTillServerHoldsIsNotWorkedOn) {
  const QString exclusiveUse =
      u"EXEC(N'SET NOCOUNT ON; DECLARE @Granted int; EXEC @Granted = sp_getapplock @Resource = "
      "N''tillserver'', @LockMode = ''Exclusive'', @LockOwner = ''Session'', @LockTimeout = 0; "
      "SELECT @Granted AS Granted')"_qs;
  const QString line =
      u"The local database TILL on the SQL Server %1 is in use by another till server (another "
      "work folder names it): one till server runs per till database; stop the other one, or "
      "name another database in LocalDatabase/Host and LocalDatabase/Database"_qs.arg(local.host());
  const TdsRows taken{{{u"Granted"_qs, TdsType::Int}}, {{-1}}};
  local.answerRows(u"sp_getapplock"_qs, taken);
  EXPECT_FALSE(service(false).StartUp());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].message, u"Korvane Local Database Connection Error:\r"_qs + line);
  EXPECT_FALSE(service().localDatabaseDown());
  EXPECT_FALSE(tData.KorvaneTILL.isOpen());
  const std::vector<testsupport::TdsRequest> sent = local.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().text, exclusiveUse);  // nothing after it
  for (const testsupport::TdsRequest& r : sent)
    for (const char* table : {"CREATE", "SvrTrig", "SYSControl", "SysVersions"})
      EXPECT_FALSE(r.text.contains(QString::fromLatin1(table), Qt::CaseInsensitive))
          << r.text.toStdString();

  local.answerEverything();  // granted
  service_.reset();
  ResetGlobals();
  dialogs.errors.clear();
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  s.MainTimerTimer();
  local.dropConnections();  // the session ends, and its lock with it
  local.answerRows(u"sp_getapplock"_qs, taken);
  queueLocalRow(41);
  s.MainTimerTimer();  // meets the lost link
  const std::size_t queueReads = this->sent(u"FROM SVRTrig"_qs);
  const std::size_t asked = this->sent(u"sp_getapplock"_qs);
  ClearLog();
  s.MainTimerTimer();  // opens it again: another holds it
  EXPECT_EQ(this->sent(u"sp_getapplock"_qs), asked + 1);
  EXPECT_EQ(this->sent(u"FROM SVRTrig"_qs), queueReads);
  EXPECT_FALSE(writtenBack(41));
  EXPECT_TRUE(logged(u"Reconnecting to the local database [%1] - TILL  -  FAILED: "_qs.arg(
                         local.host()) + line))
      << LogLines().join(u'\n').toStdString();
  EXPECT_TRUE(s.localDatabaseDown());
  EXPECT_FALSE(tData.KorvaneTILL.isOpen());
}

// Only the application lock's own answer that another session holds it
// says that another till server holds the database: a refusal that lasts
// (exit code 1). A request cancelled or chosen as a deadlock victim, or one
// that fails on a passing fault (a lock, a deadlock, its time limit), may be
// granted at a later start: the local database is not ready (exit code 6).
// A request refused for an error says what the server answered, and is a
// mistake to mend. Granted at once or after a wait, the start goes on.
// Whatever the refusal, a reconnect that meets it fails that cycle alone:
// the next one asks again.
TEST_F(SqlServerService, OnlyALockHeldElsewhereSaysAnotherTillServerHoldsTheDatabase) {
  using testsupport::TdsError;
  using testsupport::TdsStandIn;
  const QString refused = u"The local database cannot be held for this till server: the "
                          "server refused its application lock "_qs;
  const auto grants = [](int granted) {
    return [granted](TdsStandIn& s) {
      s.answerRows(u"sp_getapplock"_qs, {{{u"Granted"_qs, TdsType::Int}}, {{granted}}});
    };
  };
  const auto fails = [](TdsError error) {
    return [error](TdsStandIn& s) { s.answerError(u"sp_getapplock"_qs, error); };
  };
  const struct {
    const char* what;
    std::function<void(TdsStandIn&)> answer;
    QString says;  // the start-up's one dialog; empty: it starts
    bool notReady;  // the local database is taken as out of reach for now
  } cases[] = {
      {"granted", grants(0), {}, false},
      {"granted after a wait", grants(1), {}, false},
      {"held elsewhere", grants(-1),
       u"The local database TILL on the SQL Server %1 is in use by another till server"_qs.arg(
           local.host()),
       false},
      {"cancelled", grants(-2), refused + u"(-2: the lock request was cancelled)"_qs, true},
      {"deadlock victim", grants(-3),
       refused + u"(-3: the lock request was chosen as a deadlock victim)"_qs, true},
      {"call error", grants(-999), refused + u"(-999: a parameter or call error)"_qs, false},
      {"undocumented", grants(-7), refused + u"(-7)"_qs, false},
      {"lock time-out", fails({1222, 56, 16, u"Lock request time out period exceeded."_qs}),
       u"Lock request time out period exceeded."_qs, true},
      {"deadlock", fails({1205, 51, 13, u"Transaction was deadlocked on lock resources with "
                                        "another process and has been chosen as the deadlock "
                                        "victim. Rerun the transaction."_qs}),
       u"chosen as the deadlock victim"_qs, true},
      {"out of time", [](TdsStandIn& s) { s.stallOn(u"sp_getapplock"_qs, TdsCancel::Acknowledged); },
       u"The local database cannot be held for this till server: "_qs, true},
      {"no permission", fails({229, 5, 14, u"The EXECUTE permission was denied on the object "
                                           "'sp_getapplock'."_qs}),
       u"The EXECUTE permission was denied"_qs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_.reset();
    ResetGlobals();
    dialogs.errors.clear();
    local.answerEverything();
    c.answer(local);
    EXPECT_EQ(service(false).StartUp(), c.says.isEmpty());
    EXPECT_EQ(tData.heldByAnother(), QLatin1StringView(c.what) == u"held elsewhere"_qs);
    EXPECT_EQ(service().localDatabaseDown(), c.notReady);
    if (c.says.isEmpty()) {
      EXPECT_TRUE(dialogs.errors.empty());
      continue;
    }
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_TRUE(dialogs.errors[0].message.contains(c.says))
        << dialogs.errors[0].message.toStdString();

    local.answerEverything();  // granted
    service_.reset();
    ResetGlobals();
    TillService& s = service(false);
    ASSERT_TRUE(s.StartUp());
    local.dropConnections();  // the session ends, and its lock with it
    c.answer(local);
    s.MainTimerTimer();  // meets the lost link
    ClearLog();
    s.MainTimerTimer();  // opens it again: the lock is refused
    EXPECT_EQ(LogLines().filter(u"Reconnecting to the local database"_qs).filter(u"FAILED"_qs)
                  .filter(c.says).size(), 1)
        << LogLines().join(u'\n').toStdString();
    EXPECT_TRUE(s.localDatabaseDown());
    EXPECT_FALSE(tData.KorvaneTILL.isOpen());
    local.answerEverything();
    ClearLog();
    s.MainTimerTimer();  // asks again, and is granted
    EXPECT_TRUE(tData.KorvaneTILL.isOpen());
    EXPECT_TRUE(logged(u"Reconnecting to the local database [%1] - TILL  -  CONNECTED"_qs.arg(
        local.host())))
        << LogLines().join(u'\n').toStdString();
  }
}

// The linked server's login mapping takes a password of any characters: a
// procedure takes no expression, which the split form of a text is, so the
// texts reach it through variables.
TEST_F(SqlServerService, TheLinkedServersLoginMappingTakesAnyPassword) {
  qputenv("TILLSERVER_HQ_PASSWORD", "pa\\\r\nss'");
  const auto unset = qScopeGuard([] { qunsetenv("TILLSERVER_HQ_PASSWORD"); });
  ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
  ASSERT_TRUE(service(false).StartUp());
  for (const SystemError& e : dialogs.errors) ADD_FAILURE() << e.message.toStdString();
  const std::vector<testsupport::TdsRequest> mapping =
      local.requests(Kind::Batch, u"sp_addlinkedsrvlogin"_qs);
  ASSERT_EQ(mapping.size(), 1u);
  EXPECT_TRUE(mapping[0].text.contains(
      u"@rmtpassword nvarchar(max) = (CAST(N'pa\\' AS nvarchar(max)) + N'\r\nss''');"_qs))
      << mapping[0].text.toStdString();
  EXPECT_TRUE(mapping[0].text.endsWith(u"@rmtpassword=@rmtpassword;"_qs))
      << mapping[0].text.toStdString();
}

// A linked server whose login mapping cannot be made would read the head
// office under the server's default mapping: nothing is read through it. A
// read that needs it makes it again first; a mapping refused fails the read
// with its cause, one that meets a lock leaves it waiting; once the server
// takes the mapping, the read goes through.
TEST_F(SqlServerService, NoReadGoesThroughALinkWhoseLoginMappingFailed) {
  const struct {
    testsupport::TdsError error;
    platform::PassingFault fault;
  } cases[] = {
      {{15007, 1, 16, u"'sa' is not a valid login or you do not have permission."_qs},
       platform::PassingFault::None},
      {{1222, 56, 16, u"Lock request time out period exceeded."_qs}, platform::PassingFault::Busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.number);
    service_.reset();
    ResetGlobals();
    dialogs.errors.clear();
    local.answerEverything();
    local.answerError(u"sp_addlinkedsrvlogin"_qs, c.error);
    ASSERT_NO_FATAL_FAILURE(linkHeadOffice());
    ASSERT_TRUE(service(false).StartUp());
    ASSERT_NO_FATAL_FAILURE(connectHeadOffice());
    const auto sent = [this](const QString& part) { return local.requests(Kind::Batch, part).size(); };
    const std::size_t mappings = sent(u"sp_addlinkedsrvlogin"_qs);
    const std::size_t linkReads = sent(u"[KORVANE].[KORVANE]"_qs);
    EXPECT_FALSE(refresh::systs_HQ_STKMastFull());
    EXPECT_TRUE(G().LastError.contains(c.error.text)) << G().LastError.toStdString();
    EXPECT_EQ(tData.KorvaneTILL.lastFailureFault(), c.fault);
    EXPECT_EQ(sent(u"sp_addlinkedsrvlogin"_qs), mappings + 1);
    EXPECT_EQ(sent(u"[KORVANE].[KORVANE]"_qs), linkReads);

    local.answerEverything();
    EXPECT_TRUE(refresh::systs_HQ_STKMastFull()) << G().LastError.toStdString();
    EXPECT_EQ(sent(u"[KORVANE].[KORVANE]"_qs), linkReads + 3);
    gData.Korvane.close();
  }
}

// A SQL Server head office without its queue table, or whose table lacks a
// column that the program reads or writes there, is out of reach, and so is
// one whose queue this login may not read, or whose identity cannot be told
// at a cycle's connect: no local row is read, sent or marked, and each says
// so in its own line. Once the head office answers, the next cycle handles
// the row.
TEST_F(SqlServerService, AHeadOfficeWithoutItsQueueIsOutOfReach) {
  linkHeadOffice();
  TillService& s = service(false);
  ASSERT_TRUE(s.StartUp());
  queueLocalRow(41);
  const QString none = u"name no head office: its trigger queue cannot be read ("_qs;
  const struct {
    QString part;  // of the statement that the head office fails
    testsupport::TdsError error;
    QString says;
  } cases[] = {
      {u"WHERE 1 = 0"_qs, {208, 1, 16, u"Invalid object name 'SVRTrig'."_qs}, none},
      {u"WHERE 1 = 0"_qs, {207, 1, 16, u"Invalid column name 'SAPRetnCode'."_qs}, none},
      {u"WHERE 1 = 0"_qs,
       {229, 5, 14, u"The SELECT permission was denied on the object 'SvrTrig'."_qs},
       u"]  The head office's trigger queue cannot be read: "_qs},
      {u"SERVERPROPERTY('ServerName')"_qs,
       {2812, 62, 16, u"Could not find stored procedure 'SERVERPROPERTY'."_qs},
       u"]  Whether the head office is the local database cannot be told: "_qs},
  };
  int failed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.number);
    headOffice->answerEverything();
    headOffice->answerError(c.part, c.error);
    const std::size_t queueReads = sent(u"* FROM SVRTrig"_qs);
    ClearLog();
    s.MainTimerTimer();
    EXPECT_EQ(s.failedConnections(), ++failed);
    EXPECT_EQ(LogLines().filter(c.says).size(), 1) << LogLines().join(u'\n').toStdString();
    EXPECT_EQ(sent(u"* FROM SVRTrig"_qs), queueReads);
    EXPECT_FALSE(writtenBack(41));
  }
  EXPECT_TRUE(dialogs.errors.empty());
  headOffice->answerEverything();
  s.MainTimerTimer();
  EXPECT_EQ(s.failedConnections(), failed);
  EXPECT_TRUE(writtenBack(41));
}

// A lock or a deadlock that keeps the head office's check from answering is
// no head office out of reach: the connect holds, no reconnect wait begins,
// and what the check left in doubt waits unread for the next cycle. Met by
// the check of the queue, the head office's queue waits and the till's own is
// handled; met by the question whether the head office is the till's own
// database, both wait, since the till's rows could be done in its own tables.
TEST_F(SqlServerService, APassingFaultAtTheHeadOfficeCheckHoldsWhatItLeavesInDoubt) {
  linkHeadOffice();
  TillService& s = service();
  ASSERT_TRUE(s.StartUp());
  const testsupport::TdsError lock{1222, 56, 16, u"Lock request time out period exceeded."_qs};
  const testsupport::TdsError deadlock{
      1205, 51, 13, u"Transaction was deadlocked on lock resources with another process."_qs};
  const struct {
    QString part;  // of the statement that the head office fails
    testsupport::TdsError error;
    bool tillHandled;
  } cases[] = {
      {u"WHERE 1 = 0"_qs, lock, true},
      {u"WHERE 1 = 0"_qs, deadlock, true},
      {u"SERVERPROPERTY('ServerName')"_qs, lock, false},
  };
  int recId = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE((c.part + u' ' + QString::number(c.error.number)).toStdString());
    queueLocalRow(++recId);
    headOffice->answerEverything();
    headOffice->answerError(c.part, c.error);
    const std::size_t hqReads = headOffice->requests(Kind::Batch, u"* FROM SVRTrig"_qs).size();
    ClearLog();
    s.MainTimerTimer();
    EXPECT_EQ(s.failedConnections(), 0);
    EXPECT_TRUE(view.reconnectTexts.empty());
    EXPECT_EQ(s.timerInterval(), 10000);  // the run interval
    EXPECT_TRUE(logged(u"Connecting to Server [%1] - KORVANE  -  CONNECTED"_qs.arg(
        headOffice->host())))
        << LogLines().join(u'\n').toStdString();
    EXPECT_EQ(LogLines().filter(u"]  Database Busy: Head Office Triggers not read, they wait for "
                                "the next cycle : "_qs)
                  .size(),
              1)
        << LogLines().join(u'\n').toStdString();
    EXPECT_EQ(LogLines().filter(u"]  Database Busy: Local Triggers not read, they wait for the "
                                "next cycle : Whether the head office is the local database "
                                "cannot be told: "_qs)
                  .size(),
              c.tillHandled ? 0 : 1);
    EXPECT_EQ(headOffice->requests(Kind::Batch, u"* FROM SVRTrig"_qs).size(), hqReads);
    EXPECT_EQ(writtenBack(recId), c.tillHandled);
    EXPECT_TRUE(s.display().trigDownload.startsWith(
        u"Triggers to Receive : not counted (held, not read for "_qs))
        << s.display().trigDownload.toStdString();
  }
  EXPECT_TRUE(dialogs.errors.empty());
  headOffice->answerEverything();
  s.MainTimerTimer();
  EXPECT_TRUE(writtenBack(recId));
  EXPECT_TRUE(logged(u"Head Office: NO Trigger Records Found to Process"_qs))
      << LogLines().join(u'\n').toStdString();
}

}  // namespace
