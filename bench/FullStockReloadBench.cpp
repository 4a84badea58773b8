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
//
// Then the till's side of the mixed pair: the same reload into the same SQLite
// till from a SQL Server head office (the tests' stand-in server, answering
// each read with the rows of the same head-office file, through the real
// driver), against the all-SQLite pair, in turn, while a till writes all
// along (a one-row transaction every few milliseconds on a connection of its
// own). Prints, for each pair, the longest wait of the till's write in each
// run (min, median, max: about how long the reload holds the till's write
// lock), the reload's wall time and the most temporary disk the reload used
// (files in TEMP, named or not); the goal is a wait at most 1.3 times the
// all-SQLite pair's.
#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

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
#include "support/TdsStandIn.h"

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
    sqlite3* till = OpenWithTables(dir.filePath(u"till.db"_qs), true);
    Exec(till, "CREATE TABLE TillWrites (n INTEGER)");  // the till's own writes
    sqlite3_close(till);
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

// A till writing all along: a one-row transaction every few milliseconds on
// a connection of its own, each BEGIN IMMEDIATE waiting as long as it must
// (in steps of a millisecond). Keeps the longest wait.
class TillWriter {
 public:
  explicit TillWriter(const QString& file) {
    sqlite3_open(file.toUtf8().constData(), &db_);
    sqlite3_busy_handler(db_, [](void*, int) { return ::usleep(1000), 1; }, nullptr);
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto start = std::chrono::steady_clock::now();
        Exec(db_, "BEGIN IMMEDIATE");
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest_ = std::max(longest_.load(), waited);
        Exec(db_, "INSERT INTO TillWrites VALUES (1)");
        Exec(db_, "COMMIT");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  // Stops writing; the longest wait in milliseconds.
  double stop() {
    stop_ = true;
    thread_.join();
    sqlite3_close(db_);
    return longest_;
  }

 private:
  sqlite3* db_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

// The most disk that files under `folder` take while `work` runs, whether
// they have a name or are only held open, in kB (looked at every 10 ms).
long PeakFolderKb(const QString& folder, const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::atomic<long> peak{0};
  const QByteArray prefix = QFile::encodeName(QDir(folder).canonicalPath()) + '/';
  std::thread watcher([&] {
    while (!done) {
      QSet<quint64> seen;  // by inode: a file open twice counts once
      long kb = 0;
      const auto add = [&](const QByteArray& path) {
        struct stat info {};
        if (::stat(path.constData(), &info) != 0 || seen.contains(info.st_ino)) return;
        seen.insert(info.st_ino);
        kb += long(info.st_blocks / 2);
      };
      for (const QString& fd : QDir(u"/proc/self/fd"_qs).entryList(QDir::AllEntries | QDir::System)) {
        const QByteArray link = QFile::encodeName(u"/proc/self/fd/"_qs + fd);
        char target[4096];
        const ssize_t size = ::readlink(link.constData(), target, sizeof target);
        if (size > 0 && QByteArray(target, size).startsWith(prefix)) add(link);
      }
      for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        add(QFile::encodeName(folder + u'/' + name));
      peak = std::max(peak.load(), kb);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  work();
  done = true;
  watcher.join();
  return peak;
}

// The stand-in's answer to each head-office read of the reload: the rows that
// its SQLite form reads from the head-office file. The columns that hold a
// value come first and each row carries only those: the reader finds every
// column by its name, and a value left out is NULL.
void AnswerFromHeadOffice(testsupport::TdsStandIn& server, const QString& headOffice) {
  sqlite3* hq = nullptr;
  sqlite3_open(headOffice.toUtf8().constData(), &hq);
  for (const QString& read : refresh::StockMasterReloadStatements(platform::SQLiteDialect())) {
    if (!read.startsWith(u"SELECT "_qs)) continue;
    const QString table = read.section(u"FROM "_qs, 1).section(u' ', 0, 0);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(hq, read.toUtf8().constData(), -1, &statement, nullptr);
    testsupport::TdsRows answer;
    std::vector<int> held, empty;  // the columns with a value in the first row, and the others
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      if (answer.columns.empty()) {
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
          (sqlite3_column_type(statement, c) == SQLITE_NULL ? empty : held).push_back(c);
        for (const std::vector<int>* part : {&held, &empty})
          for (int c : *part) answer.columns.push_back({QString::fromUtf8(sqlite3_column_name(statement, c))});
      }
      QVariantList row;
      for (int c : held) {
        if (sqlite3_column_type(statement, c) == SQLITE_FLOAT)
          row.append(QString::number(sqlite3_column_double(statement, c), 'g', 17));
        else
          row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c))));
      }
      answer.rows.push_back(std::move(row));
    }
    if (!statement) std::printf("cannot read %s: %s\n", qPrintable(table), sqlite3_errmsg(hq));
    sqlite3_finalize(statement);
    server.answerRows(u"FROM "_qs + table + u' ', std::move(answer));
  }
  sqlite3_close(hq);
}

// The settings of the all-SQLite pair with the head office on the stand-in.
core::ServiceSettingsRec MixedSettings(const core::ServiceSettingsRec& sqlite,
                                       const testsupport::TdsStandIn& server) {
  core::ServiceSettingsRec mixed = sqlite;
  for (const QString& line : server.settingsSection(u"HeadOffice"_qs).split(u'\n', Qt::SkipEmptyParts)) {
    const QString key = u"HeadOffice/"_qs + line.section(u'=', 0, 0);
    for (const core::SettingKey& setting : core::SettingKeys())
      if (key == QLatin1String(setting.key) && setting.text) mixed.*setting.text = line.section(u'=', 1);
  }
  return mixed;
}

void PrintSpread(const char* what, const std::vector<double>& v, const char* unit) {
  std::printf("  %-34s min %8.0f  median %8.0f  max %8.0f %s\n", what,
              *std::min_element(v.begin(), v.end()), MedianOf(v), *std::max_element(v.begin(), v.end()), unit);
}

// The mixed pair against the all-SQLite pair, in turn, a till writing all along.
void CompareTheTillsWait(int items) {
  Workplace w(items);
  testsupport::TdsStandIn server;
  AnswerFromHeadOffice(server, w.file("headoffice.db"));
  const core::ServiceSettingsRec sqlite = core::G().ServiceSettings;
  const core::ServiceSettingsRec mixed = MixedSettings(sqlite, server);
  struct Side {
    std::vector<double> wait, wall, diskMb;
  } sides[2];  // all-SQLite, mixed
  bool ok = true;
  for (int run = 0; run < kRuns; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const int side = (turn + run) % 2;
      core::G().ServiceSettings = side == 1 ? mixed : sqlite;
      CloseBothDatabases();
      ConnectBothDatabases();
      core::ClearLog();
      TillWriter till(w.file("till.db"));
      double wall = 0;
      const long kb = PeakFolderKb(w.file("TEMP"), [&] {
        wall = Millis([&] { ok = refresh::systs_HQ_STKMastFull() && ok; });
      });
      sides[side].wait.push_back(till.stop());
      sides[side].wall.push_back(wall);
      sides[side].diskMb.push_back(double(kb) / 1024);
      if (!ok) std::printf("reload failed: %s\n", qPrintable(core::G().LastError));
    }
  }
  core::G().ServiceSettings = sqlite;
  std::printf("\nthe till's write while the reload runs, %d items (as above), a till writing all along "
              "(%d runs each, in turn)\n", items, kRuns);
  const char* names[] = {"all-SQLite pair", "mixed pair (SQL Server head office)"};
  for (int side = 0; side < 2; ++side) {
    std::printf(" %s\n", names[side]);
    PrintSpread("longest wait of the till's write", sides[side].wait, "ms");
    PrintSpread("reload (wall)", sides[side].wall, "ms");
    PrintSpread("temporary disk (TEMP, peak)", sides[side].diskMb, "MB");
  }
  const double ratio = MedianOf(sides[1].wait) / MedianOf(sides[0].wait);
  std::printf("  wait ratio mixed / all-SQLite (medians) %.2fx, (max/max) %.2fx  (goal 1.3x) %s\n", ratio,
              *std::max_element(sides[1].wait.begin(), sides[1].wait.end()) /
                  *std::max_element(sides[0].wait.begin(), sides[0].wait.end()),
              GoalVerdict(ratio, 1.3));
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
  CompareTheTillsWait(kItems);
  return 0;
}
