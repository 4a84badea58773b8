// The SQL Server error table. See ServerErrors.h.
#include "platform/ServerErrors.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

struct ServerError {
  int number;
  PassingFault fault;
};

// The server's own numbers, and FreeTDS's for a link it lost. An error of
// class 20 or above also ends the session; FreeTDS does not hand the class
// over, so the connection finds that out by the link (see Database).
constexpr ServerError kServerErrors[] = {
    // Run it again later: the server says so.
    {1222, PassingFault::Busy},   // lock request time-out (SET LOCK_TIMEOUT)
    {1205, PassingFault::Busy},   // chosen as the deadlock victim
    {601, PassingFault::Busy},    // a NOLOCK scan met data movement
    {1204, PassingFault::Busy},   // no lock resource left
    {8645, PassingFault::Busy},   // a wait for memory for the query timed out
    {8651, PassingFault::Busy},   // the memory the query asked for is not free
    {8628, PassingFault::Busy},   // a wait to optimize the query timed out
    {3960, PassingFault::Busy},   // a snapshot transaction met an update conflict (rolled back)
    {3961, PassingFault::Busy},   // a snapshot transaction met a concurrent change of the schema
    {701, PassingFault::Busy},    // not enough memory to run the query
    {921, PassingFault::Busy},    // the database is not recovered yet
    {922, PassingFault::Busy},    // the database is being recovered
    {40501, PassingFault::Busy},  // Azure SQL: the service is busy
    {40143, PassingFault::Busy},  // Azure SQL: the service met an error processing the request
    {40540, PassingFault::Busy},  // Azure SQL: the service met an error processing the request
    {40613, PassingFault::Busy},  // Azure SQL: the database is not available now
    {49918, PassingFault::Busy},  // Azure SQL: not enough resources for the request
    {49919, PassingFault::Busy},  // Azure SQL: too many create or update operations
    {49920, PassingFault::Busy},  // Azure SQL: too many operations
    {10928, PassingFault::Busy},  // Azure SQL: a resource limit was reached
    {10929, PassingFault::Busy},  // Azure SQL: the minimum guarantee is in use
    // No space: the machine's to mend, not the statement's.
    {9002, PassingFault::NoSpace},  // the transaction log of the database is full
    {1105, PassingFault::NoSpace},  // a filegroup of the database is full
    {1101, PassingFault::NoSpace},  // no new page: the filegroup or its disk is full
    // The session is over.
    {596, PassingFault::ConnectionLost},    // the session was killed
    {40197, PassingFault::ConnectionLost},  // Azure SQL: the service failed over
    // FreeTDS's own messages for a link it lost.
    {20004, PassingFault::ConnectionLost},  // read from the server failed
    {20006, PassingFault::ConnectionLost},  // write to the server failed
    {20017, PassingFault::ConnectionLost},  // unexpected end of data from the server
    {20047, PassingFault::ConnectionLost},  // the connection is dead
};

}  // namespace

PassingFault ServerErrorFault(int number) {
  const auto found = std::find_if(std::begin(kServerErrors), std::end(kServerErrors),
                                  [number](const ServerError& e) { return e.number == number; });
  return found == std::end(kServerErrors) ? PassingFault::None : found->fault;
}

bool ServerErrorSaysNotThere(int number) {
  return number == 208    // invalid object name
         || number == 207;  // invalid column name
}

PassingFault ServerStateFault(const QString& state) {
  const QString s = state.trimmed();
  if (s.size() != 5) return PassingFault::None;
  if (s.startsWith(u"08"_qs) || s == u"HYT01"_qs) return PassingFault::ConnectionLost;
  if (s == u"HYT00"_qs) return PassingFault::OutOfTime;
  return PassingFault::None;
}

}  // namespace platform
