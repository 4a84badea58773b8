// The till context loaders, the parameter lookup, the period helpers, the
// version record and the stock-balance request.
#include "core/TillContext.h"
#include "core/WindowLog.h"
#include "support/HeadOfficeDb.h"
#include "support/TestEnv.h"
#include "tsql/TsqlShapes.h"

using namespace core;

namespace {

// Each test has the till tables with company 01 and branch 001, which the loaders below find
// through the till context's CO and Branch.
class TillContext : public testsupport::TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    connectLocal();
    testsupport::CreateTillTables(tData.KorvaneTILL);
    execLocal(u"INSERT INTO SysCompany (CO) VALUES ('01')"_qs);
    execLocal(u"INSERT INTO SysBranch (CO, Branch, BRName) VALUES ('01', '001', 'Main Street')"_qs);
  }
  // Adds one SYSAP row for company 01: the dates are yyyy/MM/dd text and open and active are the
  // Y/N flags that sli_GetPeriod checks.
  void period(int ap, const char* from, const char* to, const char* open, const char* active) {
    execLocal(
        u"INSERT INTO SYSAP (CO, AP, FromDate, ToDate, APOpen, APActive) "
        "VALUES ('01', %1, '%2', '%3', '%4', '%5')"_qs.arg(ap)
            .arg(QLatin1String(from), QLatin1String(to), QLatin1String(open),
                 QLatin1String(active)));
  }
};

TEST_F(TillContext, LoadsCompanyBranchSharesAndPeriod) {
  period(7, "2025/07/01", "2025/07/31", "Y", "Y");
  // Cleared first, so the name seen afterwards can only have come from SysBranch.
  G().TillContext.BRName.clear();
  ASSERT_TRUE(SysOTS_LoadSystemData());
  const TillContextRec& tc = G().TillContext;
  EXPECT_EQ(tc.BRName, u"Main Street"_qs);
  EXPECT_EQ(tc.StockShareBranch, u"001"_qs);  // no SysBRShare row: the own branch
  EXPECT_EQ(tc.DebtorShareBranch, u"001"_qs);
  EXPECT_EQ(tc.AP, 7);

  // An empty stock share is stored on purpose, to show that the loader keeps it rather than
  // falling back to the own branch.
  execLocal(
      u"INSERT INTO SysBRShare (CO, Branch, SHSTK, SHDEB) VALUES ('01', '001', '', '002')"_qs);
  ASSERT_TRUE(SysOTS_LoadBRShare());
  EXPECT_EQ(tc.StockShareBranch, QString());  // taken as stored, even when empty
  EXPECT_EQ(tc.DebtorShareBranch, u"002"_qs);
  EXPECT_TRUE(dialogs.errors.empty());
}

// A missing company or branch returns false with the reason in LastError and raises no dialog.
TEST_F(TillContext, MissingCompanyOrBranchSetsLastErrorQuietly) {
  G().TillContext.CO = u"99"_qs;
  EXPECT_FALSE(SysOTS_LoadSystemData());
  EXPECT_EQ(G().LastError, u"Company Data NOT FOUND for Company: 99"_qs);
  G().TillContext.CO = u"01"_qs;
  G().TillContext.Branch = u"777"_qs;
  EXPECT_FALSE(SysOTS_LoadSystemData());
  EXPECT_EQ(G().LastError, u"Branch Data NOT FOUND for Branch : [01] - 777"_qs);
  EXPECT_EQ(G().TillContext.Branch, u"777"_qs);
  EXPECT_TRUE(dialogs.errors.empty());
}

// A read that fails for a reason of its own shows its dialog; one that meets a
// passing fault (the connection lost) is logged as a wait, with no dialog to
// click and no error for the run.
TEST_F(TillContext, AReadThatMeetsAPassingFaultIsLoggedWithoutADialog) {
  // The renamed table makes the company query fail with a SQL error of its own, which is reported
  // by dialog 999999.
  execLocal(u"ALTER TABLE SysCompany RENAME TO Elsewhere"_qs);
  EXPECT_FALSE(SysOTS_LoadSystemData());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
  EXPECT_EQ(dialogs.errors[0].routine, u"SysOTS_LoadCompany"_qs);
  // The table is restored so that the second half fails only because the connection is closed.
  execLocal(u"ALTER TABLE Elsewhere RENAME TO SysCompany"_qs);

  dialogs.errors.clear();
  // The counters and log are cleared, so that the one log line and the zero count below belong to
  // the closed-connection read alone.
  G().ErrorsReported = 0;
  ClearLog();
  tData.KorvaneTILL.close();
  EXPECT_FALSE(SysOTS_LoadSystemData());
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(G().ErrorsReported, 0);
  ASSERT_EQ(LogLines().size(), 1);
  EXPECT_TRUE(LogLines()[0].contains(
      u"Waiting [999999] QtSql / SysOTS_LoadCompany : SQL Error on Table: SysCompany:\\r"_qs))
      << LogLines()[0].toStdString();
}

TEST_F(TillContext, Periods) {
  struct Case {
    const char *open, *active;
    bool earlier;
    bool result;
    const char* lastError;
  };
  // Each case gives period 7's open and active flags, whether period 6 exists as well, and the
  // result and LastError expected for the clock date 2025/07/05.
  const Case cases[] = {
      {"Y", "Y", false, true, ""},
      {"N", "N", true, true, ""},  // opened and activated
      {"N", "Y", false, false, "Accounting Period for : 2025/07/05 is NOT OPEN"},
      {"Y", "N", true, false, "Accounting Period for : 2025/07/05 is NOT ACTIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.open) + c.active + (c.earlier ? " with an earlier period" : ""));
    execLocal(u"DELETE FROM SYSAP"_qs);
    dialogs.messages.clear();
    G().LastError.clear();
    // AP is reset so that a failed case must leave it at 0, which is also the number the "0 and
    // After" message names.
    G().TillContext.AP = 0;
    if (c.earlier) period(6, "2025/06/01", "2025/06/30", "Y", "Y");
    period(7, "2025/07/01", "2025/07/31", c.open, c.active);
    EXPECT_EQ(sli_GetPeriod(), c.result);
    EXPECT_EQ(G().LastError, QLatin1String(c.lastError));
    EXPECT_EQ(G().TillContext.AP, c.result ? 7 : 0);
    if (c.result) {
      // A successful read keeps the stored flags, except in the N/N case, where the period ends
      // opened and activated: YY.
      EXPECT_EQ(scalarLocal(u"SELECT APOpen || APActive FROM SYSAP WHERE AP = 7"_qs),
                *c.open == 'N' ? u"YY"_qs : QString::fromLatin1(c.open) + QLatin1String(c.active));
    }
    if (*c.open == 'N' && !c.earlier) {
      EXPECT_EQ(dialogs.messages,
                std::vector<QString>{u"Accounting Periods NOT Defined for : 0 and After"_qs});
    }
  }
  // With no periods at all, the date matches nothing.
  execLocal(u"DELETE FROM SYSAP"_qs);
  EXPECT_FALSE(sli_GetPeriod());
  EXPECT_EQ(G().LastError, u"Accounting Period NOT Defined for Date : 2025/07/05"_qs);
}

TEST_F(TillContext, PreviousPeriods) {
  // Periods 1 to 3 with empty dates, since only their numbers matter to sfkvn_GetPrevAP.
  for (int ap : {1, 2, 3}) period(ap, "", "", "Y", "Y");
  // Each row is {from, steps, expected}: from 3 the results are 3, 2, 1, 0 for 0 to 3 steps; from
  // 5, which has no row, zero steps gives 3; from 2, one step gives 1.
  const int table[][3] = {{3, 0, 3}, {3, 1, 2}, {3, 2, 1}, {3, 3, 0}, {5, 0, 3}, {2, 1, 1}};
  for (const auto& [from, steps, expected] : table)
    EXPECT_EQ(sfkvn_GetPrevAP(from, steps), expected) << from << " back " << steps;
}

TEST_F(TillContext, ParameterLevelsAndTheLastRowWins) {
  // The rows cover the company level (Branch and ModCode empty), the branch level, a module level
  // at the branch, CRD at both the company and the branch, and a company 02 row that a load for 01
  // must skip.
  execLocal(
      u"INSERT INTO SYSParameter (CO, Branch, ModCode, UserCode, ParamNo, ParamName, ParamValue) "
      u"VALUES "
      "('01', '', '', '', 5, 'Company five', 'co'),"
      "('01', '001', '', '', 6, 'Branch six', 'br'),"
      "('01', '001', 'STK', '', 7, 'Stock seven', 'stk'),"
      "('01', '', 'CRD', '', 7, 'Card seven', 'crd'),"
      "('01', '001', 'CRD', '', 7, 'Card seven at the branch', 'not read'),"
      "('02', '', '', '', 5, 'Other company', 'other')"_qs);
  // Parameter 116 gets OTL values 5 then 9 and an ADM value 1; the USER lookup below returning 9
  // shows the later OTL row wins.
  execLocal(
      u"INSERT INTO SYSGrpParam (UserGroup, ModCode, ParamNo, ParamValue) VALUES "
      "('OTL', 'TIL', 116, '5'), ('OTL', 'TIL', 116, '9'), ('ADM', 'TIL', 116, '1')"_qs);
  execLocal(
      u"INSERT INTO SysTax (TaxCode, TaxDesc, TaxRate, FromDate, ToDate) VALUES ('1', 'VAT', 15.5, '', '')"_qs);
  sfkvn_Initialise();
  ASSERT_TRUE(SysOTS_LoadParams(u"01"_qs, u"001"_qs));
  EXPECT_EQ(sfkvn_GetParamValue(u"CO"_qs, 5), u"co"_qs);
  EXPECT_EQ(sfkvn_GetParamValue(u"STK"_qs, 5), QString());  // levels do not override
  EXPECT_EQ(sfkvn_GetParamValue(u"BRANCH"_qs, 6), u"br"_qs);
  EXPECT_EQ(sfkvn_GetParamValue(u"STK"_qs, 7), u"stk"_qs);
  EXPECT_EQ(sfkvn_GetParamValue(u"CRD"_qs, 7), u"crd"_qs);   // CRD reads the company level
  EXPECT_EQ(sfkvn_GetParamValue(u"USER"_qs, 116), u"9"_qs);  // the row read last
  // Level names are matched case-sensitively, so "user" finds nothing.
  EXPECT_EQ(sfkvn_GetParamValue(u"user"_qs, 116), QString());
  ASSERT_EQ(VATGrid().size(), 1u);
  EXPECT_EQ(VATGrid()[0].VATRate, 15.5);

  // A level that fails is missing; the others still load.
  execLocal(u"DROP TABLE SYSGrpParam"_qs);
  // A reload without SYSGrpParam loses only the USER level and raises one dialog 900004; VATGrid
  // still holds one entry, not two.
  SysOTS_LoadParams(u"01"_qs, u"001"_qs);
  EXPECT_EQ(sfkvn_GetParamValue(u"USER"_qs, 116), QString());
  EXPECT_EQ(sfkvn_GetParamValue(u"CO"_qs, 5), u"co"_qs);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"900004"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.startsWith(u"SQL Error on Table: SYSGrpParam\r"_qs));
  EXPECT_EQ(dialogs.errors[0].routine, u"siu_LoadGroupParams"_qs);
  EXPECT_EQ(VATGrid().size(), 1u);
}

// The first call inserts the KORVANE/kvnOTS row with the version and the clock's date; after a new
// version and the next day, the same single row is updated.
TEST_F(TillContext, VersionRecord) {
  G().TillContext.ProgramVersion = u"1.00.00"_qs;
  ASSERT_TRUE(sfkvn_Check_EXE_Version());
  EXPECT_EQ(scalarLocal(
                u"SELECT Suite || '|' || PgmName || '|' || Description || '|' || Version || '|' || "
                "LastUpd FROM SysVersions"_qs),
            u"KORVANE|kvnOTS||1.00.00|2025/07/05"_qs);
  G().TillContext.ProgramVersion = u"1.01.00"_qs;
  clock.current = clock.current.addDays(1);
  ASSERT_TRUE(sfkvn_Check_EXE_Version());
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) || '|' || Version || '|' || LastUpd FROM SysVersions"_qs),
            u"1|1.01.00|2025/07/06"_qs);

  // Without the table the check returns false and raises dialog 900004.
  execLocal(u"DROP TABLE SysVersions"_qs);
  EXPECT_FALSE(sfkvn_Check_EXE_Version());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"900004"_qs);
}

// The trigger row has empty stock, account, document and text columns, creation stamped from the
// test clock by OTSSERVICE, empty process columns and TillNo, and RetryCnt 0.
TEST_F(TillContext, StockBalanceRequestIsAWaitingLocalTrigger) {
  sfkvn_Queue_STKBLA();
  EXPECT_EQ(
      scalarLocal(u"SELECT Status || CO || Branch || TxTp || '|' || StockCode || LinkCode || "
                  "Description1 || PriceCode || Account || SubAccount || DocNo || Text1 || Text2 "
                  "|| Text3 || '|' || CreateDate || CreateTime || CreateUser || '|' || "
                  "ProcessDate || ProcessTime || ProcessUser || ProcessMacID || ReturnMsg || "
                  "TillNo || '|' || RetryCnt FROM SvrTrig"_qs),
      u"001001STKBLA||2025/07/0510:00:00OTSSERVICE||0"_qs);
  // CreateMacID is this machine's PCName.
  EXPECT_EQ(scalarLocal(u"SELECT CreateMacID FROM SvrTrig"_qs), G().TillContext.PCName);
}

// Gives the till context's statement shapes in the SQL Server dialect under the name till_context.
TSQL_SHAPES(till_context) { return TillContextStatementShapes(platform::SqlServerDialect()); }

}  // namespace
