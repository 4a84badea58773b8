// Times the full stock balance request ("STKBLA") on the embedded backend: a
// branch of 100,000 head-office balance rows read, then the local STKTempBal
// (holding as many earlier rows, with the schema build's index) cleared and
// refilled in one transaction, against the same work the plainest fast way
// through the SQLite C library: the same head-office read with its ORDER BY
// into memory, then the delete and one prepared INSERT per row in one
// transaction, on the same files; the two in turn. Prints min and median, the
// ratios (goal: within 3x) in elapsed and processor time; the head-office read
// alone for reference; and the peak memory that a request adds at two branch
// sizes, to show that it does not grow with the rows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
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
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "upload/StockBalanceRequests.h"

namespace {

constexpr int kRuns = 3;
constexpr int kRows = 100000;

// One balance row: CO, Branch, StockCode, WH, Onhand.
struct Balance {
  std::string co, branch, stock, wh;
  double onhand;
};

Balance MakeRow(int i) {
  return {"01", "001", "ITEM" + std::to_string(100000 + i / 4), "W" + std::to_string(i % 4),
          (i % 97) * 1.5};
}

const char* kHeadOfficeTable =
    "CREATE TABLE STKBalance (RecID INTEGER PRIMARY KEY AUTOINCREMENT, CO nvarchar(10) COLLATE "
    "NOCASE, Branch nvarchar(10) COLLATE NOCASE, StockCode nvarchar(25) COLLATE NOCASE, WH "
    "nvarchar(10) COLLATE NOCASE, Onhand float)";
// The head office keeps its balances in key order, as its own queries need.
const char* kHeadOfficeIndex =
    "CREATE INDEX STKBalance_idx01 ON STKBalance (CO, Branch, StockCode, WH)";
const char* kInsert =
    "INSERT INTO STKTempBal (CO, Branch, StockCode, WH, Onhand, DTODate, DTOTime, DTOUser, "
    "DTOMacID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

sqlite3* Open(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  return db;
}

void Exec(sqlite3* db, const std::string& sql) {
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The plain limit: clear and refill in one transaction with one prepared INSERT.
void ClearAndInsert(sqlite3* db, const std::vector<Balance>& rows) {
  Exec(db, "BEGIN IMMEDIATE");
  Exec(db, "DELETE FROM STKTempBal");
  Exec(db, "DELETE FROM sqlite_sequence WHERE name = 'STKTempBal'");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  for (const Balance& row : rows) {
    const std::string* texts[] = {&row.co, &row.branch, &row.stock, &row.wh};
    for (int c = 0; c < 4; ++c)
      sqlite3_bind_text(insert, c + 1, texts[c]->data(), int(texts[c]->size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 5, row.onhand);
    sqlite3_bind_text(insert, 6, "2025/07/05", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, "10:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 8, "OTSSERVICE", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 9, "TILLSRV", -1, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
}

void InsertBalances(sqlite3* db, const std::vector<Balance>& rows) {
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO STKBalance (CO, Branch, StockCode, WH, Onhand) "
                         "VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
  for (const Balance& row : rows) {
    const std::string* texts[] = {&row.co, &row.branch, &row.stock, &row.wh};
    for (int c = 0; c < 4; ++c)
      sqlite3_bind_text(insert, c + 1, texts[c]->data(), int(texts[c]->size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 5, row.onhand);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
}

// A till file holding STKTempBal with its index and the rows given (the
// earlier balances).
sqlite3* OpenTill(const QString& file, const std::vector<Balance>& rows) {
  sqlite3* db = Open(file);
  const schema::SchemaDialect& d = schema::SchemaDialect::For(platform::SQLiteDialect());
  Exec(db, d.createTable(u"STKTempBal"_qs, *schema::FindTable("STKTempBal")).toStdString());
  for (const schema::IndexDef& index : schema::IndexList())
    if (index.table == "STKTempBal")
      Exec(db, d.createIndex(schema::Text(index.table), schema::Text(index.name),
                             schema::Text(index.columns))
                   .toStdString());
  ClearAndInsert(db, rows);
  return db;
}

// The request the plainest fast way: the branch's head-office balances read
// in key order into memory, then cleared and refilled in one transaction.
void PlainRequest(const QString& hqFile, const QString& tillFile) {
  sqlite3* hq = Open(hqFile);
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(hq,
                     "SELECT CO, Branch, StockCode, WH, Onhand FROM STKBalance WHERE CO = '01' "
                     "AND Branch = '001' ORDER BY StockCode",
                     -1, &read, nullptr);
  std::vector<Balance> rows;
  const auto text = [read](int c) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(read, c));
    return std::string(t ? t : "");
  };
  while (sqlite3_step(read) == SQLITE_ROW)
    rows.push_back({text(0), text(1), text(2), text(3), sqlite3_column_double(read, 4)});
  sqlite3_finalize(read);
  sqlite3_close(hq);
  sqlite3* till = Open(tillFile);
  ClearAndInsert(till, rows);
  sqlite3_close(till);
}

// Elapsed and processor milliseconds of one piece of work.
struct Time {
  double elapsed, cpu;
};

double CpuMillis() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

Time Measure(const std::function<void()>& work) {
  QElapsedTimer timer;
  const double cpu = CpuMillis();
  timer.start();
  work();
  return {timer.nsecsElapsed() / 1e6, CpuMillis() - cpu};
}

// The best of the runs, each figure on its own.
Time Best(const std::function<Time()>& run) {
  Time best{1e300, 1e300};
  for (int i = 0; i < kRuns; ++i) {
    const Time t = run();
    best = {std::min(best.elapsed, t.elapsed), std::min(best.cpu, t.cpu)};
  }
  return best;
}

struct Figures {
  Time read;
  long peakAddedKb;
  Comparison c;  // the request and the plain limit, in turn
};

// A work folder with both databases connected, the head office holding the
// branch's balances and the till as many earlier rows.
Figures TimeRequest(int rowCount) {
  std::vector<Balance> rows;
  for (int i = 0; i < rowCount; ++i) rows.push_back(MakeRow(i));
  QTemporaryDir dir;
  core::ResetGlobals();
  InitBenchGlobals(dir.path());
  core::ServiceSettingsRec& s = core::G().ServiceSettings;
  core::ApplyEmbeddedDefaults(s);
  core::G().TillContext.CO = u"01"_qs;
  core::G().TillContext.Branch = u"001"_qs;
  core::SvrTrigRec& trigger = core::G().CurrentLocalTrig;
  trigger.CO = u"01"_qs;
  trigger.Branch = u"001"_qs;
  trigger.TxTp = u"STKBLA"_qs;
  sqlite3* hq = Open(dir.filePath(u"headoffice.db"_qs));
  Exec(hq, kHeadOfficeTable);
  Exec(hq, kHeadOfficeIndex);
  InsertBalances(hq, rows);
  sqlite3_close(hq);
  sqlite3_close(OpenTill(dir.filePath(u"till.db"_qs), rows));
  rows.clear();
  rows.shrink_to_fit();
  Require(core::tData.ConnectDB_TIL(), "ConnectDB_TIL");
  Require(core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd),
          "ConnectDB_KVN");

  long peakAdded = 0;
  for (int run = 0; run < kRuns; ++run) {
    core::ClearLog();
    RestartPeak();
    const long before = StatusKb("VmRSS:");
    if (!upload::systs_LOCAL_STKBalFull())
      std::printf("request failed: %s\n", qPrintable(core::G().LastError));
    peakAdded = std::max(peakAdded, StatusKb("VmHWM:") - before);
  }
  const Comparison c = Alternate(
      5, [] { core::ClearLog(); },
      [] { Require(upload::systs_LOCAL_STKBalFull(), "systs_LOCAL_STKBalFull"); },
      [&] { PlainRequest(dir.filePath(u"headoffice.db"_qs), dir.filePath(u"till.db"_qs)); });
  const Time read = Best([&] {
    QString error;
    return Measure([&] {
      Require(core::gData.Korvane.forEachRow(
                  u"SELECT CO, Branch, StockCode, WH, Onhand FROM STKBalance WHERE CO = '01' AND "
                  "Branch = '001' ORDER BY StockCode"_qs,
                  [](const platform::Row&) { return platform::Walk::Next; }, &error),
              "forEachRow");
    });
  });
  core::tData.KorvaneTILL.close();
  core::gData.Korvane.close();
  return {read, peakAdded, c};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);

  const Figures small = TimeRequest(kRows / 10);
  const Figures full = TimeRequest(kRows);

  char title[100];
  std::snprintf(title, sizeof title, "full stock balance request (STKBLA), %d rows", kRows);
  PrintComparison(title, full.c, 3.0);
  std::printf("  head-office read alone: %.1f ms\n", full.read.elapsed);
  std::printf("peak memory added by a request: %ld kB at %d rows, %ld kB at %d rows\n",
              small.peakAddedKb, kRows / 10, full.peakAddedKb, kRows);
  core::SetDialogService(nullptr);
  return 0;
}
