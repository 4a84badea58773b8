// The refreshes of the report images of the company and of the template of one
// report: tables whose binary column reaches the till byte for byte, through
// the engine's blob copy. Each entry routine takes no arguments, returns true
// when the local rows were rewritten and leaves the reason of a failure in
// LastError. The head-office dispatch table, the refresh group drivers and the
// new-till set-up call them.
#pragma once

#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

// All report images of the company.
[[nodiscard]] bool systs_HQ_SYSRepImages();
// The templates of the report that CurrentHQTrig names: CO the company,
// LinkCode the module code, StockCode the report name. A report that the head
// office no longer has is removed locally.
[[nodiscard]] bool systs_HQ_SYSRepTemplates();

// The head-office dispatch entries of this family.
core::DispatchTable ReportImageDispatch();

// The descriptors of the routines above, in the order of this list.
const std::vector<const RefreshRoutine*>& ReportImageRoutines();

}  // namespace refresh
