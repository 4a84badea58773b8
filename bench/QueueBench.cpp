// Times two trigger-queue costs that must not grow with rows that are not this
// till's waiting work, on the embedded backend, through the service itself:
//
// - a service cycle against a head office whose SvrTrig holds 1,000,000 rows
//   waiting for other tills, against a cycle on an empty head office (goal:
//   within 2x). For reference, the same cycle once the head office's queue
//   index is dropped.
// - the start-up (schema check, clean-up and purge of old triggers) with
//   1,000,000 handled local rows of the last 14 days, against a start-up on an
//   empty queue (goal: within 1.3x). For reference, one block of the purge as
//   a search of every handled row (the Status index) on the same rows.
// - the start-up purge of 1,000,000 handled rows older than 14 days, against
//   one plain DELETE of the same rows through the SQLite C library (goal:
//   within 2x): the program's start-up on a copy of the till, against the same
//   start-up on a copy whose old rows one DELETE removed first, the two in
//   turn; with the time of one purge transaction, and, in runs of their own,
//   the longest wait of a till that writes a row every 20 ms during the
//   start-up beside the longest transaction of those runs (docs/trigger-queues.md says
//   a till waits "a second or two at most").
//
// Prints the medians (the purge: min and median) of alternate runs and the ratios.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/Dialect.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "service/Service.h"

#include "BenchService.h"
#include "BenchSupport.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kRuns = 21;
constexpr int kRounds = 7;  // of 10 cycles each: a cycle takes about a millisecond

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void Run(sqlite3* db, const QString& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", message, qPrintable(sql));
    sqlite3_free(message);
    std::exit(2);
  }
}

// Inserts `count` SvrTrig rows in one transaction; `row` gives the values of
// row i for Status, TxTp, SubAccount, Text3 and CreateDate.
void FillTriggers(sqlite3* db, int count,
                  const std::function<std::vector<std::string>(int i)>& row) {
  Run(db, u"BEGIN"_qs);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO SvrTrig (Status, CO, Branch, TxTp, SubAccount, Text3, "
                     "CreateDate, StockCode) VALUES (?, '01', '001', ?, ?, ?, ?, 'A100')",
                     -1, &insert, nullptr);
  for (int i = 0; i < count; ++i) {
    const std::vector<std::string> values = row(i);
    for (int c = 0; c < 5; ++c)
      sqlite3_bind_text(insert, c + 1, values[c].data(), int(values[c].size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Run(db, u"COMMIT"_qs);
}

sqlite3* OpenFile(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  Run(db, u"PRAGMA journal_mode=WAL"_qs);
  return db;
}

// A work folder with the settings of the embedded default, a head office that
// holds the trigger table with its queue index, and a till database built by
// a first start-up.
struct Workplace {
  QTemporaryDir dir;
  core::HeadlessDialogs dialogs;
  std::unique_ptr<core::TillService> service;

  Workplace() {
    core::SetDialogService(&dialogs);
    const platform::Dialect& d = platform::SQLiteDialect();
    const schema::SchemaDialect& schema = schema::SchemaDialect::For(d);
    sqlite3* hq = OpenFile(hqFile());
    Run(hq, schema.createNewTable(u"SvrTrig"_qs, *schema::FindTable("SvrTrig")));
    Run(hq, schema.addColumn(u"SvrTrig"_qs, u"SAPRetnCode"_qs,
                             schema.addedColumnDeclaration(u"nvarchar"_qs, u"20"_qs, {})));
    Run(hq, core::HQQueueIndex(d));
    sqlite3_close(hq);
    startUp();  // writes the settings file and builds the till database
    stop();
  }
  ~Workplace() {
    stop();
    core::SetDialogService(nullptr);
  }

  QString hqFile() const { return dir.filePath(u"headoffice.db"_qs); }
  QString tillFile() const { return dir.filePath(u"till.db"_qs); }

  void startUp() {
    service = StartedService(dir.filePath(u"tillserver.ini"_qs));
  }
  void stop() {
    if (!service) return;
    service->Shutdown();
    service.reset();
    core::ClearLog();
  }

  // Starts the service, runs a first cycle, which warms the caches, then
  // `count` cycles, and stops; returns the time of each.
  std::vector<double> cycleTimes(int count) {
    startUp();
    service->MainTimerTimer();
    if (!core::LogLines().join(u'\n').contains(u"Head Office: NO Trigger Records Found"_qs)) {
      std::fprintf(stderr, "the cycle did not read the head office:\n%s\n",
                   qPrintable(core::LogLines().join(u'\n')));
      std::exit(2);
    }
    std::vector<double> times;
    for (int i = 0; i < count; ++i) times.push_back(Millis([&] { service->MainTimerTimer(); }));
    stop();
    return times;
  }

  double startUpTime() {
    const double ms = Millis([&] { startUp(); });
    stop();
    return ms;
  }
};

// Median times of alternate rounds of two measures, so that the machine's
// other work falls on both alike. A workplace holds the program-wide state
// while it runs, so each round runs one workplace after the other.
std::pair<double, double> Alternately(int rounds,
                                      const std::function<std::vector<double>()>& a,
                                      const std::function<std::vector<double>()>& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    for (double t : a()) ta.push_back(t);
    for (double t : b()) tb.push_back(t);
  }
  return {Median(ta), Median(tb)};
}

const char* const kTypes[] = {"STKMST", "SYSPRM", "STKSPA", "DEBMST", "STKABA", "SYSCOM"};

void FillOtherTills(const QString& hqFile) {
  sqlite3* hq = OpenFile(hqFile);
  FillTriggers(hq, kRows, [](int i) {
    // Other tills of the branch, 2 to 41; this till is 1.
    return std::vector<std::string>{"0", "OTLSVR", kTypes[i % 6], std::to_string(2 + i % 40),
                                    "2025/07/01"};
  });
  sqlite3_close(hq);
}

void CycleFigures() {
  Workplace empty, full;
  FillOtherTills(full.hqFile());
  const auto cycles = [](Workplace& place) { return [&place] { return place.cycleTimes(10); }; };
  const auto [e, f] = Alternately(kRounds, cycles(empty), cycles(full));
  sqlite3* hq = OpenFile(full.hqFile());
  Run(hq, u"DROP INDEX SvrTrig_TillQueue"_qs);
  sqlite3_close(hq);
  const double unindexed = Median(full.cycleTimes(5));

  std::printf("service cycle, head office queue (median of %d)\n", kRounds * 10);
  std::printf("  empty head office                         %8.2f ms\n", e);
  std::printf("  %d rows waiting for other tills      %8.2f ms  ratio %.2fx (goal 2x) %s\n",
              kRows, f, f / e, GoalVerdict(f / e, 2));
  std::printf("  the same without the head-office index    %8.2f ms  ratio %.2fx (reference)\n",
              unindexed, unindexed / e);
}

void StartUpFigures() {
  Workplace empty, full;
  sqlite3* till = OpenFile(full.tillFile());
  const QDate today = QDate::currentDate();
  FillTriggers(till, kRows, [&today](int i) {
    // Handled over the last 13 days: none is old enough to go.
    const QString date = today.addDays(-(i % 14)).toString(u"yyyy/MM/dd"_qs);
    return std::vector<std::string>{"9", "POSCSH", "", "1", date.toStdString()};
  });
  sqlite3_close(till);
  const auto startUp = [](Workplace& place) {
    return [&place] { return std::vector<double>{place.startUpTime()}; };
  };
  empty.startUpTime(), full.startUpTime();  // warm the caches
  const auto [e, f] = Alternately(kRuns, startUp(empty), startUp(full));

  // One block of the purge as a search of every handled row, for reference.
  sqlite3* db = OpenFile(full.tillFile());
  const QString cutOff = today.addDays(-core::kPurgeAfterDays).toString(u"yyyy/MM/dd"_qs);
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(Millis([&] {
      Run(db, u"DELETE FROM SVRTrig WHERE rowid IN (SELECT rowid FROM SVRTrig WHERE STATUS = 9 "
              "AND CreateDate < '%1' LIMIT 5000)"_qs.arg(cutOff));
    }));
  sqlite3_close(db);

  std::printf("start-up with its clean-up of old triggers (median of %d)\n", kRuns);
  std::printf("  empty queue                               %8.2f ms\n", e);
  std::printf("  %d handled rows of the last 14 days  %8.2f ms  ratio %.2fx (goal 1.3x) %s\n",
              kRows, f, f / e, GoalVerdict(f / e, 1.3));
  std::printf("  a purge block through the Status index    %8.2f ms  (reference)\n", Median(runs));
}

// The longest write transaction of any connection since the last reset: every
// connection the process opens is traced from SQLite's own statement trace,
// from the end of each BEGIN to the end of its COMMIT or ROLLBACK.
class TransactionTrace {
 public:
  static void install() {
    clock_.start();
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Attach));
  }
  static void reset() { longestNs_ = 0; }
  static double longestMillis() { return longestNs_ / 1e6; }

 private:
  static int Attach(sqlite3* db, char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &Trace, nullptr);
    return SQLITE_OK;
  }
  static int Trace(unsigned, void*, void* statement, void*) {
    auto* s = static_cast<sqlite3_stmt*>(statement);
    const char* sql = sqlite3_sql(s);
    if (!sql) return 0;
    const qint64 now = clock_.nsecsElapsed();
    sqlite3* db = sqlite3_db_handle(s);
    if (qstrnicmp(sql, "BEGIN", 5) == 0) {
      since_[db] = now;
    } else if ((qstrnicmp(sql, "COMMIT", 6) == 0 || qstrnicmp(sql, "ROLLBACK", 8) == 0) &&
               since_.count(db)) {
      longestNs_ = std::max(longestNs_, now - since_[db]);
      since_.erase(db);
    }
    return 0;
  }
  static inline QElapsedTimer clock_;
  static inline std::map<sqlite3*, qint64> since_;
  static inline qint64 longestNs_ = 0;
};

// A till at work: a connection of its own in a thread of its own, waiting for
// locks as the SQLite library's own busy handler waits (as a till's does),
// that queues a row every 20 ms until finish() and keeps the longest time
// that one write took.
class TillWriter {
 public:
  explicit TillWriter(const QString& file) : thread_([this, file] { run(file); }) {}
  ~TillWriter() { finish(); }
  // Stops the writes; the longest one, in milliseconds.
  double finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return longestNs_ / 1e6;
  }
  int failures() const { return failures_; }

 private:
  void run(const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_trace_v2(db, 0, nullptr, nullptr);  // its writes are not the start-up's transactions
    sqlite3_busy_timeout(db, 10000);
    while (!stop_) {
      QElapsedTimer write;
      write.start();
      if (sqlite3_exec(db, "INSERT INTO SvrTrig (Status, CO, Branch, TxTp) VALUES ('0', '01', "
                           "'001', 'POSCSH')", nullptr, nullptr, nullptr) != SQLITE_OK)
        ++failures_;
      longestNs_ = std::max(longestNs_, write.nsecsElapsed());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sqlite3_close(db);
  }

  std::atomic<bool> stop_{false};
  qint64 longestNs_ = 0;
  int failures_ = 0;
  std::thread thread_;  // last: it starts once the rest is set
};

// `scattered`: the rows' dates follow no order of their RecIDs (rows queued
// out of date order), so every block of the purge reaches across the table.
void PurgeFigures(bool scattered) {
  Workplace place;
  const QDate today = QDate::currentDate();
  const QString cutOff = today.addDays(-core::kPurgeAfterDays).toString(u"yyyy/MM/dd"_qs);
  sqlite3* till = OpenFile(place.tillFile());
  // A till's own kinds of work, handled 15 to 74 days ago.
  const char* const types[] = {"POSCSH", "POSDEB", "POSPUP", "DEBPAY", "STKBLA"};
  FillTriggers(till, kRows, [&](int i) {
    const int daysAgo = scattered ? 15 + i % 60 : 74 - int(qint64(i) * 60 / kRows);
    const QString date = today.addDays(-daysAgo).toString(u"yyyy/MM/dd"_qs);
    return std::vector<std::string>{"9", types[i % 5], "", "1", date.toStdString()};
  });
  Run(till, u"UPDATE SvrTrig SET DocNo = printf('D%08d', RecID), ReturnMsg = "
            "'Processed Successfully', CreateTime = '10:00:00'"_qs);
  Run(till, u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
  sqlite3_close(till);
  const QString pristine = place.dir.filePath(u"pristine.db"_qs);
  QFile::copy(place.tillFile(), pristine);
  const auto restore = [&] {
    for (const QString& suffix : {u""_qs, u"-wal"_qs, u"-shm"_qs}) QFile::remove(place.tillFile() + suffix);
    QFile::copy(pristine, place.tillFile());
  };
  place.startUpTime();  // warm the caches
  std::vector<double> longest;
  const Comparison c = Alternate(
      5, restore,
      [&] {
        TransactionTrace::reset();
        place.startUp();
        longest.push_back(TransactionTrace::longestMillis());
        place.stop();
      },
      [&] {
        sqlite3* db = OpenFile(place.tillFile());
        Run(db, u"DELETE FROM SVRTrig WHERE Status = '9' AND CreateDate < '%1'"_qs.arg(cutOff));
        sqlite3_close(db);
        place.startUp();
        place.stop();
      });
  char title[160];
  std::snprintf(title, sizeof title,
                "start-up purging %d handled rows older than 14 days (%s), against one plain "
                "DELETE of them and the same start-up",
                kRows, scattered ? "dates scattered over the rows" : "oldest first");
  PrintComparison(title, c, 2.0);
  std::printf("  the longest transaction of a start-up: %.1f ms median, %.1f ms max\n",
              MedianOf(longest), *std::max_element(longest.begin(), longest.end()));

  // Runs of their own with a till writing throughout, so that its writes
  // weigh on neither side of the comparison.
  std::vector<double> blocks, waits;
  int failures = 0;
  for (int i = 0; i < 5; ++i) {
    restore();
    TransactionTrace::reset();
    TillWriter till(place.tillFile());
    place.startUp();
    waits.push_back(till.finish());
    failures += till.failures();
    blocks.push_back(TransactionTrace::longestMillis());
    place.stop();
  }
  const double longestWait = *std::max_element(waits.begin(), waits.end());
  std::printf("  a till writing every 20 ms meanwhile (5 runs): its longest wait %.1f ms median, "
              "%.1f ms max, beside the longest transaction %.1f ms median, %.1f ms max; "
              "%d writes failed\n",
              MedianOf(waits), longestWait, MedianOf(blocks),
              *std::max_element(blocks.begin(), blocks.end()), failures);
  std::printf("  \"a second or two at most\" (docs/trigger-queues.md): %s\n",
              longestWait <= 2000 && failures == 0 ? "holds" : "DOES NOT HOLD");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TransactionTrace::install();
  PurgeFigures(false);
  PurgeFigures(true);
  if (argc > 1 && qstrcmp(argv[1], "purge") == 0) return 0;  // the purge alone
  CycleFigures();
  StartUpFigures();
  return 0;
}
