// The signals that end the program from outside: SIGTERM and SIGINT end the
// service cleanly, SIGHUP is logged and otherwise ignored. The handlers only
// write the signal's number to a pipe; the event loop reads it (also while a
// cycle lets pending events run), so all the work happens on the one thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace app {

class SignalWatcher final : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; one watcher per process.
  SignalWatcher();
  ~SignalWatcher() override;

 signals:
  // SIGTERM or SIGINT arrived; `name` is the signal's name.
  void endRequested(const QString& name);

 private:
  void readSignals();

  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app
