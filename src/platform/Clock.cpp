// System clock and the clock switch used by tests.
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace platform {
namespace {

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  // Window messages keep running while it waits, so that a Stop pressed during
  // the reconnect wait is handled at once.
  void sleepOneSecond() override {
    if (!QCoreApplication::instance()) {
      QThread::sleep(1);
      return;
    }
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  void sleepMilliseconds(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }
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
