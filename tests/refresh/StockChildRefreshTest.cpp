// The refreshes of one stock child table and of the bin locations, through
// the trigger engine: the key a trigger names (a blank link code is every link
// code), whose audit stamp the rows carry, what an empty or unreadable head
// office does.
#include <QFile>

#include "core/WindowLog.h"
#include "refresh/StockFixture.h"
#include "refresh/StockRefreshes.h"

namespace testsupport {
namespace {

// One item-keyed child refresh as the tests see it: the trigger type that runs it, its table, and
// the texts it writes to the window log.
struct ChildCase {
  const char* type;
  const char* table;
  const char* valueColumn;  // tells the rows apart
  const char* stamp;        // DTOUser of a written row; nullptr: the table has none
  // title and done are the window-log lines expected at positions 3 and 4 once the refresh has
  // run; they are compared exactly, trailing blanks included.
  const char* title;
  const char* done;
};

// The stamps differ. OTSSERVICE means the till restamps written rows, HQUSER means the head
// office's stamp is kept, and nullptr means the table has no DTOUser column.
const ChildCase kItemCases[] = {
    {"STKABA", "STKAltBarcodes", "Barcode", "OTSSERVICE", "Processing TILL Refresh: STKABarcodes ",
     "Processing TILL Refresh: STKAltBarcodes...DONE"},
    {"STKASA", "STKAltSuppliers", "Account", "OTSSERVICE", "Processing TILL Refresh: STKAltSuppliers ",
     "Processing TILL Refresh: STKAltSuppliers...DONE"},
    {"STKASS", "STKMstAssItems", "AssStockCode", nullptr, "Processing TILL Refresh: STKMstAssItems ",
     "Processing TILL Refresh: STKMstAssItems...DONE"},
    {"STKAST", "STKAltStockCodes", "AltStockCode", "HQUSER", "Processing TILL Refresh: STKAltStockCodes",
     "Processing TILL Refresh: STKAltStockCodes...DONE"},
};

// Fixture for the child refreshes, with a fixed row set per table and a readout of the table's
// local rows.
class StockChildRefresh : public StockTest {
 protected:
  // Head office: A/L1 N1 and N2, A/L2 N3, B/L1 NB; till: A/L1 O1, A/L2 O2, B/L1 OB.
  void fill(const ChildCase& c) {
    // Both sides are emptied first, so each call starts from the same seven rows however the
    // previous case left them.
    const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.valueColumn);
    execHQ(u"DELETE FROM "_qs + table);
    execLocal(u"DELETE FROM "_qs + table);
    // Builds an item row of the stock share branch with the table's value column set. Stamped
    // tables also get DTOUser HQUSER, so the stamp check can tell a kept stamp from a rewritten
    // one.
    const auto row = [&](const char* stock, const char* link, const char* value) {
      Values more{{column, QLatin1String(value)}};
      if (c.stamp) more.push_back({u"DTOUser"_qs, u"HQUSER"_qs});
      return Item(QLatin1String(stock), QLatin1String(link), more);
    };
    hqRow(table, row("A", "L1", "N1"));
    hqRow(table, row("A", "L1", "N2"));
    hqRow(table, row("A", "L2", "N3"));
    hqRow(table, row("B", "L1", "NB"));
    localRow(table, row("A", "L1", "O1"));
    localRow(table, row("A", "L2", "O2"));
    localRow(table, row("B", "L1", "OB"));
  }
  // Every local row as stock code, link code, colon and value, sorted and joined with ", ";
  // straight after fill() it reads AL1:O1, AL2:O2, BL1:OB.
  QString values(const ChildCase& c) {
    return listLocal(u"SELECT StockCode || LinkCode || ':' || %1 FROM %2 ORDER BY 1"_qs.arg(
        QLatin1String(c.valueColumn), QLatin1String(c.table)));
  }
};

TEST_F(StockChildRefresh, EachReplacesTheRowsOfTheTriggersKeyOnly) {
  for (const ChildCase& c : kItemCases) {
    SCOPED_TRACE(c.type);
    // L1 names one link code; two blanks stand for all of A's link codes, so the second pass also
    // replaces A/L2 with N3.
    for (const QString& link : {u"L1"_qs, u"  "_qs}) {
      fill(c);
      core::ClearLog();
      QString message;
      ASSERT_TRUE(triggered(QLatin1String(c.type), {.StockCode = u"A"_qs, .LinkCode = link}, &message))
          << message.toStdString();
      // A blank link code stands for every link code of the stock code.
      EXPECT_EQ(values(c), link == u"L1"_qs ? u"AL1:N1, AL1:N2, AL2:O2, BL1:OB"_qs
                                             : u"AL1:N1, AL1:N2, AL2:N3, BL1:OB"_qs);
      // Only log positions 3 and 4 are compared: the refresh's title and its DONE line.
      EXPECT_EQ(logTexts().mid(3, 2), (QStringList{QLatin1String(c.title), QLatin1String(c.done)}));
    }
    // Checked after both passes, when all of A's rows come from the head office. DISTINCT makes a
    // row with any other stamp show up as a second value. HQUSER tables keep the head-office user
    // with an empty date and machine; the others carry the service user, a date and the till's PC
    // name.
    if (c.stamp) {
      EXPECT_EQ(scalarLocal(u"SELECT DISTINCT DTOUser || DTODate || DTOMacID FROM %1 WHERE StockCode = 'A'"_qs
                                .arg(QLatin1String(c.table))),
                QLatin1String(c.stamp) == u"HQUSER"_qs
                    ? u"HQUSER"_qs
                    : u"OTSSERVICE2025/07/05"_qs + core::G().TillContext.PCName);
    }
  }
}

TEST_F(StockChildRefresh, AlternateStockCodesAreRefreshedInBothDirections) {
  // Head office: A/L1 links to B/B1, C/C1 links back to A/L1, and A/L1 links to itself. The till
  // holds D/D1 pointing at A/L1, which the head office no longer has.
  hqRow(u"STKAltStockCodes"_qs, Item(u"A"_qs, u"L1"_qs, {{u"AltStockCode"_qs, u"B"_qs}, {u"AltLinkCode"_qs, u"B1"_qs}}));
  hqRow(u"STKAltStockCodes"_qs, Item(u"C"_qs, u"C1"_qs, {{u"AltStockCode"_qs, u"A"_qs}, {u"AltLinkCode"_qs, u"L1"_qs},
                                                          {u"DTODate"_qs, u"2020/01/01"_qs}}));
  hqRow(u"STKAltStockCodes"_qs, Item(u"A"_qs, u"L1"_qs, {{u"AltStockCode"_qs, u"A"_qs}, {u"AltLinkCode"_qs, u"L1"_qs}}));
  localRow(u"STKAltStockCodes"_qs, Item(u"D"_qs, u"D1"_qs, {{u"AltStockCode"_qs, u"A"_qs}, {u"AltLinkCode"_qs, u"L1"_qs}}));
  const QString links =
      u"SELECT StockCode || LinkCode || '>' || AltStockCode || AltLinkCode || ' ' || DTODate FROM STKAltStockCodes ORDER BY 1"_qs;
  // Running twice shows that a second refresh neither duplicates the self-link nor brings back
  // D/D1.
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(triggered(u"STKAST"_qs, {.StockCode = u"A"_qs, .LinkCode = u"L1"_qs}));
    // A row linking the item to itself once; the head office's stamps.
    EXPECT_EQ(listLocal(links), u"AL1>AL1 , AL1>BB1 , CC1>AL1 2020/01/01"_qs);
  }
  // Nothing left at the head office: both directions go, and that is success.
  execHQ(u"DELETE FROM STKAltStockCodes"_qs);
  EXPECT_TRUE(triggered(u"STKAST"_qs, {.StockCode = u"A"_qs, .LinkCode = u"L1"_qs}));
  EXPECT_EQ(countLocal(u"STKAltStockCodes"_qs), 0);
}

TEST_F(StockChildRefresh, BinLocationsOfTheStockShareBranchAreReplacedWithTheTillsStamp) {
  // Branch 000 is the stock share branch set in StockTest::SetUp; the 001 rows show that another
  // branch's bins are left alone on both sides.
  hqRow(u"STKBinLoc"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"BinLoc"_qs, u"NEW"_qs},
                          {u"BinSize"_qs, u"2.5"_qs}, {u"DTOUser"_qs, u"HQUSER"_qs}});
  hqRow(u"STKBinLoc"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"BinLoc"_qs, u"OTHER"_qs}});
  localRow(u"STKBinLoc"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"BinLoc"_qs, u"OLD"_qs}});
  localRow(u"STKBinLoc"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"BinLoc"_qs, u"KEEP"_qs}});
  // The step log is started before the trigger, so its lines come from this refresh alone.
  const QString stepLog = startStepLog();
  // The trigger's keys play no part.
  ASSERT_TRUE(triggered(u"STKBIN"_qs, {.StockCode = u"X"_qs, .LinkCode = u"Y"_qs}));
  // The NEW row keeps BinSize 2.5 but carries the service user instead of HQUSER. The KEEP row was
  // never rewritten and shows BinSize 0.0 with an empty DTOUser.
  EXPECT_EQ(listLocal(u"SELECT Branch || BinLoc || '/' || BinSize || '/' || DTOUser FROM STKBinLoc ORDER BY 1"_qs),
            u"000NEW/2.5/OTSSERVICE, 001KEEP/0.0/"_qs);
  // The refresh writes the same step-log line twice.
  EXPECT_EQ(stepLogTexts(stepLog), (QStringList{u"[systs_HQ_STKBinLoc] Bin Location Master File..."_qs,
                                                u"[systs_HQ_STKBinLoc] Bin Location Master File..."_qs}));
}

// A head office that has no row of the key: the key's local rows go, as the
// head office asks, and the refresh fails with its own text.
TEST_F(StockChildRefresh, AnEmptyHeadOfficeDeletesTheKeysRowsAndSaysWhatIsMissing) {
  struct Case {
    const char* type;
    const char* table;
    const char* message;
    const char* stepLine;
  } cases[] = {
      {"STKABA", "STKAltBarcodes", "Alternate Barcodes Records NOT FOUND : [01] - 001 : A - L1",
       "[systs_HQ_STKAltBarcodes] Alternate Barcodes : "},
      {"STKASA", "STKAltSuppliers", "Alternate Supplier Records NOT FOUND : [01] - 001 : A",
       "[systs_HQ_STKAltSuppliers] Alternate Suppliers : "},
      {"STKASS", "STKMstAssItems", "Associated Items Records NOT FOUND : [01] - 001 : A - L1",
       "[systs_HQ_STKMstAssItems] Associated Items : "},
      {"STKBIN", "STKBinLoc", "STKBinLoc Records NOT FOUND : Company Code01/ Branch Code: 000",
       "[systs_HQ_STKBinLoc] Bin Location Master File : "},
  };
  // One step log serves all cases, so each case checks only its last line.
  const QString stepLog = startStepLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const QString table = QLatin1String(c.table);
    // Bin locations are keyed by company and branch, the others by stock and link code, so each
    // kind gets one local row of the key and one outside it.
    if (table == u"STKBinLoc"_qs) {
      localRow(table, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}});
      localRow(table, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}});  // another branch's
    } else {
      localRow(table, Item(u"A"_qs, u"L1"_qs));
      localRow(table, Item(u"A"_qs, u"L2"_qs));  // another link code's
    }
    QString message;
    // With no head-office row of the key, each refresh must fail and leave its own message on the
    // trigger row.
    EXPECT_FALSE(triggered(QLatin1String(c.type), {.StockCode = u"A"_qs, .LinkCode = u"L1"_qs}, &message));
    EXPECT_EQ(message, QLatin1String(c.message));
    // Only the row outside the key remains: A/L2, or branch 001 for the bins.
    EXPECT_EQ(countLocal(table), 1);
    // The step log's last line is the refresh's prefix followed by the same message the trigger
    // row got.
    EXPECT_EQ(stepLogTexts(stepLog).last(), QLatin1String(c.stepLine) + message);
  }
}

TEST_F(StockChildRefresh, AFailedReadDeletesNothing) {
  for (const ChildCase& c : kItemCases) {
    SCOPED_TRACE(c.type);
    fill(c);
    const QString before = values(c);
    // Renaming the head-office table makes the read fail while the local table stays intact. It is
    // renamed back after the case so the next case sees the full schema.
    execHQ(u"ALTER TABLE %1 RENAME TO Gone"_qs.arg(QLatin1String(c.table)));
    QString message;
    EXPECT_FALSE(triggered(QLatin1String(c.type), {.StockCode = u"A"_qs, .LinkCode = u"L1"_qs}, &message));
    // The message starts with the table name, then a carriage return before the database's error
    // text.
    EXPECT_TRUE(message.startsWith(u"SQL Error reading : %1 :-\r"_qs.arg(QLatin1String(c.table))))
        << message.toStdString();
    // A failed read must leave every local row, the key's included, as it was.
    EXPECT_EQ(values(c), before);
    execHQ(u"ALTER TABLE Gone RENAME TO %1"_qs.arg(QLatin1String(c.table)));
  }
  // The bin refresh has its own error wording, so it is checked on its own. It runs last, so the
  // table is dropped rather than renamed back.
  execHQ(u"DROP TABLE STKBinLoc"_qs);
  localRow(u"STKBinLoc"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}});
  QString message;
  // Empty trigger fields, since the bin refresh takes no part of the trigger's keys.
  EXPECT_FALSE(triggered(u"STKBIN"_qs, {}, &message));
  EXPECT_TRUE(message.startsWith(u"SQL Error on Table: STKBinLoc :-\r"_qs)) << message.toStdString();
  EXPECT_EQ(countLocal(u"STKBinLoc"_qs), 1);
}

}  // namespace
}  // namespace testsupport
