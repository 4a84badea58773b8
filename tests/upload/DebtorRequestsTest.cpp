// The debtor requests against real local and head-office databases: the credit
// limit updated or the whole debtor added, the balance of the current period
// kept in one row per debtor share branch, and what a missing or rejected row
// leaves.
#include "upload/DebtorRequests.h"
#include "upload/RequestFixture.h"

namespace testsupport {
namespace {

class DebtorRequests : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    core::G().TillContext.DebtorShareBranch = u"001"_qs;
    core::G().TillContext.AP = 5;
  }
  void hqBalance(const QString& branch, int period, const QString& current) {
    InsertRow(hq(), u"DEBBalance"_qs,
              {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch}, {u"DebtorType"_qs, u"A"_qs},
               {u"Account"_qs, u"D1"_qs}, {u"AP"_qs, QString::number(period)},
               {u"DCurr"_qs, current}, {u"D030"_qs, u"1.25"_qs}, {u"Dover"_qs, u"3"_qs},
               {u"PDC"_qs, u"0.5"_qs}});
  }
  QStringList localBalances() {
    return localRows(u"SELECT CO, Branch, DebtorType, Account, AP, DCurr, D030, Dover, PDC, "
                     "DTODate FROM DEBBalance ORDER BY AP, RecID"_qs);
  }
};

// The requests carry the till's own branch (001); the debtors live under the
// debtor share branch (500), at the head office and at the till.
TEST_F(DebtorRequests, CreditLimitChangesOnlyTheThreeLimitColumnsOfAKnownDebtor) {
  core::G().TillContext.DebtorShareBranch = u"500"_qs;
  AddDebtor(hq(), u"01"_qs, u"500"_qs, u"D1"_qs, u"Head office name"_qs,
            {{u"CreditLimit"_qs, u"1500"_qs}, {u"TempCRLimit"_qs, u"0"_qs},
             {u"TempCRLimitDate"_qs, u"2025/08/01"_qs}, {u"DTODate"_qs, u"2025/07/01"_qs}});
  AddDebtor(hq(), u"01"_qs, u"001"_qs, u"D1"_qs, u"Own branch"_qs, {{u"CreditLimit"_qs, u"9"_qs}});
  AddDebtor(local(), u"01"_qs, u"500"_qs, u"D1"_qs, u"Till name"_qs,
            {{u"CreditLimit"_qs, u"100"_qs}, {u"TempCRLimit"_qs, u"50"_qs},
             {u"DTODate"_qs, u"2020/01/01"_qs}, {u"DTOUser"_qs, u"CLERK"_qs}});
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = runLocal(u"DEBCRL"_qs, {.Account = u"D1"_qs});
    EXPECT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
    EXPECT_EQ(localRows(u"SELECT Name, CreditLimit, TempCRLimit, TempCRLimitDate, DTODate, "
                        "DTOUser FROM DEBMaster"_qs),
              QStringList{u"Till name|1500|0|2025/08/01|2020/01/01|CLERK"_qs});
  }
  EXPECT_TRUE(logTexts().contains(u"Debtors : Account Credit Limit Request...DONE"_qs));
}

TEST_F(DebtorRequests, CreditLimitOfAMissingDebtorAddsTheWholeDebtorOnce) {
  core::G().TillContext.DebtorShareBranch = u"500"_qs;
  AddDebtor(hq(), u"01"_qs, u"001"_qs, u"D1"_qs, u"Own branch"_qs);
  AddDebtor(hq(), u"01"_qs, u"500"_qs, u"D1"_qs, u"O'Brien Traders"_qs,
            {{u"CreditLimit"_qs, u"1500"_qs}, {u"CostPlusCode"_qs, u"C"_qs},
             {u"StmtFreqDOW"_qs, u"3"_qs}, {u"Notepad"_qs, u"head-office notes"_qs},
             {u"CityCode"_qs, u"CPT"_qs}, {u"InterCO"_qs, u"X"_qs},
             {u"CreateDate"_qs, u"2024/01/02"_qs}, {u"DTOMacID"_qs, u"HQ-PC"_qs}});
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = runLocal(u"DEBCRL"_qs, {.Account = u"D1"_qs});
    EXPECT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
  }
  // CityCode and InterCO are not written: they keep their defaults (InterCO,
  // an added column, is declared NOT NULL DEFAULT '').
  EXPECT_EQ(localRows(u"SELECT CO, Branch, Account, Name, CreditLimit, CostPlusCode, StmtFreqDOW, "
                      "Notepad, CityCode, InterCO, CreateDate, DTOMacID FROM DEBMaster"_qs),
            QStringList{u"01|500|D1|O'Brien Traders|1500|C|3||NULL||2024/01/02|HQ-PC"_qs});
  const QStringList columns = upload::DebtorInsertColumns();
  EXPECT_EQ(columns.size(), 123);
  EXPECT_EQ(columns.indexOf(u"CostPlusCode"_qs), columns.indexOf(u"PreAuthInd"_qs) + 1);
  EXPECT_EQ(columns.indexOf(u"CostPlus"_qs) + 2, columns.indexOf(u"AllowPromo"_qs));
}

TEST_F(DebtorRequests, BalanceOfOnePeriodIsOneRowAndTheNextPeriodAddsAnother) {
  hqBalance(u"001"_qs, 5, u"100"_qs);
  hqBalance(u"001"_qs, 6, u"80"_qs);
  hqBalance(u"002"_qs, 5, u"999"_qs);  // the till's own branch, not the debtors'
  // The till's own branch, which its requests carry, is not the debtor share
  // branch: the balance is still read, found and written in the share branch.
  core::G().TillContext.Branch = u"002"_qs;
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = runLocal(u"DEBBAL"_qs, {.Branch = u"002"_qs, .Account = u"D1"_qs});
    EXPECT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
  }
  EXPECT_EQ(localBalances(), QStringList{u"01|001|A|D1|5|100|1.25|3|0.5|2025/07/05"_qs});

  core::G().TillContext.AP = 6;
  EXPECT_EQ(runLocal(u"DEBBAL"_qs, {.Branch = u"002"_qs, .Account = u"D1"_qs}).status, u"9"_qs);
  EXPECT_EQ(localBalances(), (QStringList{u"01|001|A|D1|5|100|1.25|3|0.5|2025/07/05"_qs,
                                          u"01|001|A|D1|6|80|1.25|3|0.5|2025/07/05"_qs}));
  EXPECT_TRUE(logTexts().contains(u"Debtors : Account Balance Request...DONE"_qs));
}

TEST_F(DebtorRequests, MissingUnreadableOrRejectedRowsLeaveTheLocalTables) {
  hqBalance(u"001"_qs, 4, u"10"_qs);  // an earlier period only
  AddDebtor(hq(), u"01"_qs, u"001"_qs, u"D2"_qs, u"Known"_qs);
  InsertRow(local(), u"DEBBalance"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs},
                                        {u"Account"_qs, u"D1"_qs}, {u"AP"_qs, u"5"_qs},
                                        {u"DCurr"_qs, u"7"_qs}});
  const QStringList balances = localBalances();
  struct Case {
    const char* type;
    QString account;
    QString dropAtHeadOffice, rejectLocally;
    QString message;
  } cases[] = {
      {"DEBBAL", u"D1"_qs, {}, {}, u"Debtors Balance Record NOT FOUND : [01] - 001 : D1 [5]"_qs},
      {"DEBCRL", u"D1"_qs, {}, {}, u"Debtors Master Record NOT FOUND : [01] - 001 : D1"_qs},
      {"DEBCRL", u"D2"_qs, {}, u"DEBMaster"_qs, u"Error Executing SQL Command : \r"_qs},
      {"DEBBAL", u"D1"_qs, u"DEBBalance"_qs, {}, u"SQL Error reading : DEBBalance :-\r"_qs},
      {"DEBCRL", u"D1"_qs, u"DEBMaster"_qs, {}, u"SQL Error reading : DEBMaster :-\r"_qs},
  };
  for (const Case& c : cases) {
    if (!c.dropAtHeadOffice.isEmpty()) execHQ(u"DROP TABLE IF EXISTS "_qs + c.dropAtHeadOffice);
    if (!c.rejectLocally.isEmpty()) rejectLocalRows(c.rejectLocally, u"Account"_qs, c.account);
    const Outcome outcome = runLocal(QString::fromLatin1(c.type), {.Account = c.account});
    EXPECT_EQ(outcome.status, u"2"_qs) << c.type;
    EXPECT_TRUE(outcome.message.startsWith(c.message))
        << c.type << ": " << outcome.message.toStdString();
    EXPECT_EQ(localBalances(), balances) << c.type;
    EXPECT_EQ(countLocal(u"DEBMaster"_qs), 0) << c.type;
  }
}

}  // namespace
}  // namespace testsupport
