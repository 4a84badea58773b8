// The SQL Server call in hand, and the end of new ones once the program is
// asked to end. A signal is taken on a thread of its own (the driver's waits
// are never interrupted, so never restarted): that thread asks the end here
// and reads how long the call in hand may still take, while the service's
// thread finishes that call.
//
// Invariant: once EndAsked() holds, no new SQL Server call begins and no
// statement waits for a SQLite lock: each fails at once as stopped
// (PassingFault::Stopped), so a stop waits at most for the call in hand, and
// what it refused is told from what failed by itself.
#pragma once

namespace platform {

// Asks the end; safe from any thread.
void AskEnd();
bool EndAsked();
// Forgets an end asked (a test that asked one).
void ForgetEndAsked();

// The whole seconds that the SQL Server call in hand may still take, at least
// 1; 0 when no call is in hand. Safe from any thread.
int SecondsLeftInCallInHand();

// Marks a SQL Server call as in hand for the scope's life; it fails within
// `limitSeconds` (the driver's own limit for it).
class ServerCall {
 public:
  explicit ServerCall(int limitSeconds);
  ~ServerCall();
  ServerCall(const ServerCall&) = delete;
  ServerCall& operator=(const ServerCall&) = delete;

 private:
  long long previousDeadline_;
};

}  // namespace platform
