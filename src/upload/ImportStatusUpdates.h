// The import status update of the tills ("IMPUPD"): after a till has used a
// head-office sales order, quote or job card that it imported, the head-office
// document gets its new status; an order or a quote also the type and number
// of the till document that used it. Writes only at the head office, one
// statement in a head-office transaction of its own, without a notification
// row. The document is the one the import read: an order or quote of the own
// branch by its SourceBranch, a job card of the own branch. An update that
// matches no row fails with the import's not-found text; running it again
// changes nothing further.
#pragma once

#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Dialect.h"

namespace upload {

// Entry of "IMPUPD": the trigger's Account names the document's type
// ('DEBSOR', 'DEBQOT' or 'WKSJOB', exactly; anything else does nothing), DocNo
// its number; StockCode and LinkCode the till document's type and number.
[[nodiscard]] bool sysid_Local_Import_Update();
[[nodiscard]] bool sysid_Local_Import_Update_ORDHeader();
[[nodiscard]] bool sysid_Local_Import_Update_WKSOrdHdr();

// The local dispatch entries of this family.
core::DispatchTable ImportStatusDispatch();

// The two updates for the current local trigger, in the dialect given.
QStringList ImportStatusStatementShapes(const platform::Dialect& dialect);

}  // namespace upload
