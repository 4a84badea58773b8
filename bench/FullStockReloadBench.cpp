// Times the full stock master reload on the embedded backend: a head office of
// 100,000 active items, 300,000 prices, 100,000 serial numbers and 100,000
// rows in each of the six child tables (alternate barcodes, suppliers, kit
// components, split codes, alternate stock codes, associated items), reloaded
// by systs_HQ_STKMastFull (child tables read first, then the clear, the three
// INSERT ... SELECT copies through the attached head office and the child rows
// in one local transaction). The till holds the indexes the start-up builds on
// those tables. Compared with the plain SQLite limit: the same clear, the same
// INSERT ... SELECT statements and the same child reads feeding prepared
// inserts, run by the SQLite C library on the same files in one transaction.
// The two run in turn; prints min and median, wall and processor time, the
// ratios (goal 1.5x) and rows per second, then the reload's peak memory with
// the three big tables at full size and at a quarter of it, which should be
// alike.
#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "BenchService.h"
#include "BenchSupport.h"
#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/FullReloads.h"
#include "refresh/RefreshEngine.h"
#include "rows/LinkedCopy.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"

namespace {

constexpr int kRuns = 5;
constexpr int kChildRows = 100000;

const char* const kAll[] = {"STKMaster", "STKPrice", "STKSerialMst", "STKAltBarcodes",
                            "STKAltSuppliers", "STKKitMaster", "STKMstSplitCodes",
                            "STKAltStockCodes", "STKMstAssItems"};
const char* const kChildren[] = {"STKAltBarcodes",   "STKAltSuppliers",  "STKKitMaster",
                                 "STKMstSplitCodes", "STKAltStockCodes", "STKMstAssItems"};

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::printf("%s\n%s\n", error, sql.substr(0, 300).c_str());
    sqlite3_free(error);
  }
}

// The reload's tables; with `indexed`, also the indexes the start-up builds
// on them (each name once, as the start-up does).
sqlite3* OpenWithTables(const QString& file, bool indexed) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  Exec(db, "PRAGMA journal_mode=WAL");
  const schema::SchemaDialect& schema = schema::SchemaDialect::For(platform::SQLiteDialect());
  QSet<QString> tables, made;
  for (const char* name : kAll) {
    Exec(db, schema.createNewTable(QString::fromLatin1(name), *schema::FindTable(name)).toStdString());
    tables.insert(QString::fromLatin1(name).toLower());
  }
  for (const schema::IndexDef& index : schema::IndexList()) {
    const QString table = QString::fromLatin1(index.table), name = QString::fromLatin1(index.name);
    if (!indexed || !tables.contains(table.toLower()) || made.contains(name.toLower())) continue;
    made.insert(name.toLower());
    Exec(db, schema.createIndex(table, name, QString::fromLatin1(index.columns)).toStdString());
  }
  return db;
}

// n rows numbered 0 .. n-1 as "WITH RECURSIVE" source of an INSERT.
std::string Numbers(int n) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(n - 1) + ") ";
}

void FillHeadOffice(sqlite3* hq, int items) {
  const std::string code = "printf('S%07d', i % " + std::to_string(items) + ")";
  Exec(hq, "BEGIN");
  Exec(hq, Numbers(items) + "INSERT INTO STKMaster (CO, Branch, StockCode, LinkCode, Status, Description1, "
                            "LastCostIncl, ListCostIncl) SELECT '01', '001', " + code + ", " + code +
               ", 'A', 'Item ' || i, i * 1.25, i * 0.75 FROM n");
  Exec(hq, Numbers(items * 3) + "INSERT INTO STKPrice (CO, Branch, StockCode, LinkCode, PriceCode, Incl) "
                                "SELECT '01', '001', " + code + ", " + code + ", 'P' || (i % 3), i * 1.5 FROM n");
  Exec(hq, Numbers(items) + "INSERT INTO STKSerialMst (CO, Branch, StockCode, LinkCode, SerialNo, Status) "
                            "SELECT '01', '001', " + code + ", " + code + ", 'SN' || i, 'A' FROM n");
  const std::string child = "printf('S%07d', i % " + std::to_string(items) + ")";
  Exec(hq, Numbers(kChildRows) + "INSERT INTO STKAltBarcodes (CO, Branch, StockCode, LinkCode, Barcode, Description1) "
                                 "SELECT '01', '001', " + child + ", " + child + ", 'B' || i, 'Bar ' || i FROM n");
  Exec(hq, Numbers(kChildRows) + "INSERT INTO STKAltSuppliers (CO, Branch, StockCode, LinkCode, Account, Units) "
                                 "SELECT '01', '001', " + child + ", " + child + ", 'SUP' || i, 12 FROM n");
  Exec(hq, Numbers(kChildRows) + "INSERT INTO STKKitMaster (CO, Branch, StockCode, KitStockCode, KitQty) "
                                 "SELECT '01', '001', " + child + ", 'K' || i, 2.5 FROM n");
  Exec(hq, Numbers(kChildRows) + "INSERT INTO STKMstSplitCodes (CO, Branch, StockCode, LinkCode, SplitCode, PriceIncl) "
                                 "SELECT '01', '001', " + child + ", " + child + ", i, 3.25 FROM n");
  Exec(hq, Numbers(kChildRows) + "INSERT INTO STKAltStockCodes (CO, Branch, StockCode, LinkCode, AltStockCode) "
                                 "SELECT '01', '001', " + child + ", " + child + ", 'ALT' || i FROM n");
  Exec(hq, Numbers(kChildRows) + "INSERT INTO STKMstAssItems (CO, Branch, StockCode, LinkCode, AssStockCode) "
                                 "SELECT '01', '001', " + child + ", " + child + ", 'AS' || i FROM n");
  // The head office's own key on its stock items, which the child reads join on.
  Exec(hq, "CREATE INDEX STKMaster_key ON STKMaster (CO, Branch, StockCode, LinkCode)");
  Exec(hq, "COMMIT");
}

// A work folder with both databases connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  explicit Workplace(int items) {
    core::ServiceSettingsRec& s = BenchSettings(dir.path());
    core::TillContextRec& tc = core::G().TillContext;
    tc.CO = s.CO = u"01"_qs;
    tc.Branch = s.Branch = u"001"_qs;
    tc.StockShareBranch = u"001"_qs;
    tc.TillNo = s.TillNo = u"1"_qs;
    sqlite3* hq = OpenWithTables(dir.filePath(u"headoffice.db"_qs), false);
    FillHeadOffice(hq, items);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTables(dir.filePath(u"till.db"_qs), true));
    ConnectBothDatabases();
  }
  ~Workplace() { CloseBothDatabases(); }
  QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

// The plain limit's statements: the clear, the three copies and, for each
// child table, its head-office read and its prepared insert, all as the
// reload builds them.
struct Plain {
  std::vector<std::string> clear, copies;
  struct Child {
    std::string read, insert;
    std::vector<std::string> columns;  // the insert's columns, in order
  };
  std::vector<Child> children;
};

Plain PlainStatements() {
  const platform::Dialect& d = platform::SQLiteDialect();
  const QStringList all = refresh::StockMasterReloadStatements(d);
  Plain plain;
  for (const QString& s : all) {
    if (s.startsWith(u"DELETE"_qs)) plain.clear.push_back(s.toStdString());
    if (s.startsWith(u"INSERT"_qs)) plain.copies.push_back(s.toStdString());
  }
  for (int i = 0; i < 6; ++i) {
    const QString table = QString::fromLatin1(kChildren[i]);
    QString read;
    for (const QString& s : all)
      if (s.startsWith(u"SELECT"_qs) && s.contains(u" "_qs + table + u" "_qs)) read = s;
    const rows::TableRefresh target{
        .target = table, .excluded = table == u"STKMstAssItems"_qs ? QStringList{u"AssQty"_qs} : QStringList{}};
    const rows::RowWriter writer(target, d);
    // The read names the head-office tables through the attached file.
    read.replace(u"FROM "_qs + table, u"FROM [KORVANE]."_qs + table);
    read.replace(u"JOIN STKMaster"_qs, u"JOIN [KORVANE].STKMaster"_qs);
    std::vector<std::string> columns;
    for (const QString& c : writer.columns()) columns.push_back(c.toStdString());
    plain.children.push_back({read.toStdString(),
                              rows::InsertBuilder(table, writer.columns(), d).prepared().toStdString(),
                              columns});
  }
  return plain;
}

// The plain script: every statement through the SQLite C library, child rows
// streamed from the head-office read straight into the prepared insert.
bool RunPlain(const Workplace& w, const Plain& plain) {
  sqlite3* db = nullptr;
  sqlite3_open(w.file("till.db").toUtf8().constData(), &db);
  Exec(db, "ATTACH DATABASE '" + w.file("headoffice.db").toStdString() + "' AS KORVANE");
  Exec(db, "BEGIN IMMEDIATE");
  for (const std::string& s : plain.clear) Exec(db, s);
  for (const std::string& s : plain.copies) Exec(db, s);
  bool ok = true;
  for (const auto& [read, insert, columns] : plain.children) {
    sqlite3_stmt* in = nullptr;
    sqlite3_stmt* out = nullptr;
    sqlite3_prepare_v2(db, read.c_str(), -1, &in, nullptr);
    sqlite3_prepare_v2(db, insert.c_str(), -1, &out, nullptr);
    if (!in || !out) {
      std::printf("plain: cannot prepare %s\n", sqlite3_errmsg(db));
      ok = false;
    }
    // Each inserted column takes the read's column of the same name.
    std::vector<int> from;
    for (const std::string& c : columns)
      for (int i = 0; in && i < sqlite3_column_count(in); ++i)
        if (sqlite3_stricmp(sqlite3_column_name(in, i), c.c_str()) == 0) from.push_back(i);
    while (in && out && sqlite3_step(in) == SQLITE_ROW) {
      for (size_t c = 0; c < from.size(); ++c)
        sqlite3_bind_value(out, int(c) + 1, sqlite3_column_value(in, from[c]));
      if (sqlite3_step(out) != SQLITE_DONE) ok = false;
      sqlite3_reset(out);
    }
    sqlite3_finalize(in);
    sqlite3_finalize(out);
  }
  Exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

long long Rows() {
  long long rows = 0;
  for (const char* t : kAll) {
    platform::Row row;
    bool found = false;
    QString error;
    Require(core::tData.KorvaneTILL.queryFirst(u"SELECT COUNT(*) FROM "_qs + QString::fromLatin1(t),
                                               &row, &found, &error),
            "queryFirst");
    rows += row.integer(row.columns().fieldName(0));
  }
  return rows;
}

// The peak memory a reload adds, in kB.
long ReloadPeakKb() {
  bool ok = true;
  const long kb = PeakAddedKb([&] { ok = refresh::systs_HQ_STKMastFull(); });
  if (!ok) std::printf("reload failed: %s\n", qPrintable(core::G().LastError));
  core::ClearLog();
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::SetDialogService(nullptr);

  constexpr int kItems = 100000;
  long peakFull = 0, peakQuarter = 0;
  {
    Workplace w(kItems);
    const Plain statements = PlainStatements();
    bool reloaded = true, plained = true;
    // Each run starts on a fresh till connection; the limit opens its own.
    const Comparison c = Alternate(
        kRuns,
        [] {
          core::ClearLog();
          core::tData.KorvaneTILL.close();
          Require(core::tData.ConnectDB_TIL(), "ConnectDB_TIL");
        },
        [&] { reloaded = refresh::systs_HQ_STKMastFull() && reloaded; },
        [&] { plained = RunPlain(w, statements) && plained; });
    if (!reloaded) std::printf("reload failed: %s\n", qPrintable(core::G().LastError));
    if (!plained) std::printf("plain script failed\n");
    const long long rows = Rows();
    char title[300];
    std::snprintf(title, sizeof title,
                  "full stock reload, %d items, %d prices, %d serial numbers, %d rows in each of 6 "
                  "child tables (%lld rows), till indexed as the start-up leaves it,\n"
                  "against the same statements by the SQLite C library, one transaction each",
                  kItems, kItems * 3, kItems, kChildRows, rows);
    PrintComparison(title, c, 1.5);
    std::printf("  rows/s (wall median): program %.0f, limit %.0f\n",
                rows / (c.program.medianWall() / 1000), rows / (c.limit.medianWall() / 1000));
    peakFull = ReloadPeakKb();
  }
  {
    Workplace w(kItems / 4);
    ReloadPeakKb();  // fills the empty till: measured, like the full size, on a filled one
    peakQuarter = ReloadPeakKb();
  }
  std::printf("  peak memory added by the reload: %ld kB with the big tables at 100,000 items, "
              "%ld kB at 25,000 items (child tables the same)\n",
              peakFull, peakQuarter);
  return 0;
}
