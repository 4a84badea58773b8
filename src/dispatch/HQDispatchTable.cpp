// The head-office dispatch table: the entries of every refresh family, joined
// in the order in which a row's type is compared. Each family lists its own
// entries beside its handlers; add a family here when it joins the program.
#include <vector>

#include "dispatch/DispatchTables.h"
#include "refresh/DebtorRefreshes.h"
#include "refresh/PromotionRefreshes.h"
#include "refresh/QuickScanMenus.h"
#include "refresh/ReportImages.h"
#include "refresh/ResendRequests.h"
#include "refresh/StockRefreshes.h"
#include "refresh/SystemRefreshes.h"
#include "refresh/TillMasterRefreshes.h"
#include "refresh/UserProfiles.h"

namespace core {

std::span<const DispatchEntry> HQDispatchTable() {
  static const std::vector<DispatchEntry> table = JoinFamilies(
      {refresh::SystemRefreshDispatch(), refresh::ReportImageDispatch(),
       refresh::UserProfileDispatch(), refresh::QuickScanDispatch(),
       refresh::TillMasterRefreshDispatch(),
       refresh::PromotionRefreshDispatch(), refresh::StockRefreshDispatch(),
       refresh::DebtorRefreshDispatch(), refresh::ResendRequestDispatch()});
  return table;
}

void ctl_HQ_ReadTriggers() { ctl_HQ_ReadTriggers(HQDispatchTable()); }

} // namespace core
