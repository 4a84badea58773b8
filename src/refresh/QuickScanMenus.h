// The refreshes of two till-screen families of the company and its stock share
// branch: the quick-scan buttons with their sub-menus, and the promotion images
// that the tills show (their pictures byte for byte, through the engine's blob
// copy). Each entry routine takes no arguments, returns true when the local
// rows were rewritten and leaves the reason of a failure in LastError, except
// that an unreadable head office is reported by the promotion images through
// the error dialog "999999".
#pragma once

#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

// STKQuickScan and STKQuickScanSubMenu, in one local transaction.
[[nodiscard]] bool systs_HQ_STKQuickScan();
// STKPromoImages; sets PictureUpdate.
[[nodiscard]] bool systs_HQ_STKPIM();

// The head-office dispatch entries of this family: every type beginning with
// STKQS, and STKPIM.
core::DispatchTable QuickScanDispatch();

// The descriptors of the routines above, in the order of this list.
const std::vector<const RefreshRoutine*>& QuickScanRoutines();

}  // namespace refresh
