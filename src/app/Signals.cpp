// The signal handlers of the program. See Signals.h.
#include "app/Signals.h"

#include <QSocketNotifier>

#include "core/WindowLog.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace app {

#ifdef Q_OS_UNIX

namespace {

int pipeFds[2] = {-1, -1};

void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace

SignalWatcher::SignalWatcher() {
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
}

void SignalWatcher::readSignals() {
  char byte = 0;
  while (read(pipeFds[0], &byte, 1) == 1) {
    if (byte == SIGHUP) {
      core::WriteLog(u"SIGHUP received and ignored: the settings are read at start-up only"_qs);
      continue;
    }
    const QString name = byte == SIGINT ? u"SIGINT"_qs : u"SIGTERM"_qs;
    core::WriteLog(name + u" received: the service ends once the work in hand is done"_qs);
    emit endRequested(name);
  }
}

#else  // No signals to watch here.

SignalWatcher::SignalWatcher() = default;
SignalWatcher::~SignalWatcher() = default;
void SignalWatcher::readSignals() {}

#endif

}  // namespace app
