// The stock balance requests against real local and head-office databases:
// one item's warehouses updated or added, the branch's balances replaced in one
// transaction, and what a missing, unreadable or rejected balance leaves.
#include "upload/RequestFixture.h"

namespace testsupport {
namespace {

// Head-office balances go into STKBalance and local ones into STKTempBal. The requests copy from
// the first into the second.
class StockBalanceRequests : public RequestTest {
 protected:
  void hqBalance(const QString& branch, const QString& stock, const QString& wh,
                 const QString& onhand) {
    InsertRow(hq(), u"STKBalance"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch},
                                       {u"StockCode"_qs, stock}, {u"WH"_qs, wh},
                                       {u"Onhand"_qs, onhand}});
  }
  // Local rows are always branch 001, dated 2020/01/01 and without a DTOUser. A row the request
  // rewrote therefore shows the fixture's date and OTSSERVICE, while an untouched row keeps the
  // old date and an empty user.
  void localBalance(const QString& stock, const QString& wh, const QString& onhand) {
    InsertRow(local(), u"STKTempBal"_qs,
              {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"StockCode"_qs, stock},
               {u"WH"_qs, wh}, {u"Onhand"_qs, onhand}, {u"DTODate"_qs, u"2020/01/01"_qs}});
  }
  // Ordering by stock code and warehouse keeps the comparison independent of the order in which
  // rows were written.
  QStringList balances() {
    return localRows(u"SELECT Branch, StockCode, WH, Onhand, DTODate, DTOUser FROM STKTempBal "
                     "ORDER BY StockCode, WH"_qs);
  }
};

// STKBAL for A1 takes both head-office warehouses: 01 goes from 1 to 7 and 02 is added with 2.5.
// Warehouse 03, which the head office no longer lists, keeps its row. B1 is not brought in and C1
// is untouched.
TEST_F(StockBalanceRequests, OneItemUpdatesItsWarehousesAndAddsNewOnesOnlyOnce) {
  hqBalance(u"001"_qs, u"A1"_qs, u"01"_qs, u"7"_qs);
  hqBalance(u"001"_qs, u"A1"_qs, u"02"_qs, u"2.5"_qs);
  hqBalance(u"001"_qs, u"B1"_qs, u"01"_qs, u"9"_qs);
  localBalance(u"A1"_qs, u"01"_qs, u"1"_qs);
  localBalance(u"A1"_qs, u"03"_qs, u"4"_qs);  // a warehouse the head office no longer lists
  localBalance(u"C1"_qs, u"01"_qs, u"3"_qs);

  const QStringList expected{
      u"001|A1|01|7|2025/07/05|OTSSERVICE"_qs,
      u"001|A1|02|2.5|2025/07/05|OTSSERVICE"_qs,
      u"001|A1|03|4|2020/01/01|"_qs,
      u"001|C1|01|3|2020/01/01|"_qs,
  };
  // The second run would show a doubled 02 row if the new warehouse were inserted again instead of
  // updated.
  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = runLocal(u"STKBAL"_qs, {.StockCode = u"A1"_qs});
    EXPECT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
    EXPECT_EQ(balances(), expected) << "run " << run;
  }
  EXPECT_TRUE(logTexts().contains(u"Stock Control : Item Balance...DONE"_qs));
}

// STKBLA replaces the whole local table with branch 001's head-office rows. The old A1 row and Z9
// go, and branch 002's quantity of 99 is not taken. A second run shows nothing doubled.
TEST_F(StockBalanceRequests, BranchBalancesReplaceTheTableAndNeverDouble) {
  hqBalance(u"001"_qs, u"B1"_qs, u"01"_qs, u"0"_qs);
  hqBalance(u"001"_qs, u"A1"_qs, u"01"_qs, u"2.5"_qs);
  hqBalance(u"002"_qs, u"A1"_qs, u"01"_qs, u"99"_qs);  // another branch's
  localBalance(u"A1"_qs, u"01"_qs, u"1"_qs);
  localBalance(u"Z9"_qs, u"01"_qs, u"5"_qs);

  for (int run = 1; run <= 2; ++run) {
    const Outcome outcome = runLocal(u"STKBLA"_qs);
    EXPECT_EQ(outcome.status, u"9"_qs) << outcome.message.toStdString();
    EXPECT_EQ(balances(), (QStringList{u"001|A1|01|2.5|2025/07/05|OTSSERVICE"_qs,
                                       u"001|B1|01|0|2025/07/05|OTSSERVICE"_qs}))
        << "run " << run;
  }
  // Rows are written in the head office's stock code order.
  EXPECT_EQ(localRows(u"SELECT StockCode FROM STKTempBal ORDER BY RecID"_qs),
            (QStringList{u"A1"_qs, u"B1"_qs}));
}

// The head office holds only branch 002's A1 row, so branch 001 finds no balance. The cases run in
// order, and each ends with status 2 and the local rows as they were.
TEST_F(StockBalanceRequests, NothingAtTheHeadOfficeOrAFailedReadLeavesTheLocalRows) {
  localBalance(u"A1"_qs, u"01"_qs, u"1"_qs);
  hqBalance(u"002"_qs, u"A1"_qs, u"01"_qs, u"5"_qs);
  const QStringList before = balances();
  struct Case {
    const char* type;
    QString stock;
    bool dropTable;
    QString message;
  } cases[] = {
      {"STKBAL", u"A1"_qs, false, u"Stock Balance Record NOT FOUND : [01] - 001 : A1"_qs},
      {"STKBLA", QString(), false, u"Stock Balance Record NOT FOUND : [01] - 001 : "_qs},
      {"STKBLA", QString(), true, u"SQL Error reading : STKBalance :-\r"_qs},
      {"STKBAL", u"A1"_qs, true, u"SQL Error reading : STKBalance :-\r"_qs},
  };
  for (const Case& c : cases) {
    // Once dropped, the table stays gone for the later cases; IF EXISTS lets the last case drop it
    // again without an error.
    if (c.dropTable) execHQ(u"DROP TABLE IF EXISTS STKBalance"_qs);
    const Outcome outcome = runLocal(QString::fromLatin1(c.type), {.StockCode = c.stock});
    EXPECT_EQ(outcome.status, u"2"_qs) << c.type;
    // Only the prefix is compared, because the database's error text follows it.
    EXPECT_TRUE(outcome.message.startsWith(c.message)) << c.type << ": " << outcome.message.toStdString();
    EXPECT_EQ(balances(), before) << c.type;
  }
  // None of the failed requests logs the item balance DONE line.
  EXPECT_FALSE(logTexts().contains(u"Stock Control : Item Balance...DONE"_qs));
}

// Rejecting the local B1 insert fails the branch replacement after the A1 rows were already sent.
// Because the replacement is one transaction, those A1 rows do not stay and the earlier balances
// remain.
TEST_F(StockBalanceRequests, ARejectedRowLeavesTheEarlierBalances) {
  hqBalance(u"001"_qs, u"A1"_qs, u"01"_qs, u"2.5"_qs);
  hqBalance(u"001"_qs, u"A1"_qs, u"02"_qs, u"0"_qs);
  hqBalance(u"001"_qs, u"B1"_qs, u"01"_qs, u"3"_qs);
  localBalance(u"A1"_qs, u"01"_qs, u"1"_qs);
  localBalance(u"C1"_qs, u"01"_qs, u"6"_qs);
  const QStringList before = balances();
  rejectLocalRows(u"STKTempBal"_qs, u"StockCode"_qs, u"B1"_qs);

  const Outcome outcome = runLocal(u"STKBLA"_qs);
  EXPECT_EQ(outcome.status, u"2"_qs);
  EXPECT_TRUE(outcome.message.startsWith(u"Error Executing SQL Command : "_qs)) << outcome.message.toStdString();
  EXPECT_EQ(balances(), before);
  // The saved batch shows the rows as they were sent, quantities exactly.
  const QString saved = readFile(u"TEMP/SQLError.TXT"_qs);
  EXPECT_TRUE(saved.contains(u"'A1','01','2.5','2025/07/05'"_qs)) << saved.toStdString();
  EXPECT_TRUE(saved.contains(u"'A1','02','0','2025/07/05'"_qs)) << saved.toStdString();
}

}  // namespace
}  // namespace testsupport
