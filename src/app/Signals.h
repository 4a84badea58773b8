// The signals that end the program from outside: SIGTERM and SIGINT end the
// service cleanly, SIGHUP is logged and otherwise ignored, and SIGPIPE is
// ignored (a closed standard output must neither end the service nor leave its
// lock file behind).
//
// The end signals are blocked on every thread (BlockEndSignals, before any
// thread starts) but a thread of the watcher's own, so no wait of the database
// driver is ever interrupted: a driver that restarted its wait after an
// interrupted poll would wait its whole limit again at every signal. That
// thread sleeps until a signal or the watcher's end wakes it; it asks the end
// at once (platform::AskEnd: no new SQL Server call begins, a wait for a
// SQLite lock ends), says on standard error when a SQL Server call in hand
// must run out first, and passes the signal to the event loop, where the rest
// of the work happens on the one thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace app {

// Ignores SIGPIPE for the whole process: a write to a closed output (a pipe
// whose reader has gone) fails instead of ending the program.
void IgnoreBrokenPipes();

// Blocks SIGTERM, SIGINT and SIGHUP for the calling thread and every thread it
// starts later; call first thing in main().
void BlockEndSignals();

class SignalWatcher final : public QObject {
  Q_OBJECT

 public:
  // Starts taking the signals; one watcher per process.
  SignalWatcher();
  ~SignalWatcher() override;

 signals:
  // SIGTERM or SIGINT arrived; `name` is the signal's name.
  void endRequested(const QString& name);

 private:
  void takeSignals();
  void readSignals();

  std::unique_ptr<QSocketNotifier> notifier_;
  std::thread taker_;
};

}  // namespace app
