// The refresh group drivers. See RefreshGroups.h.
#include "refresh/RefreshGroups.h"

#include <initializer_list>

#include "refresh/FullReloads.h"
#include "refresh/ReportImages.h"
#include "refresh/StockRefreshes.h"
#include "refresh/SystemRefreshes.h"
#include "refresh/TillMasterRefreshes.h"

namespace refresh {
namespace {

using Routine = bool (*)();

// Runs the routines in order; false at the first that fails.
bool RunInOrder(std::initializer_list<Routine> routines) {
  // Routines run strictly in list order, and a false result returns at once, so the routines after
  // a failing one are never called; an empty list returns true.
  for (Routine routine : routines)
    if (!routine()) return false;
  return true;
}

}  // namespace

bool systs_LOCAL_Refresh_SystemSettings() {
  // Seventeen system routines in this order: if systs_HQ_SysBranch fails, for example,
  // systs_HQ_SysBRShare and everything after it are skipped, and the earlier tables keep their new
  // rows.
  return RunInOrder({systs_HQ_SysCompany, systs_HQ_SysBranch, systs_HQ_SysBRShare,
                     systs_HQ_SysCodeMaster, systs_HQ_SysCoinMaster, systs_HQ_SysAP,
                     systs_HQ_SysParameter, systs_HQ_SysSalesReps, systs_HQ_SysTax,
                     systs_HQ_SysTxTp, systs_HQ_SysTender, systs_HQ_SysUserGroup,
                     systs_HQ_SYSGrpAccess, systs_HQ_SYSGrpParam, systs_HQ_SYSRepImages,
                     systs_HQ_SYSRepTemplates, systs_HQ_SysMessage});
}

bool systs_LOCAL_Refresh_CardDevices() { return RunInOrder({systs_HQ_SysCardDevices}); }

bool systs_LOCAL_Refresh_PointOfSale() {
  return RunInOrder({systs_HQ_POSCashiers, systs_HQ_POSAirtimeMaster});
}

bool systs_LOCAL_Refresh_Vouchers() { return RunInOrder({systs_HQ_POSVouchers}); }

bool systs_LOCAL_Refresh_DebtorsMaster() { return RunInOrder({systs_HQ_DEBMaster_Full}); }

// Calls the stock master routine directly rather than through RunInOrder; with a single routine
// the result is the same.
bool systs_LOCAL_Refresh_STKMasterFiles() { return systs_HQ_STKMaster(); }

bool systs_LOCAL_Refresh_StockMaster() {
  // The type is compared whole against each value. For example, "SETSTD" runs five routines,
  // ending with the one-item refresh. "SETSTZ", or a bare "SETST", reaches the final return true
  // without running anything.
  const QString type = core::G().CurrentLocalTrig.TxTp;
  if (type == u"SETSTM"_qs) return RunInOrder({systs_HQ_STKMastFull});
  if (type == u"SETSTF"_qs) return RunInOrder({systs_LOCAL_Refresh_STKMasterFiles});
  if (type == u"SETSTD"_qs)
    return RunInOrder({systs_HQ_STKMastFull, systs_HQ_STKCpr_FULL, systs_HQ_STKVarProm_Full,
                       systs_HQ_STKCombo_Full, systs_LOCAL_Refresh_STKMasterFiles});
  if (type == u"SETSTX"_qs)
    return RunInOrder({systs_HQ_STKCpr_FULL, systs_HQ_STKVarProm_Full, systs_HQ_STKCombo_Full});
  if (type == u"SETSTP"_qs) return RunInOrder({systs_HQ_STKPriceChanges});
  return true;
}

core::DispatchTable RefreshGroupDispatch() {
  using core::Exact;
  using core::Prefix;
  // The entries are static so the table returned below still refers to live storage after the
  // call. The Prefix entry takes every type beginning "SETST". "SETSYS" shares only "SETS" with
  // it, so the exact entries and the prefix never match the same type.
  static const core::DispatchEntry entries[] = {
      Exact({u"SETSYS"_qs}, systs_LOCAL_Refresh_SystemSettings,
            u"Processing Local Till Data Refresh (System Settings): [{type}]"_qs),
      Exact({u"SETCRD"_qs}, systs_LOCAL_Refresh_CardDevices,
            u"Processing Local Till Data Refresh (Card Devices): [{type}]"_qs),
      Exact({u"SETPOS"_qs}, systs_LOCAL_Refresh_PointOfSale,
            u"Processing Local Till Data Refresh (Point of Sale): [{type}]"_qs),
      Exact({u"SETVCS"_qs}, systs_LOCAL_Refresh_Vouchers,
            u"Processing Local Till Data Refresh (Vouchers): [{type}]"_qs),
      Prefix(u"SETST"_qs, systs_LOCAL_Refresh_StockMaster,
             u"Processing Local Till Data Refresh (Stock Data): [{type}]"_qs),
      Exact({u"SETDEB"_qs}, systs_LOCAL_Refresh_DebtorsMaster,
            u"Processing Local Till Data Refresh (Debtors Master Data): [{type}]"_qs),
  };
  return entries;
}

}  // namespace refresh
