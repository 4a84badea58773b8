// The full reloads in a mixed pair (a SQLite till with a SQL Server head
// office, and the reverse), through the real driver at the stand-in server:
// what would cross a link passes through the program, read before the one
// local transaction (under the head office's committed reads); a SQLite till
// ends with what the all-SQLite pair gives it; a failed read deletes nothing;
// a second run doubles nothing. And the debtor reload pairs accounts as the
// head office's Account columns' collation compares them.
#include <QDir>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSqlError>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <memory>

#include "core/Settings.h"
#include "dispatch/DispatchTables.h"
#include "core/WindowLog.h"
#include "refresh/FullReloads.h"
#include "refresh/StockFixture.h"
#include "rows/RowWriter.h"
#include "support/RowBuilders.h"
#include "support/TdsStandIn.h"
#include "support/TsqlText.h"

namespace testsupport {
namespace {

using namespace refresh;
using Kind = TdsRequest::Kind;

// A result set of every column of a till table, NULL but for the values given.
TdsRows TableRows(const QString& table, const std::vector<Values>& rows) {
  const rows::TableRefresh target{.target = table};
  const QStringList columns = rows::RowWriter(target, platform::SQLiteDialect()).columns();
  TdsRows result;
  for (const QString& column : columns) result.columns.push_back({column});
  for (const Values& values : rows) {
    QVariantList row(columns.size());
    for (const auto& [column, value] : values) {
      const qsizetype at = columns.indexOf(column);
      if (at < 0) ADD_FAILURE() << table.toStdString() << " has no column " << column.toStdString();
      else row[at] = value;
    }
    result.rows.push_back(row);
  }
  return result;
}

class MixedPair : public StockReloadTest {
 protected:
  void SetUp() override {
    StockReloadTest::SetUp();
    core::G().ServiceSettings.ConnectTimeout = 3;
    core::G().ServiceSettings.StatementTimeout = 2;
  }

  // Sets the connection settings of `section` ("LocalDatabase", "HeadOffice")
  // as the stand-in's settings section gives them.
  static void pointAt(const TdsStandIn& server, const QString& section) {
    for (const QString& line : server.settingsSection(section).split(u'\n', Qt::SkipEmptyParts)) {
      const QString key = section + u'/' + line.section(u'=', 0, 0);
      for (const core::SettingKey& setting : core::SettingKeys())
        if (key == QLatin1String(setting.key) && setting.text)
          core::G().ServiceSettings.*setting.text = line.section(u'=', 1);
    }
  }
  // The stock master, or what `reload` reloads, from the SQLite head office
  // into a till database on the stand-in.
  static void reloadIntoTillOn(const TdsStandIn& server, bool (*reload)() = systs_HQ_STKMastFull) {
    pointAt(server, u"LocalDatabase"_qs);
    ASSERT_TRUE(core::tData.ConnectDB_TIL());
    ASSERT_TRUE(reload()) << core::G().LastError.toStdString();
  }
  // The head office on the stand-in (as `database` when given), the till on
  // its SQLite file.
  void useHeadOffice(const TdsStandIn& server, const QString& database = {}) {
    pointAt(server, u"HeadOffice"_qs);
    core::ServiceSettingsRec& s = core::G().ServiceSettings;
    if (!database.isEmpty()) s.HQDBase = database;
    hq().close();
    ASSERT_TRUE(core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd))
        << core::G().LastError.toStdString();
    ASSERT_TRUE(core::tData.ConnectDB_TIL());
  }
  // The debtors ABC and abc of the debtor share branch, with the contacts
  // ABC ("upper"), abc ("lower") and "ABC " ("padded"), in a head office
  // whose default collation is `collation`.
  static void answerDebtors(TdsStandIn& server, const QString& collation) {
    core::G().TillContext.DebtorShareBranch = u"DSB"_qs;
    server.answerRows(u"DatabaseCollation"_qs,
                      {{{u"DatabaseName"_qs}, {u"DatabaseCollation"_qs}, {u"ReadCommittedSnapshot"_qs, TdsType::Int}},
                       {{u"KORVANE"_qs, collation, 0}}});
    const auto debtor = [](const char* account, const char* name = nullptr) {
      Values values{{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"DSB"_qs}, {u"Account"_qs, QString::fromLatin1(account)}};
      if (name) values.emplace_back(u"Name"_qs, QString::fromLatin1(name));
      return values;
    };
    server.answerRows(u"FROM DEBMaster "_qs, TableRows(u"DEBMaster"_qs, {debtor("ABC"), debtor("abc")}));
    server.answerRows(u"FROM DEBContacts "_qs,
                      TableRows(u"DEBContacts"_qs, {debtor("ABC", "upper"), debtor("abc", "lower"),
                                                    debtor("ABC ", "padded")}));
    for (const QString& table : {u"DEBDeals"_qs, u"DEBDeptPrice"_qs, u"DEBStockPrice"_qs})
      server.answerRows(u"FROM "_qs + table + u' ', TableRows(table, {}));
  }
};

// The till's stock master is replaced from a SQL Server head office that it
// cannot link: the three tables that a link would copy are read like the
// others but under the head office's committed reads, go through a spool file
// of the till's own (TEMP, owner-only, gone once the reload ends), nothing
// names a link, and a second run leaves the same rows.
TEST_F(MixedPair, ASQLiteTillReloadsTheStockMasterFromASqlServerHeadOffice) {
  addItem(local(), u"OLD"_qs, u"A"_qs, u"old"_qs);
  TdsStandIn server;
  for (const auto& [table, column] : kReloadTables) {
    std::vector<Values> rows{itemRow(table, column, u"A1"_qs, u"A"_qs, u"O'Brien"_qs)};
    if (table == u"STKPrice"_qs) rows.push_back(itemRow(table, column, u"A1"_qs, u"A"_qs, u"second"_qs));
    server.answerRows(u"FROM "_qs + table + u' ', TableRows(table, rows));
  }
  useHeadOffice(server);
  if (HasFatalFailure()) return;
  const QDir temp(path(u"TEMP"_qs));
  const auto spoolFiles = [&] { return temp.entryInfoList({u"TillSpool-*"_qs}, QDir::Files); };
  const QString expected = u"STKMaster: O'Brien\nSTKPrice: O'Brien, second\nSTKAltBarcodes: O'Brien\n"
                           "STKAltSuppliers: O'Brien\nSTKKitMaster: O'Brien\nSTKMstSplitCodes: O'Brien\n"
                           "STKAltStockCodes: O'Brien\nSTKMstAssItems: O'Brien\nSTKSerialMst: O'Brien"_qs;
  for (int run = 1; run <= 2; ++run) {
    // What TEMP holds while the reload writes the till, each file's mode read
    // then, and whether the till's connection could write the file it reads.
    std::vector<QFileDevice::Permissions> seen;
    QString refusal;
    ASSERT_TRUE(reloadLookingMidway([&] {
      for (const QFileInfo& file : spoolFiles()) seen.push_back(QFile::permissions(file.filePath()));
      if (local().exec(u"DELETE FROM [ReloadSpool].[STKMaster] WHERE 0"_qs, &refusal))
        refusal = u"written"_qs;
    })) << run << ": " << core::G().LastError.toStdString();
    EXPECT_EQ(marks(), expected) << run;
    ASSERT_EQ(seen.size(), 1) << run;
    EXPECT_TRUE(seen[0] & QFileDevice::ReadOwner) << run;
    EXPECT_EQ(seen[0] & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions())
        << run;
    EXPECT_TRUE(refusal.contains(u"readonly"_qs)) << run << ": " << refusal.toStdString();
    EXPECT_TRUE(spoolFiles().isEmpty()) << run;
  }
  for (const QString& table : {u"STKMaster"_qs, u"STKPrice"_qs, u"STKSerialMst"_qs})
    EXPECT_EQ(server.requests(Kind::Batch, u"FROM "_qs + table + u" WHERE"_qs).size(), 2u)
        << table.toStdString();
  for (const TdsRequest& request : server.requests()) {
    EXPECT_FALSE(request.text.contains(u"LinkStage"_qs)) << request.text.toStdString();
    EXPECT_FALSE(request.text.contains(u"[KORVANE]."_qs)) << request.text.toStdString();
    // Committed rows only, the child tables' included: the reload clears and refills.
    EXPECT_FALSE(request.text.contains(u"NOLOCK"_qs)) << request.text.toStdString();
  }

  // A head-office read that fails, the last of the spooled ones or one of the
  // child tables, leaves every table as it was, and no spool file behind.
  for (const QString& table : {u"STKSerialMst"_qs, u"STKMstAssItems"_qs}) {
    SCOPED_TRACE(table.toStdString());
    server.answerError(u"FROM "_qs + table + u' ', {208, 1, 16, u"Invalid object name '%1'."_qs.arg(table)});
    EXPECT_FALSE(systs_HQ_STKMastFull());
    EXPECT_TRUE(core::G().LastError.contains(u"Error reading Table: "_qs + table + u" :-\r"_qs) ||
                core::G().LastError.startsWith(u"SQL Error on Table: "_qs + table + u" :-\r"_qs))
        << core::G().LastError.toStdString();
    EXPECT_TRUE(core::G().LastError.contains(u"Invalid object name"_qs)) << core::G().LastError.toStdString();
    EXPECT_EQ(marks(), expected);
    EXPECT_TRUE(spoolFiles().isEmpty());
    server.answerEverything();
  }
}

// Runs every statement as built, but holds the reload's spool file to three
// pages, as a disk that fills would: past them its writes fail with
// "database or disk is full".
class SpoolOfThreePages final : public platform::StatementTap {
 public:
  SpoolOfThreePages() { platform::SetStatementTap(this); }
  ~SpoolOfThreePages() override { platform::SetStatementTap(nullptr); }
  SpoolOfThreePages(const SpoolOfThreePages&) = delete;
  SpoolOfThreePages& operator=(const SpoolOfThreePages&) = delete;

  const platform::Dialect& dialect(platform::Backend backend) const override {
    return platform::DialectFor(backend);
  }
  // The spool's last set-up statement gives way to the cap.
  QString toRun(const QString& sql) override {
    return sql == u"PRAGMA synchronous=OFF"_qs ? u"PRAGMA max_page_count = 3"_qs : sql;
  }
  void sent(const QString&, const platform::SentStatement&) override {}
};

// A row that the spool file cannot take fails the reload at once with the
// spool's own cause, judged as the till connection's latest failure (so a
// passing fault of the disk's is the row's as any statement's would be): the
// head-office read stops there, nothing later is read, the spool is neither
// committed nor attached, and the till keeps its stock.
TEST_F(MixedPair, ASpoolWriteThatFailsIsTheReloadsFailureWithItsCause) {
  addItem(local(), u"OLD"_qs, u"A"_qs, u"old"_qs);
  const QString before = marks();
  TdsStandIn server;
  for (const auto& [table, column] : kReloadTables) {
    std::vector<Values> rows;
    for (int i = 0; i < (table == u"STKMaster"_qs ? 100 : 1); ++i)
      rows.push_back(itemRow(table, column, u"A%1"_qs.arg(i), u"A"_qs, QString(100, u'x')));
    server.answerRows(u"FROM "_qs + table + u' ', TableRows(table, rows));
  }
  useHeadOffice(server);
  if (HasFatalFailure()) return;
  local().clearPassingFault();
  hq().clearPassingFault();
  {
    const SpoolOfThreePages cap;
    EXPECT_FALSE(systs_HQ_STKMastFull());
  }
  const QString& error = core::G().LastError;
  EXPECT_TRUE(error.startsWith(u"Cannot write the spool file "_qs) && error.contains(u"/TillSpool-"_qs))
      << error.toStdString();
  EXPECT_TRUE(error.contains(u": database or disk is full"_qs)) << error.toStdString();
  EXPECT_GT(local().lastFailureOrder(), hq().lastFailureOrder());
  EXPECT_EQ(local().lastFailureFault(),
            platform::PassingFaultOf(platform::Backend::SQLite,
                                     QSqlError({}, {}, QSqlError::StatementError, u"13"_qs)));
  EXPECT_TRUE(server.requests(Kind::Batch, u"FROM STKPrice WHERE"_qs).empty());
  EXPECT_EQ(marks(), before);
  EXPECT_TRUE(QDir(path(u"TEMP"_qs)).entryList({u"TillSpool-*"_qs}, QDir::Files).isEmpty());
}

// The reloads of a SQLite till from a SQL Server head office, through the
// till's spool file.
class MixedPairSpool : public MixedPair {
 protected:
  // Answers every read of the full reload with item A1, each table's row
  // marked `mark`.
  static void answerItem(TdsStandIn& server, const QString& mark) {
    for (const auto& [table, column] : kReloadTables)
      server.answerRows(u"FROM "_qs + table + u' ',
                        TableRows(table, {itemRow(table, column, u"A1"_qs, u"A"_qs, mark)}));
  }
  // What marks() gives once every table holds the row answerItem() marked.
  static QString marked(const QString& mark) {
    QStringList lines;
    for (const auto& [table, column] : kReloadTables) lines.append(table + u": "_qs + mark);
    return lines.join(u'\n');
  }
  // A till with a stock master of its own, its head office on `server`.
  void reloadFrom(TdsStandIn& server) {
    addItem(local(), u"OLD"_qs, u"A"_qs, u"old"_qs);
    useHeadOffice(server);
  }
};

// A failed read of any spooled table fails the reload, the first's as the
// last's (MixedPair.ASQLiteTillReloadsTheStockMasterFromASqlServerHeadOffice):
// the tables read after it change nothing of that.
TEST_F(MixedPairSpool, AFailedReadOfAnEarlierSpooledTableLeavesEveryTableAsItWas) {
  for (const QString& table : {u"STKMaster"_qs, u"STKPrice"_qs}) {
    SCOPED_TRACE(table.toStdString());
    TdsStandIn server;
    answerItem(server, u"new"_qs);
    server.answerError(u"FROM "_qs + table + u' ', {208, 1, 16, u"Invalid object name '%1'."_qs.arg(table)});
    ASSERT_NO_FATAL_FAILURE(reloadFrom(server));
    const QString before = marks();
    EXPECT_FALSE(systs_HQ_STKMastFull());
    EXPECT_TRUE(core::G().LastError.contains(u"Invalid object name"_qs)) << core::G().LastError.toStdString();
    EXPECT_EQ(marks(), before);
  }
}

// Two reloads in one run, the second of other rows (new prices): each takes
// the rows of its own read, never the spool file of the one before.
TEST_F(MixedPairSpool, ASecondReloadInOneRunTakesItsOwnRows) {
  TdsStandIn server;
  answerItem(server, u"first"_qs);
  ASSERT_NO_FATAL_FAILURE(reloadFrom(server));
  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  EXPECT_EQ(marks(), marked(u"first"_qs));
  server.answerEverything();
  answerItem(server, u"second"_qs);
  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  EXPECT_EQ(marks(), marked(u"second"_qs));
}

// The spool file reaches the disk at its commit, after the last read: a
// commit that fails (here the disk takes no more) fails the reload with its
// cause, and the till keeps every table as it was.
TEST_F(MixedPairSpool, ASpoolCommitThatFailsFailsTheReloadWithItsCause) {
  TdsStandIn server;
  answerItem(server, u"new"_qs);
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &files), 0);
  server.beforeAnswering(u"FROM STKSerialMst "_qs, [files] {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
    const rlimit none{0, files.rlim_max};
    setrlimit(RLIMIT_FSIZE, &none);
  });
  ASSERT_NO_FATAL_FAILURE(reloadFrom(server));
  const QString before = marks();
  const bool reloaded = systs_HQ_STKMastFull();
  setrlimit(RLIMIT_FSIZE, &files);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(reloaded);
  EXPECT_TRUE(core::G().LastError.contains(u"disk"_qs)) << core::G().LastError.toStdString();
  EXPECT_EQ(marks(), before);
  EXPECT_TRUE(QDir(path(u"TEMP"_qs)).entryList({u"TillSpool-*"_qs}, QDir::Files).isEmpty());
}

// The till's reload spools the head office's rows in the work folder's TEMP:
// when that disk is full the trigger waits, its message naming the spool file
// and its disk, not the local database. The disk is a small filesystem of the
// test's own, which it can make only where it may mount one.
TEST_F(MixedPairSpool, AFullSpoolDiskIsNamedAsSuch) {
  const QString temp = path(u"TEMP"_qs);
  const SmallDisk disk(temp, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  TdsStandIn server;
  answerItem(server, u"new"_qs);
  std::vector<Values> items;
  for (int i = 0; i < 1000; ++i)
    items.push_back(itemRow(u"STKMaster"_qs, u"Description1"_qs, u"A%1"_qs.arg(i), u"A"_qs,
                            QString(100, u'x')));
  server.answerRows(u"FROM STKMaster "_qs, TableRows(u"STKMaster"_qs, items));
  ASSERT_NO_FATAL_FAILURE(reloadFrom(server));
  const qint64 row = QueueLocalTrigger(local(), u"SETSTM"_qs);
  core::ctl_LOCAL_ReadTriggers();
  const platform::Row waiting = ReadTrigger(local(), row);
  EXPECT_EQ(waiting.text(u"Status"_qs), u"0"_qs);
  const QString message = waiting.text(u"ReturnMsg"_qs);
  const QStorageInfo spoolDisk(temp);
  EXPECT_TRUE(message.contains(u"No space is left for the spool file "_qs + temp + u"/TillSpool-"_qs))
      << message.toStdString();
  EXPECT_TRUE(message.contains(u" on this machine: the disk %1 (mounted on %2), which holds %2, is "
                               "full; the trigger waits until space is freed : "_qs.arg(
                                   QString::fromLocal8Bit(spoolDisk.device()), temp)))
      << message.toStdString();
  EXPECT_FALSE(message.contains(u"local database"_qs)) << message.toStdString();
}

// Each value of a till row, as SQLite stores it, for every reloaded table.
QString StoredRows(platform::Database& db) {
  QStringList tables;
  for (const char* name : {"STKMaster", "STKPrice", "STKSerialMst", "STKAltBarcodes", "STKAltSuppliers",
                           "STKKitMaster", "STKMstSplitCodes", "STKAltStockCodes", "STKMstAssItems"}) {
    const QString table = QString::fromLatin1(name);
    QStringList cells;
    platform::Rows columns;
    QString error;
    EXPECT_TRUE(db.query(u"SELECT name FROM pragma_table_info('%1')"_qs.arg(table), &columns, &error));
    for (const platform::Row& column : columns) cells.append(u"quote([%1])"_qs.arg(column.text(u"name"_qs)));
    platform::Rows rows;
    EXPECT_TRUE(db.query(u"SELECT "_qs + cells.join(u" || '|' || "_qs) + u" FROM "_qs + table +
                             u" ORDER BY RecID"_qs,
                         &rows, &error))
        << error.toStdString();
    tables.append(table + u":"_qs);
    for (const platform::Row& row : rows) tables.append(row.at(0).toString());
  }
  return tables.join(u'\n');
}

// A SQLite till reloaded from a SQL Server head office holds what it holds
// after the same reload from a SQLite head office of the same rows: the same
// rows, values and storage classes, in the same order. (What a row written
// through the program never keeps stays out: a NULL, and a float's digits
// past the 15th.)
TEST_F(MixedPair, ASQLiteTillTakesWhatTheAllSQLitePairTakes) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"O'Brien"_qs);
  addItem(hq(), u"A2"_qs, u"A"_qs, u"ünï 😀"_qs);
  addItem(hq(), u"I1"_qs, u"I"_qs, u"inactive"_qs);
  execHQ(u"UPDATE STKMaster SET ListCostIncl = 12.5, AvgSalesQty = 0.1, CustomVATRate = 123456789.012345, WooID = 42"_qs);
  execHQ(u"UPDATE STKPrice SET Incl = -1e20 WHERE StockCode = 'A2'"_qs);
  for (const auto& [table, column] : kReloadTables) {
    platform::Rows columns;
    QString error;
    ASSERT_TRUE(hq().query(u"SELECT name, type FROM pragma_table_info('%1')"_qs.arg(table), &columns, &error));
    QStringList filled;
    for (const platform::Row& c : columns) {
      const bool number = rows::KindOfDeclaration(c.text(u"type"_qs).toLower().toStdString()) !=
                          rows::ValueKind::Text;
      filled.append(u"[%1] = ifnull([%1], %2)"_qs.arg(c.text(u"name"_qs), number ? u"0"_qs : u"''"_qs));
    }
    execHQ(u"UPDATE "_qs + table + u" SET "_qs + filled.join(u", "_qs));
  }
  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  const QString allSQLite = StoredRows(local());
  ASSERT_TRUE(allSQLite.contains(u"'ünï 😀'"_qs)) << allSQLite.toStdString();

  // The stand-in answers each head-office read with the rows that its SQLite
  // form reads.
  TdsStandIn server;
  for (const QString& read : StockMasterReloadStatements(platform::SQLiteDialect())) {
    if (!read.startsWith(u"SELECT "_qs)) continue;
    const QString table = read.section(u"FROM "_qs, 1).section(u' ', 0, 0);
    platform::Rows rows;
    QString error;
    ASSERT_TRUE(hq().query(read, &rows, &error)) << error.toStdString();
    ASSERT_FALSE(rows.empty()) << read.toStdString();
    TdsRows answer;
    for (int c = 0; c < rows.front().columns().count(); ++c)
      answer.columns.push_back({rows.front().columns().fieldName(c)});
    for (const platform::Row& row : rows) {
      QVariantList values;
      for (const QVariant& value : row.values())  // a float as a server writes it, in full
        values.append(value.typeId() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17)
                                                          : value.toString());
      answer.rows.push_back(values);
    }
    server.answerRows(u"FROM "_qs + table + u' ', answer);
  }
  useHeadOffice(server);
  if (HasFatalFailure()) return;
  execLocal(u"DELETE FROM STKMaster"_qs);
  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  EXPECT_EQ(StoredRows(local()).toStdString(), allSQLite.toStdString());
}

// A local SQL Server cannot link a SQLite head office: no linked server is
// made, and the reload's clear and every row go to the till in one
// transaction, the head office read before it begins, the rows of each table
// several to an INSERT within the server's limits (literals, no parameters;
// 1,000 rows at most). A failed read sends the till nothing.
TEST_F(MixedPair, ASqlServerTillReloadsTheStockMasterFromASQLiteHeadOffice) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"O'Brien"_qs);
  execHQ(u"WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
         "INSERT INTO STKPrice (CO, Branch, StockCode, LinkCode, PriceCode) "
         "SELECT CO, Branch, StockCode, LinkCode, 'P' || i FROM STKPrice, n"_qs);
  TdsStandIn server;
  ASSERT_NO_FATAL_FAILURE(reloadIntoTillOn(server));

  QStringList sent;  // the reload's requests to the till: transaction ends, clears, inserts
  std::vector<qsizetype> priceRows;  // the rows of each INSERT of prices
  for (const TdsRequest& request : server.requests()) {
    EXPECT_FALSE(request.text.contains(u"sp_addlinkedserver"_qs)) << request.text.toStdString();
    EXPECT_FALSE(request.text.contains(u"LinkStage"_qs)) << request.text.toStdString();
    EXPECT_FALSE(request.text.contains(u"KORVANE"_qs)) << request.text.toStdString();
    if (!request.text.startsWith(u"INSERT INTO "_qs)) continue;
    const qsizetype rows = request.text.count(u"),( "_qs) + 1;
    EXPECT_EQ(request.kind, Kind::Batch);  // its values literals: no parameter at all
    EXPECT_LE(rows, 1000);
    EXPECT_LE(request.text.size(), 300 * 1024);
    if (request.text.startsWith(u"INSERT INTO STKPrice "_qs)) priceRows.push_back(rows);
  }
  EXPECT_EQ(priceRows, (std::vector<qsizetype>{1000, 1000, 500}));
  for (const TdsRequest& request : server.requests()) {
    if (request.kind == Kind::Transaction || request.text.startsWith(u"DELETE FROM [dbo].[STK"_qs))
      sent.append(request.text);
    else if (request.text.startsWith(u"INSERT INTO STK"_qs) && request.text.contains(u"N'O''Brien'"_qs))
      sent.append(request.text.section(u' ', 0, 2));
  }
  // The driver may end the transaction that its COMMIT opens again after it.
  sent = sent.mid(0, sent.indexOf(u"COMMIT"_qs) + 1);
  const QStringList expected{
      u"BEGIN"_qs,
      u"DELETE FROM [dbo].[STKMaster]"_qs,        u"DELETE FROM [dbo].[STKPrice]"_qs,
      u"DELETE FROM [dbo].[STKAltBarcodes]"_qs,   u"DELETE FROM [dbo].[STKAltSuppliers]"_qs,
      u"DELETE FROM [dbo].[STKKitMaster]"_qs,     u"DELETE FROM [dbo].[STKMstSplitCodes]"_qs,
      u"DELETE FROM [dbo].[STKAltStockCodes]"_qs, u"DELETE FROM [dbo].[STKMstAssItems]"_qs,
      u"DELETE FROM [dbo].[STKSerialMst]"_qs,
      u"INSERT INTO STKMaster"_qs,                u"INSERT INTO STKPrice"_qs,
      u"INSERT INTO STKAltBarcodes"_qs,           u"INSERT INTO STKAltSuppliers"_qs,
      u"INSERT INTO STKKitMaster"_qs,             u"INSERT INTO STKMstSplitCodes"_qs,
      u"INSERT INTO STKAltStockCodes"_qs,         u"INSERT INTO STKMstAssItems"_qs,
      u"INSERT INTO STKSerialMst"_qs,
      u"COMMIT"_qs};
  EXPECT_EQ(sent.join(u'\n').toStdString(), expected.join(u'\n').toStdString());

  const size_t before = server.requests().size();
  execHQ(u"ALTER TABLE STKSerialMst RENAME TO Gone"_qs);
  EXPECT_FALSE(systs_HQ_STKMastFull());
  EXPECT_TRUE(core::G().LastError.startsWith(u"SQL Error on Table: STKSerialMst :-\r"_qs))
      << core::G().LastError.toStdString();
  EXPECT_EQ(server.requests().size(), before);
}

// Every character of the head office's text reaches a SQL Server till as it
// was, read back from the till's INSERTs by the server's own rules: a
// backslash before a line break, a NUL in a long value, a leading U+FEFF.
TEST_F(MixedPair, ASqlServerTillGetsTheHeadOfficesTextAsItWas) {
  const QString run3000(3000, u'x');
  const QStringList descriptions{u"a\\\nb"_qs, u"a\\\r\nb\\"_qs, run3000 + QChar(0) + run3000,
                                 u"\uFEFFx"_qs, u"O'Brien \U0001F600"_qs};
  for (qsizetype i = 0; i < descriptions.size(); ++i)
    addItem(hq(), u"A%1"_qs.arg(i), u"A"_qs, descriptions[i]);
  TdsStandIn server;
  ASSERT_NO_FATAL_FAILURE(reloadIntoTillOn(server));

  QStringList received;
  for (const TdsRequest& request : server.requests(Kind::Batch, u"INSERT INTO STKMaster "_qs)) {
    const QString& insert = request.text;
    const qsizetype open = insert.indexOf(u'('), close = insert.indexOf(u" ) VALUES "_qs);
    const QStringList columns = insert.mid(open + 1, close - open - 1).remove(u'[').remove(u']')
                                    .simplified().split(u", "_qs);
    const qsizetype description = columns.indexOf(u"Description1"_qs);
    ASSERT_GE(description, 0) << insert.left(200).toStdString();
    for (const QStringList& row : TsqlInsertRows(insert)) received.append(row.value(description));
  }
  received.sort();
  QStringList expected = descriptions;
  expected.sort();
  EXPECT_EQ(received, expected);
}

// The debtor reload into a SQL Server till says how far it has come every
// 500 debtors, as into a SQLite till.
TEST_F(MixedPair, ASqlServerTillSaysHowFarTheDebtorReloadHasCome) {
  core::G().TillContext.DebtorShareBranch = u"DSB"_qs;
  for (int i = 0; i < 1200; ++i)
    AddDebtor(hq(), u"01"_qs, u"DSB"_qs, u"A%1"_qs.arg(i, 4, 10, QChar(u'0')), u"n"_qs);
  TdsStandIn server;
  core::ClearLog();
  ASSERT_NO_FATAL_FAILURE(reloadIntoTillOn(server, systs_HQ_DEBMaster_Full));
  const QString prefix = u"Processing TILL Refresh: Debtors Master....."_qs;
  QStringList progress;
  for (const QString& line : logTexts())
    if (line.startsWith(prefix)) progress.append(line.mid(prefix.size()));
  EXPECT_EQ(progress, (QStringList{u"500/1200"_qs, u"1000/1200"_qs}));
}

// The alternate barcodes' statements kept in TEMP are those the till is sent,
// several rows to a statement.
TEST_F(MixedPair, ASqlServerTillKeepsTheAlternateBarcodeStatementsAsSent) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"first"_qs);
  execHQ(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2499) "
         "INSERT INTO STKAltBarcodes (CO, Branch, StockCode, LinkCode, Barcode) "
         "SELECT CO, Branch, StockCode, LinkCode, 'B' || i FROM STKAltBarcodes, n"_qs);
  TdsStandIn server;
  ASSERT_NO_FATAL_FAILURE(reloadIntoTillOn(server));
  QStringList sent;
  for (const TdsRequest& request : server.requests())
    if (request.text.startsWith(u"INSERT INTO STKAltBarcodes "_qs)) sent.append(request.text + u" ;"_qs);
  EXPECT_EQ(sent.size(), 3);
  const QStringList saved = readFile(u"TEMP/STKAltBCode.TXT"_qs).split(u"\r\n"_qs);
  EXPECT_TRUE(saved == sent) << saved.size() << " statements saved, " << sent.size() << " sent";
}

// The collation read names the Account column of every table that the
// pairing compares, and no other column or table (the stand-in answers it
// whatever it names).
TEST_F(MixedPair, TheCollationReadNamesTheAccountColumnOfEveryTableCompared) {
  TdsStandIn server;
  answerDebtors(server, u"SQL_Latin1_General_CP1_CI_AS"_qs);
  useHeadOffice(server);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << core::G().LastError.toStdString();
  std::vector<TdsRequest> reads;
  for (const TdsRequest& request : server.requests())
    if (request.text.contains(u"ColumnCollation"_qs)) reads.push_back(request);
  ASSERT_EQ(reads.size(), 1u);
  static const QRegularExpression named(u"\\bOBJECT_ID\\(N'(\\w+)'\\) AND name = N'(\\w+)'"_qs);
  QStringList columns;
  for (const QRegularExpressionMatch& m : named.globalMatch(reads[0].text))
    columns.append(m.captured(1) + u'.' + m.captured(2));
  columns.sort();
  EXPECT_EQ(columns.join(u", "_qs).toStdString(),
            "DEBContacts.Account, DEBDeals.Account, DEBDeptPrice.Account, DEBMaster.Account, "
            "DEBStockPrice.Account");
}

// Two debtors ABC and abc, with the contacts ABC, abc and "ABC ": under a
// case-insensitive head office's `=` each debtor gets all three; under a
// case-sensitive or binary one ABC gets its own two (trailing blanks are
// ignored all the same) and abc its one. What decides is the collation of the
// Account columns compared, not the database's default: a default changed
// later leaves the columns made before as they were. One column that compares
// case is enough.
TEST_F(MixedPair, TheDebtorReloadPairsAccountsAsTheAccountColumnsCollationCompares) {
  const char* insensitive = "SQL_Latin1_General_CP1_CI_AS";
  const char* sensitive = "Latin1_General_CS_AS";
  const struct {
    const char* what;
    const char* database;
    std::vector<const char*> columns;  // DEBMaster's, then each child table's
    int contacts;
  } cases[] = {
      {"case-sensitive columns in a case-insensitive database", insensitive,
       {sensitive, sensitive, sensitive, sensitive, sensitive}, 3},
      {"binary columns", insensitive,
       {"Latin1_General_BIN", "Latin1_General_BIN", "Latin1_General_100_BIN2",
        "Latin1_General_100_BIN2", "Latin1_General_100_BIN2"}, 3},
      {"one case-sensitive child column", insensitive,
       {insensitive, sensitive, insensitive, insensitive, insensitive}, 3},
      {"case-insensitive columns in a case-sensitive database", sensitive,
       {insensitive, insensitive, insensitive, insensitive, insensitive}, 6},
  };
  std::vector<std::unique_ptr<TdsStandIn>> servers;  // each its own port, so each is checked anew
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TdsStandIn& server = *servers.emplace_back(std::make_unique<TdsStandIn>());
    answerDebtors(server, QString::fromLatin1(c.database));
    TdsRows collations{{{u"ColumnCollation"_qs}}, {}};
    for (const char* collation : c.columns)
      collations.rows.push_back({QString::fromLatin1(collation)});
    server.answerRows(u"ColumnCollation"_qs, collations);
    useHeadOffice(server);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << core::G().LastError.toStdString();
    EXPECT_EQ(countLocal(u"DEBMaster"_qs), 2);
    EXPECT_EQ(countLocal(u"DEBContacts"_qs), c.contacts);
    EXPECT_EQ(countLocal(u"DEBContacts"_qs, u"Account = 'ABC' COLLATE BINARY AND Name = 'upper'"_qs),
              c.contacts / 3);
  }
}

// A collation read that meets a lock or runs out of time is no answer: the
// reload pairs nothing on a guess and leaves the debtors as they were (the row
// waits), and the head office's settings are read again at the next connect;
// once the server answers, only exact matches pair.
TEST_F(MixedPair, ACollationReadThatMeetsAPassingFaultIsReadAgain) {
  const char* sensitive = "Latin1_General_CS_AS";
  const struct {
    const char* fault;
    std::function<void(TdsStandIn&)> meet;
    platform::PassingFault passing;
  } cases[] = {
      {"a lock",
       [](TdsStandIn& s) {
         s.answerError(u"Collation"_qs,
                       {1222, 56, 16, u"Lock request time out period exceeded."_qs});
       },
       platform::PassingFault::Busy},
      {"a time-out", [](TdsStandIn& s) { s.stallOn(u"Collation"_qs, TdsCancel::Acknowledged); },
       platform::PassingFault::OutOfTime},
  };
  static int database = 0;  // a head office of its own for each case: each is checked anew
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TdsStandIn server;
    answerDebtors(server, QString::fromLatin1(sensitive));
    TdsRows collations{{{u"ColumnCollation"_qs}}, {}};
    for (int column = 0; column < 5; ++column)
      collations.rows.push_back({QString::fromLatin1(sensitive)});
    server.answerRows(u"ColumnCollation"_qs, collations);
    c.meet(server);
    useHeadOffice(server, u"COLLATIONRETRY%1"_qs.arg(++database));
    if (HasFatalFailure()) return;
    const int debtors = countLocal(u"DEBMaster"_qs), contacts = countLocal(u"DEBContacts"_qs);
    EXPECT_FALSE(systs_HQ_DEBMaster_Full());
    EXPECT_EQ(core::gData.Korvane.passingFault(), c.passing) << core::G().LastError.toStdString();
    EXPECT_EQ(countLocal(u"DEBMaster"_qs), debtors);
    EXPECT_EQ(countLocal(u"DEBContacts"_qs), contacts);

    server.answerEverything();
    answerDebtors(server, QString::fromLatin1(sensitive));
    server.answerRows(u"ColumnCollation"_qs, collations);
    core::ClearLog();
    useHeadOffice(server, u"COLLATIONRETRY%1"_qs.arg(database));
    if (HasFatalFailure()) return;
    EXPECT_EQ(core::LogLines().filter(u"WARNING : The head-office database [KORVANE] uses the "
                                      "case-sensitive collation Latin1_General_CS_AS"_qs).size(),
              1);
    ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << core::G().LastError.toStdString();
    EXPECT_EQ(countLocal(u"DEBContacts"_qs), 3);
  }
}

}  // namespace
}  // namespace testsupport
