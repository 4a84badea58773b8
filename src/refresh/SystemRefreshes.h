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

bool systs_HQ_SysTxTp();
bool systs_HQ_SysParameter();
bool systs_HQ_SysCompany();
bool systs_HQ_SysBranch();
bool systs_HQ_SysBRShare();
bool systs_HQ_SysSalesReps();
bool systs_HQ_SysTax();
bool systs_HQ_SysTender();
bool systs_HQ_SysAP();
bool systs_HQ_SysCodeMaster();
bool systs_HQ_SysPrices();
bool systs_HQ_SysCardDevices();
bool systs_HQ_SysUserGroup();
bool systs_HQ_SYSGrpAccess();
bool systs_HQ_SYSGrpParam();
bool systs_HQ_POSCashiers();
bool systs_HQ_SysMessage();
bool systs_HQ_SysCoinMaster();
bool systs_HQ_POSAirtimeMaster();
// SYSForms, SYSDefForms and SYSDefAltForms in turn, each committed on its own.
bool systs_HQ_SysDefaultForms();

// The head-office dispatch entries of this family.
core::DispatchTable SystemRefreshDispatch();

// The descriptors of the routines above, in the order of this list.
const std::vector<const RefreshRoutine*>& SystemRefreshRoutines();

}  // namespace refresh
