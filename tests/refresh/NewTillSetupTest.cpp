// The new-till set-up: an OTLNEW request fills an empty till database from the
// head office in order, with its document numbering and a step log of its own;
// it stops at the first failing step, is complete only when every step went
// through, and names its step log from the till code's letters and digits
// alone.
#include <QDir>
#include <QFile>
#include <functional>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "refresh/NewTillSetup.h"
#include "refresh/TillSetupFixture.h"

namespace testsupport {
namespace {

using namespace refresh;

const QStringList kSteps{
    u"systs_HQ_SysCompany"_qs,    u"systs_HQ_SysBranch"_qs,     u"systs_HQ_SysBRShare"_qs,
    u"systs_HQ_SysCodeMaster"_qs, u"systs_HQ_SysPrices"_qs,     u"systs_HQ_SysCoinMaster"_qs,
    u"systs_HQ_SysAP"_qs,         u"systs_HQ_SysParameter"_qs,  u"systs_HQ_SysSalesReps"_qs,
    u"systs_HQ_SysTax"_qs,        u"systs_HQ_SysTxTp"_qs,       u"systs_HQ_SysTender"_qs,
    u"systs_HQ_SysCardDevices"_qs, u"systs_HQ_SysUserGroup"_qs, u"systs_HQ_SYSGrpAccess"_qs,
    u"systs_HQ_SYSGrpParam"_qs,   u"systs_HQ_SysUser_FULL"_qs,  u"systs_LOCAL_Setup_Write_SysNumbers"_qs,
    u"systs_HQ_SYSRepImages"_qs,  u"systs_HQ_SYSRepTemplates"_qs, u"systs_HQ_POSTillMaster"_qs,
    u"systs_HQ_POSCashiers"_qs,   u"systs_HQ_POSVouchers"_qs,   u"systs_HQ_POSAirtimeMaster"_qs,
    u"systs_HQ_STKMastFull"_qs,   u"systs_HQ_STKProperty"_qs,   u"systs_HQ_STKCpr_FULL"_qs,
    u"systs_HQ_STKVarProm_Full"_qs, u"systs_HQ_STKCombo_Full"_qs, u"systs_HQ_DEBMaster_Full"_qs};

class NewTillSetup : public TillSetupTest {
 protected:
  QString numbers() {
    return scalarLocal(u"SELECT group_concat(CO || '/' || Branch || '/' || ModCode || '/' || TxTp || '/' || "
                       "FieldCode || '/' || Number, ' ') FROM (SELECT * FROM SYSNumbers ORDER BY RecID)"_qs);
  }
};

TEST_F(NewTillSetup, FillsAnEmptyTillInOrderAndKeepsItsStepLogForLaterRefreshes) {
  const platform::Row row = request(u"OTLNEW"_qs, u"T05"_qs);
  EXPECT_EQ(row.text(u"ReturnMsg"_qs), u"Processed Successfully"_qs);
  EXPECT_EQ(row.text(u"Status"_qs), u"9"_qs);
  EXPECT_EQ(row.text(u"TxTp"_qs), u"***NEW"_qs);
  EXPECT_TRUE(logTexts().contains(u"Processing NEW TILL System Refresh: [OTLNEW]"_qs));

  EXPECT_EQ(stepRoutines(u"NEW-TILL-T05.TXT"_qs), kSteps);
  const QStringList lines = stepLines(u"NEW-TILL-T05.TXT"_qs);
  EXPECT_EQ(lines.mid(0, 2), (QStringList{u"Start New Till Set-Up Process"_qs, u" "_qs}));
  EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{u" "_qs, u"NEW Till Setup COMPLETE"_qs}));
  // The numbered types of the head office, with this till's company and branch.
  EXPECT_EQ(numbers(), u"01/001/POS/POSCSH//2000 01/001/DEB/DEBPMT//3000 01/001/POS/POSVNO//4000"_qs);
  // The context was reloaded before the stock and debtors, so their share
  // branches counted.
  EXPECT_EQ(core::G().TillContext.StockShareBranch, u"000"_qs);
  for (const char* table : {"SYSCompany", "SysUser", "POSTillMaster", "POSCashiers", "STKMaster",
                            "STKProperty", "DEBMaster"})
    EXPECT_EQ(countLocal(QString::fromLatin1(table)), 1) << table;

  // A later refresh appends to the set-up's step log.
  ASSERT_TRUE(refreshAsTriggered("SYSTXT", nullptr));
  EXPECT_EQ(stepLines(u"NEW-TILL-T05.TXT"_qs).last(), u"[systs_HQ_SysTxTp] Transaction Types...DONE"_qs);
}

TEST_F(NewTillSetup, WithoutNumberedTypesTheDefaultNumberingIsWritten) {
  execHQ(u"UPDATE SysTxTp SET TxTpType = 'S'"_qs);
  EXPECT_EQ(request(u"OTLNEW"_qs, u"T05"_qs).text(u"Status"_qs), u"9"_qs);
  const QStringList rows = numbers().split(u' ');
  ASSERT_EQ(rows.size(), 21);
  EXPECT_EQ(rows.first(), u"01/001/POS/POSCSH//100000"_qs);
  EXPECT_EQ(rows[14], u"01/001/POS/POSVNO//53000"_qs);
  EXPECT_EQ(rows[11], u"01/001/POS/MODUNA//900000"_qs);
  EXPECT_EQ(rows.last(), u"01/001/UTL/MODUNA//900000"_qs);
}

// The set-up ends at the first step that fails, with that step's reason; what
// ran before stays, nothing after runs, and it is never reported complete.
TEST_F(NewTillSetup, StopsAtTheFirstFailingStep) {
  struct Case {
    const char* what;
    std::function<void(TillSetupTest&)> breakIt;
    QString message;     // the row's return message begins so
    QString lastRoutine;  // the last routine in the step log
    QStringList filled, empty;
  };
  const Case cases[] = {
      {"no offline till",
       [](TillSetupTest& t) { Exec(t.hq(), u"DELETE FROM POSTillMaster"_qs); },
       u"POSTillMaster: NO Offline Tills Defined : 01"_qs, u"systs_HQ_POSTillMaster"_qs,
       {u"SYSCompany"_qs, u"SysUser"_qs, u"SYSNumbers"_qs}, {u"STKMaster"_qs, u"DEBMaster"_qs}},
      {"numbering rows rejected",
       [](TillSetupTest& t) {
         Exec(t.local(), u"CREATE TRIGGER reject BEFORE INSERT ON SYSNumbers WHEN NEW.TxTp = 'POSVNO' "
                         "BEGIN SELECT RAISE(ABORT, 'no'); END"_qs);
       },
       u"Error Executing SQL Command : \r"_qs, u"systs_LOCAL_Setup_Write_SysNumbers"_qs,
       {u"SYSCompany"_qs, u"SysUser"_qs}, {u"SYSNumbers"_qs, u"POSTillMaster"_qs, u"STKMaster"_qs}},
      {"no debtors",
       [](TillSetupTest& t) { Exec(t.hq(), u"DELETE FROM DEBMaster"_qs); },
       u"NO Debtors Master Records found for Company/Branch: [01] - D00"_qs,
       u"systs_HQ_DEBMaster_Full"_qs, {u"STKMaster"_qs, u"STKProperty"_qs}, {u"DEBMaster"_qs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.breakIt(*this);
    const platform::Row row = request(u"OTLNEW"_qs, u"T05"_qs);
    EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
    EXPECT_EQ(row.text(u"TxTp"_qs), u"***NEW"_qs);
    EXPECT_TRUE(row.text(u"ReturnMsg"_qs).startsWith(c.message)) << row.text(u"ReturnMsg"_qs).toStdString();
    EXPECT_EQ(stepRoutines(u"NEW-TILL-T05.TXT"_qs).last(), c.lastRoutine);
    EXPECT_FALSE(readFile(u"NEW-TILL-T05.TXT"_qs).contains(u"COMPLETE"_qs));
    for (const QString& table : c.filled) EXPECT_GT(countLocal(table), 0) << table.toStdString();
    for (const QString& table : c.empty) EXPECT_EQ(countLocal(table), 0) << table.toStdString();
    for (const QString& table : c.filled + c.empty) execLocal(u"DELETE FROM "_qs + table);
    execLocal(u"DROP TRIGGER IF EXISTS reject"_qs);
    Exec(hq(), u"DELETE FROM POSTillMaster"_qs);
    Exec(hq(), u"DELETE FROM DEBMaster"_qs);
    AddTill(hq(), u"01"_qs, u"001"_qs, u"1"_qs, {{u"OffLineTill"_qs, u"Y"_qs}});
    AddDebtor(hq(), u"01"_qs, u"D00"_qs, u"D1"_qs, u"Corner Cafe"_qs);
  }
}

TEST_F(NewTillSetup, FailedCompanyRefreshShowsItsDialogAndRefreshesNothingElse) {
  execHQ(u"DELETE FROM SysCompany"_qs);
  const platform::Row row = request(u"OTLNEW"_qs, u"T05"_qs);
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"000-001"_qs);
  EXPECT_EQ(dialogs.errors[0].message, row.text(u"ReturnMsg"_qs));
  EXPECT_EQ(dialogs.errors[0].unit, u"SysLocal_TillNew"_qs);
  EXPECT_EQ(dialogs.errors[0].routine, u"systs_LOCAL_Setup_NewTill"_qs);
  EXPECT_EQ(countLocal(u"SYSBranch"_qs), 0);
  EXPECT_EQ(stepRoutines(u"NEW-TILL-T05.TXT"_qs), QStringList{u"systs_HQ_SysCompany"_qs});
}

// A set-up is not tried again by itself: one that meets a lock fails for good,
// and shows its failure as any failure does, not as a wait.
TEST_F(NewTillSetup, RequestThatMeetsALockShowsItsFailure) {
  execHQ(u"PRAGMA journal_mode=DELETE"_qs);  // where a writer keeps readers out
  platform::Row row;
  {
    WriteLock otherSession(path(u"headoffice.db"_qs), true);
    row = request(u"OTLNEW"_qs, u"T05"_qs);
  }
  EXPECT_EQ(row.text(u"Status"_qs), u"2"_qs);
  EXPECT_EQ(row.text(u"TxTp"_qs), u"***NEW"_qs);
  EXPECT_TRUE(row.text(u"ReturnMsg"_qs).contains(u"database is locked"_qs))
      << row.text(u"ReturnMsg"_qs).toStdString();
  ASSERT_FALSE(dialogs.errors.empty());
  EXPECT_EQ(dialogs.errors.back().errorNo, u"000-001"_qs);
  EXPECT_EQ(dialogs.errors.back().message, row.text(u"ReturnMsg"_qs));
  EXPECT_TRUE(logTexts().filter(u"Waiting ["_qs).isEmpty()) << logTexts().join(u'\n').toStdString();
}

// A till code names a file in the work folder and nothing else: the name
// keeps its letters, digits, "-" and "_", and has one when the code is empty.
TEST_F(NewTillSetup, TheStepLogIsNamedFromTheCodesLettersAndDigitsAlone) {
  const struct {
    QString code, file;
  } cases[] = {
      {u"T05"_qs, u"NEW-TILL-T05.TXT"_qs},
      {u"till_5-b"_qs, u"NEW-TILL-till_5-b.TXT"_qs},
      {u"Kassë2"_qs, u"NEW-TILL-Kassë2.TXT"_qs},
      {u"'; DROP TABLE SvrTrig; --"_qs, u"NEW-TILL-___DROP_TABLE_SvrTrig__--.TXT"_qs},
      {u"../T05"_qs, u"NEW-TILL-___T05.TXT"_qs},
      {u"a/b\\c:d*e?f\"g<h>i|j.k"_qs, u"NEW-TILL-a_b_c_d_e_f_g_h_i_j_k.TXT"_qs},
      {u"T\n5\u2028\x7f"_qs, u"NEW-TILL-T_5__.TXT"_qs},
      {u""_qs, u"NEW-TILL-NOCODE.TXT"_qs},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NewTillStepLogFile(c.code), path(c.file)) << c.code.toStdString();

  // A hostile code sets the till up all the same, logging to its own name.
  EXPECT_EQ(request(u"OTLNEW"_qs, cases[3].code).text(u"Status"_qs), u"9"_qs);
  EXPECT_EQ(QDir(path(u""_qs)).entryList({u"NEW-TILL*"_qs}), QStringList{cases[3].file});
  EXPECT_EQ(stepLines(cases[3].file).last(), u"NEW Till Setup COMPLETE"_qs);
}

TEST_F(NewTillSetup, NumberingFromAnUnreadableTypeTableFailsAndKeepsTheRows) {
  execLocal(u"INSERT INTO SYSNumbers (CO, TxTp) VALUES ('01', 'KEPT')"_qs);
  execLocal(u"ALTER TABLE SYSTxTp DROP COLUMN TxTpType"_qs);
  EXPECT_FALSE(systs_LOCAL_Setup_Write_SysNumbers());
  EXPECT_TRUE(core::G().LastError.startsWith(u"SQL Error on Table: SYSTxTp :-\r"_qs));
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(TxTp) FROM SYSNumbers"_qs), u"KEPT"_qs);
}

}  // namespace
}  // namespace testsupport
