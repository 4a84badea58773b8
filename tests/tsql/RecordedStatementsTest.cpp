// The statements the program really sends to a SQL Server: a start-up on a new
// and on an old till database and a cycle with one trigger of every handled
// type run on SQLite through the recording connection, which keeps the SQL
// Server form of each statement and how it was sent. Every statement must run
// forward-only with all its results read, use no SQLite-only form, and parse
// with both T-SQL parsers.
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "core/Service.h"
#include "core/Settings.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/SettingsStore.h"
#include "schema/SchemaDialect.h"
#include "support/HeadOfficeDb.h"
#include "support/RecordingServer.h"
#include "support/RowBuilders.h"
#include "tsql/TsqlShapes.h"

namespace testsupport {
namespace {

class RecordedStatements : public TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    core::G().TillContext.TillNo = u"1"_qs;  // the till of the embedded settings
    MakeSampleDatabases(path(u"headoffice.db"_qs), path(u"till.db"_qs));
    QFile::remove(path(u"till.db"_qs));  // the first start-up builds it anew
  }

  // The settings file: the embedded default with the till database named.
  void writeSettings(const QString& tillFile) {
    std::vector<std::pair<QString, QString>> values;
    for (const core::SettingKey& k : core::SettingKeys()) {
      const QString key = QString::fromLatin1(k.key);
      values.emplace_back(key, key == u"LocalDatabase/Host"_qs
                                   ? tillFile
                                   : QString::fromLatin1(k.embeddedDefault));
    }
    QFile::remove(path(u"tillserver.ini"_qs));
    QString error;
    ASSERT_TRUE(platform::SettingsStore(path(u"tillserver.ini"_qs)).create(values, &error));
  }

  std::unique_ptr<core::TillService> startUp(const QString& tillFile) {
    writeSettings(tillFile);
    auto service = std::make_unique<core::TillService>(
        core::ServiceOptions{path(u"tillserver.ini"_qs), u"kvnOTS.exe"_qs, false});
    EXPECT_TRUE(service->StartUp());
    return service;
  }

  // A till database as an older program left it: every table with its
  // creation columns only, a detail column since dropped, an obsolete table,
  // and no index.
  void makeOldTillDatabase(const QString& file) {
    platform::Database old;
    OpenSQLiteFile(old, file);
    const schema::SchemaDialect& lite = schema::SchemaDialect::For(platform::SQLiteDialect());
    for (const schema::TableDef& t : schema::TableCatalogue())
      Exec(old, lite.createTable(schema::Text(t.name), t));
    Exec(old, u"ALTER TABLE DOCDetails ADD COLUMN LicenseNo TEXT"_qs);
    Exec(old, u"CREATE TABLE "_qs + schema::Text(schema::DroppedTables().front()) +
                  u" (RecID INTEGER PRIMARY KEY)"_qs);
  }

  // One head-office trigger of every type the head-office table handles, and
  // one local trigger of every type the local table handles, keyed on the
  // sample's rows.
  void queueOneTriggerOfEveryType() {
    platform::Database hq, till;
    OpenSQLiteFile(hq, path(u"headoffice.db"_qs));
    OpenSQLiteFile(till, path(u"till.db"_qs));
    Exec(till, u"INSERT INTO SysCompany (CO, COName) VALUES ('01', 'Sample Trading')"_qs);
    Exec(till, u"INSERT INTO SysBranch (CO, Branch, BRName) VALUES ('01', '001', 'Main Street')"_qs);
    Exec(till, u"INSERT INTO SYSAP (CO, AP, FromDate, ToDate, APOpen, APActive) "
               "VALUES ('01', 7, '2025/07/01', '2025/07/31', 'Y', 'Y')"_qs);
    // A row in every head-office table that lacks one, on the same keys, so
    // that each handler finds rows to copy and sends its writes too.
    const QMap<QString, QString> keyValues{
        {u"co"_qs, u"01"_qs},         {u"branch"_qs, u"001"_qs}, {u"stockcode"_qs, u"A100"_qs},
        {u"account"_qs, u"D001"_qs}, {u"docno"_qs, u"C0001"_qs}, {u"tillno"_qs, u"1"_qs}};
    for (const schema::TableDef& t : schema::TableCatalogue()) {
      const QString table = schema::Text(t.name);
      if (Scalar(hq, u"SELECT COUNT(*) FROM "_qs + table) != u"0"_qs) continue;
      QStringList columns, values;
      for (const schema::ColumnDef& c : t.columns) {
        const QString column = schema::Text(c.name);
        if (!keyValues.contains(column.toLower()) || columns.contains(column, Qt::CaseInsensitive))
          continue;
        columns.append(column);
        values.append(u'\'' + keyValues.value(column.toLower()) + u'\'');
      }
      if (!columns.isEmpty())
        Exec(hq, u"INSERT INTO %1 (%2) VALUES (%3)"_qs.arg(table, columns.join(u", "_qs),
                                                           values.join(u", "_qs)));
    }
    const TriggerFields keys{.StockCode = u"A100"_qs, .Account = u"D001"_qs, .DocNo = u"C0001"_qs};
    for (const core::DispatchEntry& e : core::HQDispatchTable())
      for (const QString& code : e.codes) hqTypes.insert(QueueHQTrigger(hq, code, keys), code);
    for (const core::DispatchEntry& e : core::LocalDispatchTable())
      for (const QString& code : e.codes) QueueLocalTrigger(till, code, keys);
  }

  QMap<int, QString> hqTypes;  // RecID -> type
};

TEST_F(RecordedStatements, EveryStatementSentRunsForwardOnlyAndParsesAsTransactSql) {
  std::vector<RecordedStatement> sent;
  {
    RecordingServer server;
    auto service = startUp(u"till.db"_qs);  // a new database
    server.paused = true;
    queueOneTriggerOfEveryType();
    server.paused = false;
    service->MainTimerTimer();  // one cycle
    server.paused = true;
    platform::Database hq;
    OpenSQLiteFile(hq, path(u"headoffice.db"_qs));
    for (auto it = hqTypes.cbegin(); it != hqTypes.cend(); ++it)
      EXPECT_NE(Scalar(hq,
                       u"SELECT Status FROM SvrTrig WHERE RecID = "_qs + QString::number(it.key())),
                u"0"_qs)
          << it.value().toStdString() << " was not handled";
    service.reset();
    makeOldTillDatabase(path(u"old.db"_qs));
    server.paused = false;
    service = startUp(u"old.db"_qs);  // an old database
    sent = server.statements;
  }
  ASSERT_GT(sent.size(), 500u);

  std::vector<NamedStatement> distinct;
  QSet<QString> seen;
  int counted = 0;
  int heldChecks = 0;
  for (const RecordedStatement& s : sent) {
    // The uploads' checks of what the head office holds decide whether
    // anything is written: they read committed rows only.
    static const QRegularExpression heldCheck(u"^SELECT \\[?RecID\\b|\\bIF EXISTS\\b"_qs,
                                              QRegularExpression::CaseInsensitiveOption);
    if (s.how.connection == core::gData.Korvane.connectionName() && s.sql.contains(heldCheck)) {
      ++heldChecks;
      EXPECT_FALSE(s.sql.contains(u"NOLOCK"_qs, Qt::CaseInsensitive)) << s.sql.toStdString();
    }
    EXPECT_TRUE(s.how.forwardOnly) << s.sql.toStdString();
    // Every result read; a statement that failed (the version record of a new
    // database, read before its table is built) reported its error instead.
    EXPECT_TRUE(s.how.drained || !s.how.ok) << s.sql.toStdString();
    // A statement whose rows are counted reports the count itself, so that a
    // server default of NOCOUNT cannot hide it (the start-up purge).
    if (s.how.countsRows) {
      ++counted;
      EXPECT_TRUE(s.sql.startsWith(u"SET NOCOUNT ON;\r\n"_qs) &&
                  s.sql.endsWith(u";\r\nSELECT RowsAffected = @@ROWCOUNT;"_qs))
          << s.sql.toStdString();
    }
    // No SQLite form may reach a SQL Server.
    for (const char* sqliteOnly : {"sqlite_", "pragma", " LIMIT ", "ATTACH ", "AUTOINCREMENT",
                                   "COLLATE NOCASE", "rowid", "BEGIN IMMEDIATE"})
      EXPECT_FALSE(s.sql.contains(QLatin1String(sqliteOnly), Qt::CaseInsensitive))
          << sqliteOnly << " in " << s.sql.toStdString();
    if (!seen.contains(s.sql)) {
      seen.insert(s.sql);
      distinct.push_back({u"sent #%1"_qs.arg(distinct.size() + 1), s.sql});
    }
  }
  EXPECT_GE(counted, 2);  // the purge of each start-up
  EXPECT_GT(heldChecks, 0);  // those that the cycle's rows reach
  QString output;
  EXPECT_EQ(RunTsqlCheck(distinct, path(u"sent.json"_qs), &output), 0) << output.toStdString();
  std::printf("%zu statements sent, %zu distinct\n%s", sent.size(), distinct.size(),
              qPrintable(output.section(u"\n"_qs, -8)));
}

}  // namespace
}  // namespace testsupport
