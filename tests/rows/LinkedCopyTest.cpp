// Copies through the link: on SQL Server every statement that crosses the
// linked server runs before the local transaction, into a work table, and the
// transaction copies from there (never a distributed transaction); on SQLite
// one INSERT ... SELECT from the attached file joins the transaction. And the
// copy commits or rolls back with the batch it joins.
#include "refresh/RefreshFixture.h"
#include "rows/LinkedCopy.h"
#include "rows/LocalBatch.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace rows;

const LinkedTable kPrices{.table = u"STKPrice"_qs,
                          .filter = {{u"CO"_qs, Literal(u"0'1"_qs)}}};

TEST(LinkedCopyStatements, SqlServerStagesOverTheLinkBeforeTheTransaction) {
  core::ResetGlobals();
  core::G().ServiceSettings.HQDBase = u"KORVANE"_qs;
  const platform::Dialect::LinkedCopy copy =
      LinkedCopyStatements(kPrices, platform::SqlServerDialect());
  ASSERT_EQ(copy.stage.size(), 3);
  EXPECT_EQ(copy.stage[0], u"IF OBJECT_ID(N'[STKPrice_LinkStage]', N'U') IS NOT NULL DROP TABLE [STKPrice_LinkStage]"_qs);
  EXPECT_TRUE(copy.stage[1].startsWith(u"SELECT TOP(0) [CO], [Branch], [StockCode], "_qs));
  EXPECT_TRUE(copy.stage[1].endsWith(u" INTO [STKPrice_LinkStage] FROM [dbo].[STKPrice]"_qs));
  EXPECT_TRUE(copy.stage[2].startsWith(u"INSERT INTO [STKPrice_LinkStage] ( [CO], "_qs));
  EXPECT_TRUE(copy.stage[2].endsWith(u" FROM [KORVANE].[KORVANE].dbo.[STKPrice] WHERE CO = N'0''1'"_qs));
  ASSERT_EQ(copy.copy.size(), 1);
  EXPECT_TRUE(copy.copy[0].startsWith(u"INSERT INTO STKPrice ( [CO], "_qs));
  EXPECT_TRUE(copy.copy[0].endsWith(u" FROM [STKPrice_LinkStage]"_qs));
  EXPECT_FALSE(copy.copy[0].contains(u"KORVANE"_qs));  // the transaction never reaches the link
  EXPECT_EQ(copy.drop, QStringList{copy.stage[0]});
  EXPECT_FALSE(copy.copy[0].contains(u"RecID"_qs, Qt::CaseInsensitive));

  const platform::Dialect::LinkedCopy lite = LinkedCopyStatements(kPrices, platform::SQLiteDialect());
  EXPECT_TRUE(lite.stage.isEmpty() && lite.drop.isEmpty());
  ASSERT_EQ(lite.copy.size(), 1);
  EXPECT_TRUE(lite.copy[0].endsWith(u" FROM [KORVANE].[STKPrice] WHERE CO = '0''1'"_qs));
}

class LinkedCopyRun : public RefreshTest {};

TEST_F(LinkedCopyRun, CopyCommitsOrRollsBackWithItsBatch) {
  for (const char* code : {"A1", "A2"})
    InsertRow(hq(), u"STKPrice"_qs, {{u"CO"_qs, u"0'1"_qs}, {u"StockCode"_qs, QString::fromLatin1(code)}});
  InsertRow(hq(), u"STKPrice"_qs, {{u"CO"_qs, u"02"_qs}, {u"StockCode"_qs, u"OTHER"_qs}});
  // The head-office file is attached for the copy's transaction only.
  const QString attached = u"SELECT COUNT(*) FROM pragma_database_list WHERE name = 'KORVANE'"_qs;
  for (bool commit : {false, true}) {
    {
      LinkedCopies copies({kPrices});
      ASSERT_TRUE(copies.stage());
      LocalBatch batch;
      ASSERT_TRUE(copies.copy(0, batch));
      EXPECT_EQ(Scalar(local(), attached), u"1"_qs);
      if (commit) ASSERT_TRUE(batch.commit());
      else batch.rollback();
    }
    EXPECT_EQ(scalarLocal(attached), u"0"_qs);
    EXPECT_EQ(scalarLocal(u"SELECT ifnull(group_concat(StockCode), '') FROM STKPrice"_qs),
              commit ? u"A1,A2"_qs : QString());
  }
}

}  // namespace
}  // namespace testsupport
