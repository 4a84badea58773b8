// This machine's row in the local SYSControl table: when the service last
// reached the head office, the last trigger types it handled and the update
// flags of the last head-office trigger.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/Dialect.h"

namespace core {

// mode "CONNECT", "HQTXTP" or "LOCALTXTP"; type is the last type handled. The
// result of the write is not checked: a failure shows the batch runner's dialog.
void UpdateSysControl(const QString& mode, const QString& type);

// The statements of UpdateSysControl in the dialect given (one batch); empty
// for an unknown mode.
QStringList SysControlStatements(const platform::Dialect& dialect, const QString& mode,
                                 const QString& type);

}  // namespace core
