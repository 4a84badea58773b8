// The new-till set-up. See NewTillSetup.h.
#include "refresh/NewTillSetup.h"

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/TillContext.h"
#include "refresh/FullReloads.h"
#include "refresh/ReportImages.h"
#include "refresh/SystemRefreshes.h"
#include "refresh/TillMasterRefreshes.h"
#include "refresh/UserProfiles.h"
#include "rows/RowCopy.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

// The steps in order. The numbering and the reload of the till context run
// between the users and the report images.
using Routine = bool (*)();
// Each step runs in order and the first failure ends the set-up.
const Routine kSettingsAndUsers[] = {
    systs_HQ_SysCompany,   systs_HQ_SysBranch,       systs_HQ_SysBRShare,  systs_HQ_SysCodeMaster,
    systs_HQ_SysPrices,    systs_HQ_SysCoinMaster,   systs_HQ_SysAP,       systs_HQ_SysParameter,
    systs_HQ_SysSalesReps, systs_HQ_SysTax,          systs_HQ_SysTxTp,     systs_HQ_SysTender,
    systs_HQ_SysCardDevices, systs_HQ_SysUserGroup,  systs_HQ_SYSGrpAccess, systs_HQ_SYSGrpParam,
    systs_HQ_SysUser_FULL};
// These steps run after the numbering and the context reload, each stopping the set-up at its
// first failure with no dialog of its own.
const Routine kMasterData[] = {
    systs_HQ_SYSRepImages,   systs_HQ_SYSRepTemplates, systs_HQ_POSTillMaster,
    systs_HQ_POSCashiers,    systs_HQ_POSVouchers,     systs_HQ_POSAirtimeMaster,
    systs_HQ_STKMastFull,    systs_HQ_STKProperty,     systs_HQ_STKCpr_FULL,
    systs_HQ_STKVarProm_Full, systs_HQ_STKCombo_Full,  systs_HQ_DEBMaster_Full};

// The numbering rows written when SYSTxTp has no numbered type.
struct DefaultNumber {
  const char* module;
  const char* type;
  qint64 number;
};
// Each entry is a module, a transaction type and the number its row is written with.
constexpr DefaultNumber kDefaultNumbers[] = {
    {"POS", "POSCSH", 100000},  {"POS", "POSCSR", 2000000}, {"POS", "POSASL", 3000000},
    {"POS", "POSART", 4000000}, {"POS", "POSPRK", 5100000}, {"POS", "POSCUP", 6100000},
    {"POS", "POSDSP", 6120000}, {"POS", "POSDSB", 6130000}, {"POS", "POSDSR", 6150000},
    {"POS", "POSLBC", 6210000}, {"POS", "POSLBS", 6220000}, {"POS", "MODUNA", 900000},
    {"POS", "POSRRN", 8000000}, {"POS", "POSVCS", 5200000}, {"POS", "POSVNO", 53000},
    {"DEB", "DEBMSA", 7770000}, {"DEB", "DEBPMT", 7100000}, {"DEB", "DEBQOT", 7200000},
    {"DEB", "DEBSOR", 7500000}, {"DEB", "DEBTXN", 7800000}, {"UTL", "MODUNA", 900000},
};

const platform::Dialect& Local() { return core::tData.KorvaneTILL.dialect(); }

// Replaces SYSNumbers with the rows of `statements` in one transaction.
bool ReplaceNumbers(const QStringList& statements) {
  return RunLocal(Local().truncateTable(u"SysNumbers"_qs) + statements);
}

const QString kNumbering = u"[systs_LOCAL_Setup_Write_SysNumbers] System Numbering Records..."_qs;

}  // namespace

// Any character other than a letter, digit, '-' or '_' becomes '_', and an empty code becomes
// NOCODE. For example "AB 12/x" gives AppPath + "NEW-TILL-AB_12_x.TXT".
QString NewTillStepLogFile(const QString& code) {
  QString name = code.isEmpty() ? u"NOCODE"_qs : code;
  for (QChar& c : name)
    if (!c.isLetter() && !c.isDigit() && c != u'-' && c != u'_') c = u'_';
  return G().TillContext.AppPath + u"NEW-TILL-"_qs + name + u".TXT"_qs;
}

// Values follow kColumns: the company and the till's own branch, then module, type, an empty
// FieldCode and the number written as quoted text.
QString systs_LOCAL_Setup_SysNumbers_SQL(const QString& module, const QString& type,
                                         qint64 number, const platform::Dialect& d) {
  const core::TillContextRec& tc = G().TillContext;
  static const QStringList kColumns{u"CO"_qs,  u"Branch"_qs,    u"ModCode"_qs,
                                    u"TxTp"_qs, u"FieldCode"_qs, u"Number"_qs};
  return InsertStatement(InsertHead(u"SYSNumbers"_qs, kColumns, d),
                         {d.quote(tc.CO), d.quote(tc.Branch), d.quote(module), d.quote(type),
                          d.quote(QString()), d.quote(QString::number(number))});
}

// Committed rows only (no NOLOCK): the numbering is cleared and refilled from
// them, and a dirty scan can give a row twice.
QString NumberedTypesQuery(const platform::Dialect& d) {
  // Only types N and X are numbered.
  return u"SELECT * FROM SYSTxTp WHERE TxTpType IN ("_qs + d.quote(u"N"_qs) +
         u","_qs + d.quote(u"X"_qs) + u")"_qs;
}

bool systs_LOCAL_Setup_Write_DefaultNumbers() {
  QStringList statements;
  for (const DefaultNumber& n : kDefaultNumbers)
    statements.append(systs_LOCAL_Setup_SysNumbers_SQL(QString::fromLatin1(n.module),
                                                       QString::fromLatin1(n.type), n.number, Local()));
  return ReplaceNumbers(statements);
}

// There are three outcomes. A failed read shows the dialog and sets LastError. No numbered types
// writes the defaults. Otherwise one row is written per type, starting at its DefSeqNo.
bool systs_LOCAL_Setup_Write_SysNumbers() {
  G().LastError.clear();
  StepLog(kNumbering);
  platform::Rows types;
  QString error;
  if (!core::tData.KorvaneTILL.query(NumberedTypesQuery(Local()), &types, &error)) {
    const QString text = u"SQL Error on Table: SYSTxTp :-\r"_qs + error;
    core::ShowDatabaseError(core::tData.KorvaneTILL, u"999999"_qs, text, u"DataTIL"_qs,
                            u"systs_LOCAL_Setup_Write_SysNumbers"_qs);
    G().LastError = text;
  } else if (types.empty()) {
    // On the default path, success returns without the DONE line, and failure falls through to the
    // error line.
    if (systs_LOCAL_Setup_Write_DefaultNumbers()) return true;
  } else {
    QStringList statements;
    for (const platform::Row& type : types)
      statements.append(systs_LOCAL_Setup_SysNumbers_SQL(
          type.text(u"ModCode"_qs), type.text(u"TxTp"_qs), type.integer(u"DefSeqNo"_qs), Local()));
    if (ReplaceNumbers(statements)) {
      StepLog(kNumbering + u"DONE"_qs);
      return true;
    }
  }
  StepLog(kNumbering + u" : "_qs + G().LastError);
  return false;
}

bool systs_LOCAL_Setup_NewTill() {
  G().LastError.clear();
  // The step log is named after the stock code of the current local trigger.
  G().TillContext.StepLogFile = NewTillStepLogFile(G().CurrentLocalTrig.StockCode);
  StepLog(u"Start New Till Set-Up Process"_qs, u"N"_qs);
  StepLog(u" "_qs);

  for (Routine step : kSettingsAndUsers) {
    if (step()) continue;
    // Only a failure of the first step shows a dialog. It names the head office when that
    // connection recorded a passing fault, and otherwise the till database.
    if (step == kSettingsAndUsers[0]) {
      // The step reads the head office and writes the till: either may have
      // met the passing fault that failed it.
      const platform::Database& failed =
          core::gData.Korvane.lastFailureFault() != platform::PassingFault::None
              ? core::gData.Korvane
              : core::tData.KorvaneTILL;
      core::ShowDatabaseError(failed, u"000-001"_qs, G().LastError, u"SysLocal_TillNew"_qs,
                              u"systs_LOCAL_Setup_NewTill"_qs);
    }
    return false;
  }
  // A till without its document numbering cannot number a sale: the set-up
  // goes no further.
  if (!systs_LOCAL_Setup_Write_SysNumbers()) return false;
  (void)core::SysOTS_LoadSystemData();  // what it cannot load keeps its earlier value
  for (Routine step : kMasterData)
    if (!step()) return false;

  StepLog(u" "_qs);
  StepLog(u"NEW Till Setup COMPLETE"_qs);
  return true;
}

core::DispatchTable NewTillDispatch() {
  // A single entry, OTLNEW, runs the whole set-up, and its log line names the type.
  static const core::DispatchEntry entries[] = {
      core::Exact({u"OTLNEW"_qs}, systs_LOCAL_Setup_NewTill,
                  u"Processing NEW TILL System Refresh: [{type}]"_qs),
  };
  return entries;
}

}  // namespace refresh
