// This machine's row in the local SYSControl table: when the service last
// reached the head office, the last trigger types it handled and the update
// flags of the last head-office trigger.
#pragma once

#include <QString>

namespace core {

// mode "CONNECT", "HQTXTP" or "LOCALTXTP"; type is the last type handled.
void UpdateSysControl(const QString& mode, const QString& type);

}  // namespace core
