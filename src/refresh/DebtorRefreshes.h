// The debtor refreshes that the head office asks for one key at a time: one
// debtor (DEBMST), the rows of one deal number (DEBDLB), and one deal row added
// or changed (DEBDLA, DEBDLU) or deleted by row, account or stock code (DEBDLD,
// DEBDLY, DEBDLZ). Debtor tables live under the debtor share branch. Each
// entry routine takes no arguments, returns success and leaves the reason of a
// failure in LastError.
#pragma once

#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

[[nodiscard]] bool systs_HQ_DEBMaster();     // DEBMST
[[nodiscard]] bool systs_HQ_DEBDeal_Bulk();  // DEBDLB
[[nodiscard]] bool systs_HQ_DEBDeals();      // DEBDLA, DEBDLU, DEBDLD, DEBDLY, DEBDLZ

// The head-office dispatch entries of this family.
core::DispatchTable DebtorRefreshDispatch();

// The tables as the routines above copy them, and their deletes, for the
// statement checks.
std::vector<rows::TableRefresh> DebtorTables();
QStringList DebtorDeletes(const platform::Dialect& dialect);

}  // namespace refresh
