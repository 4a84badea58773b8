// The full reloads of contract prices, variant and combo promotions, and stock
// properties. A promotion family copies the headers current today (FromDate on
// or before today, ToDate on or after it, as YYYY/MM/DD text) with all their
// child rows; the properties are every property of the company.
//
// Invariants: every head-office row of a reload, the child rows of every
// header included, is read before the local transaction begins; the clear and
// the write are that one transaction. A child table that cannot be read fails
// the reload (the read-error dialog as well): a promotion is never reported
// reloaded without rows the head office has, and the local copy stays whole.
#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "refresh/FullReloads.h"
#include "refresh/HeaderRefresh.h"
#include "refresh/PromotionRefreshes.h"
#include "refresh/RefreshEngine.h"
#include "rows/LocalBatch.h"
#include "rows/RowCopy.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;

// One promotion family's reload and its texts.
struct FamilyReload {
  size_t family;          // index in PromotionFamilies()
  QString orderBy;        // the header read's order, "" for none
  QString readError;      // LastError when the header read fails, + the reason
  QString windowStart, windowDone;
  QString stepStart, stepDone, stepFailure;  // stepFailure + LastError, or + "Error Writing Target Data"
};

const FamilyReload kContractReload{
    .family = 0,
    .orderBy = u"CprNo"_qs,
    .readError = u"SQL Error reading Table: STKCprHdr :-\r"_qs,
    .windowStart = u"Processing TILL Refresh: Contract Pricing"_qs,
    .windowDone = u"Processing TILL Refresh: Contract Pricing...DONE"_qs,
    .stepStart = u"[systs_HQ_STKCpr_FULL] Standard Promotions..."_qs,
    .stepDone = u"[systs_HQ_STKCpr_FULL] Standard Promotions...DONE"_qs,
    .stepFailure = u"[systs_HQ_STKCpr_FULL] Standard Promotions : "_qs,
};

const FamilyReload kVariantReload{
    .family = 1,
    .orderBy = u"VarPromNo"_qs,
    .readError = u"SQL Error on Table: STKVarPromHdr :-\r"_qs,
    .windowStart = u"Processing TILL Refresh: Variant Promotions"_qs,
    .windowDone = u"Processing TILL Refresh: Variant Promotions...DONE"_qs,
    .stepStart = u"[systs_HQ_STKVarProm_Full] Variant Promotions..."_qs,
    .stepDone = u"[systs_HQ_STKVarProm_Full] Variant Promotions...DONE"_qs,
    .stepFailure = u"[systs_HQ_STKVarProm_Full] Variant Promotions : "_qs,
};

const FamilyReload kComboReload{
    .family = 2,
    .orderBy = {},
    .readError = u"SQL Error on Table: STKComboHdr :-\r"_qs,
    .windowStart = u"Processing TILL Refresh: Combo Promotions"_qs,
    .windowDone = u"Processing TILL Refresh: Combo Promotions...DONE"_qs,
    .stepStart = u"[systs_HQ_STKCombo_Full] Combo Promotions..."_qs,
    .stepDone = u"[systs_HQ_STKCombo_Full] Combo Promotions...DONE"_qs,
    .stepFailure = u"[systs_HQ_STKCombo_Full] Combo Promotions : "_qs,
};

const HeaderFamily& FamilyOf(const FamilyReload& reload) {
  return *PromotionFamilies().at(reload.family);
}

// The headers of the stock share branch current today. Like every read of a
// reload, it takes committed rows only (no NOLOCK): the reload clears and
// refills, and a dirty scan can give a row twice or skip one.
QString HeaderRead(const FamilyReload& reload, const platform::Dialect& d) {
  const QString today = d.quote(core::GetDateStr(0));
  const QString key = KeyTermsText({{u"CO"_qs, FromContext(&core::TillContextRec::CO)},
                                    {u"Branch"_qs, FromContext(&core::TillContextRec::StockShareBranch)}},
                                   d);
  QString sql = u"SELECT * FROM "_qs + FamilyOf(reload).headerTable + u" WHERE "_qs +
                key + u" AND FromDate <= "_qs + today + u" AND ToDate >= "_qs + today;
  if (!reload.orderBy.isEmpty()) sql += u" ORDER BY "_qs + reload.orderBy;
  return sql;
}

bool ReloadFamily(const FamilyReload& reload) {
  G().LastError.clear();
  core::WriteLog(reload.windowStart);
  StepLog(reload.stepStart);
  const HeaderFamily& family = FamilyOf(reload);

  FamilyRows rows;
  QString error;
  platform::Database& hq = core::gData.Korvane;
  const bool headersRead = rows.headers.read(hq, HeaderRead(reload, hq.dialect()), &error);
  if (!headersRead) G().LastError = reload.readError + error;
  if (!headersRead || !ReadChildren(family, &rows, /*dirtyRead=*/false)) {
    StepLog(reload.stepFailure + G().LastError);
    return false;
  }

  LocalBatch batch;
  bool cleared = true;
  for (const QString& statement :
       Truncations(family.deleteOrder, core::tData.KorvaneTILL.dialect()))
    cleared = cleared && batch.add(statement);
  const bool written = cleared && WriteFamily(family, rows, batch, {});
  if (!written || !batch.commit()) {
    batch.rollback();
    // A failed clear has been reported by the batch; a failed write says so here.
    if (cleared) StepLog(reload.stepFailure + u"Error Writing Target Data"_qs);
    return false;
  }
  core::WriteLog(reload.windowDone);
  StepLog(reload.stepDone);
  return true;
}

const RefreshRoutine kPropertyReload{
    .name = u"systs_HQ_STKProperty"_qs,
    .windowTitle = u"Processing TILL Refresh: STKProperty "_qs,
    .windowDone = u"Processing TILL Refresh: STKProperty...DONE"_qs,
    .stepTitle = u"[systs_HQ_STKProperty] Property Master..."_qs,
    .stepDone = u"[systs_HQ_STKProperty] Property Master..."_qs,
    .tables = {{
        .source = u"STKProperty"_qs,
        .target = u"STKProperty"_qs,
        .filter = {{u"CO"_qs, FromContext(&core::TillContextRec::CO)}},
        .notFound = u"STKProperty Records NOT FOUND : {company}"_qs,
        .readError = u"SQL Error on Table: STKProperty :-\r{error}"_qs,
        .readFailureLine = u"[systs_HQ_STKProperty] Property Master : {error}"_qs,
        .writeFailureLine = u"[systs_HQ_STKProperty] Property Master : Error Writing Target Data"_qs,
    }},
};

}  // namespace

bool systs_HQ_STKCpr_FULL() { return ReloadFamily(kContractReload); }
bool systs_HQ_STKVarProm_Full() { return ReloadFamily(kVariantReload); }
bool systs_HQ_STKCombo_Full() { return ReloadFamily(kComboReload); }
bool systs_HQ_STKProperty() { return RunRefresh(kPropertyReload); }

QStringList PromotionReloadStatements(const platform::Dialect& d) {
  QStringList statements;
  for (const FamilyReload* reload : {&kContractReload, &kVariantReload, &kComboReload}) {
    const HeaderFamily& family = FamilyOf(*reload);
    statements.append(HeaderRead(*reload, d));
    for (const ChildTable& child : family.children)
      statements.append(ChildRead(family, child, u"O'1"_qs, d, /*dirtyRead=*/false));
    statements += Truncations(family.deleteOrder, d);
  }
  const TableRefresh& property = kPropertyReload.tables.front();
  return statements + QStringList{ReadStatement(property, d)} + ClearStatements(property, d);
}

}  // namespace refresh
