// Till master and vouchers: the full reloads start the offline tills afresh and
// replace the unused vouchers as one unit; the head office's single changes
// update what they name and insert what the till lacks.
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "refresh/RefreshFixture.h"
#include "refresh/TillMasterRefreshes.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace refresh;

const QStringList kTillTables{u"POSTillMaster"_qs, u"POSTillHistory"_qs, u"POSTillAudit"_qs,
                              u"POSTillCount"_qs,  u"POSTillPickUps"_qs, u"POSVouchers"_qs};

class TillMasterRefreshes : public RefreshTest {
 protected:
  // A till the branch has been using: open, with a cash-up, totals and a seal.
  static void AddUsedTill(platform::Database& db, const QString& branch, const QString& tillNo,
                          const QString& name, const QString& offline = u"Y"_qs) {
    Values values{{u"Name"_qs, name}, {u"Status"_qs, u"O"_qs}, {u"CashupNo"_qs, u"7"_qs},
                  {u"Cash"_qs, u"150.25"_qs}, {u"SealNo"_qs, u"S1"_qs},
                  {u"ParkSalesMaxLimit"_qs, u"9.5"_qs}, {u"ExpressCallTime"_qs, u"30"_qs}};
    if (&db == &hq()) values.emplace_back(u"OffLineTill"_qs, offline);  // the head office's own
    AddTill(db, u"01"_qs, branch, tillNo, values);
  }
  void addTillWork() {
    for (const QString& table : kTillTables.mid(1))
      InsertRow(local(), table, {{u"CO"_qs, u"01"_qs}});
  }
  QString counts() {
    QStringList c;
    for (const QString& table : kTillTables) c.append(QString::number(countLocal(table)));
    return c.join(u' ');
  }
  QString till(const QString& branch, const QString& tillNo) {
    return scalarLocal(u"SELECT Name || '|' || Status || '|' || CashupNo || '|' || Cash || '|' || "
                       "SealNo || '|' || ParkSalesMaxLimit || '|' || ExpressCallTime FROM POSTillMaster "
                       "WHERE Branch = '%1' AND TillNo = '%2'"_qs.arg(branch, tillNo));
  }
  bool trigger(const char* type, const QString& docNo = {}, QString* message = nullptr) {
    const int id = QueueHQTrigger(hq(), QString::fromLatin1(type), {.DocNo = docNo});
    core::ctl_HQ_ReadTriggers();
    const platform::Row row = ReadTrigger(hq(), id);
    if (message) *message = row.text(u"ReturnMsg"_qs);
    return row.text(u"Status"_qs) == u"9"_qs;
  }
};

TEST_F(TillMasterRefreshes, ReloadStartsTheOfflineTillsAfreshAndEmptiesTheirWork) {
  AddUsedTill(local(), u"001"_qs, u"9"_qs, u"old till"_qs);
  addTillWork();
  AddUsedTill(hq(), u"001"_qs, u"1"_qs, u"Till 'one'"_qs);
  AddUsedTill(hq(), u"002"_qs, u"1"_qs, u"Till two"_qs);
  AddUsedTill(hq(), u"001"_qs, u"3"_qs, u"online"_qs, u"N"_qs);

  ASSERT_TRUE(systs_HQ_POSTillMaster()) << core::G().LastError.toStdString();
  EXPECT_EQ(counts(), u"2 0 0 0 0 0"_qs);
  // Closed, cash-up 0, no totals or seal; the park-sale limit keeps its default.
  EXPECT_EQ(till(u"001"_qs, u"1"_qs), u"Till 'one'|C|0|0.0||0.0|30"_qs);
  EXPECT_EQ(till(u"002"_qs, u"1"_qs), u"Till two|C|0|0.0||0.0|30"_qs);
}

// A failed or empty read clears nothing; a rejected write leaves all six
// tables as they were.
TEST_F(TillMasterRefreshes, FailedReloadLeavesTheTillsAndTheirWork) {
  AddUsedTill(local(), u"001"_qs, u"9"_qs, u"old till"_qs);
  addTillWork();
  const QString before = counts();
  const QString expected[] = {u"POSTillMaster: NO Offline Tills Defined : 01"_qs,
                              u"SQL Error on Table: POSTillMaster :-\r"_qs,
                              u"Error Executing SQL Command : \r"_qs};
  for (int fault = 0; fault < 3; ++fault) {
    SCOPED_TRACE(fault);
    if (fault == 1) execHQ(u"ALTER TABLE POSTillMaster RENAME TO Gone"_qs);
    if (fault == 2) {
      execHQ(u"ALTER TABLE Gone RENAME TO POSTillMaster"_qs);
      AddUsedTill(hq(), u"001"_qs, u"1"_qs, u"fine"_qs);
      AddUsedTill(hq(), u"001"_qs, u"2"_qs, u"rejected"_qs);
      rejectLocalRows(u"POSTillMaster"_qs, u"Name"_qs, u"rejected"_qs);
    }
    EXPECT_FALSE(systs_HQ_POSTillMaster());
    EXPECT_TRUE(core::G().LastError.startsWith(expected[fault])) << core::G().LastError.toStdString();
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(till(u"001"_qs, u"9"_qs), u"old till|O|7|150.25|S1|9.5|30"_qs);
  }
}

TEST_F(TillMasterRefreshes, VoucherReloadTakesOnlyUnusedVouchersAndKeepsTheTillsWhenNoneAreLeft) {
  InsertRow(local(), u"POSVouchers"_qs, {{u"CO"_qs, u"01"_qs}, {u"VoucherNo"_qs, u"OLD"_qs}});
  core::ClearLog();
  ASSERT_TRUE(systs_HQ_POSVouchers());  // nothing unused at the head office
  EXPECT_EQ(countLocal(u"POSVouchers"_qs), 1);
  EXPECT_EQ(logTexts(), QStringList{u"Processing TILL Refresh: POSVouchers"_qs});

  for (const char* status : {"U", "P", "U"})
    InsertRow(hq(), u"POSVouchers"_qs, {{u"CO"_qs, u"01"_qs}, {u"VoucherNo"_qs, QString::fromLatin1(status) + u"1"_qs},
                                        {u"Status"_qs, QString::fromLatin1(status)},
                                        {u"Amount"_qs, u"12.5"_qs}, {u"EMail"_qs, u"a@b.c"_qs}});
  ASSERT_TRUE(systs_HQ_POSVouchers()) << core::G().LastError.toStdString();
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(VoucherNo || ':' || Amount || ':' || EMail, ' ') FROM POSVouchers"_qs),
            u"U1:12.5:a@b.c U1:12.5:a@b.c"_qs);
}

TEST_F(TillMasterRefreshes, TillMasterUpdateRenamesKnownTillsAndAddsNewOnesClosed) {
  AddUsedTill(local(), u"001"_qs, u"1"_qs, u"local name"_qs);
  AddUsedTill(hq(), u"001"_qs, u"1"_qs, u"new name"_qs);
  AddUsedTill(hq(), u"001"_qs, u"2"_qs, u"second"_qs);
  AddUsedTill(hq(), u"002"_qs, u"1"_qs, u"other branch"_qs);
  execHQ(u"UPDATE POSTillMaster SET ParkSalesMaxLimit = 20.5 WHERE Name = 'new name'"_qs);

  for (int run = 0; run < 2; ++run) {
    QString message;
    ASSERT_TRUE(trigger("POSTIL", {}, &message)) << message.toStdString();
    EXPECT_EQ(countLocal(u"POSTillMaster"_qs), 3);
    // The known till keeps its cash-up state; only name and limit follow.
    EXPECT_EQ(till(u"001"_qs, u"1"_qs), u"new name|O|7|150.25|S1|20.5|30"_qs);
    EXPECT_EQ(till(u"001"_qs, u"2"_qs), u"second|C|0|0.0||9.5|30"_qs);
    EXPECT_EQ(till(u"002"_qs, u"1"_qs), u"other branch|C|0|0.0||9.5|30"_qs);
  }
  execHQ(u"DELETE FROM POSTillMaster"_qs);
  QString message;
  EXPECT_FALSE(trigger("POSTIL", {}, &message));
  EXPECT_EQ(message, u"POSTillMaster: NO Offline Tills Defined : 01"_qs);
}

TEST_F(TillMasterRefreshes, VoucherDownloadUpdatesThePaymentStateOrInsertsTheVoucherWhole) {
  const QString voucher = u"V'1"_qs;
  InsertRow(hq(), u"POSVouchers"_qs,
            {{u"CO"_qs, u"01"_qs}, {u"VoucherNo"_qs, voucher}, {u"Amount"_qs, u"50"_qs},
             {u"Name"_qs, u"HQ owner"_qs}, {u"Status"_qs, u"P"_qs}, {u"PaidTillNo"_qs, u"4"_qs},
             {u"Cashed"_qs, u"Y"_qs}, {u"EMail"_qs, u"hq@x"_qs}});
  // Not at the till yet: inserted whole, its e-mail left to the local default.
  ASSERT_TRUE(trigger("POSVCA", voucher));
  EXPECT_EQ(scalarLocal(u"SELECT Amount || Name || Status || PaidTillNo || Cashed || ifnull(EMail, '') FROM POSVouchers"_qs),
            u"50.0HQ ownerP4Y"_qs);
  // At the till: only the status and payment columns follow.
  execLocal(u"UPDATE POSVouchers SET Amount = 99, Name = 'till owner', Status = 'U', Cashed = 'N'"_qs);
  execHQ(u"UPDATE POSVouchers SET Amount = 1, PaidTillNo = '5'"_qs);
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(trigger("POSVCU", voucher));
    EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) || Amount || Name || Status || PaidTillNo || Cashed FROM POSVouchers"_qs),
              u"199.0till ownerP5Y"_qs);
  }
  QString message;
  EXPECT_FALSE(trigger("POSVCU", u"NONE"_qs, &message));
  EXPECT_EQ(message, u"POSVouchers: Voucher NO FOUND : NONE"_qs);
}

}  // namespace
}  // namespace testsupport
