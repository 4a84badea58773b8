// The full debtor reload: every debtor of the debtor share branch with its
// contacts, deals from today on and prices replaces the local debtor tables as
// one unit and empties the balance cache; no debtors, an unreadable table or a
// rejected row leaves all of them as they were.
#include "core/WindowLog.h"
#include "refresh/FullReloads.h"
#include "refresh/RefreshFixture.h"
#include "support/RecordingServer.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace refresh;

const QStringList kTables{u"DEBMaster"_qs,    u"DEBBalance"_qs,   u"DEBContacts"_qs,
                          u"DEBDeals"_qs,     u"DEBDeptPrice"_qs, u"DEBStockPrice"_qs};

class DebtorReload : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    core::G().TillContext.DebtorShareBranch = u"DSB"_qs;
    core::G().TillContext.StepLogFile = path(u"STEP.TXT"_qs);
    core::WriteLogFile(core::G().TillContext.StepLogFile, u"N"_qs, u"start"_qs);
    addDebtor(local(), u"OLD"_qs);
    InsertRow(local(), u"DEBBalance"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"DSB"_qs}, {u"Account"_qs, u"OLD"_qs}});
  }
  // A debtor with a contact, department and stock prices and deals from the
  // dates given.
  void addDebtor(platform::Database& db, const QString& account, const QStringList& dealsFrom = {u"2025/07/05"_qs},
                 const QString& branch = u"DSB"_qs) {
    const Values key{{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch}, {u"Account"_qs, account}};
    AddDebtor(db, u"01"_qs, branch, account, u"Name of "_qs + account);
    for (const QString& table : {u"DEBContacts"_qs, u"DEBDeptPrice"_qs, u"DEBStockPrice"_qs})
      InsertRow(db, table, key);
    for (const QString& from : dealsFrom) {
      Values deal = key;
      deal.insert(deal.end(), {{u"FromDate"_qs, from}, {u"ToDate"_qs, u"2025/08/01"_qs}, {u"StockCode"_qs, from}});
      InsertRow(db, u"DEBDeals"_qs, deal);
    }
  }
  // Each table's accounts, one table a line; the deals with their FromDate.
  QString accounts() {
    QStringList lines;
    for (const QString& table : kTables)
      lines.append(table + u": "_qs +
                   scalarLocal(u"SELECT ifnull(group_concat(Account"_qs +
                               (table == u"DEBDeals"_qs ? u" || '@' || FromDate"_qs : QString()) +
                               u", ' '), '') FROM (SELECT * FROM "_qs + table + u" ORDER BY RecID)"_qs));
    return lines.join(u'\n');
  }
  QString lastStep() { return readFile(u"STEP.TXT"_qs).split(u"\r\n"_qs, Qt::SkipEmptyParts).last(); }
};

TEST_F(DebtorReload, ReplacesTheDebtorsWithTheirRowsAndDealsFromTodayOn) {
  addDebtor(hq(), u"O'B"_qs, {u"2025/07/04"_qs, u"2025/07/05"_qs, u"2025/07/06"_qs});
  addDebtor(hq(), u"D2"_qs, {});
  execHQ(u"DELETE FROM DEBContacts WHERE Account = 'D2'"_qs);
  execHQ(u"DELETE FROM DEBDeptPrice WHERE Account = 'D2'"_qs);
  execHQ(u"DELETE FROM DEBStockPrice WHERE Account = 'D2'"_qs);  // a debtor alone
  addDebtor(hq(), u"ELSEWHERE"_qs, {}, u"001"_qs);
  // Rows of an earlier debtor stored after a later debtor's, an account that
  // sorts first, one in other case and rows of no debtor: each table is
  // written debtor by debtor in the order the debtors were read, and only the
  // debtors' rows, the account compared without regard to case.
  addDebtor(hq(), u"A3"_qs);
  for (const QString& table : {u"DEBContacts"_qs, u"DEBStockPrice"_qs})
    for (const QString& account : {u"O'B"_qs, u"NONE"_qs, u"o'b"_qs})
      InsertRow(hq(), table, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"DSB"_qs}, {u"Account"_qs, account}});
  execHQ(u"UPDATE DEBMaster SET InterCO = 'Y', CreditLimit = 1500.5"_qs);
  core::ClearLog();

  ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << core::G().LastError.toStdString();
  EXPECT_EQ(accounts(), u"DEBMaster: O'B D2 A3\n"
                        "DEBBalance: \n"
                        "DEBContacts: O'B O'B o'b A3\n"
                        "DEBDeals: O'B@2025/07/05 O'B@2025/07/06 A3@2025/07/05\n"
                        "DEBDeptPrice: O'B A3\n"
                        "DEBStockPrice: O'B O'B o'b A3"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT (InterCO = 'Y') || '|' || CreditLimit FROM DEBMaster LIMIT 1"_qs),
            u"0|1500.5"_qs);
  EXPECT_EQ(logTexts(),
            (QStringList{u"Processing TILL Refresh: Debtors Master"_qs,
                         u"Processing TILL Refresh: Debtors Master.. Records Read : 3"_qs,
                         u"Processing TILL Refresh: Debtors Master.. Deleting Old Debtor Data"_qs,
                         u"Processing TILL Refresh: Debtors Master.. Deleting Old Debtor Data...DONE"_qs,
                         u"Processing TILL Refresh: Debtors Master.. Writing Target Debtor Data"_qs,
                         u"Processing TILL Refresh: Debtors Master.. Writing Target Debtor Data... DONE"_qs,
                         u"Processing NEW TILL System Refresh: Debtors Master...DONE"_qs}));
  EXPECT_TRUE(lastStep().endsWith(u"] - [systs_HQ_DEBMaster_Full] Debtors Master...DONE"_qs));
}

TEST_F(DebtorReload, ProgressLineEveryFiveHundredDebtors) {
  for (int i = 0; i < 1200; ++i)
    AddDebtor(hq(), u"01"_qs, u"DSB"_qs, u"A%1"_qs.arg(i, 4, 10, QChar(u'0')), u"n"_qs);
  core::ClearLog();
  ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << core::G().LastError.toStdString();
  const QString prefix = u"Processing TILL Refresh: Debtors Master....."_qs;
  QStringList progress;
  for (const QString& line : logTexts())
    if (line.startsWith(prefix)) progress.append(line.mid(prefix.size()));
  EXPECT_EQ(progress, (QStringList{u"500/1200"_qs, u"1000/1200"_qs}));
  EXPECT_EQ(countLocal(u"DEBMaster"_qs), 1200);
}

// A child row pairs with a debtor as the head office's `=` pairs them, as the
// per-debtor read (one read a debtor, `Account = <the debtor's>`) took them
// from a SQL Server head office: case and trailing blanks ignored, NULL equal
// to nothing. Each case: the debtors, the contacts (account and name), and the
// names copied, sorted, by the per-debtor read (old) beside the reload (new).
TEST_F(DebtorReload, PairsChildRowsAsTheHeadOfficeCompares) {
  struct Contact {
    const char* account;  // nullptr: NULL
    const char* name;
  };
  struct Case {
    const char* what;
    std::vector<const char*> debtors;  // nullptr: NULL
    std::vector<Contact> contacts;
    const char* perDebtorRead;
  };
  const Case cases[] = {
      {"NULL pairs with nothing, not even the empty account; blanks alone equal it",
       {nullptr, ""},
       {{nullptr, "null"}, {"", "empty"}, {"  ", "blanks"}},
       "blanks empty"},
      {"trailing blanks ignored, leading ones and a tab not",
       {"ABC"},
       {{"ABC ", "trailing"}, {"ABC", "plain"}, {" ABC", "leading"}, {"ABC\t", "tab"}},
       "plain trailing"},
      {"a debtor's own trailing blanks",
       {"ABC  ", "ABD"},
       {{"ABC", "abc"}, {"abd ", "abd"}},
       "abc abd"},
      {"case ignored, accented letters too",
       {"Abc", "Émile"},
       {{"aBC", "abc"}, {"éMILE ", "emile"}, {"ABCD", "other"}},
       "abc emile"},
  };
  for (const Case& c : cases) {
    for (const QString& table : kTables) execHQ(u"DELETE FROM "_qs + table);
    for (const char* account : c.debtors)
      AddDebtor(hq(), u"01"_qs, u"DSB"_qs, account ? QString::fromUtf8(account) : u"(null)"_qs, u"d"_qs);
    for (const Contact& contact : c.contacts)
      InsertRow(hq(), u"DEBContacts"_qs,
                {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"DSB"_qs},
                 {u"Account"_qs, contact.account ? QString::fromUtf8(contact.account) : u"(null)"_qs},
                 {u"Name"_qs, QString::fromUtf8(contact.name)}});
    for (const QString& table : {u"DEBMaster"_qs, u"DEBContacts"_qs})
      execHQ(u"UPDATE "_qs + table + u" SET Account = NULL WHERE Account = '(null)'"_qs);

    ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << c.what << ": " << core::G().LastError.toStdString();
    EXPECT_EQ(scalarLocal(u"SELECT ifnull(group_concat(Name, ' '), '') FROM (SELECT Name FROM DEBContacts ORDER BY Name)"_qs),
              QString::fromUtf8(c.perDebtorRead))
        << c.what;
    EXPECT_EQ(countLocal(u"DEBMaster"_qs), int(c.debtors.size())) << c.what;
  }
}

// Each table is read from the head office once, however many debtors the
// branch has: a round trip per debtor would make a large branch's reload take
// minutes on a remote head office. It reads committed rows only (no NOLOCK):
// it clears and refills, and a dirty scan can give a row twice.
TEST_F(DebtorReload, ReadsEachTableOnceWhateverTheNumberOfDebtors) {
  QList<QStringList> reads;
  for (const int debtors : {1, 40}) {
    for (int i = 0; i < debtors; ++i) addDebtor(hq(), u"N%1-%2"_qs.arg(debtors).arg(i));
    RecordingServer server;
    ASSERT_TRUE(systs_HQ_DEBMaster_Full()) << core::G().LastError.toStdString();
    QStringList sent;
    for (const RecordedStatement& s : server.statements)
      if (s.how.connection == hq().connectionName()) sent.append(s.sql.section(u" WHERE "_qs, 0, 0));
    reads.append(sent);
  }
  const QStringList once{u"SELECT COALESCE((SELECT collation_name FROM sys.columns"_qs,
                         u"SELECT * FROM DEBMaster"_qs, u"SELECT * FROM DEBContacts"_qs,
                         u"SELECT * FROM DEBDeals"_qs, u"SELECT * FROM DEBDeptPrice"_qs,
                         u"SELECT * FROM DEBStockPrice"_qs};
  EXPECT_EQ(reads[0], once);
  EXPECT_EQ(reads[1], once);
  EXPECT_EQ(countLocal(u"DEBContacts"_qs), 41);
}

TEST_F(DebtorReload, NoDebtorsUnreadableTableOrRejectedRowLeavesEveryTable) {
  const QString before = accounts();
  EXPECT_FALSE(systs_HQ_DEBMaster_Full());
  EXPECT_EQ(core::G().LastError, u"NO Debtors Master Records found for Company/Branch: [01] - DSB"_qs);
  EXPECT_TRUE(lastStep().endsWith(u"[systs_HQ_DEBMaster_Full] Debtors Master : NO Debtors Master Records found for Company/Branch: [01] - DSB"_qs));
  EXPECT_EQ(accounts(), before);

  addDebtor(hq(), u"D1"_qs);
  addDebtor(hq(), u"D2"_qs);
  execHQ(u"ALTER TABLE DEBDeptPrice RENAME TO Gone"_qs);
  EXPECT_FALSE(systs_HQ_DEBMaster_Full());
  EXPECT_TRUE(core::G().LastError.startsWith(u"SQL Error on Table: DEBDeptPrice :-\r"_qs));
  EXPECT_TRUE(lastStep().contains(u"Debtors Master : SQL Error on Table: DEBDeptPrice"_qs));
  EXPECT_EQ(accounts(), before);
  execHQ(u"ALTER TABLE Gone RENAME TO DEBDeptPrice"_qs);

  rejectLocalRows(u"DEBStockPrice"_qs, u"Account"_qs, u"D2"_qs);
  EXPECT_FALSE(systs_HQ_DEBMaster_Full());
  EXPECT_TRUE(core::G().LastError.startsWith(u"Error Executing SQL Command : \r"_qs));
  EXPECT_TRUE(lastStep().endsWith(u"[systs_HQ_DEBMaster_Full] Debtors Master : Error Writing Target Data"_qs));
  EXPECT_EQ(accounts(), before);
}

}  // namespace
}  // namespace testsupport
