// The point-of-sale master data of the branch's tills: the full reloads of the
// till master (every offline till of the company, started afresh) and of the
// unused vouchers, and the head office's single changes: one voucher (POSVCA,
// POSVCU) and the offline tills' names and park-sale limits (POSTIL). Each
// entry routine takes no arguments, returns success and leaves the reason of a
// failure in LastError.
#pragma once

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

// Full reloads, called by the refresh groups and the new-till set-up.
[[nodiscard]] bool systs_HQ_POSTillMaster();
[[nodiscard]] bool systs_HQ_POSVouchers();

// Head-office triggers.
[[nodiscard]] bool systs_HQ_POSVoucher_Download();  // POSVCA, POSVCU
[[nodiscard]] bool systs_HQ_POSTillMst_Update();    // POSTIL

// The head-office dispatch entries of this family.
core::DispatchTable TillMasterRefreshDispatch();

// The tables as the routines above copy them, for the statement checks.
std::vector<rows::TableRefresh> TillMasterTables();

}  // namespace refresh
