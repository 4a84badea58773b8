// The report image and template refreshes as descriptors run by the refresh
// engine. See ReportImages.h.
//
// Invariants: the binary column travels apart from the text (Write::BlobCopy),
// so its bytes arrive unchanged and each row keeps its own bytes; a head-office
// NULL or empty value arrives as the empty value. The clear and every row's
// write run in one local transaction, so a row that fails leaves the previous
// rows in place rather than a table missing some of them.
#include "refresh/RefreshEngine.h"
#include "refresh/ReportImages.h"

namespace refresh {

using namespace rows;

namespace {

using core::SvrTrigRec;
using core::TillContextRec;

KeyTerm FromTriggerField(const QString& column, QString SvrTrigRec::*field) {
  return {column, FromTrigger(field)};
}

const RefreshRoutine kSYSRepImages{
    .name = u"systs_HQ_SYSRepImages"_qs,
    .windowTitle = u"Processing TILL Refresh: SYSRepImages"_qs,
    .windowDone = u"Processing TILL Refresh: SYSRepImages...DONE"_qs,
    .stepTitle = u"[systs_HQ_SYSRepImages] System Images..."_qs,
    .stepDone = u"[systs_HQ_SYSRepImages] System Images...DONE"_qs,
    .tables = {{
        .source = u"SYSRepImages"_qs,
        .target = u"SYSRepImages"_qs,
        .filter = {{u"CO"_qs, FromContext(&TillContextRec::CO)}},
        .onEmpty = OnEmpty::ClearAndSucceed,
        .write = Write::BlobCopy,
        .blobColumn = u"ImageData"_qs,
        .blobKeys = {u"CO"_qs, u"ImageCode"_qs},
        .readError = u"SQL Error on Table: SYSRepImages :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SYSRepImages] System Images : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SYSRepImages] System Images : {error}"_qs,
    }},
};

// The report's templates are deleted by module code and report name and
// replaced by the head-office rows of the report; Suite is always the suite's.
const RefreshRoutine kSYSRepTemplates{
    .name = u"systs_HQ_SYSRepTemplates"_qs,
    .windowTitle = u"Processing TILL Refresh: SYSRepTemplates"_qs,
    .windowDone = u"Processing TILL Refresh: SYSRepTemplates...DONE"_qs,
    .stepTitle = u"[systs_HQ_SYSRepTemplates] Report Templates..."_qs,
    .stepDone = u"[systs_HQ_SYSRepTemplates] Report Templates...DONE"_qs,
    .tables = {{
        .source = u"SysReports"_qs,
        .target = u"SysRepTemplates"_qs,
        .filter = {FromTriggerField(u"CO"_qs, &SvrTrigRec::CO),
                   FromTriggerField(u"ModCode"_qs, &SvrTrigRec::LinkCode),
                   FromTriggerField(u"RepName"_qs, &SvrTrigRec::StockCode)},
        .dirtyRead = true,
        .clear = Clear::DeleteByKey,
        .clearKeys = {FromTriggerField(u"ModCode"_qs, &SvrTrigRec::LinkCode),
                      FromTriggerField(u"RepName"_qs, &SvrTrigRec::StockCode)},
        .onEmpty = OnEmpty::ClearAndSucceed,
        .write = Write::BlobCopy,
        .blobColumn = u"ReportTemplate"_qs,
        .blobKeys = {u"ModCode"_qs, u"RepName"_qs},
        .overrides = {{u"Suite"_qs, Literal(u"KORVANE"_qs)}},
        .readError = u"SQL Error on Table: SysReports :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_SYSRepTemplates] Report Templates : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_SYSRepTemplates] Report Templates : {error}"_qs,
    }},
};

}  // namespace

bool systs_HQ_SYSRepImages() { return RunRefresh(kSYSRepImages); }
bool systs_HQ_SYSRepTemplates() { return RunRefresh(kSYSRepTemplates); }

core::DispatchTable ReportImageDispatch() {
  using core::Exact;
  static const core::DispatchEntry entries[] = {
      Exact({u"SYSIMG"_qs}, systs_HQ_SYSRepImages),
      Exact({u"SYSRTM"_qs}, systs_HQ_SYSRepTemplates),
  };
  return entries;
}

const std::vector<const RefreshRoutine*>& ReportImageRoutines() {
  static const std::vector<const RefreshRoutine*> routines{&kSYSRepImages, &kSYSRepTemplates};
  return routines;
}

}  // namespace refresh
