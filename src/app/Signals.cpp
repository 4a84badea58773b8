// The signal watcher of the program. See Signals.h.
#include "app/Signals.h"

#include <QSocketNotifier>

#include "core/WindowLog.h"
#include "platform/ServerCall.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

namespace app {

#ifdef Q_OS_UNIX

namespace {

int pipeFds[2] = {-1, -1};

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
  return set;
}

}  // namespace

void BlockEndSignals() {
  const sigset_t set = EndSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher() {
  BlockEndSignals();  // for a caller that did not yet
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
  taker_ = std::thread([this] { takeSignals(); });
}

SignalWatcher::~SignalWatcher() {
  stop_ = true;
  if (taker_.joinable()) taker_.join();
}

void SignalWatcher::takeSignals() {
  const sigset_t set = EndSignals();
  const timespec step = {0, 200 * 1000 * 1000};  // how soon the watcher's end is seen
  while (!stop_) {
    const int number = sigtimedwait(&set, nullptr, &step);
    if (number < 0) continue;  // no signal in this step
    if (number != SIGHUP) {
      platform::AskEnd();
      // The service's thread may be inside a driver call and log nothing
      // until it returns: say at once why the stop waits, and how long at most.
      if (const int seconds = platform::SecondsLeftInCallInHand(); seconds > 0)
        core::WriteStampedToStderr(
            u"Stopping: waiting for the SQL Server call in hand (at most %1 s)"_qs.arg(seconds));
    }
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
  }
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

void BlockEndSignals() {}
SignalWatcher::SignalWatcher() = default;
SignalWatcher::~SignalWatcher() = default;
void SignalWatcher::takeSignals() {}
void SignalWatcher::readSignals() {}

#endif

}  // namespace app
