// How the program reads a SQL Server answer: the error numbers that say the
// statement may well succeed later (a lock, a deadlock, a server busy or
// recovering, a database whose log or filegroup is full) or that the session
// is over, kept as one table, and the diagnostic records that the ODBC driver
// hands over for one failure.
//
// Invariant: a number not in the table is the statement's own fault (unless
// the server ended the session with it, at class 20 or above, which the
// connection finds out by its link); so is every number that only other
// client libraries give for a broken link (233, 64, 10053, 10054, 10060):
// from a server through FreeTDS, 233 is a column that cannot be null. A broken
// link is told by its SQLSTATE (class 08, HYT01), which every driver gives, or
// by FreeTDS's own numbers for it.
#pragma once

#include <QString>

namespace platform {

// A condition that fails a statement without being the statement's fault: the
// same statement may well succeed when it runs again later. Ordered by weight.
enum class PassingFault {
  None,
  OutOfTime,       // the statement ran out of its time limit (slow, and likely slow again)
  Busy,            // a lock outlasted the wait, a deadlock chose us, or the server asks to run it again
  NoSpace,         // the database's disk, transaction log or filegroup is full: the machine's
                   // to mend, and the statement may well succeed once space is freed
  FileUnreadable,  // not the database's: a file that the program keeps for itself, and must
                   // read before it may go on, cannot be read until the operator mends it
  ConnectionLost,  // the link to the server broke, the server ended the session, or the
                   // connection is not open
  Stopped,         // the program is ending: the call was refused, or its wait for a lock or
                   // its rows ended, because a stop was asked (no fault of the database's)
};

// One diagnostic record of a failure, as the driver gives it.
struct DiagnosticRecord {
  QString state;   // the SQLSTATE
  int native = 0;  // the server's error number, or the driver's own
};

// What the SQL Server error (or FreeTDS message) numbered `number` says:
// None for a number that is not in the table.
PassingFault ServerErrorFault(int number);

// True when the SQL Server error `number` says that the statement names a
// table or column the database does not hold (208, 207): no lock or time-out,
// an answer that the object is not there.
bool ServerErrorSaysNotThere(int number);

// What an SQLSTATE says on SQL Server: ConnectionLost for class 08 and HYT01
// (a request on the connection that got no answer in time), OutOfTime for
// HYT00 (a statement out of its time limit), None for any other.
PassingFault ServerStateFault(const QString& state);

}  // namespace platform
