// The till server's entry: start-up on the embedded default or the settings
// given, then the service.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "core/WindowLog.h"
#include "schema/SchemaBuild.h"

namespace {

class StdoutLog final : public core::LogView {
 public:
  void logLineAdded(const QString& line) override {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
  }
  void logCleared() override {}
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString settingsFile = u"tillserver.ini"_qs;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i)
    if (args[i] == u"--settings"_qs) settingsFile = args[i + 1];

  StdoutLog log;
  core::SetLogView(&log);
  core::InitGlobals(QFileInfo(settingsFile).absolutePath(), u"tillserver"_qs);
  core::ServiceSettingsRec& s = core::G().ServiceSettings;
  s.LocalDBConnector = u"SQLITE"_qs;
  s.LocalHost = u"till.db"_qs;
  s.LocalDBase = u"TILL"_qs;
  s.HQDBConnector = u"SQLITE"_qs;
  s.HQHost = u"headoffice.db"_qs;
  s.HQDBase = u"KORVANE"_qs;
  if (!core::tData.ConnectDB_TIL()) return 1;
  schema::SysTillDBMods_Update();
  core::WriteLog(u"Local database ready: "_qs + core::SQLiteFilePath(s.LocalHost));
  core::tData.KorvaneTILL.close();
  return 0;
}
