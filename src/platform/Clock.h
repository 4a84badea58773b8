// Time as the program sees it. The service reads the time of day and waits
// through this interface so that a test can run a 20-minute reconnect wait or a
// stock-balance schedule without waiting.
#pragma once

#include <QDateTime>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  // Waits one second (the reconnect wait's step), letting window messages run.
  virtual void sleepOneSecond() = 0;
};

// The clock in use; the system clock unless a test installs another.
Clock& CurrentClock();
// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void SetClock(Clock* clock);

// Lets pending window messages run, when there is an event loop to run them.
void ProcessPendingEvents();

}  // namespace platform
