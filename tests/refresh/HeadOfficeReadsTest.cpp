// How the refreshes read: a refresh that clears the till's share of a table
// and fills it again reads committed rows only (a dirty scan that meets page
// movement can give a row twice or skip one, and a till's tables have no
// unique key to refuse the second); a refresh of one key (an item, a price,
// an account, a document, a user) keeps WITH (NOLOCK). Each is run for real
// on the test pair, its reads taken in their SQL Server form.
#include "core/Globals.h"
#include "refresh/DebtorRefreshes.h"
#include "refresh/FullReloads.h"
#include "refresh/NewTillSetup.h"
#include "refresh/PromotionRefreshes.h"
#include "refresh/QuickScanMenus.h"
#include "refresh/ReportImages.h"
#include "refresh/StockRefreshes.h"
#include "refresh/SystemRefreshes.h"
#include "refresh/TillMasterRefreshes.h"
#include "refresh/TillSetupFixture.h"
#include "refresh/UserProfiles.h"
#include "support/RecordingServer.h"
#include "upload/StockBalanceRequests.h"

namespace testsupport {
namespace {

using namespace refresh;

struct Routine {
  const char* name;
  bool (*run)();
};

#define ROUTINE(f) Routine{#f, f}

// Reload a whole table, or the till's share of it: committed rows only.
const Routine kWholeTables[] = {
    ROUTINE(systs_HQ_SysCompany),       ROUTINE(systs_HQ_SysBranch),
    ROUTINE(systs_HQ_SysBRShare),       ROUTINE(systs_HQ_SysCodeMaster),
    ROUTINE(systs_HQ_SysCoinMaster),    ROUTINE(systs_HQ_SysAP),
    ROUTINE(systs_HQ_SysParameter),     ROUTINE(systs_HQ_SysSalesReps),
    ROUTINE(systs_HQ_SysTax),           ROUTINE(systs_HQ_SysTxTp),
    ROUTINE(systs_HQ_SysTender),        ROUTINE(systs_HQ_SysUserGroup),
    ROUTINE(systs_HQ_SYSGrpAccess),     ROUTINE(systs_HQ_SYSGrpParam),
    ROUTINE(systs_HQ_SYSRepImages),     ROUTINE(systs_HQ_SysMessage),
    ROUTINE(systs_HQ_SysCardDevices),   ROUTINE(systs_HQ_POSCashiers),
    ROUTINE(systs_HQ_POSAirtimeMaster), ROUTINE(systs_HQ_SysPrices),
    ROUTINE(systs_HQ_SysDefaultForms),  ROUTINE(systs_HQ_STKQuickScan),
    ROUTINE(systs_HQ_STKPIM),
    ROUTINE(systs_HQ_POSTillMaster),    ROUTINE(systs_HQ_POSTillMst_Update),
    ROUTINE(systs_HQ_POSVouchers),      ROUTINE(systs_HQ_SysUser_FULL),
    ROUTINE(systs_HQ_STKMastFull),      ROUTINE(systs_HQ_STKCpr_FULL),
    ROUTINE(systs_HQ_STKVarProm_Full),  ROUTINE(systs_HQ_STKCombo_Full),
    ROUTINE(systs_HQ_STKProperty),      ROUTINE(systs_HQ_DEBMaster_Full),
    ROUTINE(systs_HQ_STKBinLoc),        ROUTINE(systs_HQ_STKPriceChanges),
    ROUTINE(systs_LOCAL_Setup_Write_SysNumbers), ROUTINE(upload::systs_LOCAL_STKBalFull),
};

// Refresh the rows of the trigger's key.
const Routine kKeyed[] = {
    ROUTINE(systs_HQ_STKMaster),          ROUTINE(systs_HQ_STKPrice),
    ROUTINE(systs_HQ_STKAltBarcodes),     ROUTINE(systs_HQ_STKAltStockCodes),
    ROUTINE(systs_HQ_DEBMaster),          ROUTINE(systs_HQ_DEBDeals),
    ROUTINE(systs_HQ_POSVoucher_Download), ROUTINE(systs_HQ_SysUserProfile),
    ROUTINE(systs_HQ_STKCpr),             ROUTINE(systs_HQ_SYSRepTemplates),
    ROUTINE(upload::systs_LOCAL_STKBalance),
};

class HeadOfficeReads : public TillSetupTest {
 protected:
  void SetUp() override {
    TillSetupTest::SetUp();
    core::TillContextRec& tc = core::G().TillContext;
    tc.StockShareBranch = u"000"_qs;
    tc.DebtorShareBranch = u"D00"_qs;
    // A contract price current today (the clock stands at 2025/07/05), with a
    // line, and a stock balance.
    InsertRow(hq(), u"STKCprHdr"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"CprNo"_qs, u"42"_qs},
                                      {u"FromDate"_qs, u"2025/07/01"_qs}, {u"ToDate"_qs, u"2025/07/31"_qs}});
    InsertRow(hq(), u"STKCprDet"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"CprNo"_qs, u"42"_qs}});
    InsertRow(hq(), u"STKBalance"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs},
                                       {u"StockCode"_qs, u"A1"_qs}, {u"WH"_qs, u"1"_qs}});
    core::SvrTrigRec key;
    key.CO = u"01"_qs;
    key.Branch = u"001"_qs;
    key.TxTp = u"USRUSR"_qs;
    key.StockCode = key.LinkCode = u"A1"_qs;
    key.PriceCode = u"01"_qs;
    key.Account = u"U1"_qs;
    key.DocNo = u"42"_qs;
    core::G().CurrentHQTrig = key;
    core::G().CurrentLocalTrig = key;
    core::G().TillContext.StepLogFile = path(u"STEP.TXT"_qs);
  }

  // The reads that the routine sends to either database, in their SQL Server
  // form.
  static QStringList readsOf(const Routine& routine) {
    RecordingServer server;
    (void)routine.run();
    QStringList reads;
    for (const RecordedStatement& s : server.statements)
      if (s.sql.startsWith(u"SELECT"_qs)) reads.append(s.sql);
    return reads;
  }
};

TEST_F(HeadOfficeReads, ARefreshThatClearsAndRefillsReadsCommittedRowsAndAKeyedOneReadsDirty) {
  QStringList promotionReads;
  for (const Routine& routine : kWholeTables) {
    SCOPED_TRACE(routine.name);
    const QStringList reads = readsOf(routine);
    EXPECT_FALSE(reads.isEmpty());
    for (const QString& read : reads) EXPECT_FALSE(read.contains(u"NOLOCK"_qs)) << read.toStdString();
    if (routine.run == systs_HQ_STKCpr_FULL) promotionReads = reads;
  }
  // The reload reads a header's lines by its number, committed too.
  EXPECT_EQ(promotionReads.filter(u"FROM STKCprDet WHERE"_qs).size(), 1) << promotionReads.join(u'\n').toStdString();

  for (const Routine& routine : kKeyed) {
    SCOPED_TRACE(routine.name);
    const QStringList reads = readsOf(routine);
    EXPECT_FALSE(reads.isEmpty());
    for (const QString& read : reads) EXPECT_TRUE(read.contains(u" WITH (NOLOCK)"_qs)) << read.toStdString();
  }
}

}  // namespace
}  // namespace testsupport
