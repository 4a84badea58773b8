// The local dispatch table: the entries of every family of local handlers
// (refresh requests, uploads and requests), joined in the order in which a
// row's type is compared. Each family lists its own entries beside its
// handlers; add a family here when it joins the program.
#include <vector>

#include "dispatch/DispatchTables.h"
#include "refresh/NewTillSetup.h"
#include "refresh/RefreshGroups.h"
#include "upload/DebtorRequests.h"
#include "upload/DocumentImports.h"
#include "upload/DocumentUploads.h"
#include "upload/ImportStatusUpdates.h"
#include "upload/PayoutUploads.h"
#include "upload/PickupUploads.h"
#include "upload/StockBalanceRequests.h"
#include "upload/TillSessionUploads.h"
#include "upload/VoidUploads.h"
#include "upload/VoucherUploads.h"

namespace core {

std::span<const DispatchEntry> LocalDispatchTable() {
  static const std::vector<DispatchEntry> table = JoinFamilies(
      {refresh::NewTillDispatch(), refresh::RefreshGroupDispatch(),
       upload::TillSessionDispatch(), upload::PickupDispatch(),
       upload::DocumentUploadDispatch(), upload::VoucherDispatch(),
       upload::PayoutDispatch(), upload::VoidsDispatch(),
       upload::DebtorRequestDispatch(), upload::DocumentImportDispatch(),
       upload::ImportStatusDispatch(), upload::StockBalanceDispatch()});
  return table;
}

void ctl_LOCAL_ReadTriggers() { ctl_LOCAL_ReadTriggers(LocalDispatchTable()); }

} // namespace core
