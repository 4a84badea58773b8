// The settings-table refreshes as descriptors run by the refresh engine. Each
// descriptor carries its routine's own texts exactly as the tills' operators
// know them, odd spacing and spelling included. See SystemRefreshes.h.
//
// Invariants: the clear of every table runs in the transaction of its write
// (RefreshEngine.h), so a truncation whose result was never looked at can no
// longer leave rows doubled or a table empty; a table whose refresh empties it
// when the head office has nothing says so with its OnEmpty.
#include "refresh/SystemRefreshes.h"

namespace refresh {

using namespace rows;

namespace {

using core::Globals;
using core::TillContextRec;

// Builds a key term that binds a column to the till context's CO field. The default column is
// unbracketed "CO". SysPrices, SYSDefForms and SYSDefAltForms pass "[CO]" instead; every other
// descriptor here uses the default. The term names a TillContextRec member, not a value copied at
// construction.
KeyTerm Company(const QString& column = u"CO"_qs) {
  return {column, FromContext(&TillContextRec::CO)};
}
// The till's own Branch, not the StockShareBranch that the stock refreshes key by. Only
// SysSalesReps, POSCashiers and POSAirtimeMaster filter on it; every other company-keyed table
// here is read for the whole company.
KeyTerm OwnBranch() { return {u"Branch"_qs, FromContext(&TillContextRec::Branch)}; }
// Of the user groups only the till users' group 'OTL' reaches the till.
KeyTerm TillUserGroup(const QString& column) { return {column, Literal(u"OTL"_qs)}; }

// Has no filter, so the read takes every head-office SysTxTp row whatever its company. Where a
// descriptor here gives clearTable, it is always the target name spelt in another case (SysTxTp
// for SYSTxTp). Its not-found text names no company, since no company narrows the read.
const RefreshRoutine kSysTxTp{
    .name = u"systs_HQ_SysTxTp"_qs,
    .windowTitle = u"Processing TILL Refresh: SysTxTp"_qs,
    .windowDone = u"Processing TILL Refresh: SysTxTp...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysTxTp] Transaction Types..."_qs,
    .stepDone = u"[systs_HQ_SysTxTp] Transaction Types...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysTxTp"_qs,
        .target = u"SYSTxTp"_qs,
        .clearTable = u"SysTxTp"_qs,
        .notFound = u"No System Transaction Type Records NOT FOUND"_qs,
        .readError = u"SQL Error reading Table: SysTxTp :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysTxTp] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysTxTp] Transaction Types: Error Writing Target Data"_qs,
    }},
};

// Filtered by company alone, yet its not-found text carries both {company} and {branch}. The
// branch shown there does not narrow the rows read.
const RefreshRoutine kSysParameter{
    .name = u"systs_HQ_SysParameter"_qs,
    .windowTitle = u"Processing TILL Refresh : SysParameter"_qs,
    .windowDone = u"Processing TILL Refresh : SysParameter...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysParameter] System Parameters..."_qs,
    .stepDone = u"[systs_HQ_SysParameter] System Parameters...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysParameter"_qs,
        .target = u"SYSParameter"_qs,
        .clearTable = u"SysParameter"_qs,
        .filter = {Company()},
        .notFound = u"SysParameter Records NOT FOUND : [{company}] - {branch}"_qs,
        .readError = u"SQL Error reading Table: SysParameter :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysParameter] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysParameter] - Error Writing Target Data"_qs,
    }},
};

// The only descriptor in this file whose window lines hold a placeholder, {type}. Its window title
// and done line therefore vary with what the engine fills in, while every other routine's window
// lines are fixed. Its texts mix the "[SysHQ_SysCompany]" and "[systs_HQ_SysCompany]" prefixes as
// they stand.
const RefreshRoutine kSysCompany{
    .name = u"systs_HQ_SysCompany"_qs,
    .windowTitle = u"Processing {type} : SysCompany"_qs,
    .windowDone = u"Processing {type} : SysCompany...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysCompany] Company Details..."_qs,
    .stepDone = u"[systs_HQ_SysCompany] Company Details...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysCompany"_qs,
        .target = u"SYSCompany"_qs,
        .clearTable = u"SysCompany"_qs,
        .filter = {Company()},
        .notFound = u"[SysHQ_SysCompany] Company Record NOT FOUND : {company}"_qs,
        .readError = u"[SysHQ_SysCompany] SQL Error Reading Table: SysCompany :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysCompany] ERROR - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysCompany] ERROR Writing Target Data"_qs,
    }},
};

// The source is spelt "SYSBranch" and the clear table "SysBranch". It is the only descriptor with
// a countLine, so it alone reports {count} rows added. Its write-failure line carries {error}
// where most others have a fixed text.
const RefreshRoutine kSysBranch{
    .name = u"systs_HQ_SysBranch"_qs,
    .windowTitle = u"Processing TILL Refresh: SysBranch"_qs,
    .windowDone = u"Processing TILL Refresh: SysBranch...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysBranch] Branch Details..."_qs,
    .stepDone = u"[systs_HQ_SysBranch] Branch Details...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SYSBranch"_qs,
        .target = u"SYSBranch"_qs,
        .clearTable = u"SysBranch"_qs,
        .filter = {Company()},
        .notFound = u"[SysHQ_SysBranch] Branch Records NOT FOUND for Company : {company}"_qs,
        .readError = u"[SysHQ_SysBranch] SQL Error Reading Table : SYSBranch:\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysBranch] Error - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysBranch] Error Writing - {error}"_qs,
        .countLine = u"Processing TILL Refresh: {count} Branch Records Added"_qs,
    }},
};

// Gives no clearTable, unlike the routines whose clear name differs from the target only in case.
// SysCodeMaster, SysPrices, SYSGrpAccess, SYSGrpParam, POSCashiers, SysCoinMaster,
// POSAirtimeMaster and the three forms tables also omit it. The window title keeps its trailing
// space.
const RefreshRoutine kSysBRShare{
    .name = u"systs_HQ_SysBRShare"_qs,
    .windowTitle = u"Processing TILL Refresh: SysBRShare "_qs,
    .windowDone = u"Processing TILL Refresh: SysBRShare...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysBRShare] Shared Branchs..."_qs,
    .stepDone = u"[systs_HQ_SysBRShare] Shared Branchs...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysBRShare"_qs,
        .target = u"SYSBRShare"_qs,
        .filter = {Company()},
        .notFound = u"NO Shared Branch Records FOUND for Company : {company}"_qs,
        .readError = u"SQL Error Reading Table: SysBRShare :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysBRShare] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysBRShare] - Error Writing Target Data"_qs,
    }},
};

// Narrowed to the till's own branch as well as its company. A branch with no sales reps gets the
// not-found text, which names both {company} and {branch}.
const RefreshRoutine kSysSalesReps{
    .name = u"systs_HQ_SysSalesReps"_qs,
    .windowTitle = u"Processing TILL Refresh: SysSalesReps "_qs,
    .windowDone = u"Processing TILL Refresh: SysSalesReps...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysSalesReps] Salesreps..."_qs,
    .stepDone = u"[systs_HQ_SysSalesReps] Salesreps...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysSalesReps"_qs,
        .target = u"SYSSalesReps"_qs,
        .clearTable = u"SysSalesReps"_qs,
        .filter = {Company(), OwnBranch()},
        // Not copied: they keep their column defaults.
        .excluded = {u"BaseLimit"_qs, u"BaseGP"_qs, u"BelowTargetPerc"_qs, u"TargetPerc"_qs,
                     u"ExcludePromo"_qs, u"ExcludeProp10"_qs, u"Telephone"_qs, u"EMail"_qs},
        .notFound = u"NO Salesrep were FOUND FOR Company/Branch: [{company}] - {branch}"_qs,
        .readError = u"SQL Error reading Table: SysSalesReps :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysSalesReps] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysSalesReps] Error Writing Target Data"_qs,
    }},
};

// Every company's tax rows; no update flag.
const RefreshRoutine kSysTax{
    .name = u"systs_HQ_SysTax"_qs,
    .windowTitle = u"Processing TILL Refresh: SYSTax "_qs,
    .windowDone = u"Processing TILL Refresh: SYSTax...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysTax] VAT Rates..."_qs,
    .stepDone = u"[systs_HQ_SysTax] VAT Rates...DONE"_qs,
    .tables = {{
        .source = u"SYSTax"_qs,
        .target = u"SYSTax"_qs,
        .notFound = u"No System TAX Table Records NOT FOUND"_qs,
        .readError = u"SQL Error on Table: SYSTax :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysTax] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysTax] Error Writing Target Data"_qs,
    }},
};

// One company's tender types, read under the ParamUpdate flag. The read- and write-failure lines
// both name the step as "Tender Types".
const RefreshRoutine kSysTender{
    .name = u"systs_HQ_SysTender"_qs,
    .windowTitle = u"Processing TILL Refresh: SysTender"_qs,
    .windowDone = u"Processing TILL Refresh: SysTender...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysTender] Tender Types..."_qs,
    .stepDone = u"[systs_HQ_SysTender] Tender Types...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysTender"_qs,
        .target = u"SYSTender"_qs,
        .clearTable = u"SysTender"_qs,
        .filter = {Company()},
        .notFound = u"SysTender Records NOT FOUND : {company}"_qs,
        .readError = u"SQL Error reading Table: SysTender :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysTender] Tender Types : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysTender] Tender Types : Error Writing Target Data"_qs,
    }},
};

// Accounting periods of the till's company, cleared through the local name "SysAP" while written
// into "SYSAP".
const RefreshRoutine kSysAP{
    .name = u"systs_HQ_SysAP"_qs,
    .windowTitle = u"Processing TILL Refresh: SysAP (Periods)"_qs,
    .windowDone = u"Processing TILL Refresh: SysAP (Periods).....DONE"_qs,
    .stepTitle = u"[systs_HQ_SysAP] Accounting Periods..."_qs,
    .stepDone = u"[systs_HQ_SysAP] Accounting Periods...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysAP"_qs,
        .target = u"SYSAP"_qs,
        .clearTable = u"SysAP"_qs,
        .filter = {Company()},
        .notFound = u"Accounting Period (SysAP) Records NOT FOUND : {company}"_qs,
        .readError = u"SQL Error reading Table: SysAP :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysAP] Error - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysAP] Error Writing Target Data"_qs,
    }},
};

// Company-filtered, yet its not-found text names no company, unlike most company-keyed tables
// here. It gives no clearTable.
const RefreshRoutine kSysCodeMaster{
    .name = u"systs_HQ_SysCodeMaster"_qs,
    .windowTitle = u"Processing TILL Refresh: SysCodeMaster "_qs,
    .windowDone = u"Processing TILL Refresh: SysCodeMaster...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysCodeMaster] SysCodeMaster ..."_qs,
    .stepDone = u"[systs_HQ_SysCodeMaster] SysCodeMaster ...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SYSCodeMaster"_qs,
        .target = u"SYSCodeMaster"_qs,
        .filter = {Company()},
        .notFound = u"No System Code Master Data FOUND"_qs,
        .readError = u"SQL Error reading Table: SYSCodeMaster :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysCodeMaster] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysCodeMaster] - Error Writing Target Data"_qs,
    }},
};

// Emptied when the head office has no price codes.
const RefreshRoutine kSysPrices{
    .name = u"systs_HQ_SysPrices"_qs,
    .windowTitle = u"Processing TILL Refresh: SysPrices "_qs,
    .windowDone = u"Processing TILL Refresh: SysPrices...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysPrices] SysPrices..."_qs,
    .stepDone = u"[systs_HQ_SysPrices] SysPrices...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysPrices"_qs,
        .target = u"SysPrices"_qs,
        .filter = {Company(u"[CO]"_qs)},
        .onEmpty = OnEmpty::ClearAndFail,
        .notFound = u"No SysPrices Records FOUND"_qs,
        .readError = u"SQL Error reading Table: SysPrices :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysPrices] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysPrices] - {error}"_qs,
    }},
};

// No card devices is no failure: the local table is emptied.
const RefreshRoutine kSysCardDevices{
    .name = u"systs_HQ_SysCardDevices"_qs,
    .windowTitle = u"Processing TILL Refresh: SysCardDevices "_qs,
    .windowDone = u"Processing TILL Refresh: SysCardDevices...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysCardDevices] Card Devices..."_qs,
    .stepDone = u"[systs_HQ_SysCardDevices] Card Devices...DONE"_qs,
    .tables = {{
        .source = u"SysCardDevices"_qs,
        .target = u"SYSCardDevices"_qs,
        .clearTable = u"SysCardDevices"_qs,
        .filter = {Company()},
        .onEmpty = OnEmpty::ClearAndSucceed,
        .readError = u"SQL Error reading Table: SysCardDevices :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysCardDevices] Card Devices : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysCardDevices] Card Devices : Error Writing Target Data"_qs,
    }},
};

// Carries no flag, as do SysTax, SysCardDevices, POSCashiers and POSAirtimeMaster. Only the OTL
// group's row of the company is read, and AllowWallets and LimitWallets are left out of the write.
const RefreshRoutine kSysUserGroup{
    .name = u"systs_HQ_SysUserGroup"_qs,
    .windowTitle = u"Processing TILL Refresh: SysUserGroup "_qs,
    .windowDone = u"Processing TILL Refresh: SysUserGroup...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysUserGroup] User Groups..."_qs,
    .stepDone = u"[systs_HQ_SysUserGroup] User Groups...DONE"_qs,
    .tables = {{
        .source = u"SysUserGroup"_qs,
        .target = u"SYSUserGroup"_qs,
        .clearTable = u"SysUserGroup"_qs,
        .filter = {Company(), TillUserGroup(u"UserGroup"_qs)},
        .excluded = {u"AllowWallets"_qs, u"LimitWallets"_qs},
        .notFound = u"User Group Master Data Records NOT FOUND : {company}"_qs,
        .readError = u"SQL Error reading Table: SysUserGroup :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysUserGroup] User Groups : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysUserGroup] User Groups : Error Writing Target Data"_qs,
    }},
};

// A read error is shown in the error dialog and leaves LastError empty.
const RefreshRoutine kSYSGrpAccess{
    .name = u"systs_HQ_SYSGrpAccess"_qs,
    .windowTitle = u"Processing TILL Refresh: SYSGrpAccess"_qs,
    .windowDone = u"Processing TILL Refresh: SYSGrpAccess...DONE"_qs,
    .stepTitle = u"[systs_HQ_SYSGrpAccess] User Groups Access..."_qs,
    .stepDone = u"[systs_HQ_SYSGrpAccess] User Groups Access...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SYSGrpAccess"_qs,
        .target = u"SYSGrpAccess"_qs,
        .filter = {Company(), TillUserGroup(u"UserGroup"_qs)},
        .notFound = u"SYSGrpAccess Records NOT FOUND : {company}"_qs,
        .readError = u"SQL Error on Table: SYSGrpAccess :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SYSGrpAccess] User Groups Access : {error}"_qs,
        .writeFailureLine =
            u"[systs_HQ_SYSGrpAccess] User Groups Access : Error Writing Target Data"_qs,
        .readErrorDialog = {u"999999"_qs, u"DataKVN"_qs,
                            u"systs_HQ_SYSGrpAccess_Read_SourceData"_qs},
    }},
};

// Same filter as SYSGrpAccess: the company plus the OTL group. It has no readErrorDialog, so a
// read failure here goes through readError and readFailureLine alone.
const RefreshRoutine kSYSGrpParam{
    .name = u"systs_HQ_SYSGrpParam"_qs,
    .windowTitle = u"Processing TILL Refresh: SYSGrpParam"_qs,
    .windowDone = u"Processing TILL Refresh: SYSGrpParam...DONE"_qs,
    .stepTitle = u"[systs_HQ_SYSGrpParam] Groups Parameters..."_qs,
    .stepDone = u"[systs_HQ_SYSGrpParam] Groups Parameters...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SYSGrpParam"_qs,
        .target = u"SYSGrpParam"_qs,
        .filter = {Company(), TillUserGroup(u"UserGroup"_qs)},
        .notFound = u"SYSGrpParam Records NOT FOUND : {company}"_qs,
        .readError = u"SQL Error on Table: SYSGrpParam :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SYSGrpParam] Groups Parameters : {error}"_qs,
        .writeFailureLine =
            u"[systs_HQ_SYSGrpParam] Groups Parameters : Error Writing Target Data"_qs,
    }},
};

// The cashiers of this branch whose default group is the till users' group.
const RefreshRoutine kPOSCashiers{
    .name = u"systs_HQ_POSCashiers"_qs,
    .windowTitle = u"Processing TILL Refresh: POSCashiers"_qs,
    .windowDone = u"Processing TILL Refresh: POSCashiers...DONE"_qs,
    .stepTitle = u"[systs_HQ_POSCashiers] Cashiers..."_qs,
    .stepDone = u"[systs_HQ_POSCashiers] Cashiers...DONE"_qs,
    .tables = {{
        .source = u"POSCashiers"_qs,
        .target = u"POSCashiers"_qs,
        .filter = {Company(), OwnBranch(), TillUserGroup(u"DefUserGroup"_qs)},
        .notFound = u"[SysHQ_POSCashiers] NO Cashiers marked as OTL were found: {company}"_qs,
        .readError = u"[SysHQ_POSCashiers] SQL Error on Table: POSCashiers :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_POSCashiers] Cashiers : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_POSCashiers] Cashiers : Error Writing Target Data"_qs,
    }},
};

// Messages of the till's company only. Its window lines keep their five dots before "DONE".
const RefreshRoutine kSysMessage{
    .name = u"systs_HQ_SysMessage"_qs,
    .windowTitle = u"Processing TILL Refresh: SysMessage....."_qs,
    .windowDone = u"Processing TILL Refresh: SysMessage.....DONE"_qs,
    .stepTitle = u"[systs_HQ_SysMessage] System Messages..."_qs,
    .stepDone = u"[systs_HQ_SysMessage] System Messages...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SysMessage"_qs,
        .target = u"SYSMessage"_qs,
        .clearTable = u"SysMessage"_qs,
        .filter = {Company()},
        .notFound = u"No System Messages Found for Company : {company}"_qs,
        .readError = u"SQL Error reading Table: SysMessage :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysMessage] Error - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysMessage] Error Writing Target Data"_qs,
    }},
};

// The not-found and read-error texts start with "[SysHQ_SysCoinMaster]", while the failure lines
// use "[systs_HQ_SysCoinMaster]". The routine appears in SystemRefreshRoutines but has no code in
// SystemRefreshDispatch.
const RefreshRoutine kSysCoinMaster{
    .name = u"systs_HQ_SysCoinMaster"_qs,
    .windowTitle = u"Processing TILL Refresh: SysCoinMaster"_qs,
    .windowDone = u"Processing TILL Refresh: SysCoinMaster...DONE"_qs,
    .stepTitle = u"[systs_HQ_SysCoinMaster] SysCoinMaster..."_qs,
    .stepDone = u"[systs_HQ_SysCoinMaster] SysCoinMaster...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables = {{
        .source = u"SYSCoinMaster"_qs,
        .target = u"SYSCoinMaster"_qs,
        .filter = {Company()},
        .notFound = u"[SysHQ_SysCoinMaster] No Coinage Master Data FOUND"_qs,
        .readError = u"[SysHQ_SysCoinMaster] SQL Error reading Table: SYSCoinMaster :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SysCoinMaster] - {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SysCoinMaster] SysCoinMaster...Error Writing Target Data"_qs,
    }},
};

// No airtime categories for the branch is no failure: the local table is emptied.
const RefreshRoutine kPOSAirtimeMaster{
    .name = u"systs_HQ_POSAirtimeMaster"_qs,
    .windowTitle = u"Processing TILL Refresh: POSAirtimeMaster"_qs,
    .windowDone = u"Processing TILL Refresh: POSAirtimeMaster...DONE"_qs,
    .stepTitle = u"[systs_HQ_POSAirtimeMaster] Airtime Master..."_qs,
    .stepDone = u"[systs_HQ_POSAirtimeMaster] Airtime Master...DONE"_qs,
    .tables = {{
        .source = u"POSAirtimeMaster"_qs,
        .target = u"POSAirtimeMaster"_qs,
        .filter = {Company(), OwnBranch()},
        .onEmpty = OnEmpty::ClearAndSucceed,
        .readError = u"[SysHQ_POSAirtimeMaster] SQL Error on Table: POSAirtimeMaster :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_POSAirtimeMaster] Airtime Master : {error}"_qs,
        .writeFailureLine =
            u"[systs_HQ_POSAirtimeMaster] Airtime Master : Error Writing Target Data"_qs,
    }},
};

// Three tables, each emptied when the head office has none of its rows and
// committed on its own: a failure at a later table leaves the earlier ones
// refreshed and the later ones untouched.
const RefreshRoutine kSysDefaultForms{
    .name = u"systs_HQ_SysDefaultForms"_qs,
    .windowTitle = u"Processing TILL Refresh: SysDefForms....."_qs,
    .windowDone = u"Processing TILL Refresh: SysDefForms.....DONE"_qs,
    .stepTitle = u"[systs_HQ_SysDefForms] System Default Forms..."_qs,
    .stepDone = u"[systs_HQ_SysDefForms] System Default Forms...DONE"_qs,
    .flag = &Globals::ParamUpdate,
    .tables =
        {
            {
                .source = u"SYSForms"_qs,
                .target = u"SYSForms"_qs,
                .onEmpty = OnEmpty::ClearAndFail,
                .notFound = u"No System SYSForms Found"_qs,
                .readError = u"SQL Error reading Table: SYSForms :-\r{error}"_qs,
                .readFailureLine = u"[systs_HQ_SysForms] Error - {error}"_qs,
                .writeFailureLine = u"[systs_HQ_SysForms] Error Writing Target Data"_qs,
                .clearFailureLine = u"[systs_HQ_SysForms] Error - {error}"_qs,
            },
            {
                .source = u"SYSDefForms"_qs,
                .target = u"SYSDefForms"_qs,
                .filter = {Company(u"[CO]"_qs)},
                .onEmpty = OnEmpty::ClearAndFail,
                .notFound = u"No System Default Forms Found for Company : {company}"_qs,
                .readError = u"SQL Error reading Table: SYSDefForms :-\r{error}"_qs,
                .readFailureLine = u"[systs_HQ_SysDefForms] Error - {error}"_qs,
                .writeFailureLine = u"[systs_HQ_SysDefForms] Error Writing Target Data"_qs,
                .clearFailureLine = u"[systs_HQ_SysDefForms] Error - {error}"_qs,
            },
            {
                .source = u"SYSDefAltForms"_qs,
                .target = u"SYSDefAltForms"_qs,
                .filter = {Company(u"[CO]"_qs)},
                .onEmpty = OnEmpty::ClearAndFail,
                .notFound = u"No System Alternate Default Forms Found for Company : {company}"_qs,
                .readError = u"SQL Error reading Table: SYSDefAltForms :-\r{error}"_qs,
                .readFailureLine = u"[systs_SYSDefAltForms] Error - {error}"_qs,
                .writeFailureLine = u"[systs_HQ_SYSDefAltForms] Error Writing Target Data"_qs,
                .clearFailureLine = u"[systs_SYSDefAltForms] Error - {error}"_qs,
            },
        },
};

}  // namespace

// Each entry routine does nothing but hand its namespace-scope descriptor to RunRefresh and return
// that result. Every call therefore runs the same descriptor, and the till-specific keys come in
// only through the FromContext member pointers it holds.
bool systs_HQ_SysTxTp() { return RunRefresh(kSysTxTp); }
bool systs_HQ_SysParameter() { return RunRefresh(kSysParameter); }
bool systs_HQ_SysCompany() { return RunRefresh(kSysCompany); }
bool systs_HQ_SysBranch() { return RunRefresh(kSysBranch); }
bool systs_HQ_SysBRShare() { return RunRefresh(kSysBRShare); }
bool systs_HQ_SysSalesReps() { return RunRefresh(kSysSalesReps); }
// No filter and no flag: every company's tax rows. SysTax has no code in SystemRefreshDispatch
// below.
bool systs_HQ_SysTax() { return RunRefresh(kSysTax); }
bool systs_HQ_SysTender() { return RunRefresh(kSysTender); }
bool systs_HQ_SysAP() { return RunRefresh(kSysAP); }
bool systs_HQ_SysCodeMaster() { return RunRefresh(kSysCodeMaster); }
// With ClearAndFail, a head office without price codes both empties the local table and returns
// false, with the not-found text.
bool systs_HQ_SysPrices() { return RunRefresh(kSysPrices); }
// With ClearAndSucceed and no notFound text, an empty head-office read empties SYSCardDevices and
// the routine still returns true. POSAirtimeMaster behaves the same way.
bool systs_HQ_SysCardDevices() { return RunRefresh(kSysCardDevices); }
bool systs_HQ_SysUserGroup() { return RunRefresh(kSysUserGroup); }
bool systs_HQ_SYSGrpAccess() { return RunRefresh(kSYSGrpAccess); }
bool systs_HQ_SYSGrpParam() { return RunRefresh(kSYSGrpParam); }
bool systs_HQ_POSCashiers() { return RunRefresh(kPOSCashiers); }
bool systs_HQ_SysMessage() { return RunRefresh(kSysMessage); }
bool systs_HQ_SysCoinMaster() { return RunRefresh(kSysCoinMaster); }
// Listed in SystemRefreshRoutines but given no code in SystemRefreshDispatch.
bool systs_HQ_POSAirtimeMaster() { return RunRefresh(kPOSAirtimeMaster); }
// Runs three tables in order. SYSForms has no filter, so every company's forms are read.
// SYSDefForms and SYSDefAltForms are keyed by "[CO]". These are the only descriptors that give a
// clearFailureLine.
bool systs_HQ_SysDefaultForms() { return RunRefresh(kSysDefaultForms); }

// Returns pointers to all 20 descriptors, in the order they are declared and in the same order as
// the entry routines above. The vector is a function-local static, built once on the first call
// with initialization the language makes thread-safe.
const std::vector<const RefreshRoutine*>& SystemRefreshRoutines() {
  static const std::vector<const RefreshRoutine*> routines{
      &kSysTxTp,        &kSysParameter,   &kSysCompany,       &kSysBranch,
      &kSysBRShare,     &kSysSalesReps,   &kSysTax,           &kSysTender,
      &kSysAP,          &kSysCodeMaster,  &kSysPrices,        &kSysCardDevices,
      &kSysUserGroup,   &kSYSGrpAccess,   &kSYSGrpParam,      &kPOSCashiers,
      &kSysMessage,     &kSysCoinMaster,  &kPOSAirtimeMaster, &kSysDefaultForms,
  };
  // The descriptors are namespace-scope constants, so the pointers in the returned reference stay
  // valid for the whole run.
  return routines;
}

// Maps head-office trigger codes to this file's entry routines. The entries array is static, so a
// DispatchTable that refers to it, rather than copying it, still points at live entries after the
// return.
core::DispatchTable SystemRefreshDispatch() {
  using core::Exact;
  // 17 entries, one per code, in an order of their own rather than declaration order. SysTax,
  // SysCoinMaster and POSAirtimeMaster have no code here. USRGRP, USRGAC and USRGPM lead to the
  // three OTL-filtered routines.
  static const core::DispatchEntry entries[] = {
      Exact({u"SYSCOM"_qs}, systs_HQ_SysCompany),
      Exact({u"SYSCCM"_qs}, systs_HQ_SysCodeMaster),
      Exact({u"SYSCRD"_qs}, systs_HQ_SysCardDevices),
      Exact({u"SYSBRN"_qs}, systs_HQ_SysBranch),
      Exact({u"SYSBSH"_qs}, systs_HQ_SysBRShare),
      Exact({u"SYSREP"_qs}, systs_HQ_SysSalesReps),
      Exact({u"SYSTND"_qs}, systs_HQ_SysTender),
      Exact({u"SYSTXT"_qs}, systs_HQ_SysTxTp),
      Exact({u"SYSACP"_qs}, systs_HQ_SysAP),
      Exact({u"SYSPRM"_qs}, systs_HQ_SysParameter),
      Exact({u"SYSDFM"_qs}, systs_HQ_SysDefaultForms),
      Exact({u"SYSMSG"_qs}, systs_HQ_SysMessage),
      Exact({u"SYSPRC"_qs}, systs_HQ_SysPrices),
      Exact({u"USRGRP"_qs}, systs_HQ_SysUserGroup),
      Exact({u"USRGAC"_qs}, systs_HQ_SYSGrpAccess),
      Exact({u"USRGPM"_qs}, systs_HQ_SYSGrpParam),
      Exact({u"POSCAS"_qs}, systs_HQ_POSCashiers),
  };
  // The static array converts to the DispatchTable return type.
  return entries;
}

}  // namespace refresh
