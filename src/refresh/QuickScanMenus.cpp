// The quick-scan and promotion-image refreshes as descriptors run by the
// refresh engine. See QuickScanMenus.h.
//
// Invariants: a head office without rows empties the local tables and
// succeeds; the quick-scan buttons' texts are cut to the local column widths,
// their sub-menus' are not; each promotion image keeps its own bytes.
#include "refresh/QuickScanMenus.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

using namespace rows;

namespace {

using core::Globals;
using core::TillContextRec;

std::vector<KeyTerm> CompanyAndStockBranch() {
  return {{u"CO"_qs, FromContext(&TillContextRec::CO)},
          {u"Branch"_qs, FromContext(&TillContextRec::StockShareBranch)}};
}

TableRefresh QuickScanTable(const QString& table) {
  return {
      .source = table,
      .target = table,
      .filter = CompanyAndStockBranch(),
      .onEmpty = OnEmpty::ClearAndSucceed,
      .readError = u"SQL Error on Table: "_qs + table + u" :-\r{error}"_qs,
  };
}

TableRefresh QuickScanButtons() {
  TableRefresh table = QuickScanTable(u"STKQuickScan"_qs);
  table.cutTo = {{u"CO"_qs, 10},        {u"Branch"_qs, 10},       {u"StockCode"_qs, 25},
                 {u"LinkCode"_qs, 25},  {u"Description1"_qs, 50}, {u"ShortName"_qs, 20}};
  return table;
}

// Neither routine writes step-log lines.
const RefreshRoutine kSTKQuickScan{
    .name = u"systs_HQ_STKQuickScan"_qs,
    .windowTitle = u"Stock Control : Offline Till - Quick Scan Buttons"_qs,
    .windowDone = u"Stock Control : Offline Till - Quick Scan Buttons...DONE"_qs,
    .tables = {QuickScanButtons(), QuickScanTable(u"STKQuickScanSubMenu"_qs)},
    .oneTransaction = true,
};

const RefreshRoutine kSTKPIM{
    .name = u"systs_HQ_STKPIM"_qs,
    .windowTitle = u"Stock Control : Offline Till - Promo Images"_qs,
    .windowDone = u"Stock Control : Offline Till - Promo Images...DONE"_qs,
    .flag = &Globals::PictureUpdate,
    .tables = {{
        .source = u"STKPromoImages"_qs,
        .target = u"STKPromoImages"_qs,
        .filter = CompanyAndStockBranch(),
        .onEmpty = OnEmpty::ClearAndSucceed,
        .write = Write::BlobCopy,
        .blobColumn = u"ImageData"_qs,
        .blobKeys = {u"CO"_qs, u"Branch"_qs, u"DispSeq"_qs},
        .readError = u"SQL Error on Table: STKPromoImages :-\r{error}"_qs,
        .readErrorDialog = {u"999999"_qs, u"DataKVN"_qs, u"systs_HQ_STKPIM_Read_SourceData"_qs},
    }},
};

}  // namespace

bool systs_HQ_STKQuickScan() { return RunRefresh(kSTKQuickScan); }
bool systs_HQ_STKPIM() { return RunRefresh(kSTKPIM); }

core::DispatchTable QuickScanDispatch() {
  static const core::DispatchEntry entries[] = {
      core::Prefix(u"STKQS"_qs, systs_HQ_STKQuickScan),
      core::Exact({u"STKPIM"_qs}, systs_HQ_STKPIM),
  };
  return entries;
}

const std::vector<const RefreshRoutine*>& QuickScanRoutines() {
  static const std::vector<const RefreshRoutine*> routines{&kSTKQuickScan, &kSTKPIM};
  return routines;
}

}  // namespace refresh
