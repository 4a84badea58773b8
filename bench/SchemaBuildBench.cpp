// Times the schema build run on the embedded database: on an empty database and
// on an up-to-date one, each against the plain script that runs the CREATE
// statements of a fresh build in one transaction, on the same kind of file and
// connection (write-ahead log, head office attached) at the build's commit
// durability. Prints the median of several runs and the ratios; the goals are a
// fresh build within 2x of the script and an up-to-date run under 100 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Settings.h"
#include "core/Globals.h"
#include "schema/Catalogue.h"
#include "schema/SchemaBuild.h"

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
    core::InitGlobals(dir.path(), u"tillserver"_qs);
    core::ApplyEmbeddedDefaults(core::G().ServiceSettings);
    QFile hq(dir.filePath(u"headoffice.db"_qs));
    hq.open(QIODevice::WriteOnly);
    hq.close();
    core::tData.ConnectDB_TIL();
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

// Runs the script at the commit durability that the build runs at.
double RunScript(const QStringList& statements) {
  QString error;
  core::tData.KorvaneTILL.exec(LocalSchema().setSyncLevel(LocalSchema().buildSyncLevel()), &error);
  return Millis([&] { core::tData.KorvaneTILL.execBatch(statements, &error); });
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

  std::vector<double> script, fresh, upToDate;
  for (int i = 0; i < kRuns; ++i) {
    {
      Workplace w;
      script.push_back(RunScript(CreateScript()));
    }
    {
      Workplace w;
      fresh.push_back(Millis([] { schema::SysTillDBMods_Update(); }));
      upToDate.push_back(Millis([] { schema::SysTillDBMods_Update(); }));
    }
  }
  const double s = Median(script), f = Median(fresh), u = Median(upToDate);
  std::printf("CREATE script, one transaction: %8.1f ms\n", s);
  std::printf("fresh build:                    %8.1f ms  (%.2fx the script; goal within 2x: %s)\n", f,
              f / s, f <= 2 * s ? "met" : "MISSED");
  std::printf("up-to-date run:                 %8.1f ms  (%.2fx the script; goal under 100 ms: %s)\n",
              u, u / s, u < 100 ? "met" : "MISSED");
  std::printf("dialogs shown: %d\n", dialogs.errors);
  core::SetDialogService(nullptr);
  return dialogs.errors == 0 ? 0 : 1;
}
