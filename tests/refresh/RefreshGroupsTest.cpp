// The refresh groups: each local SET... request runs its routines in order
// (each routine's step-log lines show which ran), stops at the first that
// fails with that routine's reason, and the stock group picks its routines by
// the type's sixth letter.
#include "core/WindowLog.h"
#include "refresh/TillSetupFixture.h"

namespace testsupport {
namespace {

class RefreshGroups : public TillSetupTest {
 protected:
  void SetUp() override {
    TillSetupTest::SetUp();
    core::G().TillContext.StockShareBranch = u"000"_qs;
    core::G().TillContext.DebtorShareBranch = u"D00"_qs;
  }
  // Runs the request with a fresh step log; the routines it ran, and the row.
  QStringList run(const QString& type, platform::Row* row = nullptr) {
    core::G().TillContext.StepLogFile = path(u"STEP.TXT"_qs);
    core::WriteLogFile(core::G().TillContext.StepLogFile, u"N"_qs, u"start"_qs);
    core::ClearLog();
    const platform::Row result = request(type);
    if (row) *row = result;
    return stepRoutines(u"STEP.TXT"_qs);
  }
};

TEST_F(RefreshGroups, EachGroupRunsItsRoutinesInOrderAfterItsLogLine) {
  struct Case {
    QString type, logLine;
    QStringList routines;
  };
  const Case cases[] = {
      {u"SETSYS"_qs, u"Processing Local Till Data Refresh (System Settings): [SETSYS]"_qs,
       {u"systs_HQ_SysCompany"_qs, u"systs_HQ_SysBranch"_qs, u"systs_HQ_SysBRShare"_qs,
        u"systs_HQ_SysCodeMaster"_qs, u"systs_HQ_SysCoinMaster"_qs, u"systs_HQ_SysAP"_qs,
        u"systs_HQ_SysParameter"_qs, u"systs_HQ_SysSalesReps"_qs, u"systs_HQ_SysTax"_qs,
        u"systs_HQ_SysTxTp"_qs, u"systs_HQ_SysTender"_qs, u"systs_HQ_SysUserGroup"_qs,
        u"systs_HQ_SYSGrpAccess"_qs, u"systs_HQ_SYSGrpParam"_qs, u"systs_HQ_SYSRepImages"_qs,
        u"systs_HQ_SYSRepTemplates"_qs, u"systs_HQ_SysMessage"_qs}},
      {u"SETCRD"_qs, u"Processing Local Till Data Refresh (Card Devices): [SETCRD]"_qs,
       {u"systs_HQ_SysCardDevices"_qs}},
      {u"SETPOS"_qs, u"Processing Local Till Data Refresh (Point of Sale): [SETPOS]"_qs,
       {u"systs_HQ_POSCashiers"_qs, u"systs_HQ_POSAirtimeMaster"_qs}},
      {u"SETVCS"_qs, u"Processing Local Till Data Refresh (Vouchers): [SETVCS]"_qs,
       {u"systs_HQ_POSVouchers"_qs}},
      {u"SETDEB"_qs, u"Processing Local Till Data Refresh (Debtors Master Data): [SETDEB]"_qs,
       {u"systs_HQ_DEBMaster_Full"_qs}},
      {u"SETSTM"_qs, u"Processing Local Till Data Refresh (Stock Data): [SETSTM]"_qs,
       {u"systs_HQ_STKMastFull"_qs}},
      {u"SETSTX"_qs, u"Processing Local Till Data Refresh (Stock Data): [SETSTX]"_qs,
       {u"systs_HQ_STKCpr_FULL"_qs, u"systs_HQ_STKVarProm_Full"_qs, u"systs_HQ_STKCombo_Full"_qs}},
      {u"SETSTQ"_qs, u"Processing Local Till Data Refresh (Stock Data): [SETSTQ]"_qs, {}},
  };
  InsertRow(hq(), u"SysMessage"_qs, {{u"CO"_qs, u"01"_qs}});
  InsertRow(hq(), u"POSVouchers"_qs, {{u"CO"_qs, u"01"_qs}, {u"Status"_qs, u"U"_qs}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.toStdString());
    platform::Row row;
    EXPECT_EQ(run(c.type, &row), c.routines);
    EXPECT_EQ(row.text(u"Status"_qs), u"9"_qs) << row.text(u"ReturnMsg"_qs).toStdString();
    EXPECT_EQ(logTexts().value(3), c.logLine) << logTexts().join(u"\n"_qs).toStdString();
  }
  EXPECT_EQ(countLocal(u"SYSTxTp"_qs), 4);
  EXPECT_EQ(countLocal(u"STKMaster"_qs), 1);
  EXPECT_EQ(countLocal(u"DEBMaster"_qs), 1);
}

// A group stops at its first failing routine: the row fails with that
// routine's reason and the routines after it leave their tables as they were.
TEST_F(RefreshGroups, GroupStopsAtTheFirstFailingRoutine) {
  InsertRow(local(), u"SYSTax"_qs, {{u"TaxCode"_qs, u"OLD"_qs}});
  InsertRow(local(), u"POSAirtimeMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}});
  execHQ(u"DELETE FROM SysSalesReps"_qs);
  execHQ(u"DELETE FROM POSCashiers"_qs);
  platform::Row row;
  EXPECT_EQ(run(u"SETSYS"_qs, &row).last(), u"systs_HQ_SysSalesReps"_qs);
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  EXPECT_EQ(row.text(u"ReturnMsg"_qs), u"NO Salesrep were FOUND FOR Company/Branch: [01] - 001"_qs);
  EXPECT_EQ(countLocal(u"SYSParameter"_qs), 1);  // refreshed before the failure
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(TaxCode) FROM SYSTax"_qs), u"OLD"_qs);

  EXPECT_EQ(run(u"SETPOS"_qs, &row), QStringList{u"systs_HQ_POSCashiers"_qs});
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  EXPECT_EQ(countLocal(u"POSAirtimeMaster"_qs), 1);
}

// The one-item refresh takes its stock code from the last head-office
// trigger, which before the first one is empty; SETSTD reloads the stock
// master and the promotions before it gets there.
TEST_F(RefreshGroups, OneItemStepTakesItsKeyFromTheLastHeadOfficeTrigger) {
  platform::Row row;
  EXPECT_TRUE(run(u"SETSTF"_qs, &row).isEmpty());
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  const QString notFound = row.text(u"ReturnMsg"_qs);
  EXPECT_FALSE(notFound.isEmpty());

  EXPECT_EQ(run(u"SETSTD"_qs, &row),
            (QStringList{u"systs_HQ_STKMastFull"_qs, u"systs_HQ_STKCpr_FULL"_qs,
                         u"systs_HQ_STKVarProm_Full"_qs, u"systs_HQ_STKCombo_Full"_qs}));
  EXPECT_EQ(row.text(u"ReturnMsg"_qs), notFound);
  EXPECT_EQ(countLocal(u"STKMaster"_qs), 1);

  core::G().CurrentHQTrig.StockCode = u"A1"_qs;
  core::G().CurrentHQTrig.CO = u"01"_qs;
  execLocal(u"DELETE FROM STKMaster"_qs);
  run(u"SETSTF"_qs, &row);
  EXPECT_EQ(row.text(u"Status"_qs), u"9"_qs) << row.text(u"ReturnMsg"_qs).toStdString();
  EXPECT_EQ(countLocal(u"STKMaster"_qs), 1);

  // SETSTP rebuilds the price-change audit.
  InsertRow(hq(), u"SysAudit"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"FormCode"_qs, u"STKPRC"_qs},
                                   {u"StockCode"_qs, u"A1"_qs},
                                   {u"LinkCode"_qs, scalarHQ(u"SELECT LinkCode FROM STKMaster"_qs)},
                                   {u"OldValue"_qs, u"1.5"_qs}, {u"NewValue"_qs, u"2"_qs},
                                   {u"DTODate"_qs, core::GetDateStr(0)}});
  InsertRow(local(), u"SYSAudit"_qs, {{u"StockCode"_qs, u"OLD"_qs}});
  EXPECT_EQ(run(u"SETSTP"_qs, &row), QStringList{});
  EXPECT_EQ(row.text(u"Status"_qs), u"9"_qs) << row.text(u"ReturnMsg"_qs).toStdString();
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(StockCode || ':' || OldValue || '>' || NewValue) FROM SYSAudit"_qs),
            u"A1:1.5>2.0"_qs);
}

}  // namespace
}  // namespace testsupport
