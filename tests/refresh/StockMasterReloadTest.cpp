// The full stock master reload: the nine stock tables replaced from the head
// office as one unit (the three big ones copied through the link), inactive
// items left out where the items' own rows are concerned, and a failure at any
// step leaving the previous stock master whole.
#include <QFile>

#include "core/WindowLog.h"
#include "refresh/FullReloads.h"
#include "refresh/StockFixture.h"
#include "support/RecordingServer.h"

namespace testsupport {
namespace {

using namespace refresh;

class StockMasterReload : public StockReloadTest {
 protected:
  QStringList stepLog() {
    return readFile(u"STEP.TXT"_qs).split(u"\r\n"_qs, Qt::SkipEmptyParts);
  }
  void SetUp() override {
    StockReloadTest::SetUp();
    core::G().TillContext.StepLogFile = path(u"STEP.TXT"_qs);
    core::WriteLogFile(core::G().TillContext.StepLogFile, u"N"_qs, u"start"_qs);
    addItem(local(), u"OLD"_qs, u"A"_qs, u"old"_qs);
    InsertRow(local(), u"STKBinLoc"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}});
  }
};

TEST_F(StockMasterReload, ReplacesTheNineTablesAndLeavesInactiveItemsOwnRowsOut) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"O'Brien"_qs);
  addItem(hq(), u"I1"_qs, u"I"_qs, u"inactive"_qs);
  InsertRow(hq(), u"STKMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs},
                                    {u"StockCode"_qs, u"OWN"_qs}, {u"Status"_qs, u"A"_qs},
                                    {u"Description1"_qs, u"own branch"_qs}});
  execHQ(u"UPDATE STKMaster SET IsEnabled = 'N', ListCostIncl = 12.5"_qs);
  execHQ(u"UPDATE STKSerialMst SET GRVTime = '12:00:00', DEBTxTp = 'INV'"_qs);
  core::ClearLog();

  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  EXPECT_EQ(marks(), u"STKMaster: O'Brien\n"
                     "STKPrice: O'Brien, inactive\n"
                     "STKAltBarcodes: O'Brien\n"
                     "STKAltSuppliers: O'Brien, inactive\n"
                     "STKKitMaster: O'Brien, inactive\n"
                     "STKMstSplitCodes: O'Brien\n"
                     "STKAltStockCodes: O'Brien\n"
                     "STKMstAssItems: O'Brien\n"
                     "STKSerialMst: O'Brien, inactive"_qs);
  // A column left out keeps the local default; a copied one arrives.
  EXPECT_EQ(scalarLocal(u"SELECT ifnull(IsEnabled, 'none') || '|' || ListCostIncl FROM STKMaster"_qs),
            u"none|12.5"_qs);
  EXPECT_EQ(listLocal(u"SELECT ifnull(GRVTime, 'none') || '|' || ifnull(DEBTxTp, 'none') "
                      "FROM STKSerialMst"_qs),
            u"none|none, none|none"_qs);
  EXPECT_EQ(countLocal(u"STKBinLoc"_qs), 1);  // the bin locations are not the reload's
  EXPECT_EQ(logTexts(),
            (QStringList{u"Processing TILL Refresh: Full Stock Master Data"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKMaster FROM [KORVANE].[KORVANE]01 - 000"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKPrice records...DONE"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKAltBarCodes (1 Records)"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKAltBarCodes (1 Records)...DONE"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKAltSuppliers (2 Records)"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKAltSuppliers (2 Records)...DONE"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKKITMaster (2 Records)"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKKITMaster (2 Records)...DONE"_qs,
                         u"Processing TILL Refresh: Writing STKMstSplitCodes (1 Records)"_qs,
                         u"Processing TILL Refresh: Writing STKMstSplitCodes (1 Records)...DONE"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKAltStockCodes (1 Records)"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKAltStockCodes (1 Records)...DONE"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKMstAssItems (1 Records)"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKMstAssItems (1 Records)...DONE"_qs,
                         u"Processing NEW TILL System Refresh: Writing STKSerialMst Records...DONE"_qs,
                         u"Processing TILL Refresh: Full Stock Master Data...DONE"_qs}));
  const QStringList steps = stepLog();
  ASSERT_EQ(steps.size(), 3);
  EXPECT_TRUE(steps[1].endsWith(u"] - [systs_HQ_STKMastFull] Stock Master..."_qs));
  EXPECT_TRUE(steps[2].endsWith(u"] - [systs_HQ_STKMastFull] Stock Master...DONE"_qs));
  // The alternate barcodes' statements, kept for whoever looks into a reload.
  const QString saved = readFile(u"TEMP/STKAltBCode.TXT"_qs);
  EXPECT_TRUE(saved.startsWith(u"INSERT INTO STKAltBarcodes ("_qs)) << saved.toStdString();
  EXPECT_TRUE(saved.contains(u"'O''Brien'"_qs) && saved.endsWith(u" ;"_qs)) << saved.toStdString();
}

// The saved statements of many alternate barcodes: one a line, in the order
// written, none lost or joined where the file is written in blocks.
TEST_F(StockMasterReload, SavesEveryAlternateBarcodeStatementOneALine) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"first"_qs);
  execHQ(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
         "INSERT INTO STKAltBarcodes (CO, Branch, StockCode, LinkCode, Barcode) "
         "SELECT CO, Branch, StockCode, LinkCode, 'B' || i FROM STKAltBarcodes, n"_qs);
  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  const QStringList saved = readFile(u"TEMP/STKAltBCode.TXT"_qs).split(u"\r\n"_qs);
  ASSERT_EQ(saved.size(), 2000);
  for (qsizetype i = 0; i < saved.size(); ++i) {
    const QString barcode = i == 0 ? u"'first'"_qs : u"'B%1'"_qs.arg(i);
    ASSERT_TRUE(saved[i].startsWith(u"INSERT INTO STKAltBarcodes ("_qs) && saved[i].endsWith(u" ;"_qs) &&
                saved[i].contains(barcode))
        << i << ": " << saved[i].toStdString();
  }
}

// A failure at any step, early or late, in a copied or a written table, or in
// a head-office read, leaves every table as it was.
TEST_F(StockMasterReload, FailureAtAnyStepLeavesThePreviousStockMasterWhole) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"fine"_qs);
  addItem(hq(), u"A2"_qs, u"A"_qs, u"rejected"_qs);
  const QString before = marks();
  struct Case {
    QString table, column;
    QString error;     // LastError begins so
    bool writeFailure;  // the step log says so
    QString lastLine;  // the last window-log line
  };
  const Case cases[] = {
      {u"STKPrice"_qs, u"PriceCode"_qs, u"Error Executing SQL Command : \r"_qs, true,
       u"Processing NEW TILL System Refresh: Writing STKPrice records...DONE"_qs},
      {u"STKMstAssItems"_qs, u"AssStockCode"_qs, u"Error Executing SQL Command : \r"_qs, true,
       u"Processing NEW TILL System Refresh: Writing STKMstAssItems (2 Records)...DONE"_qs},
      {u"STKSerialMst"_qs, u"SerialNo"_qs, u"Error Executing SQL Command : \r"_qs, true,
       u"Processing NEW TILL System Refresh: Writing STKSerialMst Records...DONE"_qs},
      {u"STKMstAssItems"_qs, {}, u"SQL Error reading Table: STKMstAssItems :-\r"_qs, false,
       u"Processing TILL Refresh: Full Stock Master Data"_qs},
      // The link cannot be made: the STKMaster step fails before the transaction.
      {u"link"_qs, {}, u"Error Executing SQL Command : \r"_qs, true,
       u"Processing NEW TILL System Refresh: Writing STKMaster FROM [KORVANE].[KORVANE]01 - 000"_qs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.toStdString());
    core::ClearLog();
    const QString trigger = u"reject_"_qs + c.table;
    if (c.table == u"link"_qs) local().setLink(u"KORVANE"_qs, path(u"gone/headoffice.db"_qs));
    else if (c.column.isEmpty()) execHQ(u"ALTER TABLE STKMstAssItems RENAME TO Gone"_qs);
    else rejectLocalRows(c.table, c.column, u"rejected"_qs);

    EXPECT_FALSE(systs_HQ_STKMastFull());
    EXPECT_TRUE(core::G().LastError.startsWith(c.error)) << core::G().LastError.toStdString();
    EXPECT_EQ(marks(), before);
    EXPECT_EQ(logTexts().last(), c.lastLine);
    EXPECT_EQ(stepLog().last().endsWith(u"Stock Master : Error Writing Target Data"_qs), c.writeFailure);

    if (c.table == u"link"_qs)
      local().setLink(u"KORVANE"_qs, core::SQLiteFilePath(core::G().ServiceSettings.HQHost));
    else if (c.column.isEmpty()) execHQ(u"ALTER TABLE Gone RENAME TO STKMstAssItems"_qs);
    else execLocal(u"DROP TRIGGER "_qs + trigger);
  }
  EXPECT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  EXPECT_EQ(countLocal(u"STKMaster"_qs), 2);
}

// On SQL Server the three big tables cross the link into work tables before
// the local transaction, the transaction clears the nine tables and copies
// from the work tables, and the work tables are dropped after it, whether the
// reload went through or not (here its last copy is rejected).
TEST_F(StockMasterReload, StagesTheLinkedCopiesBeforeItsTransactionAndDropsThemWhateverTheOutcome) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"fine"_qs);
  const QStringList linked{u"STKMaster"_qs, u"STKPrice"_qs, u"STKSerialMst"_qs};
  QStringList expected;
  for (const QString& t : linked)
    expected << u"out: drop "_qs + t << u"out: make "_qs + t << u"out: fill "_qs + t;
  for (const auto& [table, column] : kReloadTables) expected << u"in: clear "_qs + table;
  for (const QString& t : linked) expected << u"in: copy "_qs + t;
  for (const QString& t : linked) expected << u"out: drop "_qs + t;

  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed" : "went through");
    if (fails) rejectLocalRows(u"STKSerialMst"_qs, u"SerialNo"_qs, u"fine"_qs);
    RecordingServer server;
    EXPECT_EQ(systs_HQ_STKMastFull(), !fails) << core::G().LastError.toStdString();
    QStringList sent;
    for (const RecordedStatement& s : server.statements) {
      QString step;
      for (const QString& t : linked) {
        const QString stage = u"["_qs + t + u"_LinkStage]"_qs;
        if (s.sql == u"IF OBJECT_ID(N'%1', N'U') IS NOT NULL DROP TABLE %1"_qs.arg(stage))
          step = u"drop "_qs + t;
        else if (s.sql.startsWith(u"SELECT TOP(0) "_qs) && s.sql.endsWith(u" INTO "_qs + stage + u" FROM [dbo].["_qs + t + u"]"_qs))
          step = u"make "_qs + t;
        else if (s.sql.startsWith(u"INSERT INTO "_qs + stage) && s.sql.contains(u".dbo.["_qs + t + u"] WHERE "_qs))
          step = u"fill "_qs + t;
        else if (s.sql.startsWith(u"INSERT INTO "_qs + t + u" ("_qs) && s.sql.endsWith(u" FROM "_qs + stage))
          step = u"copy "_qs + t;
      }
      for (const auto& [table, column] : kReloadTables)
        if (s.sql == u"DELETE FROM [dbo].["_qs + table + u"]"_qs) step = u"clear "_qs + table;
      if (!step.isEmpty()) sent << (s.how.inTransaction ? u"in: "_qs : u"out: "_qs) + step;
    }
    EXPECT_EQ(sent, expected);
  }
}

// A till reading the stock while the reload runs is never held up and sees the
// old stock master until the reload commits, the new one after it.
TEST_F(StockMasterReload, TillsReadTheOldStockUntilTheReloadCommits) {
  addItem(hq(), u"A1"_qs, u"A"_qs, u"new"_qs);
  platform::Database till;
  OpenSQLiteFile(till, path(u"till.db"_qs));
  const QString read = u"SELECT (SELECT group_concat(Description1) FROM STKMaster) || '/' || "
                       "(SELECT group_concat(Barcode) FROM STKAltBarcodes)"_qs;
  QString seen;
  ASSERT_TRUE(reloadLookingMidway([&] { seen = Scalar(till, read); }))
      << core::G().LastError.toStdString();
  EXPECT_EQ(seen, u"old/old"_qs);
  EXPECT_EQ(Scalar(till, read), u"new/new"_qs);
}

TEST_F(StockMasterReload, HeadOfficeWithoutStockEmptiesTheTablesWithCountsOfNought) {
  core::ClearLog();
  ASSERT_TRUE(systs_HQ_STKMastFull()) << core::G().LastError.toStdString();
  for (const auto& [table, column] : kReloadTables) EXPECT_EQ(countLocal(table), 0) << table.toStdString();
  EXPECT_TRUE(logTexts().contains(u"Processing NEW TILL System Refresh: Writing STKKITMaster (0 Records)...DONE"_qs));
}

}  // namespace
}  // namespace testsupport
