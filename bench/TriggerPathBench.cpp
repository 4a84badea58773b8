// Times the head-office trigger path on the embedded backend: 10,000 cheap
// head-office triggers (SYSTND, the tender types: a few rows) handled by the
// trigger engine, against the same statements run through the SQLite C
// library the plainest fast way. Per trigger both sides do the same work:
// their share of the queue read (the two reads of up to 200 rows each), the
// refresh's read of the head-office rows, the clear and the insert of the rows
// in one local transaction, and the write-back of the trigger. Both work on
// the same files: a till database built by the program's own first start-up,
// and a head office that is a copy of it (every table with every index a till
// has) with the head office's queue index; journal mode WAL and the default
// sync on both. The sides run in turn; the goal is within 1.5x, wall and
// processor time.
//
// Then the peak memory that handling the queue adds, at two queue sizes (the
// window log keeps up to 5000 lines and SQLite a page cache of up to 2 MB per
// connection: both sizes pass that).
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchService.h"
#include "BenchSupport.h"
#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "platform/Dialect.h"
#include "schema/SchemaDialect.h"
#include "service/Service.h"

namespace {

int kTriggers = 10000;  // the first argument may change it (a profile of fewer)
int kRuns = 5;          // and the second
constexpr int kTenders = 8;

void Run(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", message, sql.c_str());
    std::exit(2);
  }
}

sqlite3* OpenFile(const QString& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_busy_timeout(db, 5000);
  Run(db, "PRAGMA journal_mode=WAL");
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n%s\n", sqlite3_errmsg(db), sql.c_str());
    std::exit(2);
  }
  return statement;
}

void Step(sqlite3* db, sqlite3_stmt* statement) {
  if (sqlite3_step(statement) != SQLITE_DONE) {
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::exit(2);
  }
  sqlite3_reset(statement);
}

// A work folder whose till database the program's first start-up built, and a
// head office copied from it, holding the tender rows and the trigger queue.
struct Workplace {
  QTemporaryDir dir;
  core::HeadlessDialogs dialogs;
  std::unique_ptr<core::TillService> service;

  Workplace() {
    core::SetDialogService(&dialogs);
    startUp();
    service->Shutdown();
    service.reset();
    QFile::copy(dir.filePath(u"till.db"_qs), hqFile());
    sqlite3* hq = OpenFile(hqFile());
    const platform::Dialect& d = platform::SQLiteDialect();
    const schema::SchemaDialect& schema = schema::SchemaDialect::For(d);
    Run(hq, schema.addColumn(u"SvrTrig"_qs, u"SAPRetnCode"_qs,
                             schema.addedColumnDeclaration(u"nvarchar"_qs, u"20"_qs, {}))
                .toStdString());
    Run(hq, core::HQQueueIndex(d).toStdString());
    Run(hq, "BEGIN");
    for (int i = 0; i < kTenders; ++i)
      Run(hq, "INSERT INTO SYSTender (CO, TenderType, TenderDesc, AllowSubTypes, GLAcNo, "
              "CodeType, DisplaySeq, TenderForm) VALUES ('01', '" + std::to_string(10 + i) +
                  "', 'Tender number " + std::to_string(i) + "', 'N', '8400', 'C', " +
                  std::to_string(i) + ", 'CA')");
    Run(hq, "COMMIT");
    sqlite3_close(hq);
    startUp();
    core::ServiceSettingsRec& s = core::G().ServiceSettings;
    Require(core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd),
            "ConnectDB_KVN");
  }
  ~Workplace() {
    service->Shutdown();
    service.reset();
    core::SetDialogService(nullptr);
  }

  QString hqFile() const { return dir.filePath(u"headoffice.db"_qs); }
  QString tillFile() const { return dir.filePath(u"till.db"_qs); }

  void startUp() {
    service = StartedService(dir.filePath(u"tillserver.ini"_qs));
    service->Stop();
  }

  // Replaces the queue with `count` waiting SYSTND triggers for this till.
  void fillQueue(int count) {
    sqlite3* hq = OpenFile(hqFile());
    Run(hq, "BEGIN");
    Run(hq, "DELETE FROM SvrTrig");
    sqlite3_stmt* insert = Prepare(
        hq, "INSERT INTO SvrTrig (Status, CO, Branch, TxTp, SubAccount, Text3, CreateDate, "
            "CreateTime) VALUES ('0', ?, ?, 'OTLSVR', 'SYSTND', ?, '2025/07/01', '10:00:00')");
    const core::TillContextRec& tc = core::G().TillContext;
    const std::string co = tc.CO.toStdString(), branch = tc.Branch.toStdString(),
                      till = tc.TillNo.toStdString();
    for (int i = 0; i < count; ++i) {
      sqlite3_bind_text(insert, 1, co.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, branch.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, till.c_str(), -1, SQLITE_STATIC);
      Step(hq, insert);
    }
    sqlite3_finalize(insert);
    Run(hq, "COMMIT");
    sqlite3_close(hq);
  }

  // Every trigger waits again.
  void resetQueue() {
    sqlite3* hq = OpenFile(hqFile());
    Run(hq, "UPDATE SvrTrig SET Status = '0'");
    Run(hq, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(hq);
    sqlite3* till = OpenFile(tillFile());
    Run(till, "PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(till);
    core::ClearLog();
  }
};

// The program: the trigger engine reads and handles the head-office queue
// until no trigger waits.
void ProgramPath(int count) {
  for (int read = 0; read <= count / core::kHQQueueLimit; ++read) core::ctl_HQ_ReadTriggers();
  core::ClearLog();
}

// The limit: the same statements through the SQLite C library, each prepared
// once, on a connection to each file.
void PlainPath(const Workplace& place) {
  const core::TillContextRec& tc = core::G().TillContext;
  const platform::Dialect& d = platform::SQLiteDialect();
  sqlite3* hq = OpenFile(place.hqFile());
  sqlite3* till = OpenFile(place.tillFile());
  const char* const columns[] = {"CO",       "TenderType", "TenderDesc", "AllowSubTypes",
                                 "GLAcNo",   "CodeType",   "DisplaySeq", "TenderForm"};
  constexpr int kColumns = 8;
  std::string columnList;
  for (const char* c : columns) columnList += std::string(columnList.empty() ? "" : ", ") + c;
  sqlite3_stmt* read = Prepare(hq, "SELECT " + columnList + " FROM SysTender WHERE CO = ?");
  sqlite3_stmt* begin = Prepare(till, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(till, "COMMIT");
  sqlite3_stmt* clear = Prepare(till, "DELETE FROM SysTender");
  sqlite3_stmt* restart = Prepare(till, "DELETE FROM sqlite_sequence WHERE name = 'SysTender'");
  sqlite3_stmt* insert = Prepare(
      till, "INSERT INTO SYSTender (" + columnList + ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* writeBack = Prepare(
      hq, "UPDATE SVRTrig SET SAPRetnCode = ?, Status = ?, ReturnMsg = ?, ProcessDate = ?, "
          "ProcessTime = ?, ProcessUser = ?, ProcessMacID = ? WHERE RecID = ?");
  const std::string co = tc.CO.toStdString(), version = tc.ProgramVersion.toStdString(),
                    machine = tc.PCName.toStdString();
  std::vector<sqlite3_int64> queue;
  std::vector<std::string> rows;
  for (;;) {
    queue.clear();
    for (const core::HQQueuePart part :
         {core::HQQueuePart::OtherTypes, core::HQQueuePart::SingleStockItems}) {
      const int left = core::kHQQueueLimit - int(queue.size());
      sqlite3_stmt* q = Prepare(
          hq, core::HQQueueQuery(d, tc.CO, tc.Branch, tc.TillNo, part, left).toStdString());
      while (sqlite3_step(q) == SQLITE_ROW) {
        queue.push_back(sqlite3_column_int64(q, 0));
        for (int c = 1; c < sqlite3_column_count(q); ++c)  // every column, as the engine reads
          rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, c)) ?: "");
      }
      sqlite3_finalize(q);
      rows.clear();
    }
    if (queue.empty()) break;
    for (const sqlite3_int64 recId : queue) {
      rows.clear();
      sqlite3_bind_text(read, 1, co.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(read) == SQLITE_ROW)
        for (int c = 0; c < kColumns; ++c)
          rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(read, c)) ?: "");
      sqlite3_reset(read);
      Step(till, begin);
      Step(till, clear);
      Step(till, restart);
      for (std::size_t at = 0; at < rows.size(); at += kColumns) {
        for (int c = 0; c < kColumns; ++c)
          sqlite3_bind_text(insert, c + 1, rows[at + c].c_str(), -1, SQLITE_STATIC);
        Step(till, insert);
      }
      Step(till, commit);
      const std::string date = core::GetDateStr(0).toStdString(),
                        time = core::GetTimeStr().toStdString();
      const char* values[] = {version.c_str(), "9", "Processed Successfully", date.c_str(),
                              time.c_str(), "OTSServer", machine.c_str()};
      for (int v = 0; v < 7; ++v) sqlite3_bind_text(writeBack, v + 1, values[v], -1, SQLITE_STATIC);
      sqlite3_bind_int64(writeBack, 8, recId);
      Step(hq, writeBack);
    }
  }
  for (sqlite3_stmt* s : {read, begin, commit, clear, restart, insert, writeBack})
    sqlite3_finalize(s);
  sqlite3_close(till);
  sqlite3_close(hq);
}

int WaitingTriggers(const Workplace& place) {
  sqlite3* hq = OpenFile(place.hqFile());
  sqlite3_stmt* count = Prepare(hq, "SELECT COUNT(*) FROM SvrTrig WHERE Status = '0'");
  sqlite3_step(count);
  const int waiting = sqlite3_column_int(count, 0);
  sqlite3_finalize(count);
  sqlite3_close(hq);
  return waiting;
}

// The peak memory that handling `count` triggers adds.
long QueuePeakKb(Workplace& place, int count) {
  place.fillQueue(count);
  place.resetQueue();
  return PeakAddedKb([count] { ProgramPath(count); });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1) kTriggers = std::atoi(argv[1]);
  if (argc > 2) kRuns = std::atoi(argv[2]);
  Workplace place;
  place.fillQueue(kTriggers);
  const auto check = [&] {
    if (WaitingTriggers(place) != 0) {
      std::fprintf(stderr, "a side left triggers waiting\n");
      std::exit(2);
    }
  };
  const Comparison c = Alternate(
      kRuns, [&] { place.resetQueue(); },
      [&] {
        ProgramPath(kTriggers);
        check();
      },
      [&] {
        PlainPath(place);
        check();
      });
  char title[120];
  std::snprintf(title, sizeof title, "head-office trigger path, %d SYSTND triggers", kTriggers);
  PrintComparison(title, c, 1.5);
  const long small = QueuePeakKb(place, kTriggers), large = QueuePeakKb(place, 2 * kTriggers);
  std::printf("peak memory added by the trigger path: %ld kB at %d triggers, %ld kB at %d\n",
              small, kTriggers, large, 2 * kTriggers);
  return 0;
}
