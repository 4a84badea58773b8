// Who the program is and where it runs: the machine name stamped into every row
// it writes, and the program version recorded in the local database and at the
// head office.
#pragma once

#include <QString>

namespace platform {

// The host name, cut to its first 20 characters.
QString GetPCName();
// The machine name that a host name gives: its first 20 characters.
QString PCNameFrom(const QString& hostName);

// The build's version as major.mm.rr: 2.3.4 gives "2.03.04".
QString GetProgramVersion();

// The same composition for any version numbers.
QString FormatProgramVersion(int major, int minor, int release);

}  // namespace platform
