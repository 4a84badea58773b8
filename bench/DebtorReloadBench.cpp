// Times the full debtor reload on the embedded backend: a head office of
// 50,000 debtors of the debtor share branch with a contact, two deals (one
// from today on), a department price and three stock prices each, every child
// table's rows stored out of debtor order, and on the debtor tables of both
// the head office and the till the indexes the start-up builds in a till (the
// till indexed as the start-up leaves it). The reload
// (systs_HQ_DEBMaster_Full: five head-office reads, then the clear and every
// row in one local transaction) is compared with the plain SQLite limit: the
// same rows read once by the same statements and written by prepared inserts
// of the same columns, run by the SQLite C library on the same files in one
// transaction. The sides run in turn; the goal is within 1.5x, wall and
// processor time.
//
// Then the head-office statements a reload sends, at a tenth of the debtors
// and at all of them, which should be the same.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchService.h"
#include "BenchSupport.h"
#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/FullReloads.h"
#include "rows/RowWriter.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"

namespace {

int kDebtors = 50000;  // the first argument may change it (a profile of fewer)
int kRuns = 5;         // and the second

const char* const kTables[] = {"DEBMaster",    "DEBBalance",   "DEBContacts",
                               "DEBDeals",     "DEBDeptPrice", "DEBStockPrice"};
// The tables written, in the order the reload reads them.
const char* const kWritten[] = {"DEBMaster", "DEBContacts", "DEBDeals", "DEBDeptPrice",
                                "DEBStockPrice"};

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", error, sql.substr(0, 300).c_str());
    std::exit(2);
  }
}

// A database file with the debtor tables and the indexes the start-up builds
// on them.
sqlite3* OpenWithTables(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  Exec(db, "PRAGMA journal_mode=WAL");
  const schema::SchemaDialect& schema = schema::SchemaDialect::For(platform::SQLiteDialect());
  for (const char* name : kTables)
    Exec(db, schema.createNewTable(QString::fromLatin1(name), *schema::FindTable(name)).toStdString());
  for (const schema::IndexDef& index : schema::IndexList()) {
    const QString table = QString::fromLatin1(index.table.data(), qsizetype(index.table.size()));
    if (!table.startsWith(u"DEB"_qs)) continue;
    Exec(db, schema.createIndex(table, QString::fromLatin1(index.name.data(), qsizetype(index.name.size())),
                                QString::fromLatin1(index.columns.data(), qsizetype(index.columns.size())))
                 .toStdString());
  }
  return db;
}

// n rows numbered 0 .. n-1 as "WITH RECURSIVE" source of an INSERT.
std::string Numbers(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(n - 1) + ") ";
}

// Child rows are stored out of debtor order (account 7i mod n).
void FillHeadOffice(sqlite3* hq, int debtors) {
  const std::string n = std::to_string(debtors);
  const std::string account = "printf('D%07d', (i * 7) % " + n + ")";
  const std::string key = "'01', 'DSB', ";
  Exec(hq, "BEGIN");
  Exec(hq, Numbers(debtors) + "INSERT INTO DEBMaster (CO, Branch, Account, Name, CreditLimit, Balance, MonthEnd) "
                              "SELECT " + key + "printf('D%07d', i), 'Debtor ' || i, 1000 + i, i * 0.5, 25 FROM n");
  Exec(hq, Numbers(debtors) + "INSERT INTO DEBContacts (CO, Branch, Account, PrtySeq, Name) "
                              "SELECT " + key + account + ", 1, 'Contact ' || i FROM n");
  Exec(hq, Numbers(2 * debtors) +
               "INSERT INTO DEBDeals (CO, Branch, Account, StockCode, LinkCode, FromDate, ToDate, DealNo, PriceIncl) "
               "SELECT " + key + account + ", 'S' || i, 'S' || i, "
               "CASE WHEN i % 2 THEN '2000/01/01' ELSE '2999/01/01' END, '2999/12/31', i, i * 1.25 FROM n");
  Exec(hq, Numbers(debtors) + "INSERT INTO DEBDeptPrice (CO, Branch, Account, DeptCode, Discount) "
                              "SELECT " + key + account + ", 'DP' || i, 5 FROM n");
  Exec(hq, Numbers(3 * debtors) + "INSERT INTO DEBStockPrice (CO, Branch, Account, StockCode, SellPlus, Discount) "
                                  "SELECT " + key + account + ", 'S' || i, 10, 2.5 FROM n");
  Exec(hq, "COMMIT");
}

// A work folder with both databases connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  explicit Workplace(int debtors) {
    core::ServiceSettingsRec& s = BenchSettings(dir.path());
    core::TillContextRec& tc = core::G().TillContext;
    tc.CO = s.CO = u"01"_qs;
    tc.Branch = s.Branch = u"001"_qs;
    tc.DebtorShareBranch = u"DSB"_qs;
    tc.TillNo = s.TillNo = u"1"_qs;
    sqlite3* hq = OpenWithTables(dir.filePath(u"headoffice.db"_qs));
    FillHeadOffice(hq, debtors);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTables(dir.filePath(u"till.db"_qs)));
    ConnectBothDatabases();
  }
  ~Workplace() { CloseBothDatabases(); }
  QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// The plain limit's statements, as the reload builds them: the clear, and for
// each table written its head-office read and a prepared insert of the columns
// that the reload writes.
struct Plain {
  std::vector<std::string> clear;
  struct Table {
    std::string read, insert;
    std::vector<std::string> columns;  // the insert's columns, in order
  };
  std::vector<Table> tables;
};

Plain PlainStatements() {
  const platform::Dialect& d = platform::SQLiteDialect();
  const QStringList all = refresh::DebtorReloadStatements(d);
  Plain plain;
  for (const QString& s : all)
    if (!s.startsWith(u"SELECT"_qs)) plain.clear.push_back(s.toStdString());
  for (const char* name : kWritten) {
    const QString table = QString::fromLatin1(name);
    QString read;
    for (const QString& s : all)
      if (s.startsWith(u"SELECT * FROM "_qs + table + u" "_qs)) read = s;
    read.replace(u"FROM "_qs + table, u"FROM [KORVANE]."_qs + table);  // the attached head office
    const rows::TableRefresh target{
        .target = table, .excluded = table == u"DEBMaster"_qs ? QStringList{u"InterCO"_qs} : QStringList{}};
    const rows::RowWriter writer(target, d);
    std::vector<std::string> columns;
    for (const QString& c : writer.columns()) columns.push_back(c.toStdString());
    plain.tables.push_back(
        {read.toStdString(), rows::InsertBuilder(table, writer.columns(), d).prepared().toStdString(), columns});
  }
  return plain;
}

// The plain script: every statement through the SQLite C library, the rows
// streamed from each head-office read straight into the prepared insert.
void RunPlain(const Workplace& w, const Plain& plain) {
  sqlite3* db = nullptr;
  sqlite3_open(w.file("till.db").toUtf8().constData(), &db);
  sqlite3_busy_timeout(db, 5000);
  Exec(db, "ATTACH DATABASE '" + w.file("headoffice.db").toStdString() + "' AS KORVANE");
  Exec(db, "BEGIN IMMEDIATE");
  for (const std::string& s : plain.clear) Exec(db, s);
  for (const auto& [read, insert, columns] : plain.tables) {
    sqlite3_stmt* in = nullptr;
    sqlite3_stmt* out = nullptr;
    if (sqlite3_prepare_v2(db, read.c_str(), -1, &in, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, insert.c_str(), -1, &out, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "plain: cannot prepare: %s\n", sqlite3_errmsg(db));
      std::exit(2);
    }
    // Each inserted column takes the read's column of the same name.
    std::vector<int> from;
    for (const std::string& c : columns)
      for (int i = 0; i < sqlite3_column_count(in); ++i)
        if (sqlite3_stricmp(sqlite3_column_name(in, i), c.c_str()) == 0) from.push_back(i);
    while (sqlite3_step(in) == SQLITE_ROW) {
      for (size_t c = 0; c < from.size(); ++c) sqlite3_bind_value(out, int(c) + 1, sqlite3_column_value(in, from[c]));
      if (sqlite3_step(out) != SQLITE_DONE) std::fprintf(stderr, "plain: %s\n", sqlite3_errmsg(db));
      sqlite3_reset(out);
    }
    sqlite3_finalize(in);
    sqlite3_finalize(out);
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

void Reload() {
  if (refresh::systs_HQ_DEBMaster_Full()) return;
  std::fprintf(stderr, "reload failed: %s\n", qPrintable(core::G().LastError));
  std::exit(2);
}

// The rows of the written tables, as one count each.
std::string Counts() {
  std::string counts;
  for (const char* t : kWritten) {
    platform::Row row;
    bool found = false;
    QString error;
    Require(core::tData.KorvaneTILL.queryFirst(u"SELECT COUNT(*) FROM "_qs + QString::fromLatin1(t),
                                               &row, &found, &error),
            t);
    counts += std::string(counts.empty() ? "" : ", ") + t + " " +
              std::to_string(row.integer(row.columns().fieldName(0)));
  }
  return counts;
}

// Counts the statements sent to the head office; runs every statement as built.
class HeadOfficeCount final : public platform::StatementTap {
 public:
  const platform::Dialect& dialect(platform::Backend backend) const override {
    return backend == platform::Backend::SQLite ? platform::SQLiteDialect() : platform::SqlServerDialect();
  }
  QString toRun(const QString& sql) override { return sql; }
  void sent(const QString&, const platform::SentStatement& how) override {
    if (how.connection == core::gData.Korvane.connectionName()) ++statements;
  }
  int statements = 0;
};

int HeadOfficeStatements() {
  HeadOfficeCount count;
  platform::SetStatementTap(&count);
  Reload();
  platform::SetStatementTap(nullptr);
  core::ClearLog();
  return count.statements;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::SetDialogService(nullptr);
  if (argc > 1) kDebtors = std::atoi(argv[1]);
  if (argc > 2) kRuns = std::atoi(argv[2]);

  int statements[2] = {0, 0};
  {
    Workplace w(kDebtors / 10);
    statements[0] = HeadOfficeStatements();
  }
  Workplace w(kDebtors);
  statements[1] = HeadOfficeStatements();
  const std::string counts = Counts();
  const Plain plain = PlainStatements();
  const Comparison c = Alternate(
      kRuns, [] { core::ClearLog(); }, Reload, [&] { RunPlain(w, plain); });
  if (Counts() != counts) std::printf("the plain script wrote other counts: %s\n", Counts().c_str());

  std::printf("full debtor reload, %d debtors and their child rows (%s)\n", kDebtors, counts.c_str());
  PrintComparison("systs_HQ_DEBMaster_Full against the same reads and inserts in plain SQLite", c, 1.5);
  std::printf("  head-office statements of a reload: %d with %d debtors, %d with %d debtors: %s\n", statements[0],
              kDebtors / 10, statements[1], kDebtors, statements[0] == statements[1] ? "the same" : "NOT the same");
  return 0;
}
