// The trigger engine. See TriggerEngine.h.
#include "core/TriggerEngine.h"

namespace core {

void ctl_LOCAL_ReadTriggers() {}
void ctl_HQ_ReadTriggers() {}

}  // namespace core
