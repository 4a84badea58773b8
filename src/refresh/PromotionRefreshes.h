// The refreshes of contract prices and of variant and combo promotions, one
// contract or promotion at a time, as the head office asks for them: the add
// triggers copy the header with its child rows, the delete triggers remove the
// local copy. The number is the trigger's DocNo. Each entry routine takes no
// arguments, returns success and leaves the reason of a failure in LastError.
#pragma once

#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/HeaderRefresh.h"

namespace refresh {

[[nodiscard]] bool systs_HQ_STKCpr();                     // STKXAA
[[nodiscard]] bool systs_HQ_STKCpr_Delete_Trigger();      // STKXAD
[[nodiscard]] bool systs_HQ_STKVarProm();                 // STKVXA
[[nodiscard]] bool systs_HQ_STKVarProm_Delete_Trigger();  // STKVXD
[[nodiscard]] bool systs_HQ_STKCombo();                   // STKCXA
[[nodiscard]] bool systs_HQ_STKCombo_Delete_Trigger();    // STKCXD

// The three families: contracts, variant promotions, combo promotions.
const std::vector<const HeaderFamily*>& PromotionFamilies();

// The head-office dispatch entries of this family.
core::DispatchTable PromotionRefreshDispatch();

}  // namespace refresh
