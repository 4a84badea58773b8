// Who the program is and where it runs: the machine name stamped into every row
// it writes, the program version recorded in the local database and at the
// head office, and the user it runs as, which a file it cannot write is named
// with, and the disk that a write found full.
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

// The user the program runs as (its effective user): the name, or the number
// where it has none.
QString RunningUserName();
// The user a file belongs to, named the same way; empty when it cannot be read.
QString FileOwnerName(const QString& file);

// "the disk D (mounted on M), which holds `folder`, is full": where space must
// be freed for a write in `folder`.
QString FullDiskHolding(const QString& folder);

// Why a write in `folder` failed, from the system's error number: the
// system's text, and for a full disk (ENOSPC) the disk too, where it is
// mounted and the folder it holds, for the space to be freed there.
QString WriteFailureReason(const QString& folder, int errorNumber);

}  // namespace platform
