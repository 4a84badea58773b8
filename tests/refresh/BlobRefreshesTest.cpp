// The refreshes of tables with a binary column (report images and templates,
// promotion images) and of the quick-scan menus, against real local and
// head-office databases: bytes arrive unchanged, each row keeps its own, and a
// failed read or write leaves the previous rows.
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "refresh/QuickScanMenus.h"
#include "refresh/RefreshFixture.h"
#include "refresh/ReportImages.h"
#include "rows/LocalBatch.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace refresh;
using namespace rows;

QByteArray AllByteValues() {
  QByteArray bytes;
  for (int repeat = 0; repeat < 3; ++repeat)
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
  return bytes;
}

// Bytes that no text conversion leaves alone: zeros, invalid UTF-8, quotes.
QByteArray Megabytes(int n) {
  QByteArray bytes(n * 1024 * 1024, Qt::Uninitialized);
  quint32 x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return bytes;
}

class BlobRefreshes : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    core::G().TillContext.StockShareBranch = u"002"_qs;
  }
  // A head-office row whose binary column holds `bytes` (NULL for a null array).
  void addHQRow(const QString& table, const QString& columns, const QString& values,
                const QString& blobColumn, const QByteArray& bytes) {
    const QString sql = u"INSERT INTO [%1] (%2, [%3]) VALUES (%4, %5)"_qs.arg(
        table, columns, blobColumn, values, bytes.isNull() ? u"NULL"_qs : u":imgBlob"_qs);
    QString error;
    ASSERT_TRUE(bytes.isNull() ? hq().exec(sql, &error)
                               : hq().execWithBlob(sql, u":imgBlob"_qs, bytes, &error))
        << error.toStdString();
  }
  QByteArray localBlob(const QString& sql) {
    platform::Row row;
    bool found = false;
    QString error;
    EXPECT_TRUE(local().queryFirst(sql, &row, &found, &error)) << error.toStdString();
    EXPECT_TRUE(found) << sql.toStdString();
    return row.at(0).toByteArray();
  }
  bool runTrigger(const QString& type, TriggerFields fields = {}) {
    const int id = QueueHQTrigger(hq(), type, std::move(fields));
    core::ctl_HQ_ReadTriggers();
    return ReadTrigger(hq(), id).text(u"Status"_qs) == u"9"_qs;
  }
};

TEST_F(BlobRefreshes, ReportImagesArriveByteForByte) {
  allowNullsAtHeadOffice(u"SYSRepImages"_qs);
  execLocal(u"INSERT INTO SYSRepImages (CO, ImageCode) VALUES ('01', 'OLD')"_qs);
  const struct {
    const char* code;
    QByteArray bytes;
  } images[] = {
      {"ALL", AllByteValues()}, {"BIG", Megabytes(5)}, {"EMPTY", QByteArray("")},
      {"NULL", QByteArray()},   {"Q'T", QByteArray("\0'\r\n", 4)},
  };
  for (const auto& image : images)
    addHQRow(u"SYSRepImages"_qs, u"CO, ImageCode, ImageName"_qs,
             u"'01', '%1', 'name'"_qs.arg(QString::fromLatin1(image.code).replace(u"'"_qs, u"''"_qs)),
             u"ImageData"_qs, image.bytes);
  addHQRow(u"SYSRepImages"_qs, u"CO, ImageCode"_qs, u"'02', 'ALL'"_qs, u"ImageData"_qs, "other");

  for (int run = 0; run < 2; ++run) {  // a second run writes nothing twice
    ASSERT_TRUE(refreshAsTriggered("SYSIMG", systs_HQ_SYSRepImages));
    EXPECT_EQ(countLocal(u"SYSRepImages"_qs), 5);
  }
  for (const auto& image : images) {
    SCOPED_TRACE(image.code);
    const QString where = u" FROM SYSRepImages WHERE ImageCode = '%1'"_qs.arg(
        QString::fromLatin1(image.code).replace(u"'"_qs, u"''"_qs));
    // An empty or NULL head-office image arrives as the empty value.
    EXPECT_EQ(scalarLocal(u"SELECT typeof(ImageData)"_qs + where), u"blob"_qs);
    const QByteArray arrived = localBlob(u"SELECT ImageData"_qs + where);
    EXPECT_EQ(arrived.size(), image.bytes.size());
    EXPECT_TRUE(arrived == image.bytes);
  }
  EXPECT_EQ(logTexts().filter(u"SYSRepImages"_qs).mid(0, 2), (QStringList{u"Processing TILL Refresh: SYSRepImages"_qs,
                                                u"Processing TILL Refresh: SYSRepImages...DONE"_qs}));

  // The company has no images left at the head office (another company has):
  // the local table is emptied and the refresh succeeds.
  execHQ(u"DELETE FROM SYSRepImages WHERE CO = '01'"_qs);
  ASSERT_TRUE(refreshAsTriggered("SYSIMG", systs_HQ_SYSRepImages));
  EXPECT_EQ(countLocal(u"SYSRepImages"_qs), 0);
}

// The bytes of a template row stay with that row, even where two rows share
// the key by which the report is deleted.
TEST_F(BlobRefreshes, ReportTemplatesOfOneReportAreReplacedOrRemoved) {
  allowNullsAtHeadOffice(u"SysRepTemplates"_qs);
  const QString longSql = QString(5000, u'x') + u" WHERE a = 'b'"_qs;
  const QString columns = u"CO, ModCode, RepName, Template, SQL01"_qs;
  addHQRow(u"SysReports"_qs, columns, u"'01', 'POS', 'Daily', 'T1', '%1'"_qs.arg(QString(longSql).replace(u"'"_qs, u"''"_qs)),
           u"ReportTemplate"_qs, AllByteValues());
  addHQRow(u"SysReports"_qs, columns, u"'01', 'POS', 'Daily', 'T2', ''"_qs, u"ReportTemplate"_qs, "second");
  addHQRow(u"SysReports"_qs, columns, u"'01', 'POS', 'Daily', 'T3', ''"_qs, u"ReportTemplate"_qs, QByteArray());
  addHQRow(u"SysReports"_qs, columns, u"'02', 'POS', 'Daily', 'X', ''"_qs, u"ReportTemplate"_qs, "other company");
  execLocal(u"INSERT INTO SysRepTemplates (Suite, ModCode, RepName, Template) VALUES "
            "('KORVANE', 'POS', 'Daily', 'OLD'), ('OTHER', 'POS', 'Daily', 'OLD'), ('KORVANE', 'POS', 'Weekly', 'KEEP')"_qs);
  const TriggerFields report{.CO = u"01"_qs, .StockCode = u"Daily"_qs, .LinkCode = u"POS"_qs};

  ASSERT_TRUE(runTrigger(u"SYSRTM"_qs, report));
  EXPECT_EQ(countLocal(u"SysRepTemplates"_qs, u"RepName = 'Daily'"_qs), 3);
  EXPECT_EQ(countLocal(u"SysRepTemplates"_qs, u"RepName = 'Daily' AND Suite = 'KORVANE'"_qs), 3);
  EXPECT_EQ(scalarLocal(u"SELECT SQL01 FROM SysRepTemplates WHERE Template = 'T1'"_qs), longSql);
  EXPECT_TRUE(localBlob(u"SELECT ReportTemplate FROM SysRepTemplates WHERE Template = 'T1'"_qs) == AllByteValues());
  EXPECT_EQ(localBlob(u"SELECT ReportTemplate FROM SysRepTemplates WHERE Template = 'T2'"_qs), "second");
  EXPECT_EQ(scalarLocal(u"SELECT length(ReportTemplate) FROM SysRepTemplates WHERE Template = 'T3'"_qs), u"0"_qs);
  EXPECT_EQ(countLocal(u"SysRepTemplates"_qs, u"RepName = 'Weekly'"_qs), 1);

  // The head office no longer has the report: its local templates go.
  execHQ(u"DELETE FROM SysReports WHERE RepName = 'Daily'"_qs);
  ASSERT_TRUE(runTrigger(u"SYSRTM"_qs, report));
  EXPECT_EQ(countLocal(u"SysRepTemplates"_qs, u"RepName = 'Daily'"_qs), 0);
  EXPECT_EQ(countLocal(u"SysRepTemplates"_qs), 1);
}

TEST_F(BlobRefreshes, PromotionImagesOfTheStockShareBranchArriveAndSetPictureUpdate) {
  execLocal(u"INSERT INTO STKPromoImages (CO, Branch, DispSeq) VALUES ('01', '002', 9)"_qs);
  for (int seq = 1; seq <= 3; ++seq)
    addHQRow(u"STKPromoImages"_qs, u"CO, Branch, DispSeq, ImageName"_qs,
             u"'01', '002', %1, 'img%1'"_qs.arg(seq), u"ImageData"_qs, Megabytes(1).left(seq * 1000));
  addHQRow(u"STKPromoImages"_qs, u"CO, Branch, DispSeq"_qs, u"'01', '001', 1"_qs, u"ImageData"_qs, "own branch");

  ASSERT_TRUE(runTrigger(u"STKPIM"_qs));
  EXPECT_EQ(countLocal(u"STKPromoImages"_qs), 3);
  for (int seq = 1; seq <= 3; ++seq)
    EXPECT_TRUE(localBlob(u"SELECT ImageData FROM STKPromoImages WHERE DispSeq = %1"_qs.arg(seq)) ==
                Megabytes(1).left(seq * 1000));
  EXPECT_EQ(core::G().PictureUpdate, u"Y"_qs);
  EXPECT_EQ(logTexts().filter(u"Promo Images"_qs),
            (QStringList{u"Stock Control : Offline Till - Promo Images"_qs,
                         u"Stock Control : Offline Till - Promo Images...DONE"_qs}));

  // No image at the head office: the local table is emptied and the refresh succeeds.
  execHQ(u"DELETE FROM STKPromoImages"_qs);
  core::G().PictureUpdate = u"N"_qs;
  EXPECT_TRUE(systs_HQ_STKPIM());
  EXPECT_EQ(countLocal(u"STKPromoImages"_qs), 0);
  EXPECT_EQ(core::G().PictureUpdate, u"Y"_qs);
}

TEST_F(BlobRefreshes, QuickScanButtonsAreCutToTheirWidthsAndSubMenusAreNot) {
  const QString sixty(60, u'D');
  const QString thirty(30, u'S');
  execHQ(u"INSERT INTO STKQuickScan (CO, Branch, ButtonSeq, Description1, ShortName, Quantity, ItemType, MenuCode) "
         "VALUES ('01', '002', 1, '%1', '%2', 2.5, 'M', 'MENU-CODE-LONGER')"_qs.arg(sixty, thirty));
  execHQ(u"INSERT INTO STKQuickScanSubMenu (CO, Branch, MenuCode, Description1, ShortName) VALUES "
         "('01', '002', 'M1', '%1', '%2'), ('01', '001', 'M1', 'other branch', '')"_qs.arg(sixty, thirty));

  for (const char* type : {"STKQS1", "STKQSX"}) {
    ASSERT_TRUE(runTrigger(QString::fromLatin1(type))) << type;
    EXPECT_EQ(countLocal(u"STKQuickScan"_qs), 1);
    EXPECT_EQ(countLocal(u"STKQuickScanSubMenu"_qs), 1);
  }
  EXPECT_EQ(scalarLocal(u"SELECT Description1 FROM STKQuickScan"_qs), sixty.left(50));
  EXPECT_EQ(scalarLocal(u"SELECT length(ShortName) FROM STKQuickScan"_qs), u"20"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT length(ShortName) FROM STKQuickScanSubMenu"_qs), u"30"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT Quantity || MenuCode FROM STKQuickScan"_qs), u"2.5MENU-CODE-LONGER"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT Description1 FROM STKQuickScanSubMenu"_qs), sixty);
  EXPECT_EQ(logTexts().filter(u"Quick Scan"_qs).last(),
            u"Stock Control : Offline Till - Quick Scan Buttons...DONE"_qs);

  execHQ(u"DELETE FROM STKQuickScan"_qs);
  execHQ(u"DELETE FROM STKQuickScanSubMenu"_qs);
  EXPECT_TRUE(systs_HQ_STKQuickScan());
  EXPECT_EQ(countLocal(u"STKQuickScan"_qs) + countLocal(u"STKQuickScanSubMenu"_qs), 0);
}

struct FailureCase {
  bool (*handler)();
  const char* table;       // the local table that keeps its row
  const char* headOffice;  // the head-office table read
  const char* rejected;    // a column of the local table that the write fills with "BAD"
  const char* hqRow;       // a head-office row that puts "BAD" there
  bool throughDialog;      // the read error goes to the error dialog, not LastError
};

// Neither a failed read (half way through a routine's tables too) nor a
// rejected write leaves a routine's local tables short of their rows.
TEST_F(BlobRefreshes, AFailedReadOrWriteLeavesThePreviousRows) {
  const FailureCase cases[] = {
      {systs_HQ_SYSRepImages, "SYSRepImages", "SYSRepImages", "ImageName",
       "(CO, ImageCode, ImageName, ImageData) VALUES ('01', 'A', 'BAD', X'00FF')", false},
      {systs_HQ_STKPIM, "STKPromoImages", "STKPromoImages", "ImageName",
       "(CO, Branch, DispSeq, ImageName, ImageData) VALUES ('01', '002', 1, 'BAD', X'00FF')", true},
      {systs_HQ_STKQuickScan, "STKQuickScan", "STKQuickScanSubMenu", "ShortName",
       "(CO, Branch, ShortName) VALUES ('01', '002', 'BAD')", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.table);
    const QString table = QString::fromLatin1(c.table);
    execLocal(u"INSERT INTO [%1] (CO) VALUES ('old')"_qs.arg(table));
    execHQ(u"INSERT INTO [%1] %2"_qs.arg(table, QString::fromLatin1(c.hqRow)));
    rejectLocalRows(table, QString::fromLatin1(c.rejected), u"BAD"_qs);
    EXPECT_FALSE(c.handler());
    EXPECT_TRUE(core::G().LastError.startsWith(u"Error Executing SQL Command : \rvalue does not fit"_qs))
        << core::G().LastError.toStdString();
    EXPECT_EQ(countLocal(table, u"CO = 'old'"_qs), 1);

    dialogs.errors.clear();
    execHQ(u"DELETE FROM [%1]"_qs.arg(table));  // the quick-scan buttons now read none
    execHQ(u"DROP TABLE [%1]"_qs.arg(QString::fromLatin1(c.headOffice)));
    EXPECT_FALSE(c.handler());
    const QString expected = u"SQL Error on Table: "_qs + QString::fromLatin1(c.headOffice) + u" :-\r"_qs;
    if (c.throughDialog) {
      EXPECT_EQ(core::G().LastError, QString());
      ASSERT_EQ(dialogs.errors.size(), 1u);
      EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
      EXPECT_TRUE(dialogs.errors[0].message.startsWith(expected));
    } else {
      EXPECT_TRUE(core::G().LastError.startsWith(expected)) << core::G().LastError.toStdString();
    }
    EXPECT_EQ(countLocal(table, u"CO = 'old'"_qs), 1);
    EXPECT_EQ(countLocal(table), 1);
  }
  EXPECT_EQ(core::G().PictureUpdate, u"N"_qs);
}

// The statements sent where inserts are not prepared (SQL Server): each row
// with the empty value, then its bytes bound to ":imgBlob" on the newest row
// of its key, so two rows that share a key keep their own bytes.
TEST_F(BlobRefreshes, TheTextFormWritesEachRowsBytesThroughTheKeyedUpdate) {
  execHQ(u"INSERT INTO STKPromoImages (CO, Branch, DispSeq, ImageName, ImageData) "
         "VALUES ('01', '002', 4, 'it''s', X'00FF27'), ('01', '002', 4, 'second', X'01')"_qs);
  platform::Rows rows;
  QString error;
  ASSERT_TRUE(hq().query(u"SELECT * FROM STKPromoImages"_qs, &rows, &error));
  RowWriter writer(QuickScanRoutines()[1]->tables.front(), local().dialect());
  for (const platform::Row& row : rows) {
    const QStringList statements = writer.statements(row);
    ASSERT_EQ(statements.size(), 2);
    EXPECT_TRUE(statements[1].startsWith(u"UPDATE STKPromoImages SET [ImageData] = :imgBlob WHERE "_qs))
        << statements[1].toStdString();
    ASSERT_TRUE(local().exec(statements[0], &error)) << error.toStdString();
    ASSERT_TRUE(local().execWithBlob(statements[1], u":imgBlob"_qs,
                                     row.value(u"ImageData"_qs).toByteArray(), &error))
        << error.toStdString();
  }
  EXPECT_EQ(localBlob(u"SELECT ImageData FROM STKPromoImages WHERE ImageName = 'it''s'"_qs),
            QByteArray("\x00\xff'", 3));
  EXPECT_EQ(localBlob(u"SELECT ImageData FROM STKPromoImages WHERE ImageName = 'second'"_qs), "\x01");
}

}  // namespace
}  // namespace testsupport
