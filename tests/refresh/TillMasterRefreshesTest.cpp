// Till master and vouchers: the full reloads start the offline tills afresh and
// replace the unused vouchers as one unit; the head office's single changes
// update what they name and insert what the till lacks.
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "refresh/RefreshFixture.h"
#include "refresh/TillMasterRefreshes.h"
#include "rows/SqlBuilders.h"
#include "schema/Catalogue.h"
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

// A failed or empty read clears nothing; a refused clear or a rejected write
// leaves all six tables as they were. Only a failed write has a step-log line
// of its own: a failed clear is the batch runner's to report.
TEST_F(TillMasterRefreshes, FailedReloadLeavesTheTillsAndTheirWork) {
  AddUsedTill(local(), u"001"_qs, u"9"_qs, u"old till"_qs);
  addTillWork();
  const QString stepLog = startStepLog();
  const QString before = counts();
  const struct {
    QString lastError;  // its start
    QString stepLine;   // the step log's last line, its start
  } expected[] = {
      {u"POSTillMaster: NO Offline Tills Defined : 01"_qs,
       u"[systs_HQ_POSTillMaster] Till Master : POSTillMaster: NO Offline Tills Defined : 01"_qs},
      {u"SQL Error on Table: POSTillMaster :-\r"_qs,
       u"[systs_HQ_POSTillMaster] Till Master : SQL Error on Table: POSTillMaster :-\r"_qs},
      {u"Error Executing SQL Command : \rrows are kept"_qs, u"[systs_HQ_POSTillMaster] Till Master..."_qs},
      {u"Error Executing SQL Command : \rvalue does not fit"_qs,
       u"[systs_HQ_POSTillMaster] Till Master : Error Writing Target Data"_qs},
  };
  for (int fault = 0; fault < 4; ++fault) {
    SCOPED_TRACE(fault);
    if (fault == 1) execHQ(u"ALTER TABLE POSTillMaster RENAME TO Gone"_qs);
    if (fault == 2) {
      execHQ(u"ALTER TABLE Gone RENAME TO POSTillMaster"_qs);
      AddUsedTill(hq(), u"001"_qs, u"1"_qs, u"fine"_qs);
      AddUsedTill(hq(), u"001"_qs, u"2"_qs, u"rejected"_qs);
      keepLocalRows(u"POSTillAudit"_qs);
    }
    if (fault == 3) {
      execLocal(u"DROP TRIGGER keep_POSTillAudit"_qs);
      rejectLocalRows(u"POSTillMaster"_qs, u"Name"_qs, u"rejected"_qs);
    }
    EXPECT_FALSE(systs_HQ_POSTillMaster());
    EXPECT_TRUE(core::G().LastError.startsWith(expected[fault].lastError)) << core::G().LastError.toStdString();
    const QString last = stepLogTexts(stepLog).last();
    EXPECT_TRUE(last.startsWith(expected[fault].stepLine)) << last.toStdString();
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

// A voucher whose every text column holds its name behind `tag`, with the
// amounts given.
Values TaggedVoucher(const QString& voucherNo, const QString& tag, const Values& more) {
  Values values{{u"CO"_qs, u"01"_qs}, {u"VoucherNo"_qs, voucherNo}};
  for (const schema::ColumnDef& c : schema::FindTable("POSVouchers")->columns) {
    const QString name = QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
    if (rows::KindOfDeclaration(c.kind) == rows::ValueKind::Text && name != u"CO"_qs &&
        name != u"VoucherNo"_qs)
      values.emplace_back(name, tag + name);
  }
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

// The ten columns a voucher the till holds takes from the head office.
const QStringList kVoucherUpdate{u"Status"_qs,    u"PaidDate"_qs, u"PaidTillNo"_qs, u"PaidTxTp"_qs,
                                 u"PaidDocNo"_qs, u"Cashed"_qs,   u"DTODate"_qs,    u"DTOTime"_qs,
                                 u"DTOUser"_qs,   u"DTOMacID"_qs};

TEST_F(TillMasterRefreshes, VoucherDownloadUpdatesThePaymentStateOrInsertsTheVoucherWhole) {
  const QString voucher = u"V'1"_qs;
  // Two head-office rows of the number (two branches): the first one counts.
  InsertRow(hq(), u"POSVouchers"_qs, TaggedVoucher(voucher, u"hq-"_qs, {{u"Amount"_qs, u"50"_qs}}));
  InsertRow(hq(), u"POSVouchers"_qs,
            TaggedVoucher(voucher, u"second-"_qs, {{u"VoucherBranch"_qs, u"002"_qs}, {u"Amount"_qs, u"7"_qs}}));
  const auto localVoucher = [&] {
    platform::Row row;
    bool found = false;
    QString error;
    EXPECT_TRUE(local().queryFirst(u"SELECT * FROM POSVouchers"_qs, &row, &found, &error)) << error.toStdString();
    return row;
  };
  // Not at the till yet: inserted whole from the first row, its e-mail left to
  // the local default.
  ASSERT_TRUE(trigger("POSVCA", voucher));
  EXPECT_EQ(countLocal(u"POSVouchers"_qs), 1);
  platform::Row row = localVoucher();
  for (const auto& [column, value] : TaggedVoucher(voucher, u"hq-"_qs, {}))
    EXPECT_EQ(row.text(column), column == u"EMail"_qs ? QString() : value) << column.toStdString();
  EXPECT_EQ(row.text(u"Amount"_qs), u"50"_qs);

  // At the till: the ten status and payment columns follow, nothing else.
  execLocal(u"DELETE FROM POSVouchers"_qs);
  InsertRow(local(), u"POSVouchers"_qs, TaggedVoucher(voucher, u"till-"_qs, {{u"Amount"_qs, u"99"_qs}}));
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(trigger("POSVCU", voucher));
    EXPECT_EQ(countLocal(u"POSVouchers"_qs), 1);
    row = localVoucher();
    for (const auto& [column, value] : TaggedVoucher(voucher, u"till-"_qs, {}))
      EXPECT_EQ(row.text(column), kVoucherUpdate.contains(column) ? u"hq-"_qs + column : value)
          << column.toStdString();
    EXPECT_EQ(row.text(u"Amount"_qs), u"99"_qs);
  }
  QString message;
  EXPECT_FALSE(trigger("POSVCU", u"NONE"_qs, &message));
  EXPECT_EQ(message, u"POSVouchers: Voucher NO FOUND : NONE"_qs);
}

}  // namespace
}  // namespace testsupport
