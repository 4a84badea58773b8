// The settings-table refreshes against real local and head-office databases:
// what each copies, what an empty or unreadable head office does, and that a
// rejected write leaves the previous rows.
#include <QFile>
#include <optional>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/Clock.h"
#include "dispatch/DispatchTables.h"
#include "refresh/RefreshFixture.h"
#include "refresh/SystemRefreshes.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace refresh;

class SystemRefreshes : public RefreshTest {
 protected:
  void addOldLocalRow(const QString& table) {
    execLocal(u"INSERT INTO ["_qs + table + u"] DEFAULT VALUES"_qs);
  }
  // A head-office row asking for the access rights, an old local row and a
  // new one at the head office; returns the row's RecID.
  qint64 queueAccessRefresh() {
    addOldLocalRow(u"SYSGrpAccess"_qs);
    execHQ(u"INSERT INTO SYSGrpAccess (CO, UserGroup, AccessName) VALUES ('01', 'OTL', 'Sell')"_qs);
    return QueueHQTrigger(hq(), u"USRGAC"_qs);
  }
  // The access row met a passing fault: no dialog and no error for the run;
  // it waits, the old local row in place, and the next cycle refreshes it.
  void expectWaitingThenRefreshed(qint64 row) {
    EXPECT_TRUE(dialogs.errors.empty());
    EXPECT_EQ(core::G().ErrorsReported, 0);
    const platform::Row waiting = ReadTrigger(hq(), row);
    EXPECT_EQ(waiting.text(u"Status"_qs), u"0"_qs);
    EXPECT_EQ(core::AttemptsOf(waiting.text(u"ReturnMsg"_qs)), 1);
    EXPECT_EQ(countLocal(u"SYSGrpAccess"_qs, u"AccessName IS NULL"_qs), 1);

    core::ctl_HQ_ReadTriggers();
    EXPECT_EQ(ReadTrigger(hq(), row).text(u"Status"_qs), u"9"_qs);
    EXPECT_EQ(countLocal(u"SYSGrpAccess"_qs), 1);
    EXPECT_EQ(countLocal(u"SYSGrpAccess"_qs, u"AccessName = 'Sell'"_qs), 1);
    EXPECT_TRUE(dialogs.errors.empty());
  }
};

TEST_F(SystemRefreshes, TransactionTypesArriveUnchangedAndNeverDouble) {
  allowNullsAtHeadOffice(u"SYSTxTp"_qs);
  addOldLocalRow(u"SYSTxTp"_qs);
  execHQ(u"INSERT INTO SysTxTp (ModCode, TxTp, TxTpDesc, DrCr, DefSeqNo) VALUES "
         "('POS', 'POSCSH', ' Cash ''n'' carry ', 'D', 7), ('POS', 'POSCSR', NULL, 'C', NULL)"_qs);
  const QString stepLog = startStepLog();

  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(systs_HQ_SysTxTp()) << core::G().LastError.toStdString();
    EXPECT_EQ(countLocal(u"SYSTxTp"_qs), 2);
  }
  EXPECT_EQ(scalarLocal(u"SELECT TxTpDesc FROM SYSTxTp WHERE TxTp = 'POSCSH'"_qs), u" Cash 'n' carry "_qs);
  EXPECT_EQ(scalarLocal(u"SELECT DefSeqNo FROM SYSTxTp WHERE TxTp = 'POSCSH'"_qs), u"7"_qs);
  // NULLs arrive as empty text and 0, never as NULL.
  EXPECT_EQ(scalarLocal(u"SELECT TxTpDesc IS NULL FROM SYSTxTp WHERE TxTp = 'POSCSR'"_qs), u"0"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT typeof(DefSeqNo) || DefSeqNo FROM SYSTxTp WHERE TxTp = 'POSCSR'"_qs),
            u"integer0"_qs);
  EXPECT_EQ(core::G().ParamUpdate, u"Y"_qs);
  EXPECT_EQ(logTexts().mid(0, 2), (QStringList{u"Processing TILL Refresh: SysTxTp"_qs,
                                                u"Processing TILL Refresh: SysTxTp...DONE"_qs}));
  EXPECT_EQ(stepLogTexts(stepLog).mid(0, 2),
            (QStringList{u"[systs_HQ_SysTxTp] Transaction Types..."_qs,
                         u"[systs_HQ_SysTxTp] Transaction Types...DONE"_qs}));
}

struct RoutineCase {
  const char* type;  // the head-office trigger type; nullptr where there is none
  bool (*handler)();
  const char* table;
  const char* columns;
  std::vector<const char*> rows;  // head-office rows; the first is always this till's
  int copied;
  bool setsParamUpdate;
  const char* check = nullptr;  // a query on the local table and its expected answer
  const char* expected = nullptr;
};

// Every routine, asked for by its head-office trigger where it has one, copies
// the rows of this company (and branch and till user group where it filters on
// them), nothing else, and sets its flag.
TEST_F(SystemRefreshes, EachRoutineCopiesItsRowsAndSetsItsFlag) {
  const RoutineCase cases[] = {
      {"SYSPRM", systs_HQ_SysParameter, "SYSParameter", "CO, ParamNo, ParamValue", {"'01', 1, 'it''s'", "'02', 1, 'x'"}, 1, true,
       "SELECT ParamValue FROM SYSParameter", "it's"},
      {"SYSCOM", systs_HQ_SysCompany, "SYSCompany", "CO, Branches", {"'01', 3", "'02', 1"}, 1, true},
      {"SYSBRN", systs_HQ_SysBranch, "SYSBranch", "CO, Branch", {"'01', '001'", "'01', '002'", "'02', '001'"}, 2, true},
      {"SYSBSH", systs_HQ_SysBRShare, "SYSBRShare", "CO, Branch", {"'01', '001'", "'02', '001'"}, 1, true},
      {"SYSREP", systs_HQ_SysSalesReps, "SYSSalesReps", "CO, Branch, RepCode, CommPerWeight, BaseLimit, Telephone",
       {"'01', '001', 'R1', 2.5, 9, '555'", "'01', '002', 'R2', 0, 0, ''"}, 1, true,
       "SELECT CommPerWeight || '/' || BaseLimit || '/' || ifnull(Telephone, 'NULL') FROM SYSSalesReps",
       "2.5/0.0/NULL"},
      {nullptr, systs_HQ_SysTax, "SYSTax", "TaxCode, TaxRate", {"'1', 15", "'2', 0"}, 2, false},
      {"SYSTND", systs_HQ_SysTender, "SYSTender", "CO, TenderType", {"'01', 'CA'", "'02', 'CA'"}, 1, true},
      {"SYSACP", systs_HQ_SysAP, "SYSAP", "CO, AP", {"'01', 4", "'02', 4"}, 1, true},
      {"SYSCCM", systs_HQ_SysCodeMaster, "SYSCodeMaster", "CO, Code", {"'01', 'A'", "'02', 'A'"}, 1, true},
      {"SYSPRC", systs_HQ_SysPrices, "SysPrices", "CO, PriceCode, MUP", {"'01', 'P1', 12.5", "'02', 'P1', 1"}, 1, true,
       "SELECT MUP FROM SysPrices", "12.5"},
      {"SYSCRD", systs_HQ_SysCardDevices, "SYSCardDevices", "CO, DeviceID", {"'01', 'D1'", "'02', 'D1'"}, 1, false},
      {"USRGRP", systs_HQ_SysUserGroup, "SYSUserGroup", "CO, UserGroup, LimitCash, LimitWallets",
       {"'01', 'OTL', 100, 50", "'01', 'MGR', 0, 0", "'02', 'OTL', 0, 0"}, 1, false,
       "SELECT LimitCash || '/' || LimitWallets FROM SYSUserGroup", "100.0/0.0"},
      {"USRGAC", systs_HQ_SYSGrpAccess, "SYSGrpAccess", "CO, UserGroup", {"'01', 'OTL'", "'01', 'MGR'"}, 1, true},
      {"USRGPM", systs_HQ_SYSGrpParam, "SYSGrpParam", "CO, UserGroup", {"'01', 'OTL'", "'01', 'MGR'"}, 1, true},
      {"POSCAS", systs_HQ_POSCashiers, "POSCashiers", "CO, Branch, DefUserGroup",
       {"'01', '001', 'OTL'", "'01', '002', 'OTL'", "'01', '001', 'MGR'", "'02', '001', 'OTL'"}, 1, false},
      {"SYSMSG", systs_HQ_SysMessage, "SYSMessage", "CO, MsgText", {"'01', 'Hello'", "'02', 'x'"}, 1, true},
      {nullptr, systs_HQ_SysCoinMaster, "SYSCoinMaster", "CO, CoinValue", {"'01', 0.05", "'02', 1"}, 1, true,
       "SELECT CoinValue FROM SYSCoinMaster", "0.05"},
      {nullptr, systs_HQ_POSAirtimeMaster, "POSAirtimeMaster", "CO, Branch", {"'01', '001'", "'01', '002'"}, 1, false},
  };
  for (const RoutineCase& c : cases) {
    SCOPED_TRACE(c.table);
    const QString table = QString::fromLatin1(c.table);
    for (const char* row : c.rows)
      execHQ(u"INSERT INTO [%1] (%2) VALUES (%3)"_qs.arg(table, QLatin1String(c.columns), QLatin1String(row)));
    core::G().ParamUpdate = u"N"_qs;
    QString message;
    ASSERT_TRUE(refreshAsTriggered(c.type, c.handler, &message)) << message.toStdString();
    EXPECT_EQ(countLocal(table), c.copied);
    const QString flag = c.setsParamUpdate ? u"Y"_qs : u"N"_qs;
    EXPECT_EQ(core::G().ParamUpdate, flag);
    if (c.type) {  // the engine records the flag of the row in this machine's SYSControl row
      EXPECT_EQ(scalarLocal(u"SELECT ParamUpdate || HQTxTp FROM SYSControl WHERE PCName = '%1'"_qs.arg(
                    core::G().TillContext.PCName)),
                flag + QString::fromLatin1(c.type));
    }
    if (c.check) {
      EXPECT_EQ(scalarLocal(QString::fromLatin1(c.check)), QString::fromLatin1(c.expected));
    }
  }
}

struct EmptyCase {
  const char* type;
  bool (*handler)();
  const char* table;
  bool result;
  int localRowsAfter;
  const char* lastError;
};

TEST_F(SystemRefreshes, AnEmptyHeadOfficeDoesWhatEachRoutineSays) {
  const EmptyCase cases[] = {
      {"SYSTXT", systs_HQ_SysTxTp, "SYSTxTp", false, 1, "No System Transaction Type Records NOT FOUND"},
      {"SYSPRM", systs_HQ_SysParameter, "SYSParameter", false, 1, "SysParameter Records NOT FOUND : [01] - 001"},
      {nullptr, systs_HQ_SysTax, "SYSTax", false, 1, "No System TAX Table Records NOT FOUND"},
      {"SYSREP", systs_HQ_SysSalesReps, "SYSSalesReps", false, 1, "NO Salesrep were FOUND FOR Company/Branch: [01] - 001"},
      {"SYSPRC", systs_HQ_SysPrices, "SysPrices", false, 0, "No SysPrices Records FOUND"},
      {"SYSCRD", systs_HQ_SysCardDevices, "SYSCardDevices", true, 0, ""},
      {nullptr, systs_HQ_POSAirtimeMaster, "POSAirtimeMaster", true, 0, ""},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.table);
    const QString table = QString::fromLatin1(c.table);
    addOldLocalRow(table);
    core::ClearLog();
    QString message;
    EXPECT_EQ(refreshAsTriggered(c.type, c.handler, &message), c.result);
    EXPECT_EQ(countLocal(table), c.localRowsAfter);
    if (!c.result) {
      EXPECT_EQ(message, QString::fromLatin1(c.lastError));
    }
    EXPECT_EQ(logTexts().filter(u"DONE"_qs).size(), c.result ? 1 : 0);
  }
  EXPECT_EQ(core::G().ParamUpdate, u"N"_qs);
}

TEST_F(SystemRefreshes, AFailedReadNeverTouchesTheLocalRows) {
  // The head office lacks the tables: every read fails.
  for (const char* table : {"SYSTxTp", "SysPrices", "SYSGrpAccess"}) {
    execHQ(u"DROP TABLE "_qs + QLatin1String(table));
    addOldLocalRow(QString::fromLatin1(table));
  }
  const QString stepLog = startStepLog();

  EXPECT_FALSE(systs_HQ_SysTxTp());
  EXPECT_TRUE(core::G().LastError.startsWith(u"SQL Error reading Table: SysTxTp :-\rno such table"_qs))
      << core::G().LastError.toStdString();
  EXPECT_FALSE(systs_HQ_SysPrices());
  EXPECT_TRUE(core::G().LastError.startsWith(u"SQL Error reading Table: SysPrices :-\r"_qs));

  // The access-rights read reports through the error dialog and leaves LastError empty.
  EXPECT_FALSE(systs_HQ_SYSGrpAccess());
  EXPECT_EQ(core::G().LastError, QString());
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.startsWith(u"SQL Error on Table: SYSGrpAccess :-\r"_qs));
  EXPECT_EQ(dialogs.errors[0].routine, u"systs_HQ_SYSGrpAccess_Read_SourceData"_qs);

  for (const char* table : {"SYSTxTp", "SysPrices", "SYSGrpAccess"})
    EXPECT_EQ(countLocal(QString::fromLatin1(table)), 1) << table;
  const QStringList lines = stepLogTexts(stepLog);
  EXPECT_TRUE(lines.contains(u"[systs_HQ_SYSGrpAccess] User Groups Access : "_qs)) << lines.join(u'\n').toStdString();
  EXPECT_EQ(core::G().ParamUpdate, u"N"_qs);
}

// A head-office read that meets a lock held past the busy wait is no fault of
// the row's: it shows no dialog but a log line, and the row waits, untouched
// locally, for a later cycle, which refreshes it.
TEST_F(SystemRefreshes, AReadThatMeetsALockShowsNoDialogAndTheRowWaits) {
  const qint64 row = queueAccessRefresh();
  const QString file = path(u"headoffice.db"_qs);
  execHQ(u"PRAGMA journal_mode=DELETE"_qs);  // where a writer keeps readers out
  ASSERT_EQ(JournalMode(file), u"delete"_qs);
  std::optional<WriteLock> otherSession;
  {
    const LogWatch handling(u"Transaction Type : [USRGAC]"_qs,
                            [&] { otherSession.emplace(file, true); });
    // Let go once the read has failed on the lock, so the outcome is written back.
    clock.onLockWait = [&] {
      if (hq().lastFailureFault() != platform::PassingFault::None) otherSession.reset();
    };
    core::ctl_HQ_ReadTriggers();
  }
  EXPECT_EQ(logTexts()
                .filter(u"Waiting [999999] DataKVN / systs_HQ_SYSGrpAccess_Read_SourceData : "
                        "SQL Error on Table: SYSGrpAccess :-\\r"_qs)
                .size(),
            1)
      << logTexts().join(u'\n').toStdString();
  expectWaitingThenRefreshed(row);
}

// A write that meets another till's lock on the till file, held past the busy
// wait, is no more the row's fault than such a read: no dialog, a log line,
// and the row waits with its old local rows in place for a later cycle.
TEST_F(SystemRefreshes, AWriteThatMeetsALockShowsNoDialogAndTheRowWaits) {
  const qint64 row = queueAccessRefresh();
  {
    const WriteLock otherTill(path(u"till.db"_qs));
    core::ctl_HQ_ReadTriggers();
  }
  EXPECT_FALSE(logTexts()
                   .filter(u"Waiting [900001] DataTIL / til_ExecSQL : SQL Error on Command : "
                           "\\rdatabase is locked"_qs)
                   .isEmpty())
      << logTexts().join(u'\n').toStdString();
  expectWaitingThenRefreshed(row);
}

// A till file that cannot grow (its disk full; here its page limit, which
// SQLite meets the same way) keeps the refreshes from the till for now, which
// is the machine's fault, not the rows': the first row waits, its message
// naming the local database and its full disk, the rows behind it untouched,
// the old local rows in place, with no dialog and no error for the run; a row
// past its quiet attempts says so in a WARNING. Once the file may grow again
// the next cycle handles them all.
TEST_F(SystemRefreshes, RefreshesWaitWhileTheTillFileIsFull) {
  allowNullsAtHeadOffice(u"SYSTxTp"_qs);
  addOldLocalRow(u"SYSTxTp"_qs);
  execHQ(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
         "INSERT INTO SysTxTp (ModCode, TxTp, TxTpDesc) "
         "SELECT 'POS', 'T' || i, printf('%.200c', 'x') FROM n"_qs);
  const QString earlier =
      core::WaitingMessage(core::kQuietWaits, platform::CurrentClock().now().addSecs(-600),
                           u"an earlier wait"_qs);
  const qint64 types = QueueHQTrigger(hq(), u"SYSTXT"_qs, {.ReturnMsg = earlier});
  const qint64 access = queueAccessRefresh();
  execLocal(u"PRAGMA max_page_count = "_qs + scalarLocal(u"PRAGMA page_count"_qs));

  core::ctl_HQ_ReadTriggers();
  const platform::Row waiting = ReadTrigger(hq(), types);
  EXPECT_EQ(waiting.text(u"Status"_qs), u"0"_qs);
  const QString message = waiting.text(u"ReturnMsg"_qs);
  EXPECT_EQ(core::AttemptsOf(message), core::kQuietWaits + 1) << message.toStdString();
  EXPECT_TRUE(message.contains(u"): No space is left for the local database: its disk is full; "
                               "the trigger waits until space is freed : "_qs))
      << message.toStdString();
  EXPECT_TRUE(message.contains(u"database or disk is full"_qs)) << message.toStdString();
  const platform::Row behind = ReadTrigger(hq(), access);
  EXPECT_EQ(behind.text(u"Status"_qs), u"0"_qs);
  EXPECT_EQ(behind.text(u"ReturnMsg"_qs), QString());
  EXPECT_EQ(countLocal(u"SYSTxTp"_qs), 1);
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  EXPECT_EQ(core::G().ErrorsReported, 0);
  const QStringList warnings = logTexts().filter(u"WARNING : "_qs);
  ASSERT_EQ(warnings.size(), 1) << logTexts().join(u'\n').toStdString();
  EXPECT_TRUE(warnings[0].contains(u"(attempt 11) - No Space Left : "_qs)) << warnings[0].toStdString();
  EXPECT_TRUE(core::QueueHeldLong());

  execLocal(u"PRAGMA max_page_count = 1073741823"_qs);
  core::ctl_HQ_ReadTriggers();
  EXPECT_EQ(ReadTrigger(hq(), types).text(u"Status"_qs), u"9"_qs);
  EXPECT_EQ(ReadTrigger(hq(), access).text(u"Status"_qs), u"9"_qs);
  EXPECT_EQ(countLocal(u"SYSTxTp"_qs), 300);
  EXPECT_EQ(countLocal(u"SYSGrpAccess"_qs, u"AccessName = 'Sell'"_qs), 1);
  EXPECT_FALSE(core::QueueHeldLong());
}

// A value the local database rejects fails the whole write; the clear goes
// with it, so the previous rows stay (also where the clear is never checked).
TEST_F(SystemRefreshes, ARejectedWriteLeavesThePreviousRows) {
  struct Case {
    bool (*handler)();
    const char* table;
    const char* rejectedColumn;
    const char* headOfficeRows;
    const char* failureLine;
  } cases[] = {
      {systs_HQ_SysTxTp, "SYSTxTp", "ModCode", "(ModCode, TxTp) VALUES ('POS', 'A'), ('BAD', 'B')",
       "[systs_HQ_SysTxTp] Transaction Types: Error Writing Target Data"},
      {systs_HQ_SysCompany, "SYSCompany", "COName", "(CO, COName) VALUES ('01', 'fine'), ('01', 'BAD')",
       "[systs_HQ_SysCompany] ERROR Writing Target Data"},
  };
  const QString stepLog = startStepLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const QString table = QString::fromLatin1(c.table);
    addOldLocalRow(table);
    rejectLocalRows(table, QString::fromLatin1(c.rejectedColumn), u"BAD"_qs);
    execHQ(u"INSERT INTO [%1] %2"_qs.arg(table, QString::fromLatin1(c.headOfficeRows)));

    EXPECT_FALSE(c.handler());
    EXPECT_EQ(countLocal(table), 1);
    EXPECT_EQ(countLocal(table, QString::fromLatin1(c.rejectedColumn) + u" IS NULL"_qs), 1);
    EXPECT_TRUE(core::G().LastError.startsWith(u"Error Executing SQL Command : \rvalue does not fit"_qs))
        << core::G().LastError.toStdString();
    EXPECT_EQ(dialogs.errors.back().errorNo, u"900001"_qs);
    EXPECT_TRUE(readFile(u"TEMP/SQLError.TXT"_qs).contains(u"'BAD'"_qs));
    EXPECT_EQ(stepLogTexts(stepLog).last(), QString::fromLatin1(c.failureLine));
  }
  EXPECT_EQ(core::G().ParamUpdate, u"N"_qs);
}

// A failed clear writes only the step-log line its routine names (none for
// most: the batch runner has reported it), a failed write the write-failure
// line; either way no head-office row arrives, and the branch count counts
// every head-office row read.
TEST_F(SystemRefreshes, FailedClearsAndWritesWriteTheirOwnLines) {
  struct Case {
    bool (*handler)();
    const char* table;
    const char* column;  // NULL in the old local row, set in every head-office row
    bool clearFails;     // else the head-office row 'BAD' is rejected
    const char* lastStepLine;
  } cases[] = {
      {systs_HQ_SysTxTp, "SYSTxTp", "TxTp", true, "[systs_HQ_SysTxTp] Transaction Types..."},
      {systs_HQ_SysDefaultForms, "SYSForms", "FormCode", true,
       "[systs_HQ_SysForms] Error - Error Executing SQL Command : \rrows are kept"},
      {systs_HQ_SysBranch, "SYSBranch", "Branch", true, "[systs_HQ_SysBranch] Branch Details..."},
      {systs_HQ_SysBranch, "SYSBranch", "Branch", false,
       "[systs_HQ_SysBranch] Error Writing - Error Executing SQL Command : \rvalue does not fit"},
  };
  execHQ(u"ALTER TABLE SYSTxTp ADD CO nvarchar"_qs);  // so that every table takes the same rows
  execHQ(u"ALTER TABLE SYSForms ADD CO nvarchar"_qs);
  const QString stepLog = startStepLog();
  for (const Case& c : cases) {
    const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.column);
    SCOPED_TRACE((table + (c.clearFails ? u" clear"_qs : u" write"_qs)).toStdString());
    execHQ(u"DELETE FROM [%1]"_qs.arg(table));
    execHQ(u"INSERT INTO [%1] (CO, [%2]) VALUES ('01', 'A'), ('01', 'BAD'), ('01', 'C')"_qs.arg(table, column));
    addOldLocalRow(table);
    if (c.clearFails)
      keepLocalRows(table);
    else
      rejectLocalRows(table, column, u"BAD"_qs);
    core::ClearLog();

    EXPECT_FALSE(c.handler());
    EXPECT_EQ(countLocal(table, column + u" IS NOT NULL"_qs), 0);
    const QString last = stepLogTexts(stepLog).last();
    EXPECT_TRUE(last.startsWith(QString::fromLatin1(c.lastStepLine)))
        << last.toStdString();
    EXPECT_EQ(logTexts().contains(u"Processing TILL Refresh: 3 Branch Records Added"_qs),
              table == u"SYSBranch"_qs);
    execLocal((c.clearFails ? u"DROP TRIGGER keep_"_qs : u"DROP TRIGGER reject_"_qs) + table);
  }
}

TEST_F(SystemRefreshes, AStepLogThatCannotBeWrittenNeverFailsTheRefresh) {
  execHQ(u"INSERT INTO SysTxTp (TxTp) VALUES ('POSCSH')"_qs);
  // The failure names the file, whose line break the log line shows escaped.
  core::G().TillContext.StepLogFile = path(u"missing/line\nbreak/NEW-TILL-T1.TXT"_qs);
  EXPECT_TRUE(systs_HQ_SysTxTp());
  EXPECT_EQ(countLocal(u"SYSTxTp"_qs), 1);
  EXPECT_TRUE(logTexts().filter(u"missing/line\\nbreak/NEW-TILL-T1.TXT"_qs).size() >= 1)
      << logTexts().join(u'\n').toStdString();
}

TEST_F(SystemRefreshes, CompanyTitleNamesTheTriggerTypeAndBranchesAreCounted) {
  execHQ(u"INSERT INTO SysCompany (CO) VALUES ('01')"_qs);
  execHQ(u"INSERT INTO SYSBranch (CO, Branch) VALUES ('01', '001'), ('01', '002'), ('01', '003')"_qs);

  ASSERT_TRUE(systs_HQ_SysCompany());  // before any head-office trigger: no type
  core::G().CurrentHQTrig.TxTp = u"SYSCOM"_qs;
  ASSERT_TRUE(systs_HQ_SysCompany());
  ASSERT_TRUE(systs_HQ_SysBranch());
  EXPECT_EQ(logTexts(), (QStringList{u"Processing  : SysCompany"_qs,
                                     u"Processing  : SysCompany...DONE"_qs,
                                     u"Processing SYSCOM : SysCompany"_qs,
                                     u"Processing SYSCOM : SysCompany...DONE"_qs,
                                     u"Processing TILL Refresh: SysBranch"_qs,
                                     u"Processing TILL Refresh: 3 Branch Records Added"_qs,
                                     u"Processing TILL Refresh: SysBranch...DONE"_qs}));
}

TEST_F(SystemRefreshes, FormTablesAreCommittedOneByOne) {
  for (const char* table : {"SYSForms", "SYSDefForms", "SYSDefAltForms"}) addOldLocalRow(QString::fromLatin1(table));
  execHQ(u"INSERT INTO SYSForms (FormCode) VALUES ('INV'), ('CRN')"_qs);
  execHQ(u"INSERT INTO SYSDefForms (CO, FormCode) VALUES ('02', 'INV')"_qs);  // another company's only
  execHQ(u"INSERT INTO SYSDefAltForms (CO, FormCode) VALUES ('01', 'INV')"_qs);
  const QString stepLog = startStepLog();

  EXPECT_FALSE(systs_HQ_SysDefaultForms());
  EXPECT_EQ(core::G().LastError, u"No System Default Forms Found for Company : 01"_qs);
  EXPECT_EQ(countLocal(u"SYSForms"_qs), 2);        // refreshed
  EXPECT_EQ(countLocal(u"SYSDefForms"_qs), 0);     // emptied
  EXPECT_EQ(countLocal(u"SYSDefAltForms"_qs), 1);  // untouched
  EXPECT_EQ(countLocal(u"SYSDefAltForms"_qs, u"FormCode IS NULL"_qs), 1);
  EXPECT_EQ(stepLogTexts(stepLog).last(),
            u"[systs_HQ_SysDefForms] Error - No System Default Forms Found for Company : 01"_qs);

  execHQ(u"INSERT INTO SYSDefForms (CO, FormCode) VALUES ('01', 'INV')"_qs);
  core::ClearLog();
  EXPECT_TRUE(refreshAsTriggered("SYSDFM", systs_HQ_SysDefaultForms));
  EXPECT_EQ(countLocal(u"SYSDefAltForms"_qs, u"FormCode = 'INV'"_qs), 1);
  EXPECT_EQ(logTexts().filter(u"SysDefForms"_qs),
            (QStringList{u"Processing TILL Refresh: SysDefForms....."_qs,
                         u"Processing TILL Refresh: SysDefForms.....DONE"_qs}));
  EXPECT_EQ(core::G().ParamUpdate, u"Y"_qs);
}

}  // namespace
}  // namespace testsupport
