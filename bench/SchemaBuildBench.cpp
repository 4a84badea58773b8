// Times the schema build run on the embedded database: on an empty database
// against the plain script that runs the CREATE statements of a fresh build in
// one transaction through the SQLite C library, on the same kind of file
// (write-ahead log) at the build's commit durability, the two in turn; and an
// up-to-date run. Prints min and median and the ratios; the goals are a fresh
// build within 2x of the script and an up-to-date run under 100 ms. Then the
// peak memory that an up-to-date run adds, on tills whose document lines hold
// two numbers of rows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Settings.h"
#include "core/Globals.h"
#include "schema/Catalogue.h"
#include "schema/SchemaBuild.h"

#include "BenchService.h"
#include "BenchSupport.h"

namespace {

constexpr int kRuns = 7;

// Counts the dialogs: a run that shows one has failed and is not a fair figure.
class CountingDialogs final : public core::DialogService {
 public:
  void showSystemError(const core::SystemError&) override { ++errors; }
  bool showSystemPrompt(const QString&, const QString&) override { return false; }
  void showMessage(const QString&) override {}
  int errors = 0;
};

// A fresh work folder with an empty local database opened the way start-up
// opens it (head-office file attached).
struct Workplace {
  QTemporaryDir dir;
  Workplace() {
    core::ResetGlobals();
    InitBenchGlobals(dir.path());
    core::ApplyEmbeddedDefaults(core::G().ServiceSettings);
    QFile hq(dir.filePath(u"headoffice.db"_qs));
    hq.open(QIODevice::WriteOnly);
    hq.close();
    Require(core::tData.ConnectDB_TIL(), "ConnectDB_TIL");
  }
  ~Workplace() { core::tData.KorvaneTILL.close(); }
};

const schema::SchemaDialect& LocalSchema() {
  return schema::SchemaDialect::For(core::tData.KorvaneTILL.dialect());
}

// The CREATE statements that a fresh build runs, as one script.
QStringList CreateScript() {
  const schema::SchemaDialect& d = LocalSchema();
  QStringList script;
  for (const schema::TableDef& t : schema::TableCatalogue())
    script << d.createNewTable(schema::Text(t.name), t);
  QStringList seen;
  for (const schema::IndexDef& ix : schema::IndexList()) {
    const QString name = schema::Text(ix.name);
    if (seen.contains(name, Qt::CaseInsensitive)) continue;
    seen << name;
    script << d.createIndex(schema::Text(ix.table), name, schema::Text(ix.columns));
  }
  return script;
}

// Runs the script through the SQLite C library on a new file in `folder`, at
// the commit durability that the build runs at.
void RunScript(const QStringList& statements, const QString& folder) {
  sqlite3* db = nullptr;
  sqlite3_open((folder + u"/script.db"_qs).toUtf8().constData(), &db);
  const auto run = [db](const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n%s\n", message, qPrintable(sql));
      std::exit(2);
    }
  };
  run(u"PRAGMA journal_mode=WAL"_qs);
  run(LocalSchema().setSyncLevel(LocalSchema().buildSyncLevel()));
  run(u"BEGIN IMMEDIATE"_qs);
  for (const QString& statement : statements) run(statement);
  run(u"COMMIT"_qs);
  sqlite3_close(db);
}

// The peak memory that an up-to-date run adds on a till whose document lines
// hold `rows` rows.
long UpToDatePeakKb(int rows) {
  Workplace place;
  Require(schema::SysTillDBMods_Update(), "SysTillDBMods_Update");
  QString error;
  if (!core::tData.KorvaneTILL.exec(
          u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
          "INSERT INTO DOCDetails (CO, DocNo, LineNo) SELECT '01', 'D' || i, i FROM n"_qs.arg(rows),
          &error))
    std::fprintf(stderr, "%s\n", qPrintable(error));
  return PeakAddedKb([] { Require(schema::SysTillDBMods_Update(), "SysTillDBMods_Update"); });
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  CountingDialogs dialogs;
  core::SetDialogService(&dialogs);

  std::unique_ptr<Workplace> place;
  const QStringList script = [&] {
    Workplace w;
    return CreateScript();
  }();
  std::vector<double> upToDate;
  const Comparison c = Alternate(
      kRuns, [&] { place.reset(), place = std::make_unique<Workplace>(); },
      [&] { Require(schema::SysTillDBMods_Update(), "SysTillDBMods_Update"); },
      [&] { RunScript(script, place->dir.path()); });
  for (int i = 0; i < kRuns; ++i) {
    place.reset(), place = std::make_unique<Workplace>();
    Require(schema::SysTillDBMods_Update(), "SysTillDBMods_Update");
    upToDate.push_back(
        Millis([] { Require(schema::SysTillDBMods_Update(), "SysTillDBMods_Update"); }));
  }
  place.reset();
  PrintComparison("fresh schema build against its CREATE statements as one plain script", c, 2.0);
  const double u = Median(upToDate);
  std::printf("up-to-date run: %8.1f ms median (goal under 100 ms) %s\n", u, GoalVerdict(u, 100));
  const long small = UpToDatePeakKb(10000), large = UpToDatePeakKb(100000);
  std::printf("peak memory added by an up-to-date run: %ld kB at 10,000 document lines, %ld kB "
              "at 100,000\n",
              small, large);
  std::printf("dialogs shown: %d\n", dialogs.errors);
  core::SetDialogService(nullptr);
  return dialogs.errors == 0 ? 0 : 1;
}
