// The till server's entry: one instance per work folder, then the service with
// its window, or headless (--headless, or no display that opens) with the log
// on standard output, or for a fixed number of cycles (--cycles N) and out with
// an exit code that tells how they went. Also makes the sample databases
// (--make-sample). SIGTERM and SIGINT end the service cleanly.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/Display.h"
#include "app/Signals.h"
#include "core/Dialogs.h"
#include "core/DataModules.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/MachineIdentity.h"
#include "platform/ServerCall.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "sample/SampleCommand.h"
#include "service/Service.h"
#include "ui/MainWindow.h"
#include "ui/WidgetDialogs.h"

namespace {

// The exit codes, as the README lists them.
enum ExitCode {
  kExitOk = 0,
  kExitStartFailed = 1,       // settings, local database file or lock file; no sample made
  kExitUsage = 2,             // the command line is not understood
  kExitHeadOfficeDown = 3,    // --cycles: a cycle could not reach the head office
  kExitErrorsReported = 4,    // --cycles: errors were reported
  kExitInUse = 5,             // --cycles, --make-sample: a running instance holds the work folder
  kExitLocalDatabaseDown = 6, // the local database cannot be reached, or a disk the start-up
                              // writes is full; a later start may succeed
  kExitQueueHeld = 7,         // --cycles: a queue ends held past its quiet attempts
};

const char kUsage[] =
    "Usage: tillserver [--settings FILE] [--headless] [--cycles N]\n"
    "       tillserver [--settings FILE] --make-sample\n"
    "       tillserver --help | --version\n"
    "  --settings FILE  settings file (default tillserver.ini in the current folder);\n"
    "                   its folder, which must exist, is the work folder. The file\n"
    "                   must exist too, except for --make-sample, which writes a\n"
    "                   missing one with the embedded default (SQLite till.db and\n"
    "                   headoffice.db), as tillserver.ini.example holds it.\n"
    "  --headless       run without a window, the log on standard output\n"
    "                   (also when no display can be opened).\n"
    "  --cycles N       run the start-up and N service cycles back to back, then exit\n"
    "                   (0: the start-up alone); implies --headless. Gives way to a\n"
    "                   running instance instead of ending it.\n"
    "  --make-sample    make a sample head office and the sample till work, where the\n"
    "                   settings put the SQLite databases: the till database is made,\n"
    "                   or one that holds no till's data yet is filled. Gives way to\n"
    "                   a running instance, making nothing.\n"
    "  --help           this text;  --version  the program's version.\n"
    "Exit codes:\n"
    "  0  done\n"
    "  1  the start-up failed (settings, local database file or rights, work\n"
    "     folder, lock file, a till database that another till server holds),\n"
    "     or no sample was made\n"
    "  2  the command line is not understood\n"
    "  3  --cycles: the head office could not be reached\n"
    "  4  --cycles: errors were reported\n"
    "  5  --cycles, --make-sample: a running instance holds the work folder\n"
    "     (nothing is made)\n"
    "  6  the local database could not be reached (a SQL Server that cannot be\n"
    "     reached or does not answer in time, its till database's lock request\n"
    "     cancelled or a deadlock's victim, a connection lost during the\n"
    "     start-up or by the last cycle, a till file locked past the busy wait\n"
    "     or on a full disk, a start-up that cannot write its lock file or\n"
    "     folders for lack of space); a later start may find it\n"
    "  7  --cycles: a trigger queue is left held by a row that has waited more\n"
    "     than 10 attempts, or that could not be read at more than 10 cycles\n"
    "     in a row\n"
    "A stop forgives only what it refused itself: what the run met before it\n"
    "still tells.\n";

struct Arguments {
  QString settingsFile = u"tillserver.ini"_qs;
  bool headless = false;
  int cycles = -1;  // -1: run until stopped
  bool makeSample = false;
  bool help = false;
  bool version = false;
};

// False (after a one-line reason and the usage) when the command line is not
// understood.
bool ParseArguments(int argc, char** argv, Arguments* args) {
  const auto refuse = [](const QString& reason) {
    std::fprintf(stderr, "tillserver: %s\n%s", reason.toLocal8Bit().constData(), kUsage);
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    const bool hasValue = i + 1 < argc;
    if (arg == u"--settings"_qs) {
      if (!hasValue || QString::fromLocal8Bit(argv[i + 1]).isEmpty())
        return refuse(u"--settings needs a file"_qs);
      args->settingsFile = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == u"--cycles"_qs) {
      bool ok = false;
      if (hasValue) args->cycles = QString::fromLocal8Bit(argv[++i]).toInt(&ok);
      if (!ok || args->cycles < 0) return refuse(u"--cycles needs a whole number of 0 or more"_qs);
    } else if (arg == u"--headless"_qs) {
      args->headless = true;
    } else if (arg == u"--make-sample"_qs) {
      args->makeSample = true;
    } else if (arg == u"--help"_qs || arg == u"-h"_qs) {
      args->help = true;
    } else if (arg == u"--version"_qs) {
      args->version = true;
    } else {
      return refuse(u"unknown argument: "_qs + arg);
    }
  }
  if (args->makeSample && (args->headless || args->cycles >= 0))
    return refuse(u"--make-sample takes no other option than --settings"_qs);
  return true;
}

class StdoutLog final : public core::LogView {
 public:
  void logLineAdded(const QString& line) override {
    std::fprintf(stdout, "%s\n", ui::ForDisplay(line).toLocal8Bit().constData());
    std::fflush(stdout);
  }
  void logCleared() override {}
};

// The view of a headless run: nothing to draw; closing ends the event loop.
class HeadlessView final : public core::ServiceView {
 public:
  void displayChanged(const core::ServiceDisplay&) override {}
  void minimiseToTray() override {}
  void closeWindow() override { QCoreApplication::quit(); }
};

// The single-instance lock file of the work folder that holds the settings file.
QString LockFileOf(const QFileInfo& settings) {
  return settings.absolutePath() + u"/tillserver.lock"_qs;
}

int MakeSample(const Arguments& args) {
  QString report, error;
  // The sample writes the databases that a service works on: it gives way to a
  // running instance, as a check run does, and holds the lock until it is done.
  platform::SingleInstance instance;
  qint64 ended = 0;
  if (const auto taken = instance.acquire(LockFileOf(QFileInfo(args.settingsFile)), false, &ended,
                                          &error);
      taken != platform::SingleInstance::Result::Taken) {
    if (!error.isEmpty()) error.front() = error.front().toLower();
    std::fprintf(stderr, "No sample was made: %s\n", error.toLocal8Bit().constData());
    return taken == platform::SingleInstance::Result::InUse ? kExitInUse : kExitStartFailed;
  }
  QStringList warnings;
  const bool made = sample::MakeSampleForSettings(
      QFileInfo(args.settingsFile).absoluteFilePath(),
      QFileInfo(QCoreApplication::applicationFilePath()).fileName(), &report, &warnings, &error);
  for (const QString& warning : warnings) std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
  std::fprintf(made ? stdout : stderr, "%s\n", (made ? report : error).toLocal8Bit().constData());
  return made ? kExitOk : kExitStartFailed;
}

// An exit code and, for a run's closing line, why.
struct RunEnd {
  int code;
  QString reason;
};

// How a start-up that failed ends: with the code of what it met, even when a
// stop came after; only a start-up that a stop itself ended (its call on the
// local database refused or cut short) ends as any stop does.
RunEnd StartFailureEnd(const core::TillService& service) {
  if (service.localDatabaseDown())
    return {kExitLocalDatabaseDown, u"the local database could not be reached"_qs};
  if (service.workFolderDiskFull())
    return {kExitLocalDatabaseDown,
            u"a folder of the work folder cannot be made: its disk is full (see the lines above)"_qs};
  if (service.startUpStopped()) return {kExitOk, u"stopped during the start-up"_qs};
  return {kExitStartFailed, u"the start-up failed (see the lines above)"_qs};
}

int StartFailure(const core::TillService& service) { return StartFailureEnd(service).code; }

// How long a service start waits for the running instance to end before it
// kills it: as long as that instance's SQL Server call in hand may take (the
// settings are read from the same file; it read them at its own start), and a
// grace for the trigger in hand to write its outcome, within a cap, so that a
// hung instance never holds up the start without end.
int RunningInstanceEndSeconds(const QString& settingsFile) {
  constexpr int kGraceSeconds = 10, kCapSeconds = 600;
  core::ServiceSettingsRec settings;
  core::ApplyEmbeddedDefaults(settings);
  QStringList warnings;  // the start-up says them
  QString error;
  (void)core::ReadServiceSettings(platform::SettingsStore(settingsFile), &settings, &warnings,
                                  &error);
  return std::min(core::StopWaitSeconds(settings) + kGraceSeconds, kCapSeconds);
}

// How a run of cycles ends, from what it met. A stop forgives only what it
// refused itself (calls refused or cut short, which the service counts in
// none of these): what the run met before it still tells.
RunEnd CyclesEnd(const core::TillService& service) {
  if (service.localDatabaseDown())
    return {kExitLocalDatabaseDown, u"the local database could not be reached"_qs};
  // A run whose last cycle lost the local connection has no cycle left to open it again.
  if (service.localConnectionLost())
    return {kExitLocalDatabaseDown, u"the connection to the local database was lost"_qs};
  if (service.failedConnections() > 0)
    return {kExitHeadOfficeDown, u"the head office could not be reached"_qs};
  if (core::G().ErrorsReported > 0) return {kExitErrorsReported, u"errors were reported"_qs};
  if (core::QueueHeldLong())
    return {kExitQueueHeld, u"a trigger queue is held (see the last WARNING line)"_qs};
  return {kExitOk, platform::EndAsked() ? u"stopped; all went well before the stop"_qs
                                        : u"all went well"_qs};
}

// The last line of a run of cycles: its exit code and why.
QString ClosingLine(const RunEnd& end) {
  return u"The run ends with exit code %1: %2"_qs.arg(end.code).arg(end.reason);
}

// A run of a fixed number of cycles; its exit code tells how they went, and
// its last line says so.
int RunCycles(core::TillService& service, int cycles) {
  RunEnd end{kExitOk, QString()};
  if (service.StartUp()) {
    for (int i = 0; i < cycles && !core::G().EndRequested; ++i) service.MainTimerTimer();
    end = CyclesEnd(service);
  } else {
    end = StartFailureEnd(service);
  }
  core::WriteLog(ClosingLine(end));
  return end.code;
}

// How a start ends that did not take the work folder's lock.
RunEnd LockRefusedEnd(platform::SingleInstance::Result taken) {
  switch (taken) {
    case platform::SingleInstance::Result::InUse:
      return {kExitInUse, u"the running till server holds the work folder; stop it first (for "
                          "example systemctl stop tillserver) or check again later"_qs};
    case platform::SingleInstance::Result::Stopped:  // it refused nothing else
      return {kExitOk, u"stopped while the running instance ends"_qs};
    case platform::SingleInstance::Result::NoSpace:  // the machine's: a later start may succeed
      return {kExitLocalDatabaseDown,
              u"the lock file cannot be taken: its disk is full (see the line above)"_qs};
    default:
      return {kExitStartFailed, u"the lock file cannot be taken (see the line above)"_qs};
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A driver's warning gets its time stamp, like every line. The first local,
  // so the last to go: what the application object says as it ends is still
  // stamped, and Qt's own handler is back before main returns, for the
  // messages after it (a plugin unloaded) that would meet destroyed state.
  const core::QtMessagesToLog qtMessages;
  app::IgnoreBrokenPipes();  // a reader of the output that goes away ends nothing
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) return kExitUsage;
  if (args.help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.version) {
    std::printf("tillserver %s\n", platform::GetProgramVersion().toLocal8Bit().constData());
    return kExitOk;
  }
  // The work folder is never made here: a mistyped --settings would become a
  // work folder of its own, with a till database and no word said.
  const QFileInfo settings(args.settingsFile);
  if (!QFileInfo(settings.absolutePath()).isDir()) {
    std::fprintf(stderr,
                 "tillserver: the work folder %s (the folder of the settings file) does not exist; "
                 "make it or correct --settings\n",
                 settings.absolutePath().toLocal8Bit().constData());
    return kExitStartFailed;
  }
  // Nor is a missing settings file written but by the command that makes the
  // sample: a mistyped name would run the service on the embedded default.
  if (!args.makeSample && !settings.exists()) {
    std::fprintf(stderr,
                 "tillserver: the settings file %s does not exist; correct --settings, or copy "
                 "tillserver.ini.example (the embedded default) there\n",
                 settings.absoluteFilePath().toLocal8Bit().constData());
    return kExitStartFailed;
  }
  bool headless = args.headless || args.cycles >= 0 || args.makeSample;
  std::optional<app::DisplayProbe> display;
  QString noDisplay;
  if (!headless) {
    noDisplay = display.emplace().unavailable();
    headless = !noDisplay.isEmpty();
  }
  // Before the application starts a thread of its own, which would take the
  // signals otherwise (see Signals.h). A sample, which nothing watches them for,
  // is made to its end: a start that ends it waits for its lock.
  app::BlockEndSignals();
  std::unique_ptr<QCoreApplication> application;
  if (headless)
    application = std::make_unique<QCoreApplication>(argc, argv);
  else
    application = std::make_unique<QApplication>(argc, argv);
  display.reset();  // Qt holds its own connection now
  QCoreApplication::setApplicationName(u"KORVANE : Offline Till Service"_qs);
  if (args.makeSample) return MakeSample(args);
  app::SignalWatcher signalWatcher;

  platform::SingleInstance instance;
  instance.setEndWait(RunningInstanceEndSeconds(settings.absoluteFilePath()),
                      [](qint64 pid, int seconds) {
                        core::WriteStampedToStderr(
                            u"Ending the running instance (process %1): waiting for it to stop, "
                            "at most %2 s, then it is killed"_qs.arg(pid).arg(seconds));
                      });
  qint64 ended = 0;
  QString error;
  // A check run gives way to a running instance; a service start replaces it.
  const platform::SingleInstance::Result taken =
      instance.acquire(LockFileOf(settings), args.cycles < 0, &ended, &error);
  if (taken != platform::SingleInstance::Result::Taken) {
    core::WriteStampedToStderr(error);
    const RunEnd end = LockRefusedEnd(taken);
    // Before the log is shown: its closing line goes where the refusal went.
    if (args.cycles >= 0) core::WriteStampedToStderr(ClosingLine(end));
    return end.code;
  }

  core::ServiceOptions options;
  options.settingsFile = settings.absoluteFilePath();
  options.exeName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  options.waitToReconnect = args.cycles < 0;
  options.logNextAttempt = headless;
  options.noticesToStderr = args.cycles >= 0;
  core::TillService service(options);
  // Both connections close before the program's static state goes, on every
  // way out.
  const auto shutdown = qScopeGuard([&service] { service.Shutdown(); });
  QObject::connect(&signalWatcher, &app::SignalWatcher::endRequested, &signalWatcher,
                   [&service] { service.End(); });
  const QString endedLine = u"Ended the running instance (process %1)"_qs.arg(ended);

  if (headless) {
    StdoutLog log;
    core::SetLogView(&log);
    const auto noLog = qScopeGuard([] { core::SetLogView(nullptr); });
    HeadlessView view;
    service.setView(&view);
    if (!noDisplay.isEmpty()) core::WriteLog(u"No window: "_qs + noDisplay + u"; running headless"_qs);
    if (ended) core::WriteLog(endedLine);
    if (args.cycles >= 0) return RunCycles(service, args.cycles);
    service.attachTimer();
    if (!service.StartUp()) return StartFailure(service);
    // A signal during the start-up ends the program before the loop begins.
    return core::G().EndRequested ? kExitOk : application->exec();
  }

  ui::WidgetDialogs dialogs;
  core::SetDialogService(&dialogs);
  static_cast<QApplication*>(application.get())->setQuitOnLastWindowClosed(false);  // tray
  ui::TfrmOTS000 window(service);
  QObject::connect(&window, &ui::TfrmOTS000::closed, application.get(), &QCoreApplication::quit);
  // Ending from outside: no dialog waits for a click any more (later ones
  // become log lines), and those open are closed as if answered No or OK.
  QObject::connect(&signalWatcher, &app::SignalWatcher::endRequested, &window, [] {
    core::SetDialogService(nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isModal() && widget->isVisible()) widget->close();
  });
  service.attachTimer();
  if (ended) core::WriteLog(endedLine);
  window.show();
  bool started = true;
  QTimer::singleShot(0, &window, [&] { started = window.FormShow(); });
  const int rc = application->exec();
  core::SetDialogService(nullptr);
  return started ? rc : StartFailure(service);
}
