// Passwords never reach a dialog, the window log, the step log, LastError or an
// error file in the clear, even when the database's own error text holds them;
// nor do the values of the secret columns, whichever routine writes them.
#include <QDirIterator>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "refresh/DebtorRefreshes.h"
#include "refresh/FullReloads.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "upload/DebtorRequests.h"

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

// The debtors' passwords are secret columns: a failed write of any routine
// that writes debtors shows none of them, in whatever it reports and in every
// file of the work folder.
class SecretColumns : public testsupport::HeadOfficeTest {
 protected:
  void SetUp() override {
    HeadOfficeTest::SetUp();
    G().TillContext.DebtorShareBranch = u"DB1"_qs;
    G().TillContext.StepLogFile = path(u"NEW-TILL-T1.TXT"_qs);
    WriteLogFile(G().TillContext.StepLogFile, u"N"_qs, u"start"_qs);
    for (const auto& [account, ecomm, stokvel] : kDebtors)
      testsupport::AddDebtor(hq(), u"01"_qs, u"DB1"_qs, account, u"Debtor "_qs + account,
                             {{u"ECommPswd"_qs, ecomm}, {u"StokvelPswd"_qs, stokvel}});
    // The till refuses the last debtor with a message that quotes its
    // password, as a server may quote a value that does not fit.
    testsupport::Exec(local(), u"CREATE TRIGGER refuse BEFORE INSERT ON DEBMaster WHEN "
                               "NEW.Account = 'A3' BEGIN SELECT RAISE(ABORT, 'refused: %1 / "
                               "%2'); END"_qs.arg(kDebtors[2].ecomm, kDebtors[2].stokvel));
  }

  // Everything a person or a file can see: the log, LastError, the dialogs and
  // every file of the work folder but the databases themselves.
  QString shown() const {
    QStringList seen = LogLines();
    seen.append(G().LastError);
    for (const SystemError& e : dialogs.errors) seen.append(e.message);
    QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString file = files.next();
      if (file.contains(u".db"_qs)) continue;
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) seen.append(QString::fromUtf8(f.readAll()));
    }
    return seen.join(u'\n');
  }

  // Every routine that writes debtors, each made to fail on debtor A3.
  struct Routine {
    const char* name;
    bool (*run)();
  };
  static constexpr Routine kRoutines[] = {
      {"full debtor reload", refresh::systs_HQ_DEBMaster_Full},
      {"debtor refresh", refresh::systs_HQ_DEBMaster},
      {"credit limit request", upload::systs_LOCAL_DEBCreditLimit},
  };
  // Runs the routine from a clean slate, expecting it to fail.
  void runFailing(const Routine& routine) {
    G().CurrentHQTrig.Account = G().CurrentLocalTrig.Account = u"A3"_qs;
    G().CurrentLocalTrig.CO = u"01"_qs;
    ClearLog();
    dialogs.errors.clear();
    QFile::remove(path(u"TEMP/SQLError.TXT"_qs));
    EXPECT_FALSE(routine.run());
  }

  struct Debtor {
    QString account, ecomm, stokvel;
  };
  static constexpr int kCount = 3;
  const Debtor kDebtors[kCount] = {{u"A1"_qs, u"Ec0mm-A1"_qs, u"4711001"_qs},
                                   {u"A2"_qs, u"Ec0mm-A2"_qs, u"4711002"_qs},
                                   {u"A3"_qs, u"Ec0mm-A3"_qs, u"4711003"_qs}};
};

TEST_F(SecretColumns, NoRoutineThatWritesDebtorsShowsTheirPasswords) {
  for (const Routine& routine : kRoutines) {
    SCOPED_TRACE(routine.name);
    runFailing(routine);
    const QString text = shown();
    EXPECT_TRUE(readFile(u"TEMP/SQLError.TXT"_qs).contains(u"INSERT INTO DEBMaster"_qs));
    EXPECT_TRUE(text.contains(u"refused: ***** / *****"_qs)) << text.toStdString();
    for (const Debtor& d : kDebtors)
      for (const QString& secret : {d.ecomm, d.stokvel})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << "\n" << text.toStdString();
  }
}

// A secret as short as '0' is masked where it stands, in its own column: the
// other zeros of the saved statements, and of the server's message, stay
// readable.
TEST_F(SecretColumns, AShortSecretMasksOnlyItsOwnColumn) {
  execHQ(u"UPDATE DEBMaster SET StokvelPswd = '0', CreditLimit = 0"_qs);
  for (const Routine& routine : kRoutines) {
    SCOPED_TRACE(routine.name);
    runFailing(routine);
    const QString text = shown();
    EXPECT_TRUE(text.contains(u"refused: ***** / 4711003"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"4711*"_qs)) << text.toStdString();
    const QString saved = readFile(u"TEMP/SQLError.TXT"_qs);
    EXPECT_TRUE(saved.contains(u"'0'"_qs)) << saved.toStdString();
    int debtorInserts = 0;
    for (const QString& statement : saved.split(u"\r\n"_qs)) {
      if (!statement.startsWith(u"INSERT INTO DEBMaster"_qs)) continue;
      ++debtorInserts;
      EXPECT_EQ(statement.count(u"'*****'"_qs), 2) << statement.toStdString();  // both passwords
    }
    EXPECT_GT(debtorInserts, 0);
  }
}

}  // namespace

namespace {

// A secret that one literal cannot carry (a backslash before a line break, a
// NUL) is written as a concatenation of pieces; the statement text that a
// log or an error file keeps shows none of them.
TEST(SecretLiterals, ASecretWrittenInPiecesIsMaskedWhole) {
  for (const QString& secret : {u"pass\\\nword"_qs, u"pass\\\r\nword"_qs, u"pa'ss\0word"_qs}) {
    core::ScopedSecretValues hidden({secret});
    for (platform::Backend backend : {platform::Backend::SqlServer, platform::Backend::SQLite}) {
      const platform::Dialect& dialect = platform::DialectFor(backend);
      const QString statement = u"UPDATE DEBMaster SET WebPswd = %1"_qs.arg(dialect.quote(secret));
      const QString shown = core::HideSecrets(statement);
      EXPECT_EQ(shown, u"UPDATE DEBMaster SET WebPswd = %1"_qs.arg(dialect.quote(u"*****"_qs)))
          << shown.toStdString();
    }
  }
}

}  // namespace
