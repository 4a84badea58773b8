// The refresh groups that a till asks for with a local SET... request: each
// driver runs its fixed list of refresh routines in order and stops at the
// first that fails, leaving that routine's reason in LastError. The drivers
// add no reads, writes or log lines of their own (the trigger engine logs the
// group, the routines log themselves).
#pragma once

#include "core/TriggerEngine.h"

namespace refresh {

[[nodiscard]] bool systs_LOCAL_Refresh_SystemSettings();  // SETSYS
[[nodiscard]] bool systs_LOCAL_Refresh_CardDevices();     // SETCRD
[[nodiscard]] bool systs_LOCAL_Refresh_PointOfSale();     // SETPOS
[[nodiscard]] bool systs_LOCAL_Refresh_Vouchers();        // SETVCS
[[nodiscard]] bool systs_LOCAL_Refresh_DebtorsMaster();   // SETDEB
// SETST...: by the type's sixth letter, M (the stock master), F (one stock
// item, keyed by CurrentHQTrig), D (the stock master, contract prices,
// promotions, then one item), X (contract prices and promotions) or P (the
// price-change audit); any other letter refreshes nothing and succeeds.
[[nodiscard]] bool systs_LOCAL_Refresh_StockMaster();
// The one stock item that CurrentHQTrig names.
[[nodiscard]] bool systs_LOCAL_Refresh_STKMasterFiles();

// The local dispatch entries of the refresh groups.
core::DispatchTable RefreshGroupDispatch();

}  // namespace refresh
