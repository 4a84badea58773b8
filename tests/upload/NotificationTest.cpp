// The notification row builder: the row it writes at the head office, its
// defaults, its one failure and its quoting, run against the head-office test
// database.
#include "support/HeadOfficeDb.h"
#include "tsql/TsqlShapes.h"
#include "upload/Notification.h"

namespace testsupport {
namespace {

using namespace upload;

const QString kColumns =
    u"Status, CO, Branch, TxTp, StockCode, LinkCode, Description1, PriceCode, Account, SubAccount, "
    "DocNo, TillNo, Text1, Text2, Text3, CreateDate, CreateTime, CreateUser, CreateMacID, "
    "ProcessDate, ProcessTime, ProcessUser, ProcessMacID, ReturnMsg"_qs;

class Notification : public HeadOfficeTest {
 protected:
  // Runs the built statement at the head office and reads the row back, every
  // value joined with "|".
  QString writtenRow() {
    execHQ(u"DELETE FROM SVRHQTrig"_qs);
    execHQ(SvrHQTrigRec().ResultSQL);
    return scalarHQ(u"SELECT "_qs + QString(kColumns).replace(u", "_qs, u" || '|' || "_qs) +
                    u" FROM SVRHQTrig"_qs);
  }
  QString machine() const { return core::G().TillContext.PCName; }
};

TEST_F(Notification, ClearedRecordWithATypeWritesTheOwnTillAndTheStamp) {
  SvrHQTrig_Clear();
  SvrHQTrigRec().TxTp = u"POSPUP"_qs;
  ASSERT_TRUE(SvrHQTrig_Build());
  EXPECT_EQ(writtenRow(), u"0|01|001|POSPUP||||||||T1||||2025/07/05|10:00:00|OTSSERVICE|"_qs +
                              machine() + u"|||||"_qs);
}

TEST_F(Notification, EveryFieldArrivesExactlyAsTheCallerLeftIt) {
  SvrHQTrig_Clear();
  SvrHQTrigRecord& r = SvrHQTrigRec();
  r.CO = u" 02"_qs;  // a leading blank is kept
  r.Branch = u"B'9"_qs;
  r.TxTp = u"POSVCA"_qs;
  r.StockCode = u"S1"_qs;
  r.LinkCode = u"L1"_qs;
  r.Description1 = u"O'Brien's Café – ünï"_qs;
  r.PriceCode = u"P1"_qs;
  r.Account = u"ACC"_qs;
  r.SubAccount = u"SUB"_qs;
  r.DocNo = u"D1"_qs;
  r.TillNo = u"7"_qs;
  r.Text1 = u"t1 "_qs;
  r.Text2 = u"t2"_qs;
  r.Text3 = u"t3"_qs;
  ASSERT_TRUE(SvrHQTrig_Build());
  EXPECT_EQ(writtenRow(),
            u"0| 02|B'9|POSVCA|S1|L1|O'Brien's Café – ünï|P1|ACC|SUB|D1|7|t1 |t2|t3|"
            "2025/07/05|10:00:00|OTSSERVICE|"_qs +
                machine() + u"|||||"_qs);
}

TEST_F(Notification, BlankFieldsTakeTheOwnValuesAndABlankTypeFails) {
  struct Case {
    const char* type;
    bool built;
  };
  for (const Case& c : {Case{"POSDSB", true}, Case{"   ", false}, Case{"", false}}) {
    SCOPED_TRACE(c.type);
    SvrHQTrig_Clear();
    SvrHQTrigRecord& r = SvrHQTrigRec();
    r.ResultSQL = u"earlier"_qs;
    r.CO = u"  "_qs;
    r.Branch = QString();
    r.TillNo = u" "_qs;
    r.TxTp = QString::fromLatin1(c.type);
    EXPECT_EQ(SvrHQTrig_Build(), c.built);
    // The defaults are applied whether or not the type check passes.
    EXPECT_EQ(r.CO, u"01"_qs);
    EXPECT_EQ(r.Branch, u"001"_qs);
    EXPECT_EQ(r.TillNo, u"T1"_qs);
    EXPECT_EQ(r.ErrorText, c.built ? QString() : u"Transaction Type is Blank"_qs);
    EXPECT_EQ(r.ResultSQL == u"earlier"_qs, !c.built);
  }
}

TEST_F(Notification, ClearEmptiesEveryFieldAndASecondBuildReplacesTheStatement) {
  SvrHQTrigRecord& r = SvrHQTrigRec();
  r.Account = u"left over"_qs;
  r.ErrorText = u"old"_qs;
  core::G().TillContext.TillNo = u"T9"_qs;
  SvrHQTrig_Clear();
  EXPECT_EQ(r.Account, QString());
  EXPECT_EQ(r.ErrorText, QString());
  EXPECT_EQ(r.TillNo, u"T9"_qs);

  r.TxTp = u"DEBPMT"_qs;
  r.DocNo = u"first"_qs;
  ASSERT_TRUE(SvrHQTrig_Build());
  r.DocNo = u"second"_qs;
  ASSERT_TRUE(SvrHQTrig_Build());
  EXPECT_TRUE(r.ResultSQL.contains(u"'second'"_qs));
  EXPECT_FALSE(r.ResultSQL.contains(u"'first'"_qs));
}

}  // namespace
}  // namespace testsupport

TSQL_SHAPES(NotificationRow) {
  upload::SvrHQTrig_Clear();
  upload::SvrHQTrigRec().TxTp = u"POSCSH"_qs;
  upload::SvrHQTrigRec().Description1 = u"O'Brien"_qs;
  // A row that does not build gives no statement, which the check refuses.
  if (!upload::SvrHQTrig_Build(platform::SqlServerDialect())) return {QString()};
  return {upload::SvrHQTrigRec().ResultSQL};
}
