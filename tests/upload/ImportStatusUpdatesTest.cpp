// The import status update against a real head office: which document gets
// which status, what other types do, and a head-office failure.
#include "core/TriggerEngine.h"
#include "dispatch/DispatchTables.h"
#include "upload/RequestFixture.h"

namespace testsupport {
namespace {

class ImportStatusUpdates : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    // The orders live under the debtor share branch; the import reads the own
    // branch's by their SourceBranch, and so does the update.
    core::G().TillContext.DebtorShareBranch = u"500"_qs;
    for (const auto& [source, type] : {std::pair{u"001"_qs, u"DEBQOT"_qs}, {u"001"_qs, u"DEBSOR"_qs},
                                       {u"002"_qs, u"DEBQOT"_qs}})
      InsertRow(hq(), u"ORDHeader"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"500"_qs},
                                        {u"SourceBranch"_qs, source}, {u"TxTp"_qs, type},
                                        {u"DocNo"_qs, u"D1"_qs}, {u"Status"_qs, u"0"_qs}});
    for (const QString& branch : {u"001"_qs, u"500"_qs})
      InsertRow(hq(), u"WKSOrdHdr"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch},
                                        {u"WKSNo"_qs, u"D1"_qs}, {u"Status"_qs, u"0"_qs}});
  }
  QStringList documents() {
    return rows(hq(), u"SELECT 'ORD', SourceBranch, TxTp, Status, BaseType, BaseRef FROM ORDHeader "
                      "UNION ALL SELECT 'WKS', Branch, '', Status, '', '' FROM WKSOrdHdr "
                      "ORDER BY 1, 2, 3"_qs);
  }
};

TEST_F(ImportStatusUpdates, EachDocumentTypeGetsItsStatusAndOthersChangeNothing) {
  const QStringList before = documents();
  struct Case {
    QString account, docNo;
    QStringList changed;  // the rows of `documents()` that differ afterwards
    QString status = u"9"_qs, message = u"Processed Successfully"_qs;
  } cases[] = {
      {u"DEBQOT"_qs, u"D1"_qs, {u"ORD|001|DEBQOT|9|POSCSH|C0'42"_qs}},
      {u"DEBSOR"_qs, u"D1"_qs, {u"ORD|001|DEBSOR|9|POSCSH|C0'42"_qs}},
      {u"WKSJOB"_qs, u"D1"_qs, {u"WKS|001||99||"_qs}},
      {u"DEBQOT "_qs, u"D1"_qs, {}},
      {u""_qs, u"D1"_qs, {}},
      {u"POSCSH"_qs, u"D1"_qs, {}},
      // No such document of the own branch: the status was not set.
      {u"DEBSOR"_qs, u"D2"_qs, {}, u"5"_qs, u"Quote NOT FOUND : D2"_qs},
      {u"WKSJOB"_qs, u"D2"_qs, {}, u"5"_qs, u"Job Card NOT FOUND : D2"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account.toStdString() + " " + c.docNo.toStdString());
    for (int run = 1; run <= 2; ++run) {
      const Outcome outcome = runLocal(u"IMPUPD"_qs, {.StockCode = u"POSCSH"_qs,
                                                      .LinkCode = u"C0'42"_qs,
                                                      .Account = c.account,
                                                      .DocNo = c.docNo});
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.message, c.message);
    }
    QStringList changed;
    for (const QString& row : documents())
      if (!before.contains(row)) changed.append(row);
    EXPECT_EQ(changed, c.changed);
    execHQ(u"UPDATE ORDHeader SET Status = '0', BaseType = '', BaseRef = ''"_qs);
    execHQ(u"UPDATE WKSOrdHdr SET Status = '0'"_qs);
  }
  EXPECT_EQ(scalarHQ(u"SELECT COUNT(*) FROM SVRHQTrig"_qs), u"0"_qs);
}

// The trigger's document type and number fill ORDHeader.BaseType (6) and
// BaseRef (20). A longer one ends its row with the column named and changes
// nothing (a server that keeps widths would refuse the update at every
// attempt); values as long as their columns are written; the queue goes on.
TEST_F(ImportStatusUpdates, ATypeOrNumberLongerThanItsColumnEndsTheRowAndTheQueueGoesOn) {
  const QString ref21 = QString(21, u'R');
  const struct {
    QString type, number, status, message;
  } queued[] = {
      {u"POSCSH7"_qs, u"C1"_qs, u"5"_qs, u"Too long for ORDHeader.BaseType (at most 6 characters): [POSCSH7]"_qs},
      {u"POSCSH"_qs, ref21, u"5"_qs,
       u"Too long for ORDHeader.BaseRef (at most 20 characters): [%1]"_qs.arg(ref21)},
      {u"POSCSH"_qs, ref21.left(20), u"9"_qs, u"Processed Successfully"_qs},
  };
  std::vector<qint64> ids;
  for (const auto& row : queued)
    ids.push_back(QueueLocalTrigger(local(), u"IMPUPD"_qs, {.StockCode = row.type, .LinkCode = row.number,
                                                            .Account = u"DEBSOR"_qs, .DocNo = u"D1"_qs}));
  core::ctl_LOCAL_ReadTriggers();
  for (size_t i = 0; i < ids.size(); ++i) {
    const platform::Row trigger = ReadTrigger(local(), ids[i]);
    EXPECT_EQ(trigger.text(u"Status"_qs), queued[i].status) << i;
    EXPECT_EQ(trigger.text(u"ReturnMsg"_qs), queued[i].message) << i;
  }
  EXPECT_EQ(rows(hq(), u"SELECT Status, BaseType, BaseRef FROM ORDHeader WHERE TxTp = 'DEBSOR'"_qs),
            QStringList{u"9|POSCSH|"_qs + ref21.left(20)});
}

TEST_F(ImportStatusUpdates, AHeadOfficeFailureEndsTheRequestWithStatusFive) {
  execHQ(u"CREATE TRIGGER refuse BEFORE UPDATE ON ORDHeader "
         "BEGIN SELECT RAISE(ABORT, 'order is locked'); END"_qs);
  const Outcome outcome = runLocal(u"IMPUPD"_qs, {.Account = u"DEBQOT"_qs, .DocNo = u"D1"_qs});
  EXPECT_EQ(outcome.status, u"5"_qs);
  EXPECT_TRUE(outcome.message.contains(u"order is locked"_qs)) << outcome.message.toStdString();
  EXPECT_EQ(scalarHQ(u"SELECT COUNT(*) FROM ORDHeader WHERE Status = '9'"_qs), u"0"_qs);
}

}  // namespace
}  // namespace testsupport
