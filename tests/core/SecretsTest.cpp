// Passwords never reach a dialog, the window log, the step log, LastError or an
// error file in the clear, even when the database's own error text holds them.
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"

using namespace core;

namespace {

const QString kHQPassword = u"Hq-s3cret!"_qs;
const QString kLocalPassword = u"L0cal-pw"_qs;

class Secrets : public testsupport::HeadOfficeTest {
 protected:
  void SetUp() override {
    HeadOfficeTest::SetUp();
    G().ServiceSettings.HQPswd = kHQPassword;
    G().ServiceSettings.LocalPswd = kLocalPassword;
    // Each database refuses the write with a message that quotes both
    // passwords, as a driver may quote a connection string or a value.
    const QString refuse = u"CREATE TRIGGER refuse BEFORE %1 ON %2 BEGIN SELECT RAISE(ABORT, "
                           "'refused: login %3 / %4'); END"_qs;
    for (platform::Database* db : {&local(), &hq()})
      for (const QString& table : {u"SYSCompany"_qs, u"SvrTrig"_qs})
        testsupport::Exec(*db, refuse.arg(table == u"SvrTrig"_qs ? u"UPDATE"_qs : u"INSERT"_qs,
                                          table, kHQPassword, kLocalPassword)
                                   .replace(u"TRIGGER refuse"_qs, u"TRIGGER refuse_"_qs + table));
  }

  // The text shows no password, and shows the mask where they stood.
  static void expectMasked(const char* where, const QString& text) {
    SCOPED_TRACE(where);
    EXPECT_FALSE(text.contains(kHQPassword)) << text.toStdString();
    EXPECT_FALSE(text.contains(kLocalPassword)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"refused: login ***** / *****"_qs)) << text.toStdString();
  }
};

TEST_F(Secrets, ErrorTextsHoldingPasswordsAreMaskedOnEveryPath) {
  const QString insert = u"INSERT INTO SYSCompany (CO, COName) VALUES ('01', %1)"_qs.arg(
      local().dialect().quote(kHQPassword));

  AddSQL(insert, u"NEW"_qs);
  ASSERT_FALSE(tData.til_ExecSQL(1));
  ASSERT_EQ(dialogs.errors.size(), 1u);
  expectMasked("local dialog", dialogs.errors[0].message);
  expectMasked("local LastError", G().LastError);
  EXPECT_FALSE(readFile(u"TEMP/SQLError.TXT"_qs).contains(kHQPassword));

  // The step log records a failed step with the database's own text.
  QString raw;
  ASSERT_FALSE(local().exec(insert, &raw));
  ASSERT_TRUE(raw.contains(kHQPassword));
  WriteLogFile(path(u"NEW-TILL-T1.TXT"_qs), u"N"_qs, u"Step failed: "_qs + raw);
  expectMasked("step log", readFile(u"NEW-TILL-T1.TXT"_qs));

  AddSQL(insert, u"NEW"_qs);
  ASSERT_FALSE(gData.kvn_ExecSQL());
  expectMasked("head-office LastError", G().LastError);
  expectMasked("head-office dialog", dialogs.errors.back().message);
  EXPECT_FALSE(readFile(u"SQL/SQLError.TXT"_qs).contains(kHQPassword));

  // Without a window, a dialog becomes a log line; the trigger engine logs a
  // failed write-back with the database's text.
  SetDialogService(nullptr);
  AddSQL(insert, u"NEW"_qs);
  ASSERT_FALSE(tData.til_ExecSQL(1));
  ASSERT_FALSE(ctl_LOCAL_UpdateTrigger(u"9"_qs, u"done"_qs,
                                       testsupport::QueueLocalTrigger(local(), u"POSCSH"_qs),
                                       u"POSCSH"_qs));
  const QStringList log = LogLines();
  ASSERT_GE(log.size(), 2);
  expectMasked("window log, dialog", log[log.size() - 2]);
  expectMasked("window log, write-back", log.last());

  // A connection error that quotes where it looked.
  ASSERT_FALSE(gData.ConnectDB_KVN(u"SQLITE"_qs, u"missing/"_qs + kHQPassword + u"/hq.db"_qs,
                                   u"KORVANE"_qs, u"sa"_qs, kHQPassword));
  EXPECT_FALSE(G().LastError.contains(kHQPassword)) << G().LastError.toStdString();
}

}  // namespace
