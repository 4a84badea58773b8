// Head-office rows whose keys hold line breaks never add a line of their own to
// the window log or the step log: each refresh family shows such text escaped.
#include <QFile>
#include <QRegularExpression>

#include "core/WindowLog.h"
#include "refresh/StockFixture.h"

namespace testsupport {
namespace {

// A key followed by what would pass for a window-log line and a step-log line.
const QString kForging =
    u"\r\n[01/01-00:00:00]  FORGED\n2020/01/01 [00:00:00] - FORGED\u2028[01/01-00:00:01]  FORGED"_qs;

class RowTextInLogs : public StockTest {
 protected:
  void SetUp() override {
    StockTest::SetUp();
    core::G().TillContext.DebtorShareBranch = u"DB1"_qs;
  }
  // The lines that a viewer shows, however the text was written.
  static QStringList Shown(const QString& text) {
    return text.split(QRegularExpression(u"\r\n|[\r\n\u2028\u2029]"_qs));
  }
};

TEST_F(RowTextInLogs, NoFamilyWritesAForgedLine) {
  const QString key = u"K"_qs + kForging;
  // Rows that make each family's success path run too.
  AddDebtor(hq(), u"01"_qs, u"DB1"_qs, key, u"debtor"_qs);
  hqRow(u"STKMaster"_qs, Item(key, key, {{u"StockType"_qs, u"K"_qs}}));
  InsertRow(hq(), u"STKCprHdr"_qs, {{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"CPRNo"_qs, key}});
  const QString stepLog = startStepLog();

  struct Case {
    const char* family;
    QString type;
    TriggerFields fields;
  } cases[] = {
      {"debtor master", u"DEBMST"_qs, {.Account = key}},
      {"debtor master not found", u"DEBMST"_qs, {.Account = u"N"_qs + kForging}},
      {"bulk deal", u"DEBDLB"_qs, {.Account = key}},
      {"one deal", u"DEBDLA"_qs, {.StockCode = key, .Account = key, .DocNo = key}},
      {"deals of a stock code", u"DEBDLZ"_qs, {.StockCode = key, .Account = key}},
      {"stock item", u"STKMST"_qs, {.StockCode = key}},
      {"stock item not found", u"STKMST"_qs, {.StockCode = u"N"_qs + kForging}},
      {"stock price", u"STKSPA"_qs, {.StockCode = key, .PriceCode = key}},
      {"contract with children", u"STKXAA"_qs, {.DocNo = key}},
      {"contract not found", u"STKXAA"_qs, {.DocNo = u"N"_qs + kForging}},
      {"combo not found", u"STKCXA"_qs, {.DocNo = u"N"_qs + kForging}},
      {"resend request", u"REQ"_qs + kForging, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    core::ClearLog();
    triggered(c.type, c.fields);
    const QString log = core::LogLines().join(u"\r\n"_qs);
    EXPECT_TRUE(log.contains(u"\\r\\n[01/01-00:00:00]  FORGED"_qs)) << log.toStdString();
    for (const QString& line : Shown(log))
      EXPECT_FALSE(line.startsWith(u"[01/01-"_qs)) << log.toStdString();
  }
  QFile file(stepLog);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString steps = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(steps.contains(u"\\n2020/01/01 [00:00:00] - FORGED"_qs)) << steps.toStdString();
  for (const QString& line : Shown(steps))
    EXPECT_FALSE(line.startsWith(u"2020/01/01"_qs) || line.startsWith(u"[01/01-"_qs))
        << steps.toStdString();
}

}  // namespace
}  // namespace testsupport
