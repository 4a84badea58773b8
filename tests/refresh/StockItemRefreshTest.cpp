// The stock item refresh through the trigger engine on real local and
// head-office databases: what one item's rewrite writes, deletes and keeps,
// and that every failure leaves the item as it was.
#include <algorithm>

#include "core/WindowLog.h"
#include "refresh/StockFixture.h"
#include "refresh/StockRefreshes.h"

namespace testsupport {
namespace {

using namespace refresh;

class StockItemRefresh : public StockTest {
 protected:
  // Item A at the head office: link code L1 (stock type "S", sizes, split
  // codes and serial numbers asked for, the last with blanks around its "Y"),
  // L2 (a kit, sizes "N", serials "y"), with child rows of each. L2 is stored
  // first, so that only the read's order by stock type writes L1 first.
  void headOfficeItem() {
    hqRow(u"STKMaster"_qs, Item(u"A"_qs, u"L2"_qs, {{u"StockType"_qs, u"K"_qs}, {u"SizeItem"_qs, u"N"_qs},
                                                   {u"SerialTrack"_qs, u"y"_qs}}));
    hqRow(u"STKMaster"_qs, Item(u"A"_qs, u"L1"_qs, {{u"StockType"_qs, u"S"_qs}, {u"SizeItem"_qs, u"Y"_qs},
                                                   {u"SplitCodeItem"_qs, u"Y"_qs}, {u"SerialTrack"_qs, u" Y "_qs},
                                                   {u"ListCostExcl"_qs, u"12.5"_qs},
                                                   {u"IntegrationFlags"_qs, u"YYY"_qs},
                                                   {u"DTOUser"_qs, u"HQUSER"_qs}}));
    for (const char* price : {"P1", "P2"})
      hqRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, QLatin1String(price)},
                                                     {u"Incl"_qs, u"9.99"_qs}, {u"DTOUser"_qs, u"HQUSER"_qs}}));
    hqRow(u"STKPrice"_qs, Item(u"A"_qs, u"L2"_qs, {{u"PriceCode"_qs, u"P1"_qs}}));
    hqRow(u"STKMstSizes"_qs, Item(u"A"_qs, u"L1"_qs, {{u"SizeCode"_qs, u"XL"_qs}}));
    hqRow(u"STKMstSizes"_qs, Item(u"A"_qs, u"L2"_qs, {{u"SizeCode"_qs, u"NEW"_qs}}));
    // Written under the till's keys and the STKMaster row's codes.
    hqRow(u"STKMstSplitCodes"_qs, Item(u"a"_qs, u"l1"_qs, {{u"SplitCode"_qs, u"3"_qs}}));
    hqRow(u"STKSerialMst"_qs, Item(u"A"_qs, u"L1"_qs, {{u"SerialNo"_qs, u"S-1"_qs}, {u"DEBTxTp"_qs, u"INV"_qs},
                                                      {u"GRVTime"_qs, u"10:15:00"_qs}}));
    hqRow(u"STKSerialMst"_qs, Item(u"A"_qs, u"L2"_qs, {{u"SerialNo"_qs, u"S-NEW"_qs}}));
    for (const char* kit : {"K1", "K2"})
      hqRow(u"STKKitMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"StockCode"_qs, u"A"_qs},
                                 {u"KitStockCode"_qs, QLatin1String(kit)}});
    for (const char* barcode : {"600100", "600200"})
      hqRow(u"STKAltBarcodes"_qs, Item(u"A"_qs, u"L1"_qs, {{u"Barcode"_qs, QLatin1String(barcode)}}));
    hqRow(u"STKAltSuppliers"_qs, Item(u"A"_qs, u"L1"_qs, {{u"Account"_qs, u"SUP1"_qs}}));
    hqRow(u"STKAltStockCodes"_qs, Item(u"A"_qs, u"L1"_qs, {{u"AltStockCode"_qs, u"B"_qs}, {u"AltLinkCode"_qs, u"B1"_qs}}));
    hqRow(u"STKAltStockCodes"_qs, Item(u"C"_qs, u"C1"_qs, {{u"AltStockCode"_qs, u"A"_qs}, {u"AltLinkCode"_qs, u"L2"_qs}}));
    // Links two link codes of the item: found from both of them.
    hqRow(u"STKAltStockCodes"_qs, Item(u"A"_qs, u"L1"_qs, {{u"AltStockCode"_qs, u"A"_qs}, {u"AltLinkCode"_qs, u"L2"_qs}}));
    hqRow(u"STKMstAssItems"_qs, Item(u"A"_qs, u"L2"_qs, {{u"AssStockCode"_qs, u"Z"_qs}, {u"AssQty"_qs, u"5"_qs}}));
  }

  // The till's item A before the trigger: rows under L1 and under L3, which
  // the head office no longer has, and another item B.
  void localItem() {
    for (const char* link : {"L1", "L3"}) {
      const QString l = QLatin1String(link);
      localRow(u"STKMaster"_qs, Item(u"A"_qs, l, {{u"Description1"_qs, u"old"_qs}}));
      localRow(u"STKPrice"_qs, Item(u"A"_qs, l, {{u"PriceCode"_qs, u"OLD"_qs}}));
      localRow(u"STKAltBarcodes"_qs, Item(u"A"_qs, l, {{u"Barcode"_qs, u"OLD"_qs}}));
    }
    localRow(u"STKMstSizes"_qs, Item(u"A"_qs, u"L2"_qs, {{u"SizeCode"_qs, u"OLD"_qs}}));
    localRow(u"STKSerialMst"_qs, Item(u"A"_qs, u"L2"_qs, {{u"SerialNo"_qs, u"OLD"_qs}}));
    localRow(u"STKMaster"_qs, Item(u"B"_qs, u"B1"_qs));
  }

  // What the item's local rows look like, table by table.
  QString snapshot() {
    QStringList tables;
    for (const char* query :
         {"SELECT LinkCode || ':' || Description1 FROM STKMaster ORDER BY RecID",
          "SELECT LinkCode || ':' || PriceCode FROM STKPrice ORDER BY RecID",
          "SELECT LinkCode || ':' || SizeCode FROM STKMstSizes ORDER BY RecID",
          "SELECT LinkCode || ':' || SerialNo FROM STKSerialMst ORDER BY RecID",
          "SELECT LinkCode || ':' || Barcode FROM STKAltBarcodes ORDER BY RecID",
          "SELECT StockCode || LinkCode || '>' || AltStockCode || AltLinkCode FROM STKAltStockCodes ORDER BY RecID"})
      tables.append(listLocal(QString::fromLatin1(query)));
    return tables.join(u" / "_qs);
  }
};

TEST_F(StockItemRefresh, RewritesEveryLinkCodeWithTheChildTablesItsFlagsCallFor) {
  headOfficeItem();
  localItem();
  for (int run = 0; run < 2; ++run) {  // a second run writes nothing twice
    SCOPED_TRACE(run);
    core::ClearLog();
    QString message;
    ASSERT_TRUE(triggered(u"STKMST"_qs, {.StockCode = u"A"_qs}, &message)) << message.toStdString();

    // The greater stock type first; L3 is gone, B untouched.
    EXPECT_EQ(listLocal(u"SELECT StockCode || LinkCode FROM STKMaster ORDER BY RecID"_qs), u"BB1, AL1, AL2"_qs);
    EXPECT_EQ(listLocal(u"SELECT LinkCode || PriceCode FROM STKPrice ORDER BY LinkCode, PriceCode"_qs),
              u"L1P1, L1P2, L2P1, L3OLD"_qs);
    // Sizes asked for under L1 only: L2 keeps its own.
    EXPECT_EQ(listLocal(u"SELECT LinkCode || SizeCode FROM STKMstSizes ORDER BY LinkCode"_qs), u"L1XL, L2OLD"_qs);
    EXPECT_EQ(listLocal(u"SELECT CO || Branch || StockCode || LinkCode || SplitCode FROM STKMstSplitCodes"_qs),
              u"01000AL13"_qs);
    // " Y " counts, "y" does not; DEBTxTp and GRVTime are never copied.
    EXPECT_EQ(listLocal(u"SELECT LinkCode || SerialNo || '/' || ifnull(DEBTxTp, 'NULL') || '/' || "
                        "ifnull(GRVTime, 'NULL') FROM STKSerialMst ORDER BY LinkCode"_qs),
              u"L1S-1/NULL/NULL, L2OLD//"_qs);
    EXPECT_EQ(listLocal(u"SELECT KitStockCode FROM STKKitMaster ORDER BY KitStockCode"_qs), u"K1, K2"_qs);
    EXPECT_EQ(listLocal(u"SELECT LinkCode || Barcode FROM STKAltBarcodes ORDER BY LinkCode, Barcode"_qs),
              u"L1600100, L1600200, L3OLD"_qs);
    EXPECT_EQ(countLocal(u"STKAltSuppliers"_qs), 1);
    // Both directions, the link between L1 and L2 once.
    EXPECT_EQ(listLocal(u"SELECT StockCode || LinkCode || '>' || AltStockCode || AltLinkCode FROM STKAltStockCodes ORDER BY 1"_qs),
              u"AL1>AL2, AL1>BB1, CC1>AL2"_qs);
    EXPECT_EQ(listLocal(u"SELECT AssStockCode || '/' || AssQty FROM STKMstAssItems"_qs), u"Z/0.0"_qs);
  }
  // The head office's stamps and values; IntegrationFlags keeps the till's default.
  EXPECT_EQ(scalarLocal(u"SELECT DTOUser || '/' || ListCostExcl || '/' || ifnull(IntegrationFlags, 'NULL') "
                        "FROM STKMaster WHERE LinkCode = 'L1'"_qs),
            u"HQUSER/12.5/NULL"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT DTOUser || '/' || Incl FROM STKPrice WHERE PriceCode = 'P1' AND LinkCode = 'L1'"_qs),
            u"HQUSER/9.99"_qs);
  EXPECT_EQ(logTexts().filter(u"Stock Code"_qs),
            (QStringList{u"[STKMST]  Stock Code: A"_qs, u"[STKMST]  Stock Code: A ...DONE"_qs}));
}

TEST_F(StockItemRefresh, AnItemWithoutPricesLosesThePricesOfItsKey) {
  hqRow(u"STKMaster"_qs, Item(u"A"_qs, u"L1"_qs));
  localRow(u"STKPrice"_qs, Item(u"A"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"OLD"_qs}}));
  localRow(u"STKPrice"_qs, Item(u"B"_qs, u"L1"_qs, {{u"PriceCode"_qs, u"KEEP"_qs}}));
  ASSERT_TRUE(triggered(u"STKMST"_qs, {.StockCode = u"A"_qs}));
  EXPECT_EQ(listLocal(u"SELECT StockCode || PriceCode FROM STKPrice"_qs), u"BKEEP"_qs);
}

// The kit belongs to the stock code: two kit rows of one item write it once.
TEST_F(StockItemRefresh, TwoKitRowsWriteTheKitOnce) {
  for (const char* link : {"L1", "L2"})
    hqRow(u"STKMaster"_qs, Item(u"A"_qs, QLatin1String(link), {{u"StockType"_qs, u" K"_qs}}));
  for (const char* kit : {"K1", "K2"})
    hqRow(u"STKKitMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"StockCode"_qs, u"A"_qs},
                               {u"KitStockCode"_qs, QLatin1String(kit)}});
  localRow(u"STKKitMaster"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"StockCode"_qs, u"A"_qs},
                                {u"KitStockCode"_qs, u"OLD"_qs}});
  ASSERT_TRUE(triggered(u"STKMST"_qs, {.StockCode = u"A"_qs}));
  EXPECT_EQ(listLocal(u"SELECT KitStockCode FROM STKKitMaster ORDER BY 1"_qs), u"K1, K2"_qs);
}

// Whatever fails, before or after the head office was read, the item stays as
// it was: never half old and half new, never without its rows.
TEST_F(StockItemRefresh, AFailedReadOrWriteLeavesTheItemAsItWas) {
  struct Case {
    const char* what;
    const char* breakSql;  // run on the head office ("hq:") or the till ("local:")
    const char* mendSql;
    const char* message;   // the start of the row's return message
    const char* logLine;   // a window-log line, "" for none
  } cases[] = {
      {"item read", "hq:ALTER TABLE STKMaster RENAME TO Gone", "hq:ALTER TABLE Gone RENAME TO STKMaster",
       "SQL Error reading Table: STKMaster :-\rno such table", ""},
      {"price read", "hq:ALTER TABLE STKPrice RENAME TO Gone", "hq:ALTER TABLE Gone RENAME TO STKPrice",
       "ERROR Reading STKPrice - [A] Link [L1]", ""},
      {"size read of the first link code", "hq:ALTER TABLE STKMstSizes RENAME TO Gone",
       "hq:ALTER TABLE Gone RENAME TO STKMstSizes", "ERROR Reading STKMstSizes - [A]", ""},
      {"supplier read half way", "hq:ALTER TABLE STKAltSuppliers RENAME TO Gone",
       "hq:ALTER TABLE Gone RENAME TO STKAltSuppliers", "",
       "[STKMST] SQL Error Reading STKAltSuppliers : A/L1\\rno such table: STKAltSuppliers"},
      {"kit read of the second link code", "hq:ALTER TABLE STKKitMaster RENAME TO Gone",
       "hq:ALTER TABLE Gone RENAME TO STKKitMaster", "ERROR Reading STKKitMaster - [A]", ""},
      {"write of a barcode",
       "local:CREATE TRIGGER reject BEFORE INSERT ON STKAltBarcodes WHEN NEW.Barcode = '600200' "
       "BEGIN SELECT RAISE(ABORT, 'value does not fit'); END",
       "local:DROP TRIGGER reject", "Error Executing SQL Command : \rvalue does not fit", ""},
  };
  headOfficeItem();
  localItem();
  const QString before = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = [this](const char* sql) {
      const QString text = QString::fromLatin1(sql);
      if (text.startsWith(u"hq:"_qs)) execHQ(text.mid(3));
      else execLocal(text.mid(6));
    };
    run(c.breakSql);
    core::ClearLog();
    QString message;
    EXPECT_FALSE(triggered(u"STKMST"_qs, {.StockCode = u"A"_qs}, &message));
    EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.message))) << message.toStdString();
    if (*c.message == '\0') {
      EXPECT_EQ(message, QString());
    }
    if (*c.logLine) {
      const QString line = QString::fromLatin1(c.logLine);
      const QStringList log = logTexts();
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(line); })) << log.join(u'\n').toStdString();
    }
    EXPECT_EQ(snapshot(), before);
    run(c.mendSql);
  }
}

TEST_F(StockItemRefresh, AnItemGoneAtTheHeadOfficeLosesOnlyItsItemRows) {
  localItem();
  const QString children = listLocal(u"SELECT LinkCode || PriceCode FROM STKPrice ORDER BY RecID"_qs);
  QString message;
  EXPECT_FALSE(triggered(u"STKMST"_qs, {.StockCode = u"A"_qs}, &message));
  EXPECT_EQ(message, u"Stock Master Record NOT FOUND : [01] - 000"_qs);
  EXPECT_EQ(listLocal(u"SELECT StockCode FROM STKMaster"_qs), u"B"_qs);
  EXPECT_EQ(listLocal(u"SELECT LinkCode || PriceCode FROM STKPrice ORDER BY RecID"_qs), children);
}

// The stock refresh driver may call before any head-office trigger named an
// item: nothing is read or deleted, not even rows with an empty stock code.
TEST_F(StockItemRefresh, AnEmptyStockCodeFailsWithTheNotFoundText) {
  localRow(u"STKMaster"_qs, Item(QString(), QString()));
  hqRow(u"STKMaster"_qs, Item(QString(), QString()));
  for (const QString& stock : {QString(), u"   "_qs}) {
    core::G().CurrentHQTrig = {};
    core::G().CurrentHQTrig.StockCode = stock;
    EXPECT_FALSE(systs_HQ_STKMaster());
    EXPECT_EQ(core::G().LastError, u"Stock Master Record NOT FOUND : [01] - 000"_qs);
    EXPECT_EQ(countLocal(u"STKMaster"_qs), 1);
  }
}

// A stock code that reads as SQL stays a value.
TEST_F(StockItemRefresh, AHostileStockCodeIsOnlyAValue) {
  const QString hostile = u"A' OR '1'='1"_qs;
  localItem();
  hqRow(u"STKMaster"_qs, Item(hostile, u"L1"_qs));
  ASSERT_TRUE(triggered(u"STKMST"_qs, {.StockCode = hostile}));
  EXPECT_EQ(countLocal(u"STKMaster"_qs, u"StockCode = 'A'"_qs), 2);
  EXPECT_EQ(countLocal(u"STKMaster"_qs, u"StockCode = 'A'' OR ''1''=''1'"_qs), 1);
}

}  // namespace
}  // namespace testsupport
