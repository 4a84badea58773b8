// The uploads of a till's own work end to end: local trigger rows handled by
// the trigger engine against a till database and a head office. Till opening,
// closing and unlock audit, pickups, voids, payouts and vouchers: what each
// writes at the head office, that a trigger handled again (its write-back
// lost) or queued twice leaves the head office as it was, what bad input and
// failures leave behind.
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "support/TillWork.h"
#include "upload/UploadSteps.h"

namespace testsupport {
namespace {

// The head-office tables these uploads write.
const QStringList kWrittenTables{u"POSTillMaster"_qs,  u"POSTillHistory"_qs, u"POSTillAudit"_qs,
                                 u"POSTillPickUps"_qs, u"POSPayOuts"_qs,     u"POSVoidsHdr"_qs,
                                 u"POSVoidsDet"_qs,    u"POSVouchers"_qs,    u"SVRHQTrig"_qs};

class TillWorkUploads : public HeadOfficeTest {
 protected:
  // Queues a local trigger and lets the engine handle the local queue.
  int handle(const QString& type, const TriggerFields& fields) {
    const int id = QueueLocalTrigger(local(), type, fields);
    core::ctl_LOCAL_ReadTriggers();
    return id;
  }
  // The row's write-back was lost: it waits again and the next cycle takes it.
  void handleAgain(int id) {
    execLocal(u"UPDATE SvrTrig SET Status = '0' WHERE RecID = %1"_qs.arg(id));
    clock.current = clock.current.addSecs(61);
    core::ctl_LOCAL_ReadTriggers();
  }
  QString status(int id) { return ReadTrigger(local(), id).text(u"Status"_qs); }
  QString message(int id) { return ReadTrigger(local(), id).text(u"ReturnMsg"_qs); }

  // A row the uploads must refuse: its type, its fields and the message it ends with.
  struct Refused {
    QString type;
    TriggerFields fields;
    QString message;
  };
  // Handles each row in turn: each ends "2" with its message, and none of them
  // changes the head office.
  void expectRefused(const std::vector<Refused>& rows) {
    const QStringList before = headOffice();
    for (const Refused& r : rows) {
      SCOPED_TRACE((r.type + u' ' + r.message).toStdString());
      const int id = handle(r.type, r.fields);
      EXPECT_EQ(status(id), u"2"_qs);
      EXPECT_EQ(message(id), r.message);
    }
    EXPECT_EQ(headOffice(), before);
  }

  // Each row of a head-office query as its values joined with "|".
  QStringList rowsHQ(const QString& sql) {
    platform::Rows rows;
    QString error;
    EXPECT_TRUE(hq().query(sql, &rows, &error)) << error.toStdString() << "\n" << sql.toStdString();
    QStringList out;
    for (const platform::Row& r : rows) {
      QStringList values;
      for (const QVariant& v : r.values()) values.append(v.toString());
      out.append(values.join(u'|'));
    }
    return out;
  }
  int countHQ(const QString& tableAndWhere) {
    return scalarHQ(u"SELECT COUNT(*) FROM "_qs + tableAndWhere).toInt();
  }
  // Every row of the tables these uploads write, RecID left out.
  QStringList headOffice() {
    QStringList out;
    for (const QString& table : kWrittenTables) {
      platform::Rows rows;
      QString error;
      EXPECT_TRUE(hq().query(u"SELECT * FROM "_qs + table + u" ORDER BY RecID"_qs, &rows, &error));
      for (const platform::Row& r : rows) {
        QStringList values;
        for (int i = 0; i < r.columns().count(); ++i)
          if (r.columns().fieldName(i).compare(u"RecID"_qs, Qt::CaseInsensitive) != 0)
            values.append(r.at(i).toString());
        out.append(table + u": "_qs + values.join(u'|'));
      }
    }
    return out;
  }
  // The columns of a table joined with "|" as the database reads them, for a
  // comparison of a local row with its head-office copy.
  static QString Joined(const QStringList& columns) {
    return u"CAST("_qs + columns.join(u" AS TEXT) || '|' || CAST("_qs) + u" AS TEXT)"_qs;
  }
  // The head-office copy of a local row holds the same values in every column
  // copied; `columns` is how many those are.
  void expectCopied(const QString& table, const QStringList& excluded, int columns,
                    const QString& where = QString()) {
    const QStringList copied = upload::CopyColumns(table, excluded);
    EXPECT_EQ(copied.size(), columns);
    const QString sql = u"SELECT "_qs + Joined(copied) + u" FROM "_qs + table + where;
    EXPECT_EQ(rowsHQ(sql), QStringList{scalarLocal(sql)});
  }
  bool logged(const QString& text) const {
    for (const QString& line : core::LogLines())
      if (line.endsWith(text)) return true;
    return false;
  }

  QString machine() const { return core::G().TillContext.PCName; }
  QString today() const { return core::GetDateStr(0); }

  // Head-office till master rows of the branch.
  void addTillsHQ() {
    for (const QString& till : {u"3"_qs, u"T1"_qs})
      AddTill(hq(), u"01"_qs, u"001"_qs, till,
              {{u"Status"_qs, u"O"_qs},      {u"Name"_qs, u"Ann"_qs},
               {u"CashupNo"_qs, u"41"_qs},   {u"OpenFloat"_qs, u"100"_qs},
               {u"Cash"_qs, u"500"_qs},      {u"TenderAmount3"_qs, u"20"_qs},
               {u"Pickups"_qs, u"300"_qs},   {u"TenderCode1"_qs, u"CARD"_qs},
               {u"UnlockKey"_qs, u"OLD"_qs}, {u"WalletPIN"_qs, u"1234"_qs},
               {u"DefaultFloat"_qs, u"75"_qs}});
  }

  // The closing of cash-up 42 at the till, with its local history row.
  TriggerFields closing42() {
    return {.StockCode = u"42"_qs,
            .Account = u"3"_qs,
            .DocNo = u"80.5"_qs,
            .Text2 = u"2025/07/04     18:30:15"_qs};
  }
};

// One trigger of every type: what it writes, and that the same trigger handled
// again after its write-back was lost, or queued a second time, leaves the head
// office as the first handling left it.
TEST_F(TillWorkUploads, EachTypeWritesOnceHoweverOftenItIsHandled) {
  addTillsHQ();
  struct Case {
    QString type;
    TriggerFields fields;
    std::function<void()> prime;
    QString logLine;
    std::function<void()> check;
    QString againStatus = u"9"_qs, againMessage = u"Processed Successfully"_qs;
  };
  const QString long26 = u"00000000000000000000000043"_qs;
  const Case cases[] = {
      {u"POSTLO"_qs,
       {.StockCode = long26, .LinkCode = u"KEY-9"_qs, .Description1 = u"O'Hara"_qs,
        .Account = u"3"_qs, .DocNo = u"150.75"_qs},
       [] {},
       u"Opening Till : [POSTLO] - "_qs + long26,
       [&] {
         // The opened till's master row alone: the branch's other till keeps its own.
         EXPECT_EQ(rowsHQ(u"SELECT TillNo, Name, OpenFloat, CashupNo, UnlockKey, Status, Cash "
                          "FROM POSTillMaster ORDER BY TillNo"_qs),
                   (QStringList{u"3|O'Hara|150.75|43|KEY-9|O|500"_qs,
                                u"T1|Ann|100|41|OLD|O|500"_qs}));
         // The "O" details are cut to 50 characters, the "N" details are whole.
         EXPECT_EQ(rowsHQ(u"SELECT CO, Branch, TillNo, FunctionCode, Details, UnlockKey, DTODate, "
                          "DTOUser, DTOMacID FROM POSTillAudit ORDER BY RecID"_qs),
                   (QStringList{u"01|001|3|O|New Unlock Key & CashUpNo : 0000000000000000000000|"
                                "KEY-9|"_qs + today() + u"|OTSSERVICE|"_qs + machine(),
                                u"01|001|3|N|Cashier : O'Hara|KEY-9|"_qs + today() +
                                    u"|OTSSERVICE|"_qs + machine()}));
         EXPECT_EQ(countHQ(u"SVRHQTrig"_qs), 0);
       }},
      {u"POSTLC"_qs, closing42(), [&] { AddHistory(local(), u"42"_qs); }, u"Closing Till : [POSTLC] - 42"_qs,
       [&] {
         expectCopied(u"POSTillHistory"_qs,
                      {u"CashierID"_qs, u"ParkSalesOnly"_qs, u"ParkSalesMaxLimit"_qs,
                       u"CashDevice"_qs, u"DateOpen"_qs, u"TimeOpen"_qs, u"DateClose"_qs,
                       u"TimeClose"_qs},
                      72);
         EXPECT_EQ(rowsHQ(u"SELECT CashierID, ParkSalesMaxLimit, DateOpen FROM POSTillHistory"_qs),
                   QStringList{u"|0|"_qs});
         // The master row of this system's own till is reset, the float kept.
         EXPECT_EQ(rowsHQ(u"SELECT TillNo, CashupNo, Name, Status, OpenFloat, Cash, TenderAmount3, "
                          "Pickups, TenderCode1, UnlockKey, WalletPIN, DefaultFloat, DTODate, DTOUser "
                          "FROM POSTillMaster ORDER BY TillNo"_qs),
                   (QStringList{u"3|43|O'Hara|O|150.75|500|20|300|CARD|KEY-9|1234|75||"_qs,
                                u"T1|0||C|80.5|0|0|0||||75|"_qs + today() + u"|OTSSERVICE"_qs}));
         EXPECT_EQ(rowsHQ(u"SELECT TillNo, FunctionCode, Details, UnlockKey, DTODate, DTOTime, "
                          "DTOUser, DTOMacID FROM POSTillAudit WHERE FunctionCode = 'C'"_qs),
                   QStringList{u"3|C|EOD Close Tills||2025/07/04|18:30:15|DTOUser|DTOMacID"_qs});
       }},
      {u"POSTLU"_qs, {.StockCode = u"7"_qs, .DocNo = u"KEY-2"_qs}, [] {},
       u"Processing Unlock Key: [POSTLU] - 7"_qs,
       [&] {
         EXPECT_EQ(rowsHQ(u"SELECT TillNo, FunctionCode, Details, UnlockKey, DTODate, DTOTime, "
                          "DTOUser FROM POSTillAudit WHERE TillNo = '7'"_qs),
                   QStringList{u"7|O|Re-Print Unlock Key|KEY-2|"_qs + today() + u'|' +
                               core::GetTimeStr() + u"|OTSSERVICE"_qs});
       }},
      {u"POSPUP"_qs,
       {.StockCode = u"42"_qs, .Account = u"3"_qs, .Text1 = u"2025/07/05"_qs,
        .Text2 = u"11:00:00"_qs},
       [&] {
         // Found whatever its till number: the till wrote 9 on it.
         AddPickup(local(), {{u"TillNo"_qs, u"9"_qs}, {u"CashupNo"_qs, u"42"_qs},
                    {u"PickUpDate"_qs, u"2025/07/05"_qs}, {u"PickUpTime"_qs, u"11:00:00"_qs},
                    {u"Cash"_qs, u"100"_qs}, {u"CountNo"_qs, u"6"_qs}});
       },
       u"Processing Pickup: [POSPUP] - 42"_qs,
       [&] {
         expectCopied(u"POSTillPickUps"_qs, {u"CountNo"_qs}, 24);
         EXPECT_EQ(scalarHQ(u"SELECT TillNo || '|' || CountNo FROM POSTillPickUps"_qs), u"9|0"_qs);
         EXPECT_EQ(rowsHQ(u"SELECT TxTp, Account, StockCode, Text1, Text2, TillNo FROM SVRHQTrig "
                          "WHERE TxTp = 'POSPUP'"_qs),
                   QStringList{u"POSPUP|3|42|2025/07/05|11:00:00|T1"_qs});
       }},
      {u"POSPUD"_qs,
       {.StockCode = u"42"_qs, .Account = u"9"_qs, .Text1 = u"2025/07/05"_qs,
        .Text2 = u"11:00:00"_qs},
       [] {},
       u"Processing Pickup: [POSPUD] - 42"_qs,
       [&] {
         // The pickup that POSPUP brought is gone.
         EXPECT_EQ(countHQ(u"POSTillPickUps"_qs), 0);
         EXPECT_EQ(countHQ(u"SVRHQTrig WHERE TxTp = 'POSPUD'"_qs), 0);
       },
       u"2"_qs,
       u"Pickup Record NOT FOUND On Main Database"_qs},
      {u"POSVDS"_qs, {.DocNo = u"C77"_qs, .Text2 = u"POSCSH"_qs},
       [&] { AddVoids(local(), u"POSCSH"_qs, u"C77"_qs, 2); },
       u"Processing Sales VOIDS: [POSVDS] - C77"_qs,
       [&] {
         expectCopied(u"POSVoidsHdr"_qs, {}, 16);
         expectCopied(u"POSVoidsDet"_qs, {}, 15, u" WHERE StockCode = 'local2'"_qs);
         EXPECT_EQ(countHQ(u"POSVoidsDet"_qs), 2);
         EXPECT_EQ(scalarHQ(u"SELECT group_concat(Quantity, ';') FROM POSVoidsDet"_qs),
                   u"1.25;2.25"_qs);
       }},
      {u"POSDSB"_qs, {.DocNo = u"PO1"_qs, .Text1 = u"t1"_qs},
       [&] { AddPayout(local(), u"POSDSB"_qs, u"PO1"_qs, {{u"Payee"_qs, u"O'Brien"_qs}, {u"Amount"_qs, u"150.75"_qs}}); },
       u"Processing Disbursement : [POSDSB] - PO1"_qs,
       [&] {
         EXPECT_EQ(rowsHQ(u"SELECT Payee, Amount, DTODate, DTOTime FROM POSPayOuts WHERE DocNo = 'PO1'"_qs),
                   QStringList{u"O'Brien|150.75|2025/07/05|09:15:00"_qs});
         EXPECT_EQ(scalarHQ(u"SELECT CAST(Amount AS TEXT) FROM POSPayOuts WHERE DocNo = 'PO1'"_qs),
                   u"150.75"_qs);
         EXPECT_EQ(rowsHQ(u"SELECT TxTp, DocNo, Text1, TillNo FROM SVRHQTrig WHERE DocNo = 'PO1'"_qs),
                   QStringList{u"POSDSB|PO1|t1|T1"_qs});
       }},
      {u"POSDBP"_qs, {.DocNo = u"PO2"_qs}, [&] { AddPayout(local(), u"POSDBP"_qs, u"PO2"_qs); },
       u"Processing Disbursement : [POSDBP] - PO2"_qs,
       [&] {
         EXPECT_EQ(countHQ(u"POSPayOuts WHERE DocNo = 'PO2' AND TxTp = 'POSDBP'"_qs), 1);
         EXPECT_EQ(countHQ(u"SVRHQTrig WHERE DocNo = 'PO2' AND TxTp = 'POSDBP'"_qs), 1);
       }},
      {u"POSDSR"_qs, {.DocNo = u"PO3"_qs}, [&] { AddPayout(local(), u"POSDSR"_qs, u"PO3"_qs); },
       u"Processing Replenishment : [POSDSR] - PO3"_qs,
       [&] {
         expectCopied(u"POSPayOuts"_qs, {}, 21, u" WHERE DocNo = 'PO3'"_qs);
         EXPECT_EQ(countHQ(u"SVRHQTrig WHERE DocNo = 'PO3' AND TxTp = 'POSDSR'"_qs), 1);
       }},
      {u"POSVCA"_qs, {.DocNo = u"V100"_qs}, [&] { AddVoucher(local(), u"V100"_qs, {{u"EMail"_qs, u"a@b"_qs}}); },
       u"Processing Voucher Upload: [POSVCA] - V100"_qs,
       [&] {
         expectCopied(u"POSVouchers"_qs, {u"EMail"_qs}, 49);
         EXPECT_EQ(scalarHQ(u"SELECT EMail IS NULL FROM POSVouchers"_qs), u"1"_qs);
         EXPECT_EQ(rowsHQ(u"SELECT CO, Branch, TxTp, DocNo, StockCode, TillNo FROM SVRHQTrig "
                          "WHERE TxTp = 'POSVCA'"_qs),
                   QStringList{u"01|001|POSVCA|V100||T1"_qs});
       }},
      {u"POSVCU"_qs,
       {.StockCode = u"4"_qs, .DocNo = u"V100"_qs, .Text1 = u"POSCSH"_qs, .Text2 = u"C9"_qs,
        .Text3 = u"2025/07/06"_qs},
       [] {},
       u"Processing Voucher Update : [POSVCU] - V100"_qs,
       [&] {
         EXPECT_EQ(rowsHQ(u"SELECT PaidDate, PaidTillNo, PaidTxTp, PaidDocNo, Cashed, Amount FROM "
                          "POSVouchers"_qs),
                   QStringList{u"2025/07/06|4|POSCSH|C9|N|250.25"_qs});
         EXPECT_EQ(rowsHQ(u"SELECT TxTp, StockCode, DocNo, Text1, Text2, Text3 FROM SVRHQTrig "
                          "WHERE TxTp = 'POSVCU'"_qs),
                   QStringList{u"POSVCU|4|V100|POSCSH|C9|2025/07/06"_qs});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.toStdString());
    c.prime();
    const int id = handle(c.type, c.fields);
    EXPECT_EQ(status(id), u"9"_qs) << message(id).toStdString();
    EXPECT_EQ(message(id), u"Processed Successfully"_qs);
    EXPECT_TRUE(logged(c.logLine));
    c.check();
    const QStringList once = headOffice();
    handleAgain(id);
    EXPECT_EQ(status(id), c.againStatus) << message(id).toStdString();
    EXPECT_EQ(message(id), c.againMessage);
    EXPECT_EQ(headOffice(), once);
    if (c.type == u"POSTLU"_qs) continue;  // a second reprint is an event of its own
    const int second = handle(c.type, c.fields);
    EXPECT_EQ(status(second), c.againStatus) << message(second).toStdString();
    EXPECT_EQ(headOffice(), once);
  }
}

// A reprint handled again writes nothing more; a second reprint of the same
// key, queued later, is recorded too.
TEST_F(TillWorkUploads, EveryReprintIsRecordedOnce) {
  const int first = handle(u"POSTLU"_qs, {.StockCode = u"3"_qs, .DocNo = u"KEY"_qs});
  handleAgain(first);
  clock.current = clock.current.addSecs(5);
  const int second = handle(u"POSTLU"_qs, {.StockCode = u"3"_qs, .DocNo = u"KEY"_qs});
  handleAgain(second);
  EXPECT_EQ(status(first), u"9"_qs);
  EXPECT_EQ(status(second), u"9"_qs);
  EXPECT_EQ(rowsHQ(u"SELECT DTOTime FROM POSTillAudit ORDER BY RecID"_qs),
            (QStringList{u"10:00:00"_qs, u"10:01:06"_qs}));
}

// A closing resets every value of the period in this till's master row, and
// only those: a value in every column beforehand shows any column reset that
// should not be, or left that should be. Other tills' rows stay as they were.
TEST_F(TillWorkUploads, AClosingResetsEveryValueOfThePeriodAndNothingElse) {
  const auto masterRow = [&](const QString& till) {
    platform::Rows rows;
    QString error;
    EXPECT_TRUE(hq().query(u"SELECT * FROM POSTillMaster WHERE TillNo = '%1'"_qs.arg(till), &rows, &error))
        << error.toStdString();
    std::map<QString, QString> values;
    if (rows.size() == 1)
      for (int i = 0; i < rows[0].columns().count(); ++i)
        values[rows[0].columns().fieldName(i)] = rows[0].at(i).toString();
    return values;
  };
  for (const QString& till : {u"T1"_qs, u"3"_qs})
    InsertRow(hq(), u"POSTillMaster"_qs,
              Filled(u"POSTillMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"TillNo"_qs, till}}));
  std::map<QString, QString> expected = masterRow(u"T1"_qs);
  const std::map<QString, QString> otherTill = masterRow(u"3"_qs);
  const std::pair<const char*, QString> reset[] = {
      {"CashupNo CloseFloat Cash Cheques CreditCards Vouchers Transfers TenderAmount1 TenderAmount2 TenderAmount3 "
       "TenderAmount4 CashCount ChequesCount CreditCardsCount VouchersCount TransfersCount Tender1Count "
       "Tender2Count Tender3Count Tender4Count Pickups Payouts VoidCount RoundingUP RoundingDown "
       "CashCountGross ManDiscount ManTotal UnderOver Wallets WalletsCount",
       u"0"_qs},
      {"Name TenderCode1 TenderCode2 TenderCode3 TenderCode4 LastCashUpdate LastCashUpTime LastTxTp LastDocNo "
       "TillMessage SealNo SealSecurity UnlockKey WalletKey WalletPIN",
       QString()},
      {"Status", u"C"_qs},
      {"OpenFloat", u"80.5"_qs},
      {"DTODate", today()},
      {"DTOTime", core::GetTimeStr()},
      {"DTOUser", u"OTSSERVICE"_qs},
      {"DTOMacID", machine()},
  };
  for (const auto& [columns, value] : reset)
    for (const QString& column : QString::fromLatin1(columns).split(u' '))
      expected[column] = value;
  ASSERT_EQ(expected.size(), otherTill.size());  // every reset column is a column of the table

  AddHistory(local(), u"42"_qs);
  const int id = handle(u"POSTLC"_qs, closing42());
  ASSERT_EQ(status(id), u"9"_qs) << message(id).toStdString();
  const std::map<QString, QString> closed = masterRow(u"T1"_qs);
  for (const auto& [column, value] : expected) EXPECT_EQ(closed.at(column), value) << column.toStdString();
  EXPECT_EQ(masterRow(u"3"_qs), otherTill);
}

// A closing handled again after the till was opened for its next period
// leaves the till open: the closing is recorded already.
TEST_F(TillWorkUploads, ClosingHandledAgainNeverClosesTheNextPeriod) {
  addTillsHQ();
  core::G().TillContext.TillNo = u"3"_qs;
  AddHistory(local(), u"42"_qs);
  const int closing = handle(u"POSTLC"_qs, closing42());
  ASSERT_EQ(status(closing), u"9"_qs) << message(closing).toStdString();
  const int opening = handle(u"POSTLO"_qs, {.StockCode = u"43"_qs, .LinkCode = u"NEW"_qs,
                                             .Description1 = u"Bo"_qs, .Account = u"3"_qs,
                                             .DocNo = u"90"_qs});
  ASSERT_EQ(status(opening), u"9"_qs) << message(opening).toStdString();
  handleAgain(closing);
  EXPECT_EQ(status(closing), u"9"_qs);
  EXPECT_EQ(rowsHQ(u"SELECT Status, CashupNo, Name, UnlockKey FROM POSTillMaster WHERE TillNo = '3'"_qs),
            QStringList{u"O|43|Bo|NEW"_qs});
  EXPECT_EQ(countHQ(u"POSTillHistory"_qs), 1);
  EXPECT_EQ(countHQ(u"POSTillAudit WHERE FunctionCode = 'C'"_qs), 1);
}

// A till's opening and then its closing are queued, and the head office stays
// locked for more cycles than a row waits quietly, to the middle of the last
// of them: the opening waits and holds the closing behind it untouched for as
// long as the lock lasts, so the next cycle gives the head office the opening,
// then the closing, and the till ends closed; nothing ends failed.
TEST_F(TillWorkUploads, OpeningThatWaitsHoldsItsClosingBehindIt) {
  addTillsHQ();
  core::G().TillContext.TillNo = u"3"_qs;
  AddHistory(local(), u"42"_qs);
  const int opening = QueueLocalTrigger(local(), u"POSTLO"_qs,
                                        {.StockCode = u"42"_qs, .LinkCode = u"NEW"_qs,
                                         .Description1 = u"Bo"_qs, .Account = u"3"_qs,
                                         .DocNo = u"90"_qs});
  const int closing = QueueLocalTrigger(local(), u"POSTLC"_qs, closing42());
  auto headOfficeWriter = std::make_unique<WriteLock>(path(u"headoffice.db"_qs));
  const int lockedCycles = core::kQuietWaits + 2;
  for (int cycle = 1; cycle <= lockedCycles; ++cycle) {
    SCOPED_TRACE(cycle);
    std::optional<LogWatch> lockGoes;
    if (cycle == lockedCycles)
      lockGoes.emplace(u"[POSTLO] - Waiting to retry"_qs, [&] { headOfficeWriter.reset(); });
    clock.current = clock.current.addSecs(61);
    core::ctl_LOCAL_ReadTriggers();
    ASSERT_EQ(status(opening), u"0"_qs) << message(opening).toStdString();
    EXPECT_EQ(core::AttemptsOf(message(opening)), cycle) << message(opening).toStdString();
    const platform::Row held = ReadTrigger(local(), closing);
    EXPECT_EQ(held.text(u"Status"_qs) + held.text(u"ReturnMsg"_qs) + held.text(u"ProcessDate"_qs) +
                  held.text(u"ProcessTime"_qs) + held.text(u"ProcessUser"_qs),
              u"0"_qs);
    EXPECT_EQ(countHQ(u"POSTillAudit"_qs), 0);
  }

  clock.current = clock.current.addSecs(61);
  core::ctl_LOCAL_ReadTriggers();
  EXPECT_EQ(status(opening), u"9"_qs) << message(opening).toStdString();
  EXPECT_EQ(status(closing), u"9"_qs) << message(closing).toStdString();
  EXPECT_EQ(rowsHQ(u"SELECT FunctionCode FROM POSTillAudit ORDER BY RecID"_qs),
            (QStringList{u"O"_qs, u"N"_qs, u"C"_qs}));
  EXPECT_EQ(rowsHQ(u"SELECT Status FROM POSTillMaster WHERE TillNo = '3'"_qs), QStringList{u"C"_qs});
}

// Input that cannot be taken as it stands ends the row failed with a clear
// message, and nothing reaches the head office.
TEST_F(TillWorkUploads, BadInputFailsClearlyAndWritesNothing) {
  addTillsHQ();
  AddHistory(local(), u"42"_qs);
  const TriggerFields pickup{.StockCode = u"42"_qs, .Account = u"3"_qs,
                             .Text1 = u"2025/07/05"_qs, .Text2 = u"11:00:00"_qs};
  auto with = [](TriggerFields f, const QString& stock, const QString& doc = u"10"_qs) {
    f.StockCode = stock;
    f.DocNo = doc;
    return f;
  };
  const std::vector<Refused> cases = {
      {u"POSTLO"_qs, with({.Account = u"3"_qs}, QString()),
       u"Invalid Cash-Up Number (not a whole number): []"_qs},
      {u"POSTLO"_qs, with({.Account = u"3"_qs}, u"4x"_qs),
       u"Invalid Cash-Up Number (not a whole number): [4x]"_qs},
      {u"POSTLO"_qs, with({.Account = u"3"_qs}, u"9999999999"_qs),
       u"Invalid Cash-Up Number (not a whole number): [9999999999]"_qs},
      {u"POSTLO"_qs, with({.Account = u"3"_qs}, u"42"_qs, QString()),
       u"Invalid Opening Float (not a number): []"_qs},
      {u"POSTLO"_qs, with({.Account = u"3"_qs}, u"42"_qs, u"12,50"_qs),
       u"Invalid Opening Float (not a number): [12,50]"_qs},
      {u"POSTLC"_qs, with(closing42(), u"4.2"_qs, u"80"_qs),
       u"Invalid Cash-Up Number (not a whole number): [4.2]"_qs},
      {u"POSTLC"_qs, with(closing42(), u"42"_qs, u"nan"_qs),
       u"Invalid Opening Float (not a number): [nan]"_qs},
      {u"POSTLC"_qs, with(closing42(), u"77"_qs, u"80"_qs),
       u"Till History CASHUP Record NOT FOUND : 77"_qs},
      {u"POSPUP"_qs, with(pickup, u"  "_qs), u"Invalid Cash-Up Number (not a whole number): [  ]"_qs},
      {u"POSPUP"_qs, with(pickup, u"42"_qs), u"Pickup Record NOT FOUND : 2025/07/05 [11:00:00]"_qs},
      {u"POSPUD"_qs, with(pickup, u"x\n[POSPUD] - forged"_qs),
       u"Invalid Cash-Up Number (not a whole number): [x\n[POSPUD] - forged]"_qs},
      {u"POSPUD"_qs, with(pickup, u"42"_qs), u"Pickup Record NOT FOUND On Main Database"_qs},
      {u"POSVDS"_qs, {.DocNo = u"C1"_qs, .Text2 = u"POSCSH"_qs},
       u"Local POSVoidsHdr NOT FOUND: [POSVDS] - C1"_qs},
      {u"POSDSB"_qs, {.DocNo = u"PX"_qs}, u"Till Payout Data NOT FOUND: PX"_qs},
      {u"POSDSR"_qs, {.DocNo = u"PX"_qs}, u"Till Payout Data NOT FOUND: PX"_qs},
      {u"POSVCA"_qs, {.DocNo = u"VX"_qs}, u"Voucher NOT FOUND: VX"_qs},
  };
  expectRefused(cases);
  // The value quoted from the row cannot start a log line of its own.
  EXPECT_TRUE(logged(
      u"[POSPUD] - Invalid Cash-Up Number (not a whole number): [x\\n[POSPUD] - forged]"_qs));
}

// A trigger value longer than the head-office column it fills fails its row
// with the table, the column and its width, and nothing reaches the head
// office: a server that keeps widths would refuse the statement at every
// attempt. A value as long as its column is written.
TEST_F(TillWorkUploads, ValuesLongerThanTheirHeadOfficeColumnFailTheRow) {
  addTillsHQ();
  AddHistory(local(), u"42"_qs);
  AddVoucher(hq(), u"V1"_qs);
  const TriggerFields opening{.StockCode = u"43"_qs, .LinkCode = u"KEY-9"_qs,
                              .Description1 = u"Ann"_qs, .Account = u"3"_qs, .DocNo = u"150"_qs};
  const TriggerFields payment{.StockCode = u"12345"_qs, .DocNo = u"V1"_qs, .Text1 = u"POSCSH"_qs,
                              .Text2 = u"C123456789012345"_qs.left(15), .Text3 = u"2025/07/06"_qs};
  auto with = [](TriggerFields f, QString TriggerFields::*field, const QString& value) {
    f.*field = value;
    return f;
  };
  const QString key21 = QString(21, u'K'), name31 = QString(31, u'N');
  const std::vector<Refused> cases = {
      {u"POSTLO"_qs, with(opening, &TriggerFields::Account, u"123456"_qs),
       u"Too long for POSTillMaster.TillNo (at most 5 characters): [123456]"_qs},
      {u"POSTLO"_qs, with(opening, &TriggerFields::LinkCode, key21),
       u"Too long for POSTillMaster.UnlockKey (at most 20 characters): [%1]"_qs.arg(key21)},
      {u"POSTLO"_qs, with(opening, &TriggerFields::Description1, name31),
       u"Too long for POSTillMaster.Name (at most 30 characters): [%1]"_qs.arg(name31)},
      {u"POSTLC"_qs, with(closing42(), &TriggerFields::Account, u"123456"_qs),
       u"Too long for POSTillAudit.TillNo (at most 5 characters): [123456]"_qs},
      {u"POSTLU"_qs, {.StockCode = u"123456"_qs, .DocNo = u"KEY-2"_qs},
       u"Too long for POSTillAudit.TillNo (at most 5 characters): [123456]"_qs},
      {u"POSTLU"_qs, {.StockCode = u"3"_qs, .DocNo = key21},
       u"Too long for POSTillAudit.UnlockKey (at most 20 characters): [%1]"_qs.arg(key21)},
      // A hostile till: every payment field too long; the first is named.
      {u"POSVCU"_qs,
       {.StockCode = u"123456"_qs, .DocNo = u"V1"_qs, .Text1 = u"POSCSH7"_qs,
        .Text2 = u"C1234567890123456"_qs, .Text3 = u"2025/07/061"_qs},
       u"Too long for POSVouchers.PaidDate (at most 10 characters): [2025/07/061]"_qs},
      {u"POSVCU"_qs, with(payment, &TriggerFields::StockCode, u"123456"_qs),
       u"Too long for POSVouchers.PaidTillNo (at most 5 characters): [123456]"_qs},
      {u"POSVCU"_qs, with(payment, &TriggerFields::Text1, u"POSCSH7"_qs),
       u"Too long for POSVouchers.PaidTxTp (at most 6 characters): [POSCSH7]"_qs},
      {u"POSVCU"_qs, with(payment, &TriggerFields::Text2, u"C1234567890123456"_qs),
       u"Too long for POSVouchers.PaidDocNo (at most 15 characters): [C1234567890123456]"_qs},
  };
  expectRefused(cases);
  // Values as long as their columns are written whole; a width counts
  // characters, however many bytes they take in UTF-8.
  const QString accentedName30 = u"Zoë Ångström-Ñúñez Ólafsdóttir"_qs;
  ASSERT_EQ(accentedName30.size(), 30);
  const std::pair<QString, TriggerFields> fitting[] = {
      {u"POSTLO"_qs, with(with(opening, &TriggerFields::Account, u"T1"_qs),
                          &TriggerFields::LinkCode, QString(20, u'K'))},
      {u"POSTLO"_qs, with(with(opening, &TriggerFields::Account, u"3"_qs),
                          &TriggerFields::Description1, accentedName30)},
      {u"POSVCU"_qs, payment},
  };
  for (const auto& [type, fields] : fitting) {
    SCOPED_TRACE(type.toStdString());
    const int id = handle(type, fields);
    EXPECT_EQ(status(id), u"9"_qs) << message(id).toStdString();
  }
  EXPECT_EQ(rowsHQ(u"SELECT UnlockKey FROM POSTillMaster WHERE TillNo = 'T1'"_qs),
            QStringList{QString(20, u'K')});
  EXPECT_EQ(rowsHQ(u"SELECT Name FROM POSTillMaster WHERE TillNo = '3'"_qs),
            QStringList{accentedName30});
  EXPECT_EQ(rowsHQ(u"SELECT PaidDate, PaidTillNo, PaidTxTp, PaidDocNo FROM POSVouchers"_qs),
            QStringList{u"2025/07/06|12345|POSCSH|C12345678901234"_qs});
}

// A read that fails names its table, fails the row and leaves the head office
// as it was: the voids of a document whose lines cannot be read stay there.
TEST_F(TillWorkUploads, FailedReadsNameTheirTableAndWriteNothing) {
  addTillsHQ();
  AddVoids(hq(), u"POSCSH"_qs, u"C1"_qs, 2, u"old"_qs);
  AddVoids(local(), u"POSCSH"_qs, u"C1"_qs, 1);
  // Each local table becomes a view that fails when it is read (a table simply
  // renamed would let the read find the attached head office's table).
  for (const char* table : {"POSVoidsDet", "POSPayOuts", "POSVouchers", "POSTillHistory",
                            "POSTillPickUps"}) {
    execLocal(u"ALTER TABLE %1 RENAME TO %1Away"_qs.arg(QLatin1String(table)));
    execLocal(u"CREATE VIEW %1 AS SELECT * FROM %1Away WHERE abs(-9223372036854775808) > 0"_qs.arg(
        QLatin1String(table)));
  }
  const QStringList before = headOffice();
  execHQ(u"ALTER TABLE POSTillAudit RENAME TO POSTillAuditAway"_qs);
  execHQ(u"CREATE TABLE POSTillPickupsAway AS SELECT * FROM POSTillPickUps"_qs);
  execHQ(u"DROP TABLE POSTillPickUps"_qs);
  const TriggerFields pickup{.StockCode = u"42"_qs, .Account = u"3"_qs,
                             .Text1 = u"2025/07/05"_qs, .Text2 = u"11:00:00"_qs};
  struct Case {
    QString type;
    TriggerFields fields;
    QString message;
  };
  const Case cases[] = {
      {u"POSVDS"_qs, {.DocNo = u"C1"_qs, .Text2 = u"POSCSH"_qs}, u"SQL Error Reading: POSVoidsDet :"_qs},
      {u"POSDSB"_qs, {.DocNo = u"P1"_qs}, u"SQL Error Reading: POSPayOuts : "_qs},
      {u"POSVCA"_qs, {.DocNo = u"V1"_qs}, u"SQL Error Reading: POSVouchers : "_qs},
      {u"POSTLC"_qs, closing42(), u"SQL Error Reading: POSTillHistory : "_qs},
      {u"POSPUP"_qs, pickup, u"SQL Error Reading: POSTillPickUps : "_qs},
      {u"POSPUD"_qs, pickup, u"SQL Error reading: POSTillPickups: "_qs},
      {u"POSTLO"_qs, {.StockCode = u"43"_qs, .Account = u"3"_qs, .DocNo = u"1"_qs},
       u"SQL Error Reading Head Office: POSTillAudit : "_qs},
      {u"POSVCU"_qs, {.DocNo = u"V1"_qs}, u"SQL Error Reading Head Office: POSVouchers : "_qs},
  };
  execHQ(u"ALTER TABLE POSVouchers RENAME TO POSVouchersAway"_qs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type.toStdString());
    const int id = handle(c.type, c.fields);
    EXPECT_EQ(status(id), u"2"_qs);
    EXPECT_TRUE(message(id).startsWith(c.message)) << message(id).toStdString();
  }
  execHQ(u"ALTER TABLE POSTillAuditAway RENAME TO POSTillAudit"_qs);
  execHQ(u"ALTER TABLE POSTillPickupsAway RENAME TO POSTillPickUps"_qs);
  execHQ(u"ALTER TABLE POSVouchersAway RENAME TO POSVouchers"_qs);
  EXPECT_EQ(headOffice(), before);
}

// A deleted pickup gives each of its nine amounts back once and takes their
// total off the till's pickups; the head-office row's amounts count, not the
// till's.
TEST_F(TillWorkUploads, DeletedPickupGivesItsAmountsBackOnce) {
  addTillsHQ();
  const QStringList amounts{u"Cash"_qs,          u"Cheques"_qs,       u"CreditCards"_qs,
                            u"Vouchers"_qs,      u"Transfers"_qs,     u"TenderAmount1"_qs,
                            u"TenderAmount2"_qs, u"TenderAmount3"_qs, u"TenderAmount4"_qs};
  Values pickup{{u"CO"_qs, u"01"_qs},         {u"Branch"_qs, u"001"_qs},
                {u"TillNo"_qs, u"3"_qs},      {u"CashupNo"_qs, u"42"_qs},
                {u"PickUpDate"_qs, u"2025/07/05"_qs}, {u"PickUpTime"_qs, u"11:00:00"_qs}};
  for (int i = 0; i < amounts.size(); ++i)
    pickup.emplace_back(amounts[i], QString::number(i + 1) + u".5"_qs);  // 1.5 ... 9.5, total 49.5
  InsertRow(hq(), u"POSTillPickUps"_qs, pickup);
  const int id = handle(u"POSPUD"_qs, {.StockCode = u"42"_qs, .Account = u"3"_qs,
                                       .Text1 = u"2025/07/05"_qs, .Text2 = u"11:00:00"_qs});
  EXPECT_EQ(status(id), u"9"_qs) << message(id).toStdString();
  EXPECT_EQ(countHQ(u"POSTillPickUps"_qs), 0);
  EXPECT_EQ(rowsHQ(u"SELECT "_qs + amounts.join(u", "_qs) +
                   u", Pickups FROM POSTillMaster ORDER BY TillNo"_qs),
            (QStringList{u"501.5|2.5|3.5|4.5|5.5|6.5|7.5|28.5|9.5|250.5"_qs,
                         u"500|0|0|0|0|0|0|20|0|300"_qs}));
  EXPECT_EQ(countHQ(u"SVRHQTrig"_qs), 0);
}

// The voids at the head office become exactly the till's: an older copy is
// replaced, a header without lines goes alone, and voids whose local header is
// gone leave the head-office copy in place.
TEST_F(TillWorkUploads, VoidsReplaceTheHeadOfficeCopyOnlyWithTheLocalOne) {
  AddVoids(hq(), u"POSCSH"_qs, u"C1"_qs, 3, u"old"_qs);
  AddVoids(local(), u"POSCSH"_qs, u"C1"_qs, 1);
  AddVoids(hq(), u"POSASL"_qs, u"C1"_qs, 2, u"other"_qs);  // another type, same number
  AddVoids(local(), u"POSCSR"_qs, u"R1"_qs, 0);
  AddVoids(hq(), u"POSCSH"_qs, u"C2"_qs, 2, u"kept"_qs);

  const int replaced = handle(u"POSVDS"_qs, {.DocNo = u"C1"_qs, .Text2 = u"POSCSH"_qs});
  const int alone = handle(u"POSVDS"_qs, {.DocNo = u"R1"_qs, .Text2 = u"POSCSR"_qs});
  const int gone = handle(u"POSVDS"_qs, {.DocNo = u"C2"_qs, .Text2 = u"POSCSH"_qs});
  EXPECT_EQ(status(replaced), u"9"_qs) << message(replaced).toStdString();
  EXPECT_EQ(status(alone), u"9"_qs) << message(alone).toStdString();
  EXPECT_EQ(status(gone), u"2"_qs);
  EXPECT_EQ(message(gone), u"Local POSVoidsHdr NOT FOUND: [POSVDS] - C2"_qs);
  EXPECT_EQ(rowsHQ(u"SELECT TxTp, DocNo, Account FROM POSVoidsHdr ORDER BY TxTp, DocNo"_qs),
            (QStringList{u"POSASL|C1|other"_qs, u"POSCSH|C1|local"_qs, u"POSCSH|C2|kept"_qs,
                         u"POSCSR|R1|local"_qs}));
  EXPECT_EQ(rowsHQ(u"SELECT TxTp, DocNo, StockCode FROM POSVoidsDet ORDER BY TxTp, DocNo, StockCode"_qs),
            (QStringList{u"POSASL|C1|other1"_qs, u"POSASL|C1|other2"_qs, u"POSCSH|C1|local1"_qs,
                         u"POSCSH|C2|kept1"_qs, u"POSCSH|C2|kept2"_qs}));
}

// What the head office holds already is not written again: a payout only
// takes the till's audit stamp, without a second notification row; a voucher
// is left as it is; a voucher paid that the head office does not hold still
// sends its notification row.
TEST_F(TillWorkUploads, WorkTheHeadOfficeHoldsIsNotWrittenAgain) {
  AddPayout(local(), u"POSDSB"_qs, u"P1"_qs, {{u"Amount"_qs, u"12"_qs}});
  InsertRow(hq(), u"POSPayOuts"_qs,
            Filled(u"POSPayOuts"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs},
                                      {u"TillNo"_qs, u"3"_qs}, {u"TxTp"_qs, u"POSDSB"_qs},
                                      {u"DocNo"_qs, u"P1"_qs}, {u"PayDate"_qs, u"2025/07/05"_qs},
                                      {u"Amount"_qs, u"99"_qs}, {u"DTOTime"_qs, u"08:00:00"_qs}}));
  AddVoucher(local(), u"V1"_qs, {{u"Amount"_qs, u"10"_qs}});
  AddVoucher(hq(), u"V1"_qs, {{u"Amount"_qs, u"20"_qs}});

  const int payout = handle(u"POSDSB"_qs, {.DocNo = u"P1"_qs});
  const int voucher = handle(u"POSVCA"_qs, {.DocNo = u"V1"_qs});
  const int paid = handle(u"POSVCU"_qs, {.StockCode = u"2"_qs, .DocNo = u"V9"_qs,
                                          .Text1 = u"POSCSH"_qs, .Text2 = u"C1"_qs,
                                          .Text3 = u"2025/07/05"_qs});
  for (int id : {payout, voucher, paid}) EXPECT_EQ(status(id), u"9"_qs) << message(id).toStdString();
  EXPECT_EQ(rowsHQ(u"SELECT Amount, DTOTime FROM POSPayOuts"_qs), QStringList{u"99|09:15:00"_qs});
  EXPECT_EQ(rowsHQ(u"SELECT VoucherNo, Amount FROM POSVouchers"_qs), QStringList{u"V1|20"_qs});
  EXPECT_EQ(rowsHQ(u"SELECT TxTp, DocNo FROM SVRHQTrig"_qs), QStringList{u"POSVCU|V9"_qs});
}

// A head-office batch that fails leaves nothing of it behind: the pickup and
// voucher without their notification row, a deleted pickup without its till
// master correction, voids without their lines.
TEST_F(TillWorkUploads, FailedHeadOfficeBatchLeavesNothingOfIt) {
  addTillsHQ();
  AddPickup(local(), {{u"TillNo"_qs, u"3"_qs}, {u"CashupNo"_qs, u"42"_qs},
             {u"PickUpDate"_qs, u"2025/07/05"_qs}, {u"PickUpTime"_qs, u"11:00:00"_qs}});
  InsertRow(hq(), u"POSTillPickUps"_qs,
            {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"TillNo"_qs, u"3"_qs},
             {u"CashupNo"_qs, u"41"_qs}, {u"PickUpDate"_qs, u"2025/07/05"_qs},
             {u"PickUpTime"_qs, u"09:00:00"_qs}, {u"Cash"_qs, u"5"_qs}});
  AddVoucher(local(), u"V1"_qs);
  AddPayout(local(), u"POSDSB"_qs, u"P1"_qs);
  AddVoids(hq(), u"POSCSH"_qs, u"C1"_qs, 1, u"old"_qs);
  AddVoids(local(), u"POSCSH"_qs, u"C1"_qs, 1);
  execHQ(u"ALTER TABLE SVRHQTrig RENAME TO SVRHQTrigAway"_qs);
  execHQ(u"ALTER TABLE POSTillMaster RENAME TO POSTillMasterAway"_qs);
  execHQ(u"CREATE TABLE POSVoidsDetAway AS SELECT * FROM POSVoidsDet"_qs);
  execHQ(u"DROP TABLE POSVoidsDet"_qs);
  execHQ(u"CREATE VIEW POSVoidsDet AS SELECT * FROM POSVoidsDetAway"_qs);  // cannot be written
  const QStringList before = rowsHQ(u"SELECT TillNo, CashupNo, Cash FROM POSTillPickUps"_qs) +
                             rowsHQ(u"SELECT DocNo, Account FROM POSVoidsHdr"_qs);

  const TriggerFields pickup{.StockCode = u"42"_qs, .Account = u"3"_qs,
                             .Text1 = u"2025/07/05"_qs, .Text2 = u"11:00:00"_qs};
  TriggerFields deleted = pickup;
  deleted.StockCode = u"41"_qs;
  deleted.Text2 = u"09:00:00"_qs;
  const int ids[] = {handle(u"POSPUP"_qs, pickup), handle(u"POSPUD"_qs, deleted),
                     handle(u"POSVCA"_qs, {.DocNo = u"V1"_qs}), handle(u"POSDSB"_qs, {.DocNo = u"P1"_qs}),
                     handle(u"POSVDS"_qs, {.DocNo = u"C1"_qs, .Text2 = u"POSCSH"_qs})};
  for (int id : ids) {
    EXPECT_EQ(status(id), u"2"_qs);
    EXPECT_TRUE(message(id).startsWith(u"SQL Error Writing Data: "_qs)) << message(id).toStdString();
  }
  EXPECT_EQ(rowsHQ(u"SELECT TillNo, CashupNo, Cash FROM POSTillPickUps"_qs) +
                rowsHQ(u"SELECT DocNo, Account FROM POSVoidsHdr"_qs),
            before);
  EXPECT_EQ(countHQ(u"POSVouchers"_qs), 0);
  EXPECT_EQ(countHQ(u"POSPayOuts"_qs), 0);
  EXPECT_EQ(rowsHQ(u"SELECT Cash, Pickups FROM POSTillMasterAway WHERE TillNo = '3'"_qs),
            QStringList{u"500|300"_qs});
}

}  // namespace
}  // namespace testsupport
