// The full reloads of contract prices and promotions: the headers current today
// with all their child rows replace the family's local tables as one unit; a
// header or child table that cannot be read or written leaves them whole. And
// the property reload.
#include "core/WindowLog.h"
#include "refresh/FullReloads.h"
#include "refresh/RefreshFixture.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace refresh;

struct Family {
  bool (*reload)();
  QString number;        // the number column
  QStringList tables;    // header, then its children
  QString childRoutine;  // the routine the first child's read error names
  QString stepTitle;     // the step log's title, without "..."
};

const Family kFamilies[] = {
    {systs_HQ_STKCpr_FULL, u"CprNo"_qs,
     {u"STKCprHdr"_qs, u"STKCprDet"_qs, u"STKCprDeb"_qs, u"STKCPRGroup"_qs, u"STKCPRSupplier"_qs,
      u"STKCPRVIPCats"_qs},
     u"systs_HQ_STKCpr_Write_STKCprDet"_qs, u"[systs_HQ_STKCpr_FULL] Standard Promotions"_qs},
    {systs_HQ_STKVarProm_Full, u"VarPromNo"_qs,
     {u"STKVarPromHdr"_qs, u"STKVarPromDet"_qs, u"STKVarPromDeb"_qs},
     u"systs_HQ_STKVarProm_Write_STKVarPromDet"_qs, u"[systs_HQ_STKVarProm_Full] Variant Promotions"_qs},
    {systs_HQ_STKCombo_Full, u"ComboNo"_qs, {u"STKComboHdr"_qs, u"STKComboDet"_qs},
     u"systs_HQ_STKCombo_Full_Write_STKComboDet"_qs, u"[systs_HQ_STKCombo_Full] Combo Promotions"_qs},
};

class PromotionReloads : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    core::G().TillContext.StockShareBranch = u"SH1"_qs;
    core::G().TillContext.StepLogFile = path(u"STEP.TXT"_qs);
    core::WriteLogFile(core::G().TillContext.StepLogFile, u"N"_qs, u"start"_qs);
  }
  // A header valid from `from` to `to` (the clock stands at 2025/07/05) with
  // one row in each child table.
  void addPromotion(platform::Database& db, const Family& f, int number, const QString& from,
                    const QString& to, const QString& branch = u"SH1"_qs) {
    const QString n = QString::number(number);
    InsertRow(db, f.tables.first(), {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch}, {f.number, n},
                                     {u"FromDate"_qs, from}, {u"ToDate"_qs, to}});
    for (const QString& child : f.tables.mid(1))
      InsertRow(db, child, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, branch}, {f.number, n}});
  }
  // The numbers in each local table, e.g. "2,3 | 2,3".
  QString numbers(const Family& f) {
    QStringList tables;
    for (const QString& table : f.tables)
      tables.append(scalarLocal(u"SELECT ifnull(group_concat(CAST("_qs + f.number +
                                u" AS INTEGER)), '') FROM (SELECT * FROM "_qs + table +
                                u" ORDER BY 1)"_qs));
    return tables.join(u" | "_qs);
  }
  QString lastStep() {
    return readFile(u"STEP.TXT"_qs).split(u"\r\n"_qs, Qt::SkipEmptyParts).last();
  }
};

TEST_F(PromotionReloads, CopyTheHeadersCurrentTodayWithTheirChildRows) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.tables.first().toStdString());
    addPromotion(local(), f, 9, u"2025/01/01"_qs, u"2025/12/31"_qs);
    addPromotion(hq(), f, 1, u"2025/06/01"_qs, u"2025/07/04"_qs);  // ended yesterday
    addPromotion(hq(), f, 2, u"2025/07/05"_qs, u"2025/07/05"_qs);  // today only
    addPromotion(hq(), f, 3, u"2025/06/01"_qs, u"2025/08/01"_qs);
    addPromotion(hq(), f, 4, u"2025/07/06"_qs, u"2025/08/01"_qs);  // starts tomorrow
    addPromotion(hq(), f, 5, u"2025/06/01"_qs, u"2025/08/01"_qs, u"001"_qs);  // another branch

    ASSERT_TRUE(f.reload()) << core::G().LastError.toStdString();
    QStringList expected(f.tables.size(), u"2,3"_qs);
    EXPECT_EQ(numbers(f), expected.join(u" | "_qs));
    EXPECT_TRUE(lastStep().endsWith(f.stepTitle + u"...DONE"_qs));
  }
  // The variant header leaves OnlineRange to its local default.
  execLocal(u"UPDATE STKVarPromHdr SET OnlineRange = 'changed'"_qs);
  execHQ(u"UPDATE STKVarPromHdr SET OnlineRange = 'from head office'"_qs);
  ASSERT_TRUE(systs_HQ_STKVarProm_Full());
  EXPECT_EQ(scalarLocal(u"SELECT count(*) || ':' || count(OnlineRange) FROM STKVarPromHdr"_qs), u"2:0"_qs);
}

// A child table that cannot be read fails the reload with the read-error
// dialog: no promotion is taken as reloaded without its rows. A rejected
// write fails it too; both leave the family's tables as they were.
TEST_F(PromotionReloads, UnreadableChildOrRejectedRowLeavesTheFamilyWhole) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.tables.first().toStdString());
    addPromotion(local(), f, 9, u"2025/01/01"_qs, u"2025/12/31"_qs);
    addPromotion(hq(), f, 2, u"2025/07/05"_qs, u"2025/07/05"_qs);
    addPromotion(hq(), f, 3, u"2025/07/05"_qs, u"2025/07/05"_qs);
    const QString before = numbers(f);

    dialogs.errors.clear();
    execHQ(u"ALTER TABLE "_qs + f.tables[1] + u" RENAME TO Gone"_qs);
    EXPECT_FALSE(f.reload());
    EXPECT_TRUE(core::G().LastError.startsWith(u"SQL Error on Table: "_qs + f.tables[1] + u" :-\r"_qs))
        << core::G().LastError.toStdString();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
    EXPECT_EQ(dialogs.errors[0].routine, f.childRoutine);
    EXPECT_EQ(numbers(f), before);
    EXPECT_TRUE(lastStep().contains(f.stepTitle + u" : SQL Error on Table: "_qs + f.tables[1] + u" :-\r"_qs))
        << lastStep().toStdString();
    execHQ(u"ALTER TABLE Gone RENAME TO "_qs + f.tables[1]);

    execLocal(u"CREATE TRIGGER reject BEFORE INSERT ON "_qs + f.tables.last() +
              u" WHEN CAST(NEW."_qs + f.number + u" AS INTEGER) = 3 BEGIN SELECT RAISE(ABORT, 'no'); END"_qs);
    EXPECT_FALSE(f.reload());
    EXPECT_EQ(numbers(f), before);
    EXPECT_TRUE(lastStep().endsWith(f.stepTitle + u" : Error Writing Target Data"_qs));
    execLocal(u"DROP TRIGGER reject"_qs);
  }
}

TEST_F(PromotionReloads, NoCurrentHeadersEmptyTheFamilyAndSucceed) {
  for (const Family& f : kFamilies) {
    addPromotion(local(), f, 9, u"2025/01/01"_qs, u"2025/12/31"_qs);
    addPromotion(hq(), f, 1, u"2025/06/01"_qs, u"2025/07/04"_qs);
    ASSERT_TRUE(f.reload()) << core::G().LastError.toStdString();
    for (const QString& table : f.tables) EXPECT_EQ(countLocal(table), 0) << table.toStdString();
  }
}

TEST_F(PromotionReloads, PropertiesOfTheCompanyReplaceTheLocalOnesOrStayWhenThereAreNone) {
  InsertRow(local(), u"STKProperty"_qs, {{u"CO"_qs, u"01"_qs}, {u"PropCode"_qs, u"OLD"_qs}});
  EXPECT_FALSE(systs_HQ_STKProperty());
  EXPECT_EQ(core::G().LastError, u"STKProperty Records NOT FOUND : 01"_qs);
  EXPECT_TRUE(lastStep().endsWith(u"[systs_HQ_STKProperty] Property Master : STKProperty Records NOT FOUND : 01"_qs));
  EXPECT_EQ(countLocal(u"STKProperty"_qs), 1);

  InsertRow(hq(), u"STKProperty"_qs, {{u"CO"_qs, u"01"_qs}, {u"PropNo"_qs, u"7"_qs}, {u"PropCode"_qs, u"P'1"_qs}});
  InsertRow(hq(), u"STKProperty"_qs, {{u"CO"_qs, u"02"_qs}, {u"PropCode"_qs, u"OTHER"_qs}});
  core::ClearLog();
  ASSERT_TRUE(systs_HQ_STKProperty()) << core::G().LastError.toStdString();
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(PropNo || ':' || PropCode) FROM STKProperty"_qs), u"7:P'1"_qs);
  EXPECT_EQ(logTexts(), (QStringList{u"Processing TILL Refresh: STKProperty "_qs,
                                     u"Processing TILL Refresh: STKProperty...DONE"_qs}));
  EXPECT_TRUE(lastStep().endsWith(u"] - [systs_HQ_STKProperty] Property Master..."_qs));
}

}  // namespace
}  // namespace testsupport
