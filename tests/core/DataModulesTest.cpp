// The data modules: connections, the linked head office and the batch runners.
#include <cstdio>

#include "core/WindowLog.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/RecordingServer.h"
#include "support/TestEnv.h"
#include "tsql/TsqlShapes.h"

using namespace core;

namespace {

class DataModules : public testsupport::TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    connectLocal();
    execLocal(u"CREATE TABLE X (a TEXT)"_qs);
  }
};

TEST_F(DataModules, FailedBatchCommitsNothingAndKeepsItsText) {
  AddSQL(u"INSERT INTO X VALUES ('first')"_qs, u"NEW"_qs);
  AddSQL(u"INSERT INTO NoSuchTable VALUES ('second')"_qs);
  EXPECT_FALSE(tData.til_ExecSQL(1));
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM X"_qs), u"0"_qs);
  EXPECT_EQ(readFile(u"TEMP/SQLError.TXT"_qs),
            u"INSERT INTO X VALUES ('first') ;\r\nINSERT INTO NoSuchTable VALUES ('second') ;"_qs);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"900001"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.startsWith(u"SQL Error on Command : \r"_qs));
  EXPECT_EQ(dialogs.errors[0].unit, u"DataTIL"_qs);
  EXPECT_EQ(dialogs.errors[0].routine, u"til_ExecSQL"_qs);
  EXPECT_TRUE(G().LastError.startsWith(u"Error Executing SQL Command : \r"_qs));
  EXPECT_TRUE(G().SQLMemo1.isEmpty());  // a failed batch is never run again

  AddSQL(u"INSERT INTO X VALUES ('ok')"_qs, u"NEW"_qs);
  EXPECT_TRUE(tData.til_ExecSQL(1));
  EXPECT_TRUE(G().LastError.isEmpty());
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM X"_qs), u"1"_qs);
}

// An error file that cannot be written is named in the log with the system's
// reason; the batch's own failure is reported as ever.
TEST_F(DataModules, AnErrorFileThatCannotBeWrittenIsLogged) {
  ASSERT_TRUE(QDir().mkpath(path(u"TEMP/SQLError.TXT"_qs)));  // a folder in the file's place
  ClearLog();
  AddSQL(u"INSERT INTO NoSuchTable VALUES ('x')"_qs, u"NEW"_qs);
  EXPECT_FALSE(tData.til_ExecSQL(1));
  EXPECT_EQ(dialogs.errors.size(), 1u);
  const QStringList lines = LogLines().filter(u"Cannot write the file "_qs);
  ASSERT_EQ(lines.size(), 1) << LogLines().join(u'\n').toStdString();
  const QString named = u"]  Cannot write the file "_qs + path(u"TEMP/SQLError.TXT"_qs) + u": "_qs;
  EXPECT_TRUE(lines[0].contains(named) && !lines[0].endsWith(named)) << lines[0].toStdString();
}

TEST_F(DataModules, EmptyBatchIsSuccessAndLeavesTheOtherBatch) {
  AddSQL(u"INSERT INTO X VALUES ('kept')"_qs, u"NEW"_qs);
  EXPECT_TRUE(tData.til_ExecSQL(2));
  EXPECT_EQ(G().SQLMemo1.statements().size(), 1);
  AddSQL2(u"INSERT INTO X VALUES ('two')"_qs, u"NEW"_qs);
  EXPECT_TRUE(tData.til_ExecSQL(7));  // any number but 1 runs batch 2
  EXPECT_EQ(scalarLocal(u"SELECT a FROM X"_qs), u"two"_qs);
}

TEST_F(DataModules, SavedBatchCopyWhenAsked) {
  G().SaveBatchToFile = 1;
  AddSQL(u"INSERT INTO X VALUES ('a')"_qs, u"NEW"_qs);
  EXPECT_TRUE(tData.til_ExecSQL(1));
  EXPECT_EQ(readFile(u"TEMP/STKAltBCode.TXT"_qs), u"INSERT INTO X VALUES ('a') ;"_qs);
}

TEST_F(DataModules, HeadOfficeIsLinkedUnderItsDatabaseName) {
  connectHQ();
  execHQ(u"CREATE TABLE STKMaster (StockCode TEXT)"_qs);
  execHQ(u"INSERT INTO STKMaster VALUES ('A1')"_qs);
  const QString linked = tData.KorvaneTILL.dialect().linkedTable(u"KORVANE"_qs, u"STKMaster"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT StockCode FROM "_qs + linked), u"A1"_qs);
  EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(DataModules, MissingHeadOfficeFileIsNotCreatedByTheLink) {
  tData.KorvaneTILL.close();
  G().ServiceSettings.HQHost = u"share/headoffice.db"_qs;
  EXPECT_TRUE(tData.ConnectDB_TIL());  // the local database opens; the link waits for its use
  EXPECT_TRUE(dialogs.errors.empty());
  const QString linked = tData.KorvaneTILL.dialect().linkedTable(u"KORVANE"_qs, u"STKMaster"_qs);
  platform::Rows rows;
  QString error;
  EXPECT_FALSE(tData.KorvaneTILL.query(u"SELECT * FROM "_qs + linked, &rows, &error));
  EXPECT_TRUE(error.contains(u"share/headoffice.db"_qs)) << error.toStdString();
  AddSQL(u"INSERT INTO X SELECT StockCode FROM "_qs + linked, u"NEW"_qs);
  EXPECT_FALSE(tData.til_ExecSQL(1));
  EXPECT_FALSE(QFile::exists(path(u"share/headoffice.db"_qs)));
  execLocal(u"INSERT INTO X VALUES ('local work goes on')"_qs);
}

TEST_F(DataModules, HeadOfficeConnectionFailureIsQuiet) {
  G().LastError = u"old"_qs;
  EXPECT_FALSE(gData.ConnectDB_KVN(u"SQLITE"_qs, u"missing/nowhere.db"_qs, u"KORVANE"_qs,
                                   u"sa"_qs, u"wrong-password"_qs));
  EXPECT_TRUE(G().LastError.startsWith(u"Database Connection Error: [KORVANE]   \r\n"_qs));
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_FALSE(QFile::exists(path(u"missing/nowhere.db"_qs)));
}

TEST_F(DataModules, HeadOfficeBatchKeepsLastErrorAndReportsFailures) {
  connectHQ();
  execHQ(u"CREATE TABLE Y (a TEXT)"_qs);
  G().LastError = u"earlier failure"_qs;
  AddSQL(u"INSERT INTO Y VALUES ('a')"_qs, u"NEW"_qs);
  EXPECT_TRUE(gData.kvn_ExecSQL());
  EXPECT_EQ(G().LastError, u"earlier failure"_qs);

  AddSQL(u"INSERT INTO Y VALUES ('b')"_qs, u"NEW"_qs);
  AddSQL(u"INSERT INTO Nope VALUES ('c')"_qs);
  EXPECT_FALSE(gData.kvn_ExecSQL());
  EXPECT_EQ(scalarHQ(u"SELECT COUNT(*) FROM Y"_qs), u"1"_qs);
  EXPECT_TRUE(G().LastError.startsWith(u"SQL Error Writing Data: "_qs));
  EXPECT_FALSE(G().LastError.contains(u'\r'));
  EXPECT_EQ(readFile(u"SQL/SQLError.TXT"_qs),
            u"INSERT INTO Y VALUES ('b') ;\r\nINSERT INTO Nope VALUES ('c') ;"_qs);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].unit, u"DataKVN"_qs);
}

// An INSERT with a prepared form stores what its text stores, and takes part
// in the batch's one transaction: a later failure leaves none of it, and the
// error file shows its text.
TEST_F(DataModules, PreparedInsertsShareTheBatchTransactionAndItsText) {
  execLocal(u"CREATE TABLE Z (t TEXT, n FLOAT)"_qs);
  auto insert = [](const QString& t, const QString& n) {
    G().SQLMemo1.addInsert(u"INSERT INTO Z (t, n) VALUES ('%1', '%2')"_qs.arg(t, n),
                           u"INSERT INTO Z (t, n) VALUES (?, ?)"_qs, {t, n});
  };
  insert(u"a"_qs, u"1.5"_qs);
  AddSQL(u"INSERT INTO X VALUES ('plain')"_qs);
  insert(u"b"_qs, u"-2E-7"_qs);
  EXPECT_TRUE(tData.til_ExecSQL(1));
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(t || typeof(n) || n, ';') FROM Z"_qs),
            u"areal1.5;breal-2.0e-07"_qs);

  insert(u"c"_qs, u"3"_qs);
  AddSQL(u"INSERT INTO Nope VALUES ('d')"_qs);
  EXPECT_FALSE(tData.til_ExecSQL(1));
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM Z"_qs), u"2"_qs);
  EXPECT_EQ(readFile(u"TEMP/SQLError.TXT"_qs),
            u"INSERT INTO Z (t, n) VALUES ('c', '3') ;\r\nINSERT INTO Nope VALUES ('d') ;"_qs);
}

TEST_F(DataModules, LinkedServerPasswordNeverReachesFilesOrDialogs) {
  G().ServiceSettings.HQPswd = u"s3cr'et"_qs;
  // The SQL Server login statement fails on SQLite, which exercises the error path.
  const QStringList statements = LinkedServerStatements(platform::SqlServerDialect());
  EXPECT_FALSE(tData.til_LinkSQL(statements[2]));
  const QString saved = readFile(u"TEMP/LinkedSQLError.TXT"_qs);
  EXPECT_TRUE(saved.contains(u"@rmtpassword nvarchar(max) = N'*****';"_qs)) << saved.toStdString();
  EXPECT_FALSE(saved.contains(u"s3cr"_qs));
  for (const SystemError& e : dialogs.errors) EXPECT_FALSE(e.message.contains(u"s3cr"_qs));
  for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(u"s3cr"_qs));
}

// On SQL Server the set-up first asks the server what the login may do. A
// login without a right gets one line naming it and no statement that would
// fail; the head-office login is mapped for the service's own login alone.
TEST_F(DataModules, LinkedServerSetUpChecksTheLoginsRightsAndMapsItsOwnLogin) {
  struct Case {
    const char* answer;  // the server's reply to the rights query; nullptr: no reply
    const char* localUser;
    const char* mapped;   // @locallogin of the login mapping; nullptr: not linked
    const char* logLine;  // the warning, or nullptr for none
  };
  const Case cases[] = {
      {"SELECT 'TILL\\svc' AS LoginName, 1 AS LinkedServerRight, 1 AS LoginRight", "", "N'TILL\\svc'",
       nullptr},
      {"SELECT 'tillsvc' AS LoginName, 0 AS LinkedServerRight, 1 AS LoginRight", "", nullptr,
       "WARNING : Linked server [KORVANE] not re-created: the local login [tillsvc] lacks the "
       "server right ALTER ANY LINKED SERVER"},
      {"SELECT 'tillsvc' AS LoginName, 0 AS LinkedServerRight, 0 AS LoginRight", "", nullptr,
       "WARNING : Linked server [KORVANE] not re-created: the local login [tillsvc] lacks the "
       "server rights ALTER ANY LINKED SERVER and ALTER ANY LOGIN"},
      {nullptr, "till", "N'till'", nullptr},
      {nullptr, "", "NULL", nullptr},
  };
  G().ServiceSettings.HQLinkProvider = u"MSOLEDBSQL"_qs;
  G().ServiceSettings.HQPswd = u"hq-s3cret"_qs;
  for (const Case& c : cases) {
    tData.KorvaneTILL.close();
    ClearLog();
    G().ServiceSettings.LocalUser = QString::fromLatin1(c.localUser);
    testsupport::RecordingServer server;
    if (c.answer) server.answer(u"SELECT SUSER_SNAME()"_qs, QString::fromLatin1(c.answer));
    ASSERT_TRUE(tData.ConnectDB_TIL());
    QStringList links;
    for (const testsupport::RecordedStatement& r : server.statements)
      if (r.sql.contains(u"master.dbo.sp_"_qs)) links.append(r.sql);
    const std::string label = c.answer ? c.answer : c.localUser;
    if (c.mapped) {
      ASSERT_EQ(links.size(), 5) << label;
      EXPECT_TRUE(links[1].contains(u"@provider=N'MSOLEDBSQL'"_qs)) << links[1].toStdString();
      EXPECT_TRUE(links[2].contains(u"@locallogin nvarchar(max) = "_qs +
                                    QString::fromLatin1(c.mapped) + u','))
          << links[2].toStdString();
    } else {
      EXPECT_TRUE(links.isEmpty()) << label;
    }
    const QStringList warnings = LogLines().filter(u"WARNING"_qs);
    if (c.logLine) {
      ASSERT_EQ(warnings.size(), 1) << label;
      EXPECT_TRUE(warnings[0].endsWith(QString::fromLatin1(c.logLine))) << warnings[0].toStdString();
    } else {
      EXPECT_TRUE(warnings.isEmpty()) << label;
    }
    for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(u"s3cret"_qs));
    EXPECT_TRUE(dialogs.errors.empty()) << label;
  }
}

// A case-sensitive local or head-office database is named in one warning line,
// and whether each keeps row versions for its readers in one line, once per
// run for the head office; SQLite declares its own comparisons.
TEST_F(DataModules, DatabaseSettingsAreSaidOnce) {
  struct Case {
    const char* collation;
    int snapshot;
    bool warned;
  };
  const Case cases[] = {{"Latin1_General_CS_AS", 0, true},
                        {"Latin1_General_BIN2", 1, true},
                        {"SQL_Latin1_General_CP1_CI_AS", 1, false},
                        {"Latin1_General_100_CI_AS_SC_UTF8", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collation);
    tData.KorvaneTILL.close();
    gData.Korvane.close();
    ClearLog();
    testsupport::RecordingServer server;
    server.answer(u"SELECT DB_NAME()"_qs,
                  u"SELECT 'TILL' AS DatabaseName, '%1' AS DatabaseCollation, %2 AS "
                  "ReadCommittedSnapshot"_qs.arg(QLatin1String(c.collation))
                      .arg(c.snapshot));
    ASSERT_TRUE(tData.ConnectDB_TIL());
    // Each case names its head office anew: the check runs once per server and database.
    G().ServiceSettings.HQHost = QString::fromLatin1(c.collation) + u".db"_qs;
    QFile(path(G().ServiceSettings.HQHost)).open(QIODevice::WriteOnly);
    connectHQ();
    connectHQ();
    const QString snapshot = c.snapshot ? u"keeps row versions for its readers (READ COMMITTED "
                                          "SNAPSHOT is on)"_qs
                                        : u"keeps no row versions for its readers (READ COMMITTED "
                                          "SNAPSHOT is off)"_qs;
    for (const char* which : {"local", "head-office"})
      EXPECT_EQ(LogLines().filter(u"The %1 database [TILL] "_qs.arg(QLatin1String(which)) + snapshot)
                    .size(),
                1)
          << which;
    const QStringList warnings = LogLines().filter(u"WARNING"_qs);
    if (!c.warned) {
      EXPECT_TRUE(warnings.isEmpty());
      continue;
    }
    ASSERT_EQ(warnings.size(), 2);
    for (const char* which : {"local", "head-office"})
      EXPECT_TRUE(warnings.filter(u"WARNING : The %1 database [TILL] uses the case-sensitive "
                                  "collation %2; the till server expects a case-insensitive "
                                  "database"_qs.arg(QLatin1String(which), QLatin1String(c.collation)))
                      .size() == 1)
          << which;
  }
  tData.KorvaneTILL.close();
  ClearLog();
  connectLocal();  // SQLite: nothing to say
  EXPECT_TRUE(LogLines().filter(u"WARNING"_qs).isEmpty());
  EXPECT_TRUE(LogLines().filter(u"READ COMMITTED"_qs).isEmpty());
}

// A failed connect names the port that FreeTDS took: the options' Port before
// one after the host, and a named instance's only where neither is set.
TEST_F(DataModules, AFailedConnectNamesThePortFreeTdsTakes) {
  const struct {
    const char* options;
    const char* host;
    const char* named;
  } cases[] = {
      {"TDS_Version=7.4", " hq-sql ", "hq-sql port 1433"},
      {"TDS_Version=7.4", "hq-sql,1500", "hq-sql port 1500"},
      {"TDS_Version=7.4; port=1600;ClientCharset=UTF-8", "hq-sql,1500", "hq-sql port 1600"},
      {"TDS_Version=7.4;Port=1433", "hq-sql\\TILLS", "hq-sql\\TILLS port 1433"},
      {"TDS_Version=7.4", "hq-sql\\TILLS",
       "hq-sql\\TILLS (the port the server's browser service gives for TILLS)"},
  };
  for (const auto& c : cases) {
    G().ServiceSettings.OdbcOptions = QString::fromLatin1(c.options);
    EXPECT_EQ(ServerAddress(QString::fromLatin1(c.host)), QString::fromLatin1(c.named)) << c.host;
  }
}

TEST_F(DataModules, MissingLocalDatabaseFolderStopsWithDialog) {
  tData.KorvaneTILL.close();
  G().ServiceSettings.LocalHost = u"no/such/folder/till.db"_qs;
  EXPECT_FALSE(tData.ConnectDB_TIL());
  ASSERT_FALSE(dialogs.errors.empty());
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999991"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.startsWith(u"Korvane Local Database Connection Error:\r"_qs));
}

class HeadOfficeLink : public testsupport::HeadOfficeTest {
 protected:
  QString linkedStock() {
    return testsupport::Scalar(local(), u"SELECT group_concat(StockCode) FROM "_qs +
                                            local().dialect().linkedTable(u"KORVANE"_qs, u"STKMaster"_qs));
  }
};

// A backup restored over the head-office file is read by the next statement
// through the link, and by the head-office connection that the next cycle
// opens, with no restart.
TEST_F(HeadOfficeLink, HeadOfficeFileReplacedInPlaceIsSeenWithoutRestart) {
  testsupport::AddStockItem(hq(), u"01"_qs, u"001"_qs, u"A1"_qs, u"before"_qs);
  EXPECT_EQ(linkedStock(), u"A1"_qs);
  hq().close();  // the cycle ended

  const QString restored = path(u"restored.db"_qs);
  testsupport::MakeHeadOfficeFile(restored);
  {
    platform::Database db;
    testsupport::OpenSQLiteFile(db, restored);
    testsupport::AddStockItem(db, u"01"_qs, u"001"_qs, u"B2"_qs, u"after"_qs);
  }
  ASSERT_EQ(std::rename(restored.toLocal8Bit().constData(),
                        path(u"headoffice.db"_qs).toLocal8Bit().constData()),
            0);

  EXPECT_EQ(linkedStock(), u"B2"_qs);
  AddSQL(u"INSERT INTO STKMaster (CO, Branch, StockCode) SELECT CO, Branch, StockCode FROM "_qs +
             local().dialect().linkedTable(u"KORVANE"_qs, u"STKMaster"_qs),
         u"NEW"_qs);
  EXPECT_TRUE(tData.til_ExecSQL(1)) << G().LastError.toStdString();
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(StockCode) FROM STKMaster"_qs), u"B2"_qs);
  connectHQ();
  EXPECT_EQ(scalarHQ(u"SELECT group_concat(StockCode) FROM STKMaster"_qs), u"B2"_qs);
}

// A local transaction (a refresh writing) does not hold up the head office's
// writers, and a copy through the link leaves the head office free again.
TEST_F(HeadOfficeLink, ALocalWriteNeverBlocksTheHeadOffice) {
  testsupport::AddStockItem(hq(), u"01"_qs, u"001"_qs, u"A1"_qs, u"item"_qs);
  QString error;
  ASSERT_TRUE(local().begin(&error)) << error.toStdString();  // a local refresh writing
  testsupport::Exec(local(), u"DELETE FROM SYSCompany"_qs);
  AddSQL(u"INSERT INTO STKMaster (CO, StockCode) VALUES ('01', 'HQ2')"_qs, u"NEW"_qs);
  EXPECT_TRUE(gData.kvn_ExecSQL()) << G().LastError.toStdString();
  local().rollback();

  const QString linked = local().dialect().linkedTable(u"KORVANE"_qs, u"STKMaster"_qs);
  ASSERT_TRUE(local().execBatch({u"INSERT INTO STKMaster (CO, StockCode) SELECT CO, StockCode FROM "_qs + linked,
                                 u"INSERT INTO SYSCompany (CO) VALUES ('02')"_qs},
                                &error))
      << error.toStdString();
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(StockCode) FROM STKMaster"_qs), u"A1,HQ2"_qs);
  EXPECT_TRUE(hq().execBatch({u"DELETE FROM STKMaster"_qs}, &error)) << error.toStdString();
  EXPECT_TRUE(dialogs.errors.empty());
}

}  // namespace

TSQL_SHAPES(linked_server) {
  const platform::Dialect& d = platform::SqlServerDialect();
  return LinkedServerStatements(d) + LinkedServerStatements(d, u"TILL\\o'svc"_qs) +
         QStringList{d.linkRightsQuery(), d.collationQuery(), d.databaseStateQuery(u"TI'LL"_qs),
                     d.databaseIdentityQuery(), d.exclusiveUseQuery()};
}
