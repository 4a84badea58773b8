// Contract prices and promotions asked for one at a time by head-office
// triggers: a header and its child rows replace the local copy as one unit, a
// failed read or write leaves the old copy whole, and the delete triggers take
// the number as each has always taken it.
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "refresh/PromotionRefreshes.h"
#include "refresh/RefreshFixture.h"
#include "schema/Catalogue.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

// One family as the tests drive it: its trigger types, its tables (header
// first) and a number that needs quoting where the number is text.
struct Family {
  const char* add;
  const char* remove;
  QString numberColumn;
  QStringList tables;  // header, then its children
  QString number;
  QString notFound;    // LastError of a header the head office does not have
  QString start, writing, done;
};

const Family kContract{"STKXAA", "STKXAD", u"CprNo"_qs,
                       {u"STKCprHdr"_qs, u"STKCprDet"_qs, u"STKCprDeb"_qs, u"STKCPRGroup"_qs,
                        u"STKCPRSupplier"_qs, u"STKCPRVIPCats"_qs},
                       u"C'7"_qs, u"Contract Promotion NOT FOUND on Server : "_qs,
                       u"Stock Control : Contract Pricing"_qs,
                       u"Stock Control : Contract Pricing - Writing Promo: "_qs,
                       u"Stock Control : Contract Pricing...DONE"_qs};
const Family kVariant{"STKVXA", "STKVXD", u"VarPromNo"_qs,
                      {u"STKVarPromHdr"_qs, u"STKVarPromDet"_qs, u"STKVarPromDeb"_qs},
                      u"42"_qs, u"Variant Promotion NOT FOUND on Server : "_qs,
                      u"Processing TILL Refresh: Variant Promotions"_qs,
                      u"Processing TILL Refresh: Variant Promotions - Writing : "_qs,
                      u"Processing TILL Refresh: Variant Promotions...DONE"_qs};
const Family kCombo{"STKCXA", "STKCXD", u"ComboNo"_qs,
                    {u"STKComboHdr"_qs, u"STKComboDet"_qs},
                    u"42"_qs, u"Combo Promotion NOT FOUND on Server : "_qs,
                    u"Processing : Combo Promotions"_qs,
                    u"Processing : Combo Promotions - Writing : "_qs,
                    u"Processing : Combo Promotions...DONE"_qs};
const Family* const kFamilies[] = {&kContract, &kVariant, &kCombo};

class PromotionRefreshes : public RefreshTest {
 protected:
  void SetUp() override {
    RefreshTest::SetUp();
    core::G().TillContext.StockShareBranch = u"SH1"_qs;  // promotions live under the share branch
  }
  // A row of a family table for the share branch (or another branch).
  void addRow(platform::Database& db, const Family& f, const QString& table, const QString& number,
              const QString& description, const QString& branch = u"SH1"_qs) {
    bool hasDescription = false;
    for (const schema::ColumnDef& c : schema::FindTable(table.toStdString())->columns)
      hasDescription = hasDescription || c.name == "Description";
    const QString quote = db.dialect().quote(number);
    Exec(db, u"INSERT INTO ["_qs + table + u"] (CO, Branch, "_qs + f.numberColumn +
                 (hasDescription ? u", Description"_qs : QString()) + u") VALUES ('01', '"_qs +
                 branch + u"', "_qs + quote +
                 (hasDescription ? u", "_qs + db.dialect().quote(description) : QString()) + u")"_qs);
  }
  // A promotion with `children` rows in each child table.
  void addPromotion(platform::Database& db, const Family& f, const QString& number, int children,
                    const QString& description) {
    addRow(db, f, f.tables.first(), number, description);
    for (const QString& child : f.tables.mid(1))
      for (int i = 0; i < children; ++i) addRow(db, f, child, number, description);
  }
  // How many rows each table holds for the number, e.g. "1 2 2".
  QString localCounts(const Family& f, const QString& number) {
    QStringList counts;
    for (const QString& table : f.tables)
      counts.append(QString::number(countLocal(
          table, u"Branch = 'SH1' AND "_qs + f.numberColumn + u" = "_qs + local().dialect().quote(number))));
    return counts.join(u' ');
  }
  QString headerDescription(const Family& f, const QString& number) {
    return scalarLocal(u"SELECT Description FROM "_qs + f.tables.first() + u" WHERE "_qs +
                       f.numberColumn + u" = "_qs + local().dialect().quote(number));
  }
  bool trigger(const char* type, const QString& docNo, QString* message = nullptr) {
    const int id = QueueHQTrigger(hq(), QString::fromLatin1(type), {.DocNo = docNo});
    core::ctl_HQ_ReadTriggers();
    const platform::Row row = ReadTrigger(hq(), id);
    if (message) *message = row.text(u"ReturnMsg"_qs);
    return row.text(u"Status"_qs) == u"9"_qs;
  }
  static QString Counts(const Family& f, int header, int children) {
    QStringList c{QString::number(header)};
    for (qsizetype i = 1; i < f.tables.size(); ++i) c.append(QString::number(children));
    return c.join(u' ');
  }
};

TEST_F(PromotionRefreshes, AddReplacesTheLocalCopyWithHeaderAndChildrenAndNeverDoubles) {
  for (const Family* f : kFamilies) {
    SCOPED_TRACE(f->add);
    addPromotion(local(), *f, f->number, 3, u"old"_qs);
    addPromotion(local(), *f, u"99"_qs, 1, u"other"_qs);
    addPromotion(hq(), *f, f->number, 2, u"new ''quoted'' ü"_qs.replace(u"''"_qs, u"'"_qs));
    addRow(hq(), *f, f->tables.first(), f->number, u"another branch"_qs, u"001"_qs);

    for (int run = 0; run < 2; ++run) {
      core::ClearLog();
      QString message;
      ASSERT_TRUE(trigger(f->add, f->number, &message)) << message.toStdString();
      EXPECT_EQ(localCounts(*f, f->number), Counts(*f, 1, 2));
    }
    EXPECT_EQ(headerDescription(*f, f->number), u"new 'quoted' ü"_qs);
    EXPECT_EQ(localCounts(*f, u"99"_qs), Counts(*f, 1, 1));  // other promotions untouched
    EXPECT_EQ(core::G().PromoUpdate, u"Y"_qs);
    EXPECT_TRUE(logTexts().contains(f->start));
    EXPECT_TRUE(logTexts().contains(f->writing + f->number));
    EXPECT_TRUE(logTexts().contains(f->done));
  }
}

TEST_F(PromotionRefreshes, VariantHeaderKeepsItsLocalOnlineRange) {
  addPromotion(hq(), kVariant, u"42"_qs, 0, u"v"_qs);
  execHQ(u"UPDATE STKVarPromHdr SET OnlineRange = 'Y'"_qs);
  ASSERT_TRUE(trigger("STKVXA", u"42"_qs));
  EXPECT_EQ(scalarLocal(u"SELECT OnlineRange IS NULL OR OnlineRange <> 'Y' FROM STKVarPromHdr"_qs), u"1"_qs);
  EXPECT_EQ(localCounts(kVariant, u"42"_qs), u"1 0 0"_qs);  // a header without children
}

// Whatever goes wrong, the local copy stays as it was and the trigger fails.
// A header that cannot be read shows the dialog only and leaves LastError
// empty; a child table that cannot be read is named in the row's message too.
TEST_F(PromotionRefreshes, FailuresLeaveTheOldCopyWhole) {
  enum class Fault { NotAtHeadOffice, HeaderReadFails, ChildReadFails, ChildWriteRejected };
  for (const Family* f : kFamilies) {
    int n = 0;
    for (Fault fault : {Fault::NotAtHeadOffice, Fault::HeaderReadFails, Fault::ChildReadFails,
                        Fault::ChildWriteRejected}) {
      SCOPED_TRACE(std::string(f->add) + " fault " + std::to_string(int(fault)));
      const QString number = (f == &kContract ? u"C"_qs : u"4"_qs) + QString::number(++n);
      core::G().PromoUpdate = u"N"_qs;
      addPromotion(local(), *f, number, 3, u"old"_qs);
      const QString lastChild = f->tables.last();
      if (fault != Fault::NotAtHeadOffice) addPromotion(hq(), *f, number, 2, u"new"_qs);
      const QString unreadable = fault == Fault::HeaderReadFails ? f->tables.first() : lastChild;
      if (fault == Fault::HeaderReadFails || fault == Fault::ChildReadFails)
        execHQ(u"ALTER TABLE ["_qs + unreadable + u"] RENAME TO Unreadable"_qs);
      dialogs.errors.clear();
      if (fault == Fault::ChildWriteRejected) rejectLocalRows(lastChild, u"CO"_qs, u"01"_qs);

      QString message;
      EXPECT_FALSE(trigger(f->add, number, &message));
      EXPECT_EQ(localCounts(*f, number), Counts(*f, 1, 3));
      EXPECT_EQ(headerDescription(*f, number), u"old"_qs);
      EXPECT_EQ(core::G().PromoUpdate, u"N"_qs);
      if (fault == Fault::NotAtHeadOffice) {
        EXPECT_EQ(message, f->notFound + number);
      }
      if (fault == Fault::HeaderReadFails || fault == Fault::ChildReadFails) {
        const QString shown = u"SQL Error on Table: "_qs + unreadable + u" :-\r"_qs;
        EXPECT_EQ(message.isEmpty(), fault == Fault::HeaderReadFails) << message.toStdString();
        if (fault == Fault::ChildReadFails) {
          EXPECT_TRUE(message.startsWith(shown)) << message.toStdString();
        }
        ASSERT_EQ(dialogs.errors.size(), 1u);
        EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
        EXPECT_TRUE(dialogs.errors[0].message.startsWith(shown)) << dialogs.errors[0].message.toStdString();
        execHQ(u"ALTER TABLE Unreadable RENAME TO ["_qs + unreadable + u"]"_qs);
      }
      if (fault == Fault::ChildWriteRejected)
        execLocal(u"DROP TRIGGER reject_"_qs + lastChild);
    }
  }
}

TEST_F(PromotionRefreshes, DeleteTriggersTakeTheNumberAsEachAlwaysHas) {
  struct Case {
    const Family* family;
    QString docNo;
    QString deleted;  // the number whose copy is gone, "" for none
  };
  const Case cases[] = {
      {&kContract, u"  C'7  "_qs, u"C'7"_qs},  // trimmed
      {&kVariant, u" 42"_qs, u"42"_qs},        // trimmed
      {&kCombo, u"42"_qs, u"42"_qs},
      {&kCombo, u"77"_qs, u""_qs},             // not local: success, nothing deleted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.docNo.toStdString());
    const Family& f = *c.family;
    addPromotion(local(), f, f.number, 2, u"old"_qs);
    addPromotion(local(), f, u"99"_qs, 1, u"other"_qs);
    core::G().PromoUpdate = u"N"_qs;
    QString message;
    ASSERT_TRUE(trigger(f.remove, c.docNo, &message)) << message.toStdString();
    EXPECT_EQ(localCounts(f, f.number), c.deleted.isEmpty() ? Counts(f, 1, 2) : Counts(f, 0, 0));
    EXPECT_EQ(localCounts(f, u"99"_qs), Counts(f, 1, 1));
    EXPECT_EQ(core::G().PromoUpdate, u"N"_qs);
    for (const QString& table : f.tables) execLocal(u"DELETE FROM ["_qs + table + u"]"_qs);
  }
}

// A promotion number is compared with an int column: text that is no whole
// number fails the trigger with a message naming the column and the text,
// before anything is read or deleted. ("4.0" would match promotion 4 on
// SQLite and raise a conversion error on SQL Server.)
TEST_F(PromotionRefreshes, NumberThatIsNoWholeNumberFailsBeforeAnythingIsReadOrDeleted) {
  for (const Family* f : {&kVariant, &kCombo}) {
    addPromotion(local(), *f, u"4"_qs, 2, u"old"_qs);
    addPromotion(hq(), *f, u"4"_qs, 1, u"new"_qs);
    for (const char* type : {f->add, f->remove}) {
      for (const QString& number : {u"4.0"_qs, u"4x"_qs, u""_qs, u"99999999999"_qs}) {
        SCOPED_TRACE(std::string(type) + " [" + number.toStdString() + "]");
        dialogs.errors.clear();
        QString message;
        EXPECT_FALSE(trigger(type, number, &message));
        EXPECT_EQ(message, u"Invalid "_qs + f->numberColumn + u" (not a whole number): ["_qs +
                               number + u"]"_qs);
        EXPECT_EQ(localCounts(*f, u"4"_qs), Counts(*f, 1, 2));
        EXPECT_EQ(headerDescription(*f, u"4"_qs), u"old"_qs);
        EXPECT_TRUE(dialogs.errors.empty());
      }
    }
  }
}

// The refresh by trigger copies a contract whatever its dates: a contract that
// ends yesterday, runs today only, or starts tomorrow reaches the till as sent.
TEST_F(PromotionRefreshes, ContractDatesAreCopiedAsSent) {
  const QString yesterday = core::GetDateStr(-1), today = core::GetDateStr(0),
                tomorrow = core::GetDateStr(1);
  const std::pair<QString, QString> ranges[] = {{yesterday, yesterday}, {today, today}, {tomorrow, tomorrow}};
  for (const auto& [from, to] : ranges) {
    addPromotion(hq(), kContract, u"D"_qs + from, 1, u"dated"_qs);
    execHQ(u"UPDATE STKCprHdr SET FromDate = '%1', ToDate = '%2' WHERE CprNo = 'D%1'"_qs.arg(from, to));
    ASSERT_TRUE(trigger("STKXAA", u"D"_qs + from));
    EXPECT_EQ(scalarLocal(u"SELECT FromDate || '-' || ToDate FROM STKCprHdr WHERE CprNo = 'D%1'"_qs.arg(from)),
              from + u"-"_qs + to);
  }
}

}  // namespace
}  // namespace testsupport
