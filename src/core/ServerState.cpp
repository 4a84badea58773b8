// This machine's SYSControl row.
#include "core/ServerState.h"

namespace core {

void UpdateSysControl(const QString&, const QString&) {}

}  // namespace core
