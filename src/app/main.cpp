// The till server's entry: one instance per work folder, then the service with
// its window, or headless (--headless, or no display) with the log on standard
// output, or for a fixed number of cycles (--cycles N) and out.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "core/Dialogs.h"
#include "core/Service.h"
#include "core/WindowLog.h"
#include "platform/SingleInstance.h"
#include "ui/MainWindow.h"
#include "ui/WidgetDialogs.h"

namespace {

const char kUsage[] =
    "Usage: tillserver [--settings FILE] [--headless] [--cycles N]\n"
    "  --settings FILE  settings file (default tillserver.ini in the current folder);\n"
    "                   its folder is the work folder. A missing file is written with\n"
    "                   the embedded default (SQLite till.db and headoffice.db).\n"
    "  --headless       run without a window, the log on standard output\n"
    "                   (also when there is no display).\n"
    "  --cycles N       run the start-up and N service cycles back to back, then exit\n"
    "                   (0: the start-up alone); implies --headless.\n";

struct Arguments {
  QString settingsFile = u"tillserver.ini"_qs;
  bool headless = false;
  int cycles = -1;  // -1: run until stopped
};

// False (after a message) when the command line is not understood.
bool ParseArguments(int argc, char** argv, Arguments* args) {
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    const bool hasValue = i + 1 < argc;
    if (arg == u"--settings"_qs && hasValue) {
      args->settingsFile = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == u"--cycles"_qs && hasValue) {
      bool ok = false;
      args->cycles = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
      if (!ok || args->cycles < 0) {
        std::fprintf(stderr, "--cycles needs a whole number of 0 or more\n%s", kUsage);
        return false;
      }
    } else if (arg == u"--headless"_qs) {
      args->headless = true;
    } else {
      std::fprintf(stderr, "Unknown argument: %s\n%s", argv[i], kUsage);
      return false;
    }
  }
  return true;
}

bool HasDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
  return true;
#endif
}

class StdoutLog final : public core::LogView {
 public:
  void logLineAdded(const QString& line) override {
    std::fprintf(stdout, "%s\n", ui::ForDisplay(line).toLocal8Bit().constData());
    std::fflush(stdout);
  }
  void logCleared() override {}
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) return 2;
  const bool headless = args.headless || args.cycles >= 0 || !HasDisplay();
  std::unique_ptr<QCoreApplication> app;
  if (headless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(u"KORVANE : Offline Till Service"_qs);

  const QFileInfo settings(args.settingsFile);
  QDir().mkpath(settings.absolutePath());
  platform::SingleInstance instance;
  qint64 ended = 0;
  QString error;
  if (!instance.acquire(settings.absolutePath() + u"/tillserver.lock"_qs, &ended, &error)) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
  }

  core::ServiceOptions options;
  options.settingsFile = settings.absoluteFilePath();
  options.exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  options.waitToReconnect = args.cycles < 0;
  core::TillService service(options);
  const QString endedLine = u"Ended the running instance (process %1)"_qs.arg(ended);

  if (headless) {
    StdoutLog log;
    core::SetLogView(&log);
    if (ended) core::WriteLog(endedLine);
    if (args.cycles < 0) service.attachTimer();
    if (!service.StartUp()) return 1;
    if (args.cycles < 0) return app->exec();
    for (int i = 0; i < args.cycles; ++i) service.MainTimerTimer();
    service.Shutdown();
    return 0;
  }

  ui::WidgetDialogs dialogs;
  core::SetDialogService(&dialogs);
  static_cast<QApplication*>(app.get())->setQuitOnLastWindowClosed(false);  // tray
  ui::TfrmOTS000 window(service);
  QObject::connect(&window, &ui::TfrmOTS000::closed, app.get(), &QCoreApplication::quit);
  service.attachTimer();
  if (ended) core::WriteLog(endedLine);
  window.show();
  bool started = true;
  QTimer::singleShot(0, &window, [&] { started = window.FormShow(); });
  const int rc = app->exec();
  core::SetDialogService(nullptr);
  return started ? rc : 1;
}
