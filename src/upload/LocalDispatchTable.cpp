// The local dispatch table: which handler takes each type of local trigger.
#include "core/TriggerEngine.h"

namespace core {

std::span<const DispatchEntry> LocalDispatchTable() { return {}; }

}  // namespace core
