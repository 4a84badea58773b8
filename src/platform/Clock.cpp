// System clock and the clock switch used by tests.
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  void sleepOneSecond() override { QThread::sleep(1); }
};

SystemClock systemClock;
Clock* current = &systemClock;

}  // namespace

Clock& CurrentClock() { return *current; }

void SetClock(Clock* clock) { current = clock ? clock : &systemClock; }

void ProcessPendingEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

}  // namespace platform
