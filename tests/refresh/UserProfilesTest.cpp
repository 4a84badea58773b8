// The user refreshes against real local and head-office databases: a user's
// record and rights follow the head office as a whole or not at all, a failed
// read or write leaves every user as they were, and no password or card number
// reaches a log line, a dialog or an error file.
#include <QFile>
#include <QScopeGuard>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "platform/ServerCall.h"
#include "refresh/RefreshFixture.h"
#include "refresh/UserProfiles.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using namespace refresh;

const QString kPassword = u"Secret-Pswd-1"_qs;
const QString kCardNo = u"4000123412341234"_qs;

class UserProfiles : public RefreshTest {
 protected:
  // A head-office user with a row in each rights table, in company 01 and 02.
  void addHQUser(const QString& user, const QString& group = u"OTL"_qs,
                 const QString& supervisor = u"N"_qs) {
    execHQ(u"INSERT INTO SysUser (UserCode, UserPswd, UserName, UserGroup, Supervisor, SuperCardNo, "
           "DefTillNo, LimitCash, UserID, AllowCCY) VALUES ('%1', '%2', 'Name of %1', '%3', '%4', '%5', "
           "'99', 150.5, 7, 'Y')"_qs.arg(user, kPassword, group, supervisor, kCardNo));
    for (const char* co : {"01", "02"}) {
      const QString key = u"'%1', '001', '%2'"_qs.arg(QLatin1String(co), user);
      execHQ(u"INSERT INTO SysUserAccess (CO, Branch, UserCode, ModCode, AccessNo, AccessName, Options) "
             "VALUES (%1, 'POS', 1, 'Sell', 'Y'), (%1, 'POS', 2, 'Void', 'N')"_qs.arg(key));
      execHQ(u"INSERT INTO SysUserComp (CO, Branch, UserCode, ModCode) VALUES (%1, 'POS')"_qs.arg(key));
      execHQ(u"INSERT INTO SysUserForms (CO, Branch, UserCode, TxTp, PrtCopies) VALUES (%1, 'POSCSH', 2)"_qs.arg(key));
      execHQ(u"INSERT INTO SysUserParam (CO, Branch, UserCode, ModCode, ParamNo, ParamValue) "
             "VALUES (%1, 'POS', 5, 'hq')"_qs.arg(key));
      execHQ(u"INSERT INTO SysUserSMS (CO, Branch, UserCode, TxTp, SMS) VALUES (%1, 'POSCSH', 'Y')"_qs.arg(key));
    }
  }
  // A local user with older rows in every table.
  void addLocalUser(const QString& user, const QString& password = u"local-pswd"_qs) {
    execLocal(u"INSERT INTO SYSUser (UserCode, UserPswd, UserName) VALUES ('%1', '%2', 'old')"_qs.arg(user, password));
    const std::pair<const char*, const char*> tables[] = {
        {"SYSUserAccess", "ModCode"}, {"SYSUserComp", "ModCode"}, {"SYSUserForms", "TxTp"},
        {"SYSUserParam", "ModCode"},  {"SysUserSMS", "TxTp"}};
    for (const auto& [table, column] : tables)
      execLocal(u"INSERT INTO [%1] (CO, UserCode, [%2]) VALUES ('09', '%3', 'OLD')"_qs.arg(
          QLatin1String(table), QLatin1String(column), user));
  }
  // Empties the local user tables, and the head office's too when asked.
  void clearUsers(bool headOfficeToo = true) {
    for (const char* table : {"SYSUser", "SYSUserAccess", "SYSUserComp", "SYSUserForms", "SYSUserParam", "SysUserSMS"}) {
      execLocal(u"DELETE FROM [%1]"_qs.arg(QLatin1String(table)));
      if (headOfficeToo) execHQ(u"DELETE FROM [%1]"_qs.arg(QLatin1String(table)));
    }
  }
  // The rows of a user in each table: SYSUser and the five rights tables.
  QString userRows(const QString& user) {
    QStringList counts;
    for (const char* table : {"SYSUser", "SYSUserAccess", "SYSUserComp", "SYSUserForms", "SYSUserParam", "SysUserSMS"})
      counts.append(QString::number(countLocal(QString::fromLatin1(table), u"UserCode = '%1'"_qs.arg(user))));
    return counts.join(u' ');
  }
  // On a clean log, with no dialog and no error yet: a row of the rights
  // table's type for U1, and a user refresh of U1 queued behind it; their RecIDs.
  std::pair<qint64, qint64> queueRightsThenUser(const char* type) {
    core::ClearLog();
    dialogs.errors.clear();
    core::G().ErrorsReported = 0;
    return {QueueHQTrigger(hq(), QString::fromLatin1(type), {.Account = u"U1"_qs}),
            QueueHQTrigger(hq(), u"USRUSR"_qs, {.Account = u"U1"_qs})};
  }
  QString runUserTrigger(const QString& type, const QString& user) {
    const int id = QueueHQTrigger(hq(), type, {.Account = user});
    core::ctl_HQ_ReadTriggers();
    const platform::Row row = ReadTrigger(hq(), id);
    return row.text(u"Status"_qs) + u' ' + row.text(u"ReturnMsg"_qs);
  }
  // Nothing that a person or a file can see holds a user's secrets.
  void expectNoSecretShown() {
    QStringList seen = core::LogLines();
    seen.append(core::G().LastError);
    for (const core::SystemError& e : dialogs.errors) seen.append(e.message);
    QFile saved(path(u"TEMP/SQLError.TXT"_qs));
    if (saved.open(QIODevice::ReadOnly)) seen.append(QString::fromUtf8(saved.readAll()));
    for (const QString& secret : {kPassword, kCardNo})
      EXPECT_FALSE(seen.join(u'\n').contains(secret)) << seen.join(u'\n').toStdString();
  }
};

TEST_F(UserProfiles, ANewUserArrivesWithAllRights) {
  addHQUser(u"U1"_qs);
  addHQUser(u"U2"_qs);
  core::ClearLog();

  EXPECT_EQ(runUserTrigger(u"USRUSR"_qs, u"U1"_qs), u"9 Processed Successfully"_qs);
  EXPECT_EQ(userRows(u"U1"_qs), u"1 4 2 2 2 2"_qs);  // every company's rights
  EXPECT_EQ(userRows(u"U2"_qs), u"0 0 0 0 0 0"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT UserPswd || '/' || LimitCash || '/' || UserID || '/' || DefTillNo || '/' || "
                        "ifnull(AllowCCY, 'NULL') FROM SYSUser"_qs),
            kPassword + u"/150.5/7/99/NULL"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT AccessName FROM SYSUserAccess WHERE AccessNo = 2 AND CO = '01'"_qs), u"Void"_qs);
  EXPECT_EQ(core::G().ParamUpdate, u"Y"_qs);
  EXPECT_EQ(logTexts().filter(u"User Profiles"_qs),
            (QStringList{u"Processing NEW TILL System Refresh: User Profiles "_qs,
                         u"Processing NEW TILL System Refresh: User Profiles...DONE"_qs}));
  expectNoSecretShown();
}

// Rights are replaced, never merged; a supervisor's password follows the head
// office, another user's local password stays.
TEST_F(UserProfiles, AnExistingUserIsReplacedAndKeepsALocalPasswordUnlessSupervisor) {
  for (const char* supervisor : {"N", "Y"}) {
    SCOPED_TRACE(supervisor);
    clearUsers();
    addHQUser(u"U1"_qs, u"OTL"_qs, QString::fromLatin1(supervisor));
    addLocalUser(u"U1"_qs);
    addLocalUser(u"U9"_qs);

    EXPECT_EQ(runUserTrigger(u"USRUSR"_qs, u"U1"_qs), u"9 Processed Successfully"_qs);
    EXPECT_EQ(countLocal(u"SYSUserAccess"_qs, u"UserCode = 'U1' AND ModCode = 'OLD'"_qs), 0);
    EXPECT_EQ(userRows(u"U1"_qs), u"1 4 2 2 2 2"_qs);
    EXPECT_EQ(userRows(u"U9"_qs), u"1 1 1 1 1 1"_qs);
    EXPECT_EQ(scalarLocal(u"SELECT UserName || '/' || UserPswd FROM SYSUser WHERE UserCode = 'U1'"_qs),
              u"Name of U1/"_qs + (supervisor == std::string_view("Y") ? kPassword : u"local-pswd"_qs));
  }
}

TEST_F(UserProfiles, AUserDeletedAtTheHeadOfficeGoesFromEveryTable) {
  addLocalUser(u"U1"_qs);
  addLocalUser(u"U9"_qs);
  EXPECT_EQ(runUserTrigger(u"USRUSD"_qs, u"U1"_qs), u"9 Processed Successfully"_qs);
  EXPECT_EQ(userRows(u"U1"_qs), u"0 0 0 0 0 0"_qs);
  EXPECT_EQ(userRows(u"U9"_qs), u"1 1 1 1 1 1"_qs);
  EXPECT_EQ(logTexts().filter(u"Delete Profile"_qs),
            (QStringList{u"User Profile : Delete Profile"_qs, u"User Profile : Delete Profile....DONE"_qs}));
  EXPECT_EQ(core::G().ParamUpdate, u"N"_qs);
}

struct BadCase {
  const char* type;
  const char* user;
  const char* message;  // the row's status and message; "" to only check its start
  const char* start;
};

// An unknown user, or a head-office table that cannot be read half way
// through, fail the row and change nothing.
TEST_F(UserProfiles, BadKeysAndFailedReadsLeaveEveryUserAsTheyWere) {
  addHQUser(u"U1"_qs);
  addLocalUser(u"U1"_qs);
  addLocalUser(u""_qs);
  const BadCase cases[] = {
      {"USRUSR", "NOBODY", "2 User Profile NOT FOUND for User : NOBODY", nullptr},
      {"USRUSR", " ", "2 User Profile NOT FOUND for User :  ", nullptr},
      {"USRUSR", "U1", nullptr, "2 SQL Error on Table: SysUserForms :-\r"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.message ? c.message : c.start);
    if (!c.message) execHQ(u"ALTER TABLE SysUserForms RENAME TO SysUserFormsGone"_qs);
    const QString outcome = runUserTrigger(QString::fromLatin1(c.type), QString::fromLatin1(c.user));
    if (c.message) EXPECT_EQ(outcome, QString::fromLatin1(c.message));
    else EXPECT_TRUE(outcome.startsWith(QString::fromLatin1(c.start))) << outcome.toStdString();
    EXPECT_EQ(userRows(u"U1"_qs), u"1 1 1 1 1 1"_qs);
    EXPECT_EQ(userRows(u""_qs), u"1 1 1 1 1 1"_qs);
    EXPECT_EQ(scalarLocal(u"SELECT UserName FROM SYSUser WHERE UserCode = 'U1'"_qs), u"old"_qs);
  }
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"999999"_qs);
  EXPECT_EQ(dialogs.errors[0].routine, u"systs_HQ_SysUser_Read_SourceData"_qs);
  EXPECT_EQ(core::G().ParamUpdate, u"N"_qs);
}

// A write that fails half way (one rights row rejected) rolls back the whole
// user, and the saved statements hold no password.
TEST_F(UserProfiles, AFailedWriteLeavesTheUserAsTheyWereAndShowsNoSecret) {
  addHQUser(u"U1"_qs);
  addLocalUser(u"U1"_qs);
  execHQ(u"UPDATE SysUserParam SET ParamValue = 'BAD' WHERE CO = '02'"_qs);
  rejectLocalRows(u"SYSUserParam"_qs, u"ParamValue"_qs, u"BAD"_qs);

  EXPECT_TRUE(runUserTrigger(u"USRUSR"_qs, u"U1"_qs).startsWith(u"2 Error Executing SQL Command : \rvalue does not fit"_qs));
  EXPECT_EQ(userRows(u"U1"_qs), u"1 1 1 1 1 1"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT UserName || UserPswd FROM SYSUser"_qs), u"oldlocal-pswd"_qs);
  EXPECT_TRUE(readFile(u"TEMP/SQLError.TXT"_qs).contains(u"'*****'"_qs));
  expectNoSecretShown();
}

// A blank user code is a code like any other: each type does with it what it
// does with any code.
TEST_F(UserProfiles, ABlankUserCodeIsHandledLikeAnyOther) {
  addHQUser(u""_qs);
  struct Case {
    const char* type;
    const char* rows;  // the blank user's rows in each table afterwards
  } cases[] = {
      {"USRUAC", "1 4 1 1 1 1"}, {"USRUFM", "1 4 1 2 1 1"}, {"USRPRM", "1 4 1 2 2 1"},
      {"USRUSR", "1 4 2 2 2 2"}, {"USRUSD", "0 0 0 0 0 0"},
  };
  addLocalUser(u""_qs);
  addLocalUser(u"U9"_qs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(runUserTrigger(QString::fromLatin1(c.type), u""_qs), u"9 Processed Successfully"_qs);
    EXPECT_EQ(userRows(u""_qs), QString::fromLatin1(c.rows));
    EXPECT_EQ(userRows(u"U9"_qs), u"1 1 1 1 1 1"_qs);
  }
  EXPECT_TRUE(logTexts().contains(u"User Profile : Delete Profile....DONE"_qs));
}

struct TableCase {
  const char* type;
  const char* table;
};

// One rights table of the user follows the head office; the row always ends
// processed, and a table that cannot be read keeps its local rows.
TEST_F(UserProfiles, OneRightsTableAloneIsReplaced) {
  const TableCase cases[] = {
      {"USRUAC", "SYSUserAccess"}, {"USRUFM", "SYSUserForms"}, {"USRPRM", "SYSUserParam"}};
  addHQUser(u"U1"_qs);
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.type);
    const QString table = QString::fromLatin1(c.table);
    clearUsers(false);
    addLocalUser(u"U1"_qs);
    EXPECT_EQ(runUserTrigger(QString::fromLatin1(c.type), u"U1"_qs), u"9 Processed Successfully"_qs);
    EXPECT_EQ(countLocal(table, u"UserCode = 'U1'"_qs), table == u"SYSUserAccess"_qs ? 4 : 2);
    EXPECT_EQ(countLocal(u"SYSUserComp"_qs, u"UserCode = 'U1'"_qs), 1);
    EXPECT_EQ(scalarLocal(u"SELECT UserName FROM SYSUser"_qs), u"old"_qs);

    // The head-office table cannot be read: the local rows stay.
    const int before = countLocal(table);
    execHQ(u"ALTER TABLE [%1] RENAME TO Gone"_qs.arg(table));
    EXPECT_EQ(runUserTrigger(QString::fromLatin1(c.type), u"U1"_qs), u"9 Processed Successfully"_qs);
    EXPECT_EQ(countLocal(table), before);
    EXPECT_EQ(dialogs.errors.back().errorNo, u"999999"_qs);
    execHQ(u"ALTER TABLE Gone RENAME TO [%1]"_qs.arg(table));
  }
}

// A rights table's row ends processed whatever happens, so a lock that kept
// its rows from the till is never tried again: it is shown as the failure it
// is, with its dialog and an error for the run, and never logged as a wait.
// The user refresh queued behind it, which a later cycle does try again, still
// waits on the same lock without a dialog.
TEST_F(UserProfiles, ARightsTableThatMeetsALockShowsItsFailure) {
  const TableCase cases[] = {
      {"USRUAC", "SYSUserAccess"}, {"USRUFM", "SYSUserForms"}, {"USRPRM", "SYSUserParam"}};
  addHQUser(u"U1"_qs);
  addLocalUser(u"U1"_qs);
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.type);
    const auto [rights, behind] = queueRightsThenUser(c.type);
    {
      const WriteLock otherTill(path(u"till.db"_qs));
      core::ctl_HQ_ReadTriggers();
    }
    EXPECT_EQ(ReadTrigger(hq(), rights).text(u"Status"_qs), u"9"_qs);
    EXPECT_EQ(countLocal(QString::fromLatin1(c.table), u"UserCode = 'U1'"_qs), 1);  // the old row
    ASSERT_EQ(dialogs.errors.size(), 1u) << logTexts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.errors[0].errorNo, u"900001"_qs);
    EXPECT_TRUE(dialogs.errors[0].message.contains(u"database is locked"_qs));
    EXPECT_EQ(core::G().ErrorsReported, 1);
    // No wait is said before the row behind it begins, which does wait.
    const QStringList log = logTexts();
    const qsizetype next = log.indexOf(u"Process Count: 2/2  - Transaction Type : [USRUSR]"_qs);
    ASSERT_GT(next, 0) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.mid(0, next).filter(u"Waiting"_qs).isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_EQ(ReadTrigger(hq(), behind).text(u"Status"_qs), u"0"_qs);

    core::ctl_HQ_ReadTriggers();  // the lock is gone
    EXPECT_EQ(ReadTrigger(hq(), behind).text(u"Status"_qs), u"9"_qs);
    clearUsers(false);
    addLocalUser(u"U1"_qs);
  }
}

// A stop that ends a rights table's wait for the till's lock did no work: the
// row, which a lock would end processed, waits for the next start as it was,
// with no dialog and no error for the run, and so does the row behind it. The
// next start refreshes both.
TEST_F(UserProfiles, ARightsTableThatAStopRefusedWaitsForTheNextStart) {
  const TableCase cases[] = {
      {"USRUAC", "SYSUserAccess"}, {"USRUFM", "SYSUserForms"}, {"USRPRM", "SYSUserParam"}};
  addHQUser(u"U1"_qs);
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.type);
    clearUsers(false);
    addLocalUser(u"U1"_qs);
    const auto [rights, behind] = queueRightsThenUser(c.type);
    {
      const WriteLock otherTill(path(u"till.db"_qs));
      platform::AskEnd();
      core::ctl_HQ_ReadTriggers();
      platform::ForgetEndAsked();
    }
    const platform::Row row = ReadTrigger(hq(), rights);
    EXPECT_EQ(row.text(u"Status"_qs), u"0"_qs) << row.text(u"ReturnMsg"_qs).toStdString();
    EXPECT_EQ(core::AttemptsOf(row.text(u"ReturnMsg"_qs)), 0);
    EXPECT_EQ(ReadTrigger(hq(), behind).text(u"Status"_qs), u"0"_qs);
    EXPECT_EQ(countLocal(QString::fromLatin1(c.table), u"UserCode = 'U1'"_qs), 1);  // the old row
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
    EXPECT_EQ(core::G().ErrorsReported, 0);
    EXPECT_FALSE(logTexts().filter(u"Stopped: 2 Triggers wait for the next cycle"_qs).isEmpty())
        << logTexts().join(u'\n').toStdString();

    core::ctl_HQ_ReadTriggers();  // the next start
    EXPECT_EQ(ReadTrigger(hq(), rights).text(u"Status"_qs), u"9"_qs);
    EXPECT_EQ(ReadTrigger(hq(), behind).text(u"Status"_qs), u"9"_qs);
    EXPECT_GT(countLocal(QString::fromLatin1(c.table), u"UserCode = 'U1'"_qs), 1);
  }
}

TEST_F(UserProfiles, TheFullReloadWritesEveryTillUserWithThisTillAsDefault) {
  addHQUser(u"U1"_qs);
  addHQUser(u"U2"_qs);
  addHQUser(u"MGR"_qs, u"MGR"_qs);
  addLocalUser(u"OLD"_qs);
  startStepLog();

  for (int run = 0; run < 2; ++run) ASSERT_TRUE(systs_HQ_SysUser_FULL()) << core::G().LastError.toStdString();
  for (const char* user : {"U1", "U2"})
    EXPECT_EQ(userRows(QString::fromLatin1(user)), u"1 4 2 2 2 0"_qs) << user;
  EXPECT_EQ(userRows(u"MGR"_qs), u"0 0 0 0 0 0"_qs);
  // The old user is gone, but the message settings are never touched.
  EXPECT_EQ(userRows(u"OLD"_qs), u"0 0 0 0 0 1"_qs);
  EXPECT_EQ(countLocal(u"SYSUser"_qs, u"DefTillNo = 'T1' AND UserPswd = '%1'"_qs.arg(kPassword)), 2);
  EXPECT_EQ(countLocal(u"SYSUserAccess"_qs, u"AccessName IS NULL"_qs), 8);
  EXPECT_EQ(logTexts().filter(u"User Profiles"_qs).last(), u"Processing TILL Refresh: User Profiles...DONE"_qs);
  EXPECT_TRUE(readFile(u"NEW-TILL-T1.TXT"_qs).contains(u"[systs_HQ_SysUser_FULL] User Profiles...DONE"_qs));
  EXPECT_EQ(core::G().ParamUpdate, u"N"_qs);
}

struct ReloadFailure {
  const char* name;
  const char* change;  // made before the reload, undone after it: at the head
  const char* undo;    // office, or at the till when it begins with "local:"
  const char* lastErrorStart;
  const char* stepLogLine;  // the step log's last line, its start
};

// No till user, a rights table that cannot be read, a refused clear or a
// rejected write: the reload fails and every existing user keeps their rows.
// A refused clear is the batch runner's to report: no step-log line of its own.
TEST_F(UserProfiles, AFailedFullReloadKeepsEveryExistingUser) {
  const ReloadFailure cases[] = {
      {"no till user", "UPDATE SysUser SET UserGroup = 'MGR'", "UPDATE SysUser SET UserGroup = 'OTL'",
       "NO SysUsers Found that are marked as User Group : OTL",
       "[systs_HQ_SysUser_FULL] User Profiles : NO SysUsers Found that are marked as User Group : OTL"},
      {"unreadable rights", "ALTER TABLE SysUserComp RENAME TO Gone", "ALTER TABLE Gone RENAME TO SysUserComp",
       "SQL Error on Table: SysUserComp :-\r", "[systs_HQ_SysUser_FULL] User Profiles : SQL Error on Table: SysUserComp"},
      {"refused clear",
       "local:CREATE TRIGGER keep BEFORE DELETE ON SYSUserComp BEGIN SELECT RAISE(ABORT, 'rows are kept'); END",
       "local:DROP TRIGGER keep", "Error Executing SQL Command : \rrows are kept",
       "[systs_HQ_SysUser_FULL] User Profiles..."},
      {"rejected write", "UPDATE SysUserForms SET FormName = 'BAD' WHERE UserCode = 'U2'",
       "UPDATE SysUserForms SET FormName = ''", "Error Executing SQL Command : \rvalue does not fit",
       "[systs_HQ_SysUser_FULL] User Profiles : Error Writing Target Data"},
  };
  addHQUser(u"U1"_qs);
  addHQUser(u"U2"_qs);
  addLocalUser(u"OLD"_qs);
  rejectLocalRows(u"SYSUserForms"_qs, u"FormName"_qs, u"BAD"_qs);
  const QString stepLog = startStepLog();
  const auto run = [this](const char* sql) {
    const QString text = QString::fromLatin1(sql);
    if (text.startsWith(u"local:"_qs)) execLocal(text.mid(6));
    else execHQ(text);
  };
  for (const ReloadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.change);
    EXPECT_FALSE(systs_HQ_SysUser_FULL());
    EXPECT_TRUE(core::G().LastError.startsWith(QString::fromLatin1(c.lastErrorStart)))
        << core::G().LastError.toStdString();
    EXPECT_EQ(userRows(u"OLD"_qs), u"1 1 1 1 1 1"_qs);
    EXPECT_EQ(countLocal(u"SYSUser"_qs), 1);
    const QString last = stepLogTexts(stepLog).last();
    EXPECT_TRUE(last.startsWith(QString::fromLatin1(c.stepLogLine))) << last.toStdString();
    expectNoSecretShown();
    run(c.undo);
  }
  EXPECT_TRUE(readFile(u"TEMP/SQLError.TXT"_qs).contains(u"'*****'"_qs));
}

}  // namespace
}  // namespace testsupport
