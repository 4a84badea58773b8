// Till context loaders and lookup tables. See TillContext.h.
#include "core/TillContext.h"

#include <functional>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"

namespace core {
namespace {

// The unit that dialogs name for a failed read: the data-access library's.
const QString kDataAccessUnit = u"QtSql"_qs;

// Parameter rows of every level in load order; sfkvn_GetParamValue searches from the end, so when
// two rows share a level tag and number, the one loaded later wins.
std::vector<ParamRow> paramGrid;
// Replaced as a whole only after the tax table has been read in full (see SysOTS_LoadVATRates).
std::vector<VATRow> vatGrid;
// Set by sfkvn_Initialise from the till context's AppPath and returned as stored by
// ApplicationHelpFile.
QString helpFile;

// Every read and write here goes to this database, and every statement is built in its dialect, so
// quoting always matches the database that runs the statement.
platform::Database& Local() { return tData.KorvaneTILL; }
const platform::Dialect& LocalDialect() { return Local().dialect(); }

// The statements, built in the dialect given.
using D = platform::Dialect;

// Values are quoted by the dialect, not pasted raw; lines are joined with CR LF.
QString CompanySelect(const D& d, const QString& company) {
  return u"SELECT * FROM SysCompany\r\nWHERE CO = "_qs + d.quote(company);
}

// The table name is inserted as it is, unquoted, so only fixed names should be passed (here
// SysBranch and SysBRShare); both tables are keyed by CO and BRANCH.
QString BranchRowSelect(const D& d, const QString& table, const QString& company,
                        const QString& branch) {
  return u"SELECT * FROM %1\r\nWHERE CO = %2\r\nAND BRANCH = %3"_qs.arg(table, d.quote(company),
                                                                        d.quote(branch));
}

// The level is chosen by which arguments are empty: branch and module both empty selects the
// company level, branch alone the branch level, both given a module level. UserCode is always
// matched against the empty string, so rows stored for a user never load. Rows come in ParamNo
// order.
QString ParameterSelect(const D& d, const QString& company, const QString& branch,
                        const QString& module) {
  return u"SELECT [ParamNo], [ParamName], [ParamValue]\r\nFROM SYSParameter\r\nWHERE CO = %1\r\n"
         "AND Branch = %2\r\nAND ModCode = %3\r\nAND UserCode = %4\r\nORDER BY ParamNo"_qs.arg(
             d.quote(company), d.quote(branch), d.quote(module), d.quote(QString()));
}

// A fixed group and module, with no company or branch filter, so every company sees the same group
// parameters.
QString GroupParamSelect(const D& d) {
  return u"SELECT * FROM SYSGrpParam WHERE UserGroup = %1 AND ModCode = %2 ORDER BY ParamNo"_qs.arg(
      d.quote(u"OTL"_qs), d.quote(u"TIL"_qs));
}

// Has no values to quote, so it needs no dialect.
QString TaxSelect() { return u"SELECT * FROM SysTax\r\nORDER BY TaxCode"_qs; }

// Today is used as both bounds (%2 appears twice), which selects the periods whose range contains
// today; the dates are compared as the quoted text that GetDateStr gives.
QString PeriodSelect(const D& d, const QString& company, const QString& today) {
  return u"SELECT * FROM SYSAP\r\nWHERE CO = %1\r\nAND FromDate <= %2\r\nAND ToDate >= %2"_qs.arg(
      d.quote(company), d.quote(today));
}

// Sets both the open and the active flag in one statement; this is why sli_GetPeriod treats a
// period it has just opened as active.
QString OpenPeriodUpdate(const D& d, const QString& company, int period) {
  return u"UPDATE SYSAP SET [Apactive] = %1, [Apopen] = %1 WHERE CO = %2 AND AP = %3"_qs.arg(
      d.quote(u"Y"_qs), d.quote(company), d.quote(QString::number(period)));
}

// Descending from `period`, so the first row is the period itself when it exists; sfkvn_GetPrevAP
// counts back from there.
QString PreviousPeriodsSelect(const D& d, const QString& company, int period) {
  return u"SELECT AP, FROMDATE, TODATE FROM SYSAP\r\nWHERE CO = %1\r\nAND AP <= %2\r\n"
         "ORDER BY AP DESC"_qs.arg(d.quote(company), d.quote(QString::number(period)));
}

QString VersionSelect(const D& d, const QString& program) {
  return u"SELECT Version, Description\r\nFROM [SysVersions]\r\nWHERE PgmName = "_qs +
         d.quote(program);
}

// The version and date come from the till context and the clock when the statement is built, not
// from the row that was read.
QString VersionUpdate(const D& d, const QString& program) {
  return u"UPDATE SysVersions SET [Version] = %1, [Lastupd] = %2 WHERE [PgmName] = %3"_qs.arg(
      d.quote(G().TillContext.ProgramVersion), d.quote(GetDateStr(0)), d.quote(program));
}

// Description is written empty, and Suite comes from the till context.
QString VersionInsert(const D& d, const QString& program) {
  const TillContextRec& tc = G().TillContext;
  return u"INSERT INTO [SYSVersions] ( [Suite], [PgmName], [Description], [Version], [LastUpd] ) "
         "VALUES ( %1, %2, %3, %4, %5 )"_qs.arg(d.quote(tc.Suite), d.quote(program),
                                                d.quote(QString()), d.quote(tc.ProgramVersion),
                                                d.quote(GetDateStr(0)));
}

// The values must follow the column list one for one: 4 leading values, 10 empty ones, 4 for the
// creator, 6 empty ones and RetryCnt give 25 values for the 25 columns. A column added to one list
// must be added to the other.
QString StockBalanceInsert(const D& d) {
  const TillContextRec& tc = G().TillContext;
  const QString e = d.quote(QString());
  QStringList values = {d.quote(u"0"_qs), d.quote(tc.CO), d.quote(tc.Branch),
                        d.quote(u"STKBLA"_qs)};
  for (int i = 0; i < 10; ++i) values << e;  // StockCode to Text3
  values << d.quote(GetDateStr(0)) << d.quote(GetTimeStr()) << d.quote(tc.ServiceUser)
         << d.quote(tc.PCName);
  for (int i = 0; i < 6; ++i) values << e;  // ProcessDate to TillNo
  values << d.quote(u"0"_qs);
  return u"INSERT INTO SvrTrig ( [Status], [CO], [Branch], [TxTp], [StockCode], [LinkCode], "
         "[Description1], [PriceCode], [Account], [SubAccount], [DocNo], [Text1], [Text2], "
         "[Text3], [CreateDate], [CreateTime], [CreateUser], [CreateMacID], [ProcessDate], "
         "[ProcessTime], [ProcessUser], [ProcessMacID], [ReturnMsg], [TillNo], [RetryCnt] ) "
         "VALUES ( "_qs +
         values.join(u", "_qs) + u" )"_qs;
}

// The error number, heading, unit and routine name shown by the dialog when a read fails.
struct ReadFailure {
  QString errorNo, heading, unit, routine;
};

// Runs a read on the local database and hands each row to `onRow` until it
// answers platform::Walk::Stop. A failure of the database, or of reading a row, shows the
// dialog (heading, a line break, the error text) and gives false; a read that
// met a passing fault is logged instead (ShowDatabaseError).
bool ReadRows(const QString& sql, const platform::RowWalk& onRow, const ReadFailure& failure) {
  QString error;
  try {
    // True only when the walk ran to its end or to a Stop; a false return carries its text in
    // `error`.
    if (Local().forEachRow(sql, onRow, &error)) return true;
    ShowDatabaseError(Local(), failure.errorNo, failure.heading + u'\r' + error, failure.unit,
                      failure.routine);
  } catch (const platform::DbError& e) {
    ShowSystemError(failure.errorNo, failure.heading + u'\r' + e.message(), failure.unit,
                    failure.routine);
  }
  return false;
}

// Reads the first row of a statement (see ReadRows); *found tells whether
// there was one.
bool ReadFirstRow(const QString& sql, const std::function<void(const platform::Row&)>& read,
                  bool* found, const ReadFailure& failure) {
  *found = false;
  // Stops after the first row. *found stays false when the statement gave no rows, and also when
  // it failed before giving any.
  return ReadRows(
      sql,
      [&](const platform::Row& r) {
        read(r);
        *found = true;
        return platform::Walk::Stop;
      },
      failure);
}

// Appends the rows of one parameter level; a level that fails adds nothing.
// The till group level has no parameter names.
enum class Names { Read, Empty };
void LoadParamLevel(const QString& sql, const QString& tag, Names names,
                    const ReadFailure& failure) {
  std::vector<ParamRow> rows;
  const bool ok = ReadRows(
      sql,
      [&](const platform::Row& r) {
        // The level tag is stored in ModCode. ParamNo is narrowed to int.
        rows.push_back({tag, int(r.integer(u"ParamNo"_qs)),
                        names == Names::Read ? r.text(u"ParamName"_qs) : QString(),
                        r.text(u"ParamValue"_qs)});
        return platform::Walk::Next;
      },
      failure);
  // Rows are gathered apart and appended only on success, so a read that fails part way leaves no
  // half level among the earlier rows.
  if (ok) paramGrid.insert(paramGrid.end(), rows.begin(), rows.end());
}

}  // namespace

std::vector<ParamRow>& ParamGrid() { return paramGrid; }
std::vector<VATRow>& VATGrid() { return vatGrid; }

// Company and branch run first because each replaces tc.CO or tc.Branch with the stored value that
// the later statements use. Share branches and parameters cannot fail the load; the period's
// result decides it.
bool SysOTS_LoadSystemData() {
  if (!SysOTS_LoadCompany()) return false;
  if (!SysOTS_LoadBranch()) return false;
  SysOTS_LoadBRShare();
  const TillContextRec& tc = G().TillContext;
  SysOTS_LoadParams(tc.CO, tc.Branch);
  return sli_GetPeriod();
}

bool SysOTS_LoadCompany() {
  TillContextRec& tc = G().TillContext;
  bool found = false;
  QString co;
  if (!ReadFirstRow(CompanySelect(LocalDialect(), tc.CO),
                    [&](const platform::Row& r) { co = r.text(u"CO"_qs); }, &found,
                    {u"999999"_qs, u"SQL Error on Table: SysCompany:"_qs, kDataAccessUnit,
                     u"SysOTS_LoadCompany"_qs}))
    return false;
  if (!found) {
    G().LastError = u"Company Data NOT FOUND for Company: "_qs + tc.CO;
    return false;
  }
  // The stored company code replaces the configured one only when a row was found.
  tc.CO = co;
  return true;
}

bool SysOTS_LoadBranch() {
  TillContextRec& tc = G().TillContext;
  bool found = false;
  QString branch, name;
  if (!ReadFirstRow(BranchRowSelect(LocalDialect(), u"SysBranch"_qs, tc.CO, tc.Branch),
                    [&](const platform::Row& r) {
                      branch = r.text(u"Branch"_qs);
                      name = r.text(u"BRName"_qs);
                    },
                    &found,
                    {u"999999"_qs, u"SQL Error on Table: SysBranch:"_qs, kDataAccessUnit,
                     u"SysOTS_LoadCompany"_qs}))
    return false;
  if (!found) {
    G().LastError = u"Branch Data NOT FOUND for Branch : ["_qs + tc.CO + u"] - "_qs + tc.Branch;
    return false;
  }
  // Branch and name are both replaced from the same row, so they always come from one read.
  tc.Branch = branch;
  tc.BRName = name;
  return true;
}

bool SysOTS_LoadBRShare() {
  TillContextRec& tc = G().TillContext;
  // Without a SysBRShare row the own branch is shared for both stock and debtors.
  QString stock = tc.Branch, debtor = tc.Branch;  // the own branch unless a row says otherwise
  bool found = false;
  if (!ReadFirstRow(BranchRowSelect(LocalDialect(), u"SysBRShare"_qs, tc.CO, tc.Branch),
                    [&](const platform::Row& r) {
                      stock = r.text(u"SHSTK"_qs);  // as stored, even when empty
                      debtor = r.text(u"SHDEB"_qs);
                    },
                    &found,
                    {u"500007"_qs, u"SQL Error on Table: SysBRShare"_qs, kDataAccessUnit,
                     u"SysOTS_LoadCompany"_qs}))
    stock = debtor = tc.Branch;
  tc.StockShareBranch = stock;
  tc.DebtorShareBranch = debtor;
  return true;
}

bool SysOTS_LoadParams(const QString& company, const QString& branch) {
  // Cleared before loading because lookups favour later rows; entries from an earlier load would
  // otherwise mix with the new ones.
  paramGrid.clear();
  SysOTS_LoadParam_CO(company);
  SysOTS_LoadParam_Branch(company, branch);
  const QString own = branch, none;
  // CRD, GLG and GSM are read at company level (empty branch); the other modules are read at the
  // own branch. A failing module does not stop the later ones.
  const std::pair<const char*, const QString*> modules[] = {
      {"CRD", &none}, {"DEB", &own}, {"GLG", &none}, {"GSM", &none}, {"STK", &own},
      {"POS", &own},  {"PUR", &own}, {"SYS", &own},  {"VIP", &own}};
  for (const auto& [module, moduleBranch] : modules)
    SysOTS_LoadParam_Module(company, QString::fromLatin1(module), *moduleBranch);
  siu_LoadGroupParams();
  SysOTS_LoadVATRates();
  return true;
}

void SysOTS_LoadParam_CO(const QString& company) {
  LoadParamLevel(ParameterSelect(LocalDialect(), company, QString(), QString()), u"CO"_qs,
                 Names::Read,
                 {u"800001"_qs, u"SQL Error on Table: SYSParameter"_qs, kDataAccessUnit,
                  u"SysOTS_LoadParam_CO"_qs});
}

void SysOTS_LoadParam_Branch(const QString& company, const QString& branch) {
  LoadParamLevel(ParameterSelect(LocalDialect(), company, branch, QString()), u"BRANCH"_qs,
                 Names::Read,
                 {u"800002"_qs, u"SQL Error on Table: SYSPARAMETER"_qs, kDataAccessUnit,
                  u"SysOTS_LoadParam_Branch"_qs});
}

void SysOTS_LoadParam_Module(const QString& company, const QString& module, const QString& branch) {
  LoadParamLevel(ParameterSelect(LocalDialect(), company, branch, module), module, Names::Read,
                 {u"800003"_qs, u"SQL Error on Table: SYSParameter"_qs, kDataAccessUnit,
                  u"SysOTS_LoadParam_Module"_qs});
}

void siu_LoadGroupParams() {
  LoadParamLevel(GroupParamSelect(LocalDialect()), u"USER"_qs, Names::Empty,
                 {u"900004"_qs, u"SQL Error on Table: SYSGrpParam"_qs, kDataAccessUnit,
                  u"siu_LoadGroupParams"_qs});
}

void SysOTS_LoadVATRates() {
  // Cleared first, so a failed read leaves the table empty rather than holding the previous rows.
  vatGrid.clear();
  std::vector<VATRow> rows;
  if (ReadRows(TaxSelect(),
               [&](const platform::Row& r) {
                 rows.push_back({r.text(u"TaxCode"_qs), r.text(u"TaxDesc"_qs),
                                 r.number(u"TaxRate"_qs), r.text(u"FromDate"_qs),
                                 r.text(u"ToDate"_qs)});
                 return platform::Walk::Next;
               },
               {u"800003"_qs, u"SQL Error on Table: SysTax"_qs, kDataAccessUnit,
                u"SysOTS_LoadVATRates"_qs}))
    vatGrid = std::move(rows);
}

bool sli_GetPeriod() {
  TillContextRec& tc = G().TillContext;
  const QString today = GetDateStr(0);
  bool found = false;
  int period = 0;
  QString open, active;
  // The first matching row is used when ranges overlap.
  if (!ReadFirstRow(
          PeriodSelect(LocalDialect(), tc.CO, today),
          [&](const platform::Row& r) {
            period = int(r.integer(u"AP"_qs));
            open = r.text(u"APOpen"_qs);
            active = r.text(u"APActive"_qs);
          },
          &found,
          {u"500009"_qs, u"SQL Error on Table: SYSAP :-"_qs, u"SysLogIn"_qs, u"sli_GetPeriod"_qs}))
    return false;
  if (!found) {
    G().LastError = u"Accounting Period NOT Defined for Date : "_qs + today;
    return false;
  }
  // A period that is not open gets opened. Because the update also sets Apactive, the active flag
  // is then taken as "Y" without being read again.
  if (open != u"Y"_qs) {
    if (!sli_OpenPeriod(period)) {
      G().LastError = u"Accounting Period for : "_qs + today + u" is NOT OPEN"_qs;
      return false;
    }
    active = u"Y"_qs;
  }
  if (active != u"Y"_qs) {
    G().LastError = u"Accounting Period for : "_qs + today + u" is NOT ACTIVE"_qs;
    return false;
  }
  // TillContext.AP changes only when every check has passed.
  tc.AP = period;
  return true;
}

bool sli_OpenPeriod(int period) {
  // The period one step back must exist, or be readable, before this period is opened.
  const int previous = sfkvn_GetPrevAP(period, 1);
  if (previous == 0) {
    ShowMessageBox(u"Accounting Periods NOT Defined for : "_qs + QString::number(previous) +
                   u" and After"_qs);
    return false;
  }
  AddSQL(OpenPeriodUpdate(LocalDialect(), G().TillContext.CO, period), u"NEW"_qs);
  // Runs the queued update; its result is the result of the open.
  return tData.til_ExecSQL(1);
}

// Rows run from `period` downward, and the first `steps` rows are skipped. Example: periods 5, 6,
// 7 and a call with (7, 1) give rows 7, 6, 5, so 7 is skipped and 6 is returned. With (7, 5) the
// rows run out and the result is 0, as it is on a failed read.
int sfkvn_GetPrevAP(int period, int steps) {
  int position = 0, found = 0;
  const bool ok = ReadRows(
      PreviousPeriodsSelect(LocalDialect(), G().TillContext.CO, period),
      [&](const platform::Row& r) {
        if (position++ < steps) return platform::Walk::Next;
        found = int(r.integer(u"AP"_qs));
        return platform::Walk::Stop;
      },
      {u"800011"_qs, u"SQL Error on Table: SYSAP :-"_qs, kDataAccessUnit, u"sfkvn_GetPrevAP"_qs});
  return ok ? found : 0;
}

// Run at the start of a cycle; the tables are emptied here and filled again by SysOTS_LoadParams.
void sfkvn_Initialise() {
  helpFile = G().TillContext.AppPath + u"Help/Korvane.chm"_qs;
  paramGrid.clear();
  vatGrid.clear();
}

// Assigning empty vectors also gives their storage back, which clear() would keep.
void sfkvn_FreeLookupTables() {
  paramGrid = {};
  vatGrid = {};
}

QString ApplicationHelpFile() { return helpFile; }

// Walks backwards, so the last loaded row with this tag and number wins. Example: two "STK" rows
// with ParamNo 3 return the value of the later one.
QString sfkvn_GetParamValue(const QString& ModCode, int ParamNo) {
  for (auto it = paramGrid.rbegin(); it != paramGrid.rend(); ++it)
    if (it->ModCode == ModCode && it->ParamNo == ParamNo) return it->ParamValue;
  return QString();
}

bool sfkvn_Check_EXE_Version() {
  Globals& g = G();
  g.LastError.clear();
  const TillContextRec& tc = g.TillContext;
  // The program name is the text before the first dot, so "kvnOTS.exe" becomes "kvnOTS".
  const QString program = tc.ExeName.section(u'.', 0, 0);
  // Whether the row exists decides the write: a read that did not answer
  // writes nothing (AskCheck says so).
  const QString sql = VersionSelect(LocalDialect(), program);
  platform::Row row;
  bool exists = false, unanswered = false;
  QString error;
  // AskCheck reports a passing fault itself and sets `unanswered`; only other failures show the
  // dialog here, and neither case writes.
  if (!AskCheck(
          Local(), u"the version row of %1 in [SysVersions]"_qs.arg(program),
          [&](QString* e) { return Local().queryFirst(sql, &row, &exists, e); }, &error,
          &unanswered)) {
    if (!unanswered)
      ShowDatabaseError(Local(), u"900004"_qs, u"SQL Error on Table: SysVersions :-\r"_qs + error,
                        kDataAccessUnit, u"sfkvn_Check_EXE_Version"_qs);
    return false;
  }
  // The read decides the write: an existing row is updated, otherwise a new one is inserted.
  AddSQL(exists ? VersionUpdate(LocalDialect(), program) : VersionInsert(LocalDialect(), program),
         u"NEW"_qs);
  // A failed insert is reported like a failed update, not taken for success.
  return tData.til_ExecSQL(1);
}

// The result is ignored, because a failure shows its own dialog and the next interval queues
// another trigger.
void sfkvn_Queue_STKBLA() {
  AddSQL(StockBalanceInsert(LocalDialect()), u"NEW"_qs);
  (void)tData.til_ExecSQL(1);  // a failure shows its dialog; the next interval queues one
}

// Fixed sample values are used, so the statements can be checked in any dialect without touching
// the till context's company or branch; the version and trigger statements still read the till
// context and the clock.
QStringList TillContextStatementShapes(const platform::Dialect& d) {
  const QString co = u"01"_qs, branch = u"001"_qs;
  return {CompanySelect(d, co),
          BranchRowSelect(d, u"SysBranch"_qs, co, branch),
          ParameterSelect(d, co, branch, u"STK"_qs),
          GroupParamSelect(d),
          TaxSelect(),
          PeriodSelect(d, co, u"2025/07/05"_qs),
          OpenPeriodUpdate(d, co, 7),
          PreviousPeriodsSelect(d, co, 7),
          VersionSelect(d, u"kvnOTS"_qs),
          VersionUpdate(d, u"kvnOTS"_qs),
          VersionInsert(d, u"kvnOTS"_qs),
          StockBalanceInsert(d)};
}

}  // namespace core
