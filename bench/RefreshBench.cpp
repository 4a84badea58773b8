// Times the refresh of a head-office table into the local database on the
// embedded backend: SYSParameter with 100,000 rows through systs_HQ_SysParameter
// (read in full, then clear and write in one transaction), against the same
// work the plainest fast way through the SQLite C library: the head-office
// read of the company's rows into memory, then in one local transaction the
// clear of the rows the till holds and one prepared INSERT per row; both on the
// same two files, with the indexes the schema build gives the table; the two
// in turn. For reference: the head-office read alone through QtSql, the part
// of a refresh that the local write cannot speed up. Prints min and median,
// the ratios, and the peak memory that a refresh adds, at two table sizes to
// show that it does not grow with the rows. The goal is within 3x.
//
// Then the time the local write lock is held during the refresh, which every
// other till waits on: the refresh as it runs now against the order it had
// before (the local transaction opened at the first head-office row, the rows
// streamed into it while the read went on), with the head office on the same
// disk and behind a slow link (a delay per row on the head-office connection).
// The lock is timed from SQLite's own statement trace on the local connection:
// from the end of each BEGIN IMMEDIATE to the end of its COMMIT or ROLLBACK.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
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
#include "refresh/RefreshEngine.h"
#include "refresh/SystemRefreshes.h"
#include "rows/LocalBatch.h"
#include "rows/SqlBuilders.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"

namespace {

constexpr int kRuns = 3;
constexpr int kRows = 100000;

// One SYSParameter row, as text in catalogue order (ParamNo is the int).
using ParameterRow = std::array<std::string, 8>;

std::string Numbered(const char* text, long n) {
  std::string s(text);
  s += std::to_string(n);
  return s;
}

ParameterRow MakeRow(int i) {
  return {"01", "001", "POS", Numbered("U", i % 50), std::to_string(i),
          Numbered("Parameter name ", i), Numbered("a value of some length, ", i * 7L), "S"};
}

const char* kInsert =
    "INSERT INTO SYSParameter (CO, Branch, ModCode, UserCode, ParamNo, ParamName, ParamValue, "
    "ParamType) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

QString CreateParameterTable() {
  return schema::SchemaDialect::For(platform::SQLiteDialect())
      .createTable(u"SYSParameter"_qs, *schema::FindTable("SYSParameter"));
}

sqlite3* OpenFile(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  return db;
}

// Creates a database file holding an empty SYSParameter with the schema
// build's indexes, in WAL mode, as the program opens its files.
sqlite3* OpenWithTable(const QString& file) {
  sqlite3* db = OpenFile(file);
  sqlite3_exec(db, CreateParameterTable().toUtf8().constData(), nullptr, nullptr, nullptr);
  const schema::SchemaDialect& d = schema::SchemaDialect::For(platform::SQLiteDialect());
  for (const schema::IndexDef& index : schema::IndexList())
    if (index.table == "SYSParameter")
      sqlite3_exec(db,
                   d.createIndex(schema::Text(index.table), schema::Text(index.name),
                                 schema::Text(index.columns))
                       .toUtf8()
                       .constData(),
                   nullptr, nullptr, nullptr);
  return db;
}

// One prepared INSERT, values bound, inside the open transaction.
void InsertRows(sqlite3* db, const std::vector<ParameterRow>& rows) {
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  for (const ParameterRow& row : rows) {
    for (int c = 0; c < 8; ++c)
      sqlite3_bind_text(insert, c + 1, row[c].data(), int(row[c].size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

// Fills a head office: the rows in one transaction.
void InsertPrepared(sqlite3* db, const std::vector<ParameterRow>& rows) {
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  InsertRows(db, rows);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// The refresh the plainest fast way: the company's head-office rows read into
// memory, then the till's rows cleared and the rows inserted with one prepared
// statement, in one transaction.
void PlainRefresh(const QString& hqFile, const QString& tillFile) {
  sqlite3* hq = OpenFile(hqFile);
  std::vector<ParameterRow> rows;
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(hq,
                     "SELECT CO, Branch, ModCode, UserCode, ParamNo, ParamName, ParamValue, "
                     "ParamType FROM SysParameter WHERE CO = '01'",
                     -1, &read, nullptr);
  while (sqlite3_step(read) == SQLITE_ROW) {
    ParameterRow row;
    for (int c = 0; c < 8; ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(read, c));
      row[c] = text ? text : "";
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(read);
  sqlite3_close(hq);
  sqlite3* till = OpenFile(tillFile);
  sqlite3_exec(till, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_exec(till, "DELETE FROM SysParameter", nullptr, nullptr, nullptr);
  sqlite3_exec(till, "DELETE FROM sqlite_sequence WHERE name = 'SysParameter'", nullptr, nullptr,
               nullptr);
  InsertRows(till, rows);
  sqlite3_exec(till, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(till);
}

// A work folder with the two databases, the head office holding `rows` rows,
// both connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  explicit Workplace(const std::vector<ParameterRow>& rows) {
    BenchSettings(dir.path());
    core::G().TillContext.CO = u"01"_qs;
    core::G().TillContext.Branch = u"001"_qs;
    sqlite3* hq = OpenWithTable(dir.filePath(u"headoffice.db"_qs));
    InsertPrepared(hq, rows);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTable(dir.filePath(u"till.db"_qs)));
    ConnectBothDatabases();
  }
  ~Workplace() { CloseBothDatabases(); }
};

struct RefreshFigures {
  double millis;
  double readMillis;  // the head-office read alone
  long peakAddedKb;
};

RefreshFigures TimeRefresh(int rowCount) {
  std::vector<ParameterRow> rows;
  for (int i = 0; i < rowCount; ++i) rows.push_back(MakeRow(i));
  Workplace place(rows);
  rows.clear();
  rows.shrink_to_fit();
  long peakAdded = 0;
  const double millis = Best(kRuns, [&] {
    core::ClearLog();
    RestartPeak();
    const long before = StatusKb("VmRSS:");
    bool ok = false;
    const double ms = Millis([&] { ok = refresh::systs_HQ_SysParameter(); });
    peakAdded = std::max(peakAdded, StatusKb("VmHWM:") - before);
    if (!ok) std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
    return ms;
  });
  const double readMillis = Best(kRuns, [&] {
    QString error;
    return Millis([&] {
      Require(core::gData.Korvane.forEachRow(
                  u"SELECT * FROM SysParameter WHERE CO = '01'"_qs,
                  [](const platform::Row&) { return platform::Walk::Next; }, &error),
              "forEachRow");
    });
  });
  return {millis, readMillis, peakAdded};
}

sqlite3* Handle(const platform::Database& db) {
  const QVariant handle = QSqlDatabase::database(db.connectionName()).driver()->handle();
  return *static_cast<sqlite3* const*>(handle.constData());
}

// How long the local connection holds the write lock, summed over its
// transactions: from the end of each BEGIN to the end of the COMMIT or
// ROLLBACK that closes it, as SQLite's statement trace reports them.
class LocalLockTimer {
 public:
  LocalLockTimer() : db_(Handle(core::tData.KorvaneTILL)) {
    clock_.start();
    sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &Trace, this);
  }
  ~LocalLockTimer() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  LocalLockTimer(const LocalLockTimer&) = delete;
  LocalLockTimer& operator=(const LocalLockTimer&) = delete;

  void reset() { heldNs_ = 0; }
  double heldMillis() const { return heldNs_ / 1e6; }

 private:
  static int Trace(unsigned, void* self, void* statement, void*) {
    auto* timer = static_cast<LocalLockTimer*>(self);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (!sql) return 0;
    const qint64 now = timer->clock_.nsecsElapsed();
    if (qstrnicmp(sql, "BEGIN", 5) == 0) {
      timer->since_ = now;
    } else if ((qstrnicmp(sql, "COMMIT", 6) == 0 || qstrnicmp(sql, "ROLLBACK", 8) == 0) &&
               timer->since_ >= 0) {
      timer->heldNs_ += now - timer->since_;
      timer->since_ = -1;
    }
    return 0;
  }

  sqlite3* db_;
  QElapsedTimer clock_;
  qint64 since_ = -1;
  qint64 heldNs_ = 0;
};

// The order a refresh had before: the local run opens at the first head-office
// row, which the clear and then each row's INSERT follow while the read goes on.
bool StreamingRefresh(const rows::TableRefresh& table) {
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  rows::LocalBatch batch;
  rows::RowWriter writer(table, local);
  const QStringList clear = rows::ClearStatements(table, local);
  bool first = true;
  bool written = true;
  QString error;
  const bool read = core::gData.Korvane.forEachRow(
      rows::ReadStatement(table, core::gData.Korvane.dialect()),
      [&](const platform::Row& row) {
        if (first) {
          first = false;
          for (const QString& statement : clear) written = written && batch.add(statement);
        }
        written = written && writer.write(row, batch);
        return written ? platform::Walk::Next : platform::Walk::Stop;
      },
      &error);
  if (!read || !written) {
    batch.rollback();
    return false;
  }
  return batch.commit();
}

// The head office behind a slow link: link_delay() on the head-office
// connection waits `micros` per row read through the view LinkedParameter.
void SlowLink(int micros) {
  static int delay = 0;
  delay = micros;
  sqlite3_create_function(
      Handle(core::gData.Korvane), "link_delay", 0, SQLITE_UTF8, &delay,
      [](sqlite3_context* context, int, sqlite3_value**) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::microseconds(*static_cast<int*>(sqlite3_user_data(context)));
        while (std::chrono::steady_clock::now() < until) {
        }
        sqlite3_result_int(context, 0);
      },
      nullptr, nullptr);
  QString error;
  Require(
      core::gData.Korvane.exec(
          u"CREATE VIEW LinkedParameter AS SELECT *, link_delay() AS Delay FROM SYSParameter"_qs,
          &error),
      "exec");
}

struct LockFigures {
  double beforeMillis, afterMillis;  // the local write lock held
  double refreshMillis;              // the whole refresh as it runs now
  long beforePeakKb, afterPeakKb;    // peak memory added
};

// The lock time of the refresh of `rowCount` head-office rows, before and now;
// `linkMicros` > 0 puts the head office behind a link that slow per row.
LockFigures TimeLocalLock(int rowCount, int linkMicros) {
  std::vector<ParameterRow> rows;
  for (int i = 0; i < rowCount; ++i) rows.push_back(MakeRow(i));
  Workplace place(rows);
  rows.clear();
  rows.shrink_to_fit();
  refresh::RefreshRoutine routine;
  for (const refresh::RefreshRoutine* r : refresh::SystemRefreshRoutines())
    if (r->name == u"systs_HQ_SysParameter"_qs) routine = *r;
  if (linkMicros > 0) {
    SlowLink(linkMicros);
    routine.tables.front().source = u"LinkedParameter"_qs;
  }
  LocalLockTimer timer;
  LockFigures figures{1e300, 1e300, 1e300, 0, 0};
  const auto measure = [&](const std::function<bool()>& refresh, double* held, long* peak,
                           double* whole) {
    for (int run = 0; run < kRuns; ++run) {
      core::ClearLog();
      timer.reset();
      RestartPeak();
      const long before = StatusKb("VmRSS:");
      bool ok = false;
      const double ms = Millis([&] { ok = refresh(); });
      *peak = std::max(*peak, StatusKb("VmHWM:") - before);
      if (!ok) std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
      *held = std::min(*held, timer.heldMillis());
      if (whole) *whole = std::min(*whole, ms);
    }
  };
  measure([&] { return StreamingRefresh(routine.tables.front()); }, &figures.beforeMillis,
          &figures.beforePeakKb, nullptr);
  measure([&] { return refresh::RunRefresh(routine); }, &figures.afterMillis, &figures.afterPeakKb,
          &figures.refreshMillis);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);

  const RefreshFigures small = TimeRefresh(kRows / 10);
  const RefreshFigures full = TimeRefresh(kRows);

  Comparison c;
  {
    std::vector<ParameterRow> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(MakeRow(i));
    Workplace place(rows);
    Require(refresh::systs_HQ_SysParameter(),
            "systs_HQ_SysParameter");  // the till holds the rows that each refresh clears
    c = Alternate(
        5, [] { core::ClearLog(); },
        [] {
          if (!refresh::systs_HQ_SysParameter())
            std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
        },
        [&] {
          PlainRefresh(place.dir.filePath(u"headoffice.db"_qs), place.dir.filePath(u"till.db"_qs));
        });
  }
  char title[120];
  std::snprintf(title, sizeof title, "refresh of SYSParameter, %d rows: read, clear and write",
                kRows);
  PrintComparison(title, c, 3.0);
  std::printf("  head-office read alone through QtSql: %.1f ms (%.0f%% of the best refresh)\n",
              full.readMillis, 100 * full.readMillis / c.program.minWall());
  std::printf("peak memory added by a refresh: %ld kB at %d rows, %ld kB at %d rows\n",
              small.peakAddedKb, kRows / 10, full.peakAddedKb, kRows);

  constexpr int kLinkMicros = 10;
  const LockFigures sameDisk = TimeLocalLock(kRows, 0);
  const LockFigures slowLink = TimeLocalLock(kRows, kLinkMicros);
  std::printf("\nlocal write lock held during a refresh of %d rows (best of %d)\n", kRows, kRuns);
  std::printf("                                   before       now    ratio   whole refresh now\n");
  const auto lockLine = [](const char* where, const LockFigures& f) {
    std::printf("  %-30s %8.1f ms %8.1f ms %6.1fx %10.1f ms\n", where, f.beforeMillis,
                f.afterMillis, f.beforeMillis / f.afterMillis, f.refreshMillis);
  };
  lockLine("head office on the same disk", sameDisk);
  lockLine("head office behind a slow link", slowLink);
  std::printf("  (the slow link: %d us per head-office row)\n", kLinkMicros);
  std::printf("peak memory added at %d rows: %ld kB before, %ld kB now (same disk)\n", kRows,
              sameDisk.beforePeakKb, sameDisk.afterPeakKb);
  core::SetDialogService(nullptr);
  return 0;
}
