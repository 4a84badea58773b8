// The till context of every service cycle: company, branch, share branches,
// parameters, tax rates and the accounting period, loaded from the local
// database; the per-cycle lookup tables of parameters and tax rates; the version
// record written at every start and the stock-balance request of the cycle.
//
// Invariants: a failed read leaves the previous context values; a parameter
// level that failed to load is missing from ParamGrid, never half loaded in a
// way that hides an earlier level; the lookup tables live from sfkvn_Initialise
// to the end of the same cycle.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/Dialect.h"

namespace core {

// One parameter: its level tag ("CO", "BRANCH", a module code or "USER").
struct ParamRow {
  QString ModCode;
  int ParamNo = 0;
  QString ParamName, ParamValue;
};

struct VATRow {
  QString VATCode, Description;
  double VATRate = 0;
  QString FromDate, ToDate;
};

// The lookup tables of the current cycle, rows in load order.
std::vector<ParamRow>& ParamGrid();
std::vector<VATRow>& VATGrid();

// Loads company, branch, share branches, parameters and tax rates, and the
// period; false as soon as the company or the branch fails, else the period's
// result.
[[nodiscard]] bool SysOTS_LoadSystemData();
[[nodiscard]] bool SysOTS_LoadCompany();
[[nodiscard]] bool SysOTS_LoadBranch();
bool SysOTS_LoadBRShare();  // always true
// Rebuilds ParamGrid (company, branch, module and till group levels) and
// VATGrid; always true, a failing level does not stop the later ones.
bool SysOTS_LoadParams(const QString& company, const QString& branch);
void SysOTS_LoadParam_CO(const QString& company);
void SysOTS_LoadParam_Branch(const QString& company, const QString& branch);
void SysOTS_LoadParam_Module(const QString& company, const QString& module, const QString& branch);
void siu_LoadGroupParams();
void SysOTS_LoadVATRates();

// The current accounting period into TillContext.AP; a closed period is opened
// when an earlier one exists.
[[nodiscard]] bool sli_GetPeriod();
// Opens and activates `period` of the company; false when no earlier period
// exists or the update fails.
[[nodiscard]] bool sli_OpenPeriod(int period);
// The period `steps` places back from `period` (0: the period itself or the
// latest before it); 0 when there are not that many.
int sfkvn_GetPrevAP(int period, int steps);

// The lookup tables of a new cycle, empty; the help file path.
void sfkvn_Initialise();
// Frees the lookup tables at the end of a cycle.
void sfkvn_FreeLookupTables();
// The help file the window would offer (kept; nothing opens it).
QString ApplicationHelpFile();

// The value of the last ParamGrid row of that level and number; "" when none.
QString sfkvn_GetParamValue(const QString& ModCode, int ParamNo);

// Records this program's version in SysVersions. False when it was not
// recorded: a failure of its own (its dialog shown), or a passing fault met by
// the read (asked as a start-up check) or by the write, which says so in its
// own line and leaves the row to the next start.
[[nodiscard]] bool sfkvn_Check_EXE_Version();

// Queues one waiting local "STKBLA" trigger for the company and branch.
void sfkvn_Queue_STKBLA();

// One of each statement that these routines build, in the dialect given (for
// the T-SQL check).
QStringList TillContextStatementShapes(const platform::Dialect& dialect);

}  // namespace core
