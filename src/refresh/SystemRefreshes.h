// The refreshes of the company's settings tables: transaction types,
// parameters, company, branches, branch shares, sales reps, tax, tenders,
// accounting periods, code master, price codes, card devices, the till user
// group with its access rights and parameters, cashiers, messages, coinage,
// airtime categories and the three form tables. Each entry routine takes no
// arguments, returns true when the local table was rewritten and leaves the
// reason of a failure in LastError. The head-office dispatch table, the refresh
// group drivers and the new-till set-up call them.
#pragma once

#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

[[nodiscard]] bool systs_HQ_SysTxTp();
[[nodiscard]] bool systs_HQ_SysParameter();
[[nodiscard]] bool systs_HQ_SysCompany();
[[nodiscard]] bool systs_HQ_SysBranch();
[[nodiscard]] bool systs_HQ_SysBRShare();
[[nodiscard]] bool systs_HQ_SysSalesReps();
[[nodiscard]] bool systs_HQ_SysTax();
[[nodiscard]] bool systs_HQ_SysTender();
[[nodiscard]] bool systs_HQ_SysAP();
[[nodiscard]] bool systs_HQ_SysCodeMaster();
[[nodiscard]] bool systs_HQ_SysPrices();
[[nodiscard]] bool systs_HQ_SysCardDevices();
[[nodiscard]] bool systs_HQ_SysUserGroup();
[[nodiscard]] bool systs_HQ_SYSGrpAccess();
[[nodiscard]] bool systs_HQ_SYSGrpParam();
[[nodiscard]] bool systs_HQ_POSCashiers();
[[nodiscard]] bool systs_HQ_SysMessage();
[[nodiscard]] bool systs_HQ_SysCoinMaster();
[[nodiscard]] bool systs_HQ_POSAirtimeMaster();
// SYSForms, SYSDefForms and SYSDefAltForms in turn, each committed on its own.
[[nodiscard]] bool systs_HQ_SysDefaultForms();

// The head-office dispatch entries of this family.
core::DispatchTable SystemRefreshDispatch();

// The descriptors of the routines above, in the order of this list.
const std::vector<const RefreshRoutine*>& SystemRefreshRoutines();

}  // namespace refresh
