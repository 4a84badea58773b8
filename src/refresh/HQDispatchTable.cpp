// The head-office dispatch table: which refresh handles each head-office type.
#include "core/TriggerEngine.h"

namespace core {

std::span<const DispatchEntry> HQDispatchTable() { return {}; }

}  // namespace core
