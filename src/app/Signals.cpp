// The signal watcher of the program. See Signals.h.
#include "app/Signals.h"

#include <QSocketNotifier>

#include "core/WindowLog.h"
#include "platform/ServerCall.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace app {

#ifdef Q_OS_UNIX

namespace {

// The taker's wake-up: the signal handler writes the signal's number here,
// the watcher's end a 0.
int wakeFds[2] = {-1, -1};
// From the taker to the event loop: the signal's number.
int loopFds[2] = {-1, -1};

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, number);
  return set;
}

// Runs on the taker's thread alone, the one thread that does not block the
// end signals; write(2) is safe in a signal handler.
void OnEndSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t n = write(wakeFds[1], &byte, 1);
  errno = saved;
}

void ClosePipe(int fds[2]) {
  for (int i : {0, 1}) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

}  // namespace

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

void BlockEndSignals() {
  const sigset_t set = EndSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWatcher::SignalWatcher() {
  BlockEndSignals();  // for a caller that did not yet
  // The wake-up's reader blocks; its writers never do (a full pipe drops a
  // repeated signal, which changes nothing).
  if (pipe2(wakeFds, O_CLOEXEC) != 0 || fcntl(wakeFds[1], F_SETFL, O_NONBLOCK) != 0 ||
      pipe2(loopFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ClosePipe(wakeFds);
    ClosePipe(loopFds);
    return;
  }
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  action.sa_mask = EndSignals();
  action.sa_flags = SA_RESTART;
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaction(number, &action, nullptr);
  notifier_ = std::make_unique<QSocketNotifier>(loopFds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatcher::readSignals);
  taker_ = std::thread([this] { takeSignals(); });
}

SignalWatcher::~SignalWatcher() {
  if (taker_.joinable()) {
    const char end = 0;
    while (write(wakeFds[1], &end, 1) < 0 && errno == EINTR) {
    }
    taker_.join();
  }
  // No thread takes the end signals any more: they stay blocked and pending.
  notifier_.reset();
  ClosePipe(wakeFds);
  ClosePipe(loopFds);
}

void SignalWatcher::takeSignals() {
  // This thread alone takes the end signals; it sleeps until one arrives or
  // the watcher ends.
  const sigset_t set = EndSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  pthread_setname_np(pthread_self(), "end-signals");  // as ps and top show it
  for (;;) {
    char byte = 0;
    const ssize_t n = read(wakeFds[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || byte == 0) break;
    const int number = static_cast<unsigned char>(byte);
    if (number != SIGHUP) {
      // The service's thread may be inside a driver call and log nothing
      // until it returns: say at once why the stop waits, and how long at most.
      // Said before the stop is asked, so that it never follows the run's
      // closing line.
      if (const int seconds = platform::SecondsLeftInCallInHand(); seconds > 0)
        core::WriteStampedToStderr(
            u"Stopping: waiting for the SQL Server call in hand (at most %1 s)"_qs.arg(seconds));
      platform::AskEnd();
    }
    [[maybe_unused]] const ssize_t written = write(loopFds[1], &byte, 1);
  }
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void SignalWatcher::readSignals() {
  char byte = 0;
  while (read(loopFds[0], &byte, 1) == 1) {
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

void IgnoreBrokenPipes() {}
void BlockEndSignals() {}
SignalWatcher::SignalWatcher() = default;
SignalWatcher::~SignalWatcher() = default;
void SignalWatcher::takeSignals() {}
void SignalWatcher::readSignals() {}

#endif

}  // namespace app
