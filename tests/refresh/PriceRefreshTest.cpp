// The price refresh and the price-change audit on real databases: one price
// row replaced, the audit window by date, items of stock type "P" left out,
// and the audit replaced as a whole or not at all.
#include "core/WindowLog.h"
#include "refresh/StockFixture.h"
#include "refresh/StockRefreshes.h"

namespace testsupport {
namespace {

using namespace refresh;

class PriceRefresh : public StockTest {
 protected:
  // `count` items S000... with one price change each, dated today.
  void priceChanges(int count) {
    execHQ(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
           "INSERT INTO STKMaster (CO, Branch, StockCode, LinkCode, StockType) "
           "SELECT '01', '000', printf('S%03d', i), 'L', 'S' FROM n"_qs.arg(count - 1));
    execHQ(u"INSERT INTO SysAudit (CO, Branch, FormCode, StockCode, LinkCode, OldValue, NewValue, DTODate) "
           "SELECT CO, Branch, 'STKPRC', StockCode, LinkCode, 1, 2, '2025/07/05' FROM STKMaster"_qs);
  }
  void oldAuditRow() { localRow(u"SYSAudit"_qs, {{u"StockCode"_qs, u"OLD"_qs}}); }
};

TEST_F(PriceRefresh, ReplacesOnePriceRowThenRebuildsTheAudit) {
  hqRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"P1"_qs}, {u"Incl"_qs, u"11.5"_qs},
                                                 {u"DTOUser"_qs, u"HQUSER"_qs}, {u"Version"_qs, u"7"_qs}}));
  hqRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"P2"_qs}}));
  hqRow(u"STKMaster"_qs, Item(u"A"_qs, u"L1"_qs));
  hqRow(u"SysAudit"_qs, Item(u"A"_qs, u"L1"_qs, {{u"FormCode"_qs, u"STKPRC"_qs}, {u"NewValue"_qs, u"11.5"_qs},
                                                 {u"DTODate"_qs, u"2025/07/05"_qs}}));
  for (const char* code : {"P1", "P2"})
    localRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, QLatin1String(code)}, {u"Incl"_qs, u"1"_qs}}));

  for (int run = 0; run < 2; ++run) {
    core::ClearLog();
    QString message;
    ASSERT_TRUE(triggered(u"STKSPA"_qs, {.StockCode = u"A"_qs, .LinkCode = u"L1"_qs, .PriceCode = u"P1"_qs},
                          &message))
        << message.toStdString();
    EXPECT_EQ(listLocal(u"SELECT PriceCode || '/' || Incl || '/' || DTOUser || '/' || Version FROM STKPrice ORDER BY 1"_qs),
              u"P1/11.5/HQUSER/7, P2/1.0//"_qs);
    EXPECT_EQ(logTexts().mid(3, 4),
              (QStringList{u"[STKSPA]  StockCode: [A] PriceCode [P1]"_qs,
                           u"Processing TILL Refresh: Price Changes "_qs,
                           u"Processing TILL Refresh: Price Changes....DONE"_qs,
                           u"[STKSPA]  StockCode: [A] PriceCode [P1]...DONE"_qs}));
    EXPECT_EQ(countLocal(u"SYSAudit"_qs), 1);
  }
}

TEST_F(PriceRefresh, APriceGoneAtTheHeadOfficeIsDeletedAndAFailedReadDeletesNothing) {
  const TriggerFields p1{.StockCode = u"A"_qs, .LinkCode = u"L1"_qs, .PriceCode = u"P1"_qs};
  localRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"P1"_qs}}));
  localRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"P2"_qs}}));

  execHQ(u"ALTER TABLE STKPrice RENAME TO Gone"_qs);
  QString message;
  EXPECT_FALSE(triggered(u"STKSPA"_qs, p1, &message));
  EXPECT_TRUE(message.startsWith(u"SQL Error reading : STKPrice :-\r"_qs)) << message.toStdString();
  EXPECT_EQ(listLocal(u"SELECT PriceCode FROM STKPrice ORDER BY 1"_qs), u"P1, P2"_qs);

  execHQ(u"ALTER TABLE Gone RENAME TO STKPrice"_qs);
  EXPECT_FALSE(triggered(u"STKSPA"_qs, p1, &message));
  EXPECT_EQ(message, u"Stock Price Record NOT FOUND : [01] - 001 : A - L1"_qs);
  EXPECT_EQ(listLocal(u"SELECT PriceCode FROM STKPrice"_qs), u"P2"_qs);
}

// The window reaches back 2160 hours by date: from 2025/04/06 when it is
// 2025/07/05 10:00. Changes between the same two prices count once, dated by
// the latest; other forms, other branches and items of stock type "P" never
// appear.
TEST_F(PriceRefresh, TheAuditHoldsTheChangesOfTheWindowOnePerPricePair) {
  hqRow(u"STKMaster"_qs, Item(u"A"_qs, u"L1"_qs, {{u"StockType"_qs, u"S"_qs}}));
  hqRow(u"STKMaster"_qs, Item(u"P"_qs, u"L1"_qs, {{u"StockType"_qs, u"P"_qs}}));
  hqRow(u"STKMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"StockCode"_qs, u"A"_qs}, {u"LinkCode"_qs, u"L1"_qs}});
  const auto change = [&](const char* stock, const char* branch, const char* form, const char* oldValue,
                          const char* date) {
    hqRow(u"SysAudit"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, QLatin1String(branch)},
                           {u"StockCode"_qs, QLatin1String(stock)}, {u"LinkCode"_qs, u"L1"_qs},
                           {u"FormCode"_qs, QLatin1String(form)}, {u"OldValue"_qs, QLatin1String(oldValue)},
                           {u"NewValue"_qs, u"2"_qs}, {u"DTODate"_qs, QLatin1String(date)},
                           {u"DTOTime"_qs, u"23:59:59"_qs}, {u"DTOUser"_qs, u"HQUSER"_qs}});
  };
  change("A", "000", "STKPRC", "1", "2025/04/06");  // exactly 2160 hours back by date
  change("A", "000", "STKPRC", "1", "2025/05/01");  // the same pair, later
  change("A", "000", "STKPRC", "1.5", "2025/04/05");  // a day too old
  change("A", "000", "STKPRC", "3", "2025/07/05");
  change("P", "000", "STKPRC", "1", "2025/07/01");
  change("A", "000", "STKOTH", "4", "2025/07/01");
  change("A", "001", "STKPRC", "5", "2025/07/01");
  oldAuditRow();

  ASSERT_TRUE(systs_HQ_STKPriceChanges());
  EXPECT_EQ(listLocal(u"SELECT CO || Branch || ModCode || FormCode || StockCode || LinkCode || '|' || OldValue || "
                      "'>' || NewValue || '|' || DTODate || '|' || DTOTime || DTOUser || Account "
                      "FROM SYSAudit ORDER BY OldValue"_qs),
            u"01000STKSTKPRCAL1|1.0>2.0|2025/05/01|, 01000STKSTKPRCAL1|3.0>2.0|2025/07/05|"_qs);
}

TEST_F(PriceRefresh, WithoutChangesTheAuditKeepsItsRows) {
  oldAuditRow();
  ASSERT_TRUE(systs_HQ_STKPriceChanges());
  EXPECT_EQ(listLocal(u"SELECT StockCode FROM SYSAudit"_qs), u"OLD"_qs);
  EXPECT_TRUE(logTexts().filter(u"Price Changes"_qs).isEmpty());
}

// The audit is replaced as a whole, however many rows it has: a rejected row,
// in the first hundred or later, leaves the previous rows and fails the audit.
TEST_F(PriceRefresh, TheAuditIsReplacedAsAWholeOrNotAtAll) {
  struct Case {
    int changes;
    const char* rejected;  // the stock code the till refuses; "" for none
    const char* expected;  // count and first and last stock code afterwards
  } cases[] = {
      {250, "", "250 S000 S249"},
      {200, "", "200 S000 S199"},
      {250, "S150", "1 OLD OLD"},
      {250, "S050", "1 OLD OLD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    SCOPED_TRACE(c.rejected);
    execHQ(u"DELETE FROM STKMaster"_qs);
    execHQ(u"DELETE FROM SysAudit"_qs);
    execLocal(u"DELETE FROM SYSAudit"_qs);
    execLocal(u"DROP TRIGGER IF EXISTS reject_SYSAudit"_qs);
    priceChanges(c.changes);
    oldAuditRow();
    if (*c.rejected) rejectLocalRows(u"SYSAudit"_qs, u"StockCode"_qs, QLatin1String(c.rejected));

    core::ClearLog();
    EXPECT_EQ(systs_HQ_STKPriceChanges(), !*c.rejected);
    EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) || ' ' || MIN(StockCode) || ' ' || MAX(StockCode) FROM SYSAudit"_qs),
              QLatin1String(c.expected));
    EXPECT_EQ(logTexts().filter(u"Price Changes"_qs).size(), 2);
  }
}

// STKSPA whose audit cannot be read or rebuilt fails with the audit's reason;
// the new price stays written and the audit keeps its rows.
TEST_F(PriceRefresh, AFailedAuditFailsThePriceTriggerAndKeepsTheNewPrice) {
  const TriggerFields p1{.StockCode = u"A"_qs, .LinkCode = u"L1"_qs, .PriceCode = u"P1"_qs};
  hqRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"P1"_qs}, {u"Incl"_qs, u"11.5"_qs}}));
  localRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"P1"_qs}, {u"Incl"_qs, u"1"_qs}}));
  priceChanges(150);
  oldAuditRow();
  const struct {
    const char* breakSql;  // on the head office ("hq:") or the till ("local:")
    const char* mendSql;
    QString message;  // the start of the row's message
  } cases[] = {
      {"hq:ALTER TABLE SysAudit RENAME TO Gone", "hq:ALTER TABLE Gone RENAME TO SysAudit",
       u"SQL Error on Table: SYSAudit :-\rno such table"_qs},
      {"local:CREATE TRIGGER reject BEFORE INSERT ON SYSAudit WHEN NEW.StockCode = 'S120' "
       "BEGIN SELECT RAISE(ABORT, 'value does not fit'); END",
       "local:DROP TRIGGER reject", u"Error Executing SQL Command : \rvalue does not fit"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.breakSql);
    const auto run = [this](const char* sql) {
      const QString text = QString::fromLatin1(sql);
      if (text.startsWith(u"hq:"_qs)) execHQ(text.mid(3));
      else execLocal(text.mid(6));
    };
    execLocal(u"UPDATE STKPrice SET Incl = 1"_qs);
    run(c.breakSql);
    QString message;
    EXPECT_FALSE(triggered(u"STKSPA"_qs, p1, &message));
    EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
    EXPECT_EQ(scalarLocal(u"SELECT Incl FROM STKPrice"_qs), u"11.5"_qs);
    EXPECT_EQ(listLocal(u"SELECT StockCode FROM SYSAudit"_qs), u"OLD"_qs);
    run(c.mendSql);
  }
  EXPECT_TRUE(triggered(u"STKSPA"_qs, p1));
  EXPECT_EQ(countLocal(u"SYSAudit"_qs), 150);
}

}  // namespace
}  // namespace testsupport
