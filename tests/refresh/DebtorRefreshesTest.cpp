// Debtor master and deals one key at a time: the head office's rows replace
// the key's local rows in one transaction, a failed read or write leaves them,
// and the deletions take the rows of one deal, account or stock code.
#include "core/TriggerEngine.h"
#include "dispatch/DispatchTables.h"
#include "refresh/DebtorRefreshes.h"
#include "refresh/RefreshFixture.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

class DebtorRefreshes : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    core::G().TillContext.DebtorShareBranch = u"DB1"_qs;  // debtors live under the share branch
  }
  static void AddDeal(platform::Database& db, int dealNo, const QString& account,
                      const QString& stockCode, const QString& price,
                      const QString& name = u"deal"_qs) {
    InsertRow(db, u"DEBDeals"_qs,
              {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"DB1"_qs}, {u"DealNo"_qs, QString::number(dealNo)},
               {u"Account"_qs, account}, {u"StockCode"_qs, stockCode}, {u"LinkCode"_qs, stockCode},
               {u"PriceExcl"_qs, price}, {u"Name"_qs, name}});
  }
  // The local deals, "deal/account/stock=price" in order.
  QString deals() {
    return scalarLocal(u"SELECT ifnull(group_concat(d, ' '), '') FROM (SELECT DealNo || '/' || Account || "
                       "'/' || StockCode || '=' || PriceExcl || Name AS d FROM DEBDeals ORDER BY 1)"_qs);
  }
  bool trigger(const char* type, TriggerFields fields, QString* message = nullptr) {
    const int id = QueueHQTrigger(hq(), QString::fromLatin1(type), fields);
    core::ctl_HQ_ReadTriggers();
    const platform::Row row = ReadTrigger(hq(), id);
    if (message) *message = row.text(u"ReturnMsg"_qs);
    return row.text(u"Status"_qs) == u"9"_qs;
  }
};

TEST_F(DebtorRefreshes, DebtorMasterIsReplacedWithTheHeadOfficeRowAndKeptWhenItCannotBe) {
  AddDebtor(local(), u"01"_qs, u"DB1"_qs, u"A1"_qs, u"old name"_qs, {{u"CreditLimit"_qs, u"10"_qs}});
  AddDebtor(hq(), u"01"_qs, u"DB1"_qs, u"A1"_qs, u"O'Brien & Söhne "_qs, {{u"CreditLimit"_qs, u"2500.5"_qs}});
  AddDebtor(hq(), u"01"_qs, u"001"_qs, u"A2"_qs, u"own branch only"_qs);
  const QString debtor = u"SELECT COUNT(*) || '|' || max(Name) || '|' || max(CreditLimit) FROM DEBMaster WHERE Account = 'A1'"_qs;

  for (int run = 0; run < 2; ++run) {
    QString message;
    ASSERT_TRUE(trigger("DEBMST", {.Account = u"A1"_qs}, &message)) << message.toStdString();
    EXPECT_EQ(scalarLocal(debtor), u"1|O'Brien & Söhne |2500.5"_qs);
  }
  QString message;
  EXPECT_FALSE(trigger("DEBMST", {.Account = u"A2"_qs}, &message));  // not in the share branch
  EXPECT_EQ(message, u"Debtors Master Record NOT FOUND : [01] - DB1 : A2"_qs);

  execHQ(u"UPDATE DEBMaster SET Name = 'rejected'"_qs);
  rejectLocalRows(u"DEBMaster"_qs, u"Name"_qs, u"rejected"_qs);
  EXPECT_FALSE(trigger("DEBMST", {.Account = u"A1"_qs}));
  EXPECT_EQ(scalarLocal(debtor), u"1|O'Brien & Söhne |2500.5"_qs);  // not deleted by the failed write
}

TEST_F(DebtorRefreshes, BulkDealEndsWithExactlyTheHeadOfficeRows) {
  for (const char* stock : {"S1", "S2", "S3", "S4", "S5"}) AddDeal(local(), 7, u"A1"_qs, QString::fromLatin1(stock), u"1"_qs);
  AddDeal(local(), 8, u"A1"_qs, u"S1"_qs, u"2"_qs);
  for (const char* stock : {"S1", "S2", "S9"}) AddDeal(hq(), 7, u"A1"_qs, QString::fromLatin1(stock), u"3"_qs);
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(trigger("DEBDLB", {.Account = u"7"_qs}));
    EXPECT_EQ(deals(), u"7/A1/S1=3.0deal 7/A1/S2=3.0deal 7/A1/S9=3.0deal 8/A1/S1=2.0deal"_qs);
  }
  QString message;
  EXPECT_FALSE(trigger("DEBDLB", {.Account = u"9"_qs}, &message));
  EXPECT_EQ(message, u"Debtors Deal Record NOT FOUND : [01] - DB1 : 9"_qs);
}

// One deal row is found by deal number (DocNo), account, stock and link code,
// at the head office and at the till alike.
TEST_F(DebtorRefreshes, OneDealIsUpdatedInPlaceOrAddedWhole) {
  AddDeal(local(), 7, u"A1"_qs, u"S1"_qs, u"1"_qs, u"local name"_qs);
  AddDeal(hq(), 7, u"A1"_qs, u"S1"_qs, u"5.25"_qs, u"hq name"_qs);
  AddDeal(hq(), 7, u"A2"_qs, u"S1"_qs, u"6"_qs, u"hq name"_qs);
  AddDeal(hq(), 8, u"A1"_qs, u"S1"_qs, u"9"_qs, u"other deal"_qs);
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(trigger("DEBDLU", {.StockCode = u"S1"_qs, .LinkCode = u"S1"_qs, .Account = u"A1"_qs, .DocNo = u"7"_qs}));
    ASSERT_TRUE(trigger("DEBDLA", {.StockCode = u"S1"_qs, .LinkCode = u"S1"_qs, .Account = u"A2"_qs, .DocNo = u"7"_qs}));
    // The price follows; the name is not among the columns a deal takes over.
    EXPECT_EQ(deals(), u"7/A1/S1=5.25local name 7/A2/S1=6.0hq name"_qs);
  }
  QString message;
  EXPECT_FALSE(trigger("DEBDLA", {.StockCode = u"S2"_qs, .Account = u"A1"_qs, .DocNo = u"7"_qs}, &message));
  EXPECT_EQ(message, u"Debtors Deal Record NOT FOUND : [01] - DB1 : A1 - S2"_qs);
}

TEST_F(DebtorRefreshes, DeletionsTakeTheRowsOfOneDealAccountOrStockCode) {
  struct Case {
    const char* type;
    TriggerFields fields;
    QString left;
  };
  const Case cases[] = {
      {"DEBDLD", {.StockCode = u"S1"_qs, .LinkCode = u"S1"_qs, .Account = u"A1"_qs, .DocNo = u"7"_qs},
       u"7/A1/S2=1.0deal 7/A2/S1=1.0deal 8/A1/S1=1.0deal"_qs},
      {"DEBDLY", {.Account = u"A1"_qs}, u"7/A2/S1=1.0deal"_qs},
      {"DEBDLZ", {.StockCode = u"S1"_qs}, u"7/A1/S2=1.0deal"_qs},
      {"DEBDLZ", {.StockCode = u"NONE"_qs}, u"7/A1/S1=1.0deal 7/A1/S2=1.0deal 7/A2/S1=1.0deal 8/A1/S1=1.0deal"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    execLocal(u"DELETE FROM DEBDeals"_qs);
    AddDeal(local(), 7, u"A1"_qs, u"S1"_qs, u"1"_qs);
    AddDeal(local(), 7, u"A1"_qs, u"S2"_qs, u"1"_qs);
    AddDeal(local(), 7, u"A2"_qs, u"S1"_qs, u"1"_qs);
    AddDeal(local(), 8, u"A1"_qs, u"S1"_qs, u"1"_qs);
    EXPECT_TRUE(trigger(c.type, c.fields));
    EXPECT_EQ(deals(), c.left);
  }
}

// A deal number is compared with an int column: text that is no whole number
// fails the trigger with a message naming DealNo and the text, before anything
// is read or deleted.
TEST_F(DebtorRefreshes, DealNumberThatIsNoWholeNumberFailsBeforeAnythingIsReadOrDeleted) {
  AddDeal(local(), 7, u"A1"_qs, u"S1"_qs, u"1"_qs);
  AddDeal(hq(), 7, u"A1"_qs, u"S1"_qs, u"5"_qs);
  const TriggerFields one{.StockCode = u"S1"_qs, .LinkCode = u"S1"_qs, .Account = u"A1"_qs};
  struct Case {
    const char* type;
    TriggerFields fields;
  };
  for (const QString& number : {u"7.0"_qs, u"7a"_qs, u" "_qs}) {
    TriggerFields byDocNo = one;
    byDocNo.DocNo = number;
    const Case cases[] = {{"DEBDLB", {.Account = number}}, {"DEBDLA", byDocNo},
                          {"DEBDLU", byDocNo},             {"DEBDLD", byDocNo}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.type) + " [" + number.toStdString() + "]");
      QString message;
      EXPECT_FALSE(trigger(c.type, c.fields, &message));
      EXPECT_EQ(message, u"Invalid DealNo (not a whole number): ["_qs + number + u"]"_qs);
      EXPECT_EQ(deals(), u"7/A1/S1=1.0deal"_qs);
    }
  }
}

}  // namespace
}  // namespace testsupport
