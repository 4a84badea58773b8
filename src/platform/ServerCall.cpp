// The SQL Server call in hand. See ServerCall.h.
#include "platform/ServerCall.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {
namespace {

std::atomic<bool> endAsked{false};
// When the call in hand fails at the latest, in milliseconds of the steady
// clock; 0 when no call is in hand.
std::atomic<long long> callDeadline{0};

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void AskEnd() { endAsked = true; }
bool EndAsked() { return endAsked; }
void ForgetEndAsked() { endAsked = false; }

int SecondsLeftInCallInHand() {
  const long long deadline = callDeadline;
  if (deadline == 0) return 0;
  return int(std::max<long long>((deadline - NowMs() + 999) / 1000, 1));
}

ServerCall::ServerCall(int limitSeconds) : previousDeadline_(callDeadline) {
  // A call inside another (a read's rows fetched while its statement runs)
  // is bounded by the outer one's limit too: the later deadline holds.
  callDeadline = std::max(previousDeadline_, NowMs() + 1000LL * std::max(limitSeconds, 1));
}

ServerCall::~ServerCall() { callDeadline = previousDeadline_; }

}  // namespace platform
