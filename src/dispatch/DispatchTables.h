// The program's two dispatch tables, and the readers of both queues that run
// them. The trigger engine (core) runs whatever table it is given; this room
// stands above both directions and joins their families into the tables.
#pragma once

#include "core/TriggerEngine.h"

namespace core {

// The dispatch tables, in the order in which a row's type is compared. Each
// family of handlers defines its own entries beside its handlers (refresh and
// upload); the two tables join the families' entries. A type whose handler is
// not part of the program has no entry. Codes are distinct across families.
DispatchTable LocalDispatchTable();
DispatchTable HQDispatchTable();

// Read and handle the local queue or the head-office queue with the program's
// table (see ctl_LOCAL_ReadTriggers(DispatchTable) and ctl_HQ_ReadTriggers).
void ctl_LOCAL_ReadTriggers();
void ctl_HQ_ReadTriggers();

}  // namespace core
