// Time as the program sees it. The service reads the time of day and waits
// through this interface, and so does a statement waiting for another
// connection's lock, so that a test can run a 20-minute reconnect wait, a
// stock-balance schedule or a lock held past the busy wait without waiting.
#pragma once

#include <QDateTime>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  // Waits one second (the reconnect wait's step), letting window messages run.
  virtual void sleepOneSecond() = 0;
  // Waits a few milliseconds while a statement waits for a lock. No window
  // message runs: the statement is still under way.
  virtual void sleepMilliseconds(int ms) = 0;
};

// The clock in use; the system clock unless a test installs another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(Clock* clock);

// Lets pending window messages run, when there is an event loop to run them.
void ProcessPendingEvents();

}  // namespace platform
