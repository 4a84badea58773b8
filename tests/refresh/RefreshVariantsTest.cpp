// The variants of the refresh engine that later families use: upsert,
// delete-by-key with a column override, batched write, child tables in one
// transaction, and a head-office table that lacks a column the write names.
// And the order of every refresh: the head office is read in full before the
// local write lock is taken, so a read that fails half way writes nothing.
#include <QSqlDatabase>
#include <QSqlDriver>
#include <sqlite3.h>

#include "refresh/RefreshEngine.h"
#include "refresh/RefreshFixture.h"

namespace testsupport {
namespace {

using namespace refresh;
using namespace rows;

class RefreshVariants : public RefreshTest {
 protected:
  static RefreshRoutine Routine(std::vector<TableRefresh> tables, bool oneTransaction = false) {
    return {.name = u"test"_qs,
            .windowTitle = u"title"_qs,
            .windowDone = u"done"_qs,
            .stepTitle = u"step"_qs,
            .stepDone = u"step done"_qs,
            .tables = std::move(tables),
            .oneTransaction = oneTransaction};
  }
  static TableRefresh Parameters() {
    return {.source = u"SYSParameter"_qs,
            .target = u"SYSParameter"_qs,
            .writeFailureLine = u"write failed"_qs};
  }
  void parameterRows(platform::Database& db, const QString& values) {
    Exec(db, u"INSERT INTO SYSParameter (CO, ModCode, ParamNo, ParamValue) VALUES "_qs + values);
  }
  QString values() {
    return scalarLocal(u"SELECT group_concat(v, ' ') FROM (SELECT ModCode || ParamNo || '=' || "
                       "ParamValue AS v FROM SYSParameter ORDER BY 1)"_qs);
  }
};

TEST_F(RefreshVariants, UpsertUpdatesAndAddsRowsAndKeepsTheRest) {
  TableRefresh t = Parameters();
  t.clear = Clear::None;
  t.write = Write::Upsert;
  t.upsertKeys = {u"CO"_qs, u"ModCode"_qs, u"ParamNo"_qs};
  parameterRows(local(), u"('01', 'POS', 1, 'old'), ('01', 'POS', 9, 'local')"_qs);
  parameterRows(hq(), u"('01', 'POS', 1, 'new'), ('01', 'POS', 2, 'it''s')"_qs);
  for (int run = 0; run < 2; ++run) ASSERT_TRUE(RunRefresh(Routine({t}))) << core::G().LastError.toStdString();
  EXPECT_EQ(values(), u"POS1=new POS2=it's POS9=local"_qs);
}

TEST_F(RefreshVariants, DeleteByKeyReplacesOnlyTheRowsOfTheKey) {
  TableRefresh t = Parameters();
  t.filter = {{u"ModCode"_qs, FromTrigger(&core::SvrTrigRec::LinkCode)}};
  t.clear = Clear::DeleteByKey;
  t.clearKeys = t.filter;
  t.onEmpty = OnEmpty::ClearAndSucceed;
  t.overrides = {{u"ParamValue"_qs, Literal(u"from HQ"_qs)}};
  parameterRows(local(), u"('01', 'POS', 1, 'a'), ('01', 'POS', 2, 'b'), ('01', 'STK', 1, 'c')"_qs);
  parameterRows(hq(), u"('01', 'POS', 3, 'x'), ('01', 'STK', 4, 'y')"_qs);
  core::G().CurrentHQTrig.LinkCode = u"POS"_qs;
  ASSERT_TRUE(RunRefresh(Routine({t}))) << core::G().LastError.toStdString();
  EXPECT_EQ(values(), u"POS3=from HQ STK1=c"_qs);

  core::G().CurrentHQTrig.LinkCode = u"GL"_qs;  // nothing at the head office: the key's rows go
  execLocal(u"INSERT INTO SYSParameter (ModCode, ParamNo, ParamValue) VALUES ('GL', 1, 'z')"_qs);
  ASSERT_TRUE(RunRefresh(Routine({t})));
  EXPECT_EQ(values(), u"POS3=from HQ STK1=c"_qs);
}

// Each run of the batched write is its own transaction: a rejected row loses
// its run only. The first run carries the clear, so when it fails nothing is
// written at all.
TEST_F(RefreshVariants, BatchedWriteLosesOnlyTheFailedRun) {
  TableRefresh t = Parameters();
  t.batchSize = 100;
  QStringList rows;
  for (int i = 1; i <= 250; ++i) rows.append(u"('01', 'POS', %1, 'v%1')"_qs.arg(i));
  parameterRows(hq(), rows.join(u", "_qs));
  parameterRows(local(), u"('01', 'OLD', 1, 'old')"_qs);
  rejectLocalRows(u"SYSParameter"_qs, u"ParamValue"_qs, u"v150"_qs);

  EXPECT_TRUE(RunRefresh(Routine({t})));  // the last run decides, as the runs are best effort
  EXPECT_EQ(countLocal(u"SYSParameter"_qs), 150);
  EXPECT_EQ(countLocal(u"SYSParameter"_qs, u"ParamNo BETWEEN 101 AND 200"_qs), 0);

  execLocal(u"DROP TRIGGER reject_SYSParameter"_qs);
  rejectLocalRows(u"SYSParameter"_qs, u"ParamValue"_qs, u"v50"_qs);
  EXPECT_FALSE(RunRefresh(Routine({t})));
  EXPECT_EQ(countLocal(u"SYSParameter"_qs), 150);  // the previous refresh's rows, not doubled
}

TEST_F(RefreshVariants, ChildTablesAreWrittenWithTheirMainTable) {
  TableRefresh child{.source = u"SYSGrpParam"_qs, .target = u"SYSGrpParam"_qs,
                     .onEmpty = OnEmpty::ClearAndSucceed};
  execHQ(u"INSERT INTO SYSGrpParam (CO, ParamValue) VALUES ('01', 'BAD')"_qs);
  parameterRows(hq(), u"('01', 'POS', 1, 'new')"_qs);
  parameterRows(local(), u"('01', 'POS', 1, 'old')"_qs);
  execLocal(u"INSERT INTO SYSGrpParam (CO, ParamValue) VALUES ('01', 'old')"_qs);
  rejectLocalRows(u"SYSGrpParam"_qs, u"ParamValue"_qs, u"BAD"_qs);

  EXPECT_FALSE(RunRefresh(Routine({Parameters(), child}, true)));
  EXPECT_EQ(values(), u"POS1=old"_qs);  // the main table went back with its child

  execLocal(u"DROP TRIGGER reject_SYSGrpParam"_qs);
  EXPECT_TRUE(RunRefresh(Routine({Parameters(), child}, true)));
  EXPECT_EQ(values(), u"POS1=new"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT ParamValue FROM SYSGrpParam"_qs), u"BAD"_qs);
}

TEST_F(RefreshVariants, AHeadOfficeTableWithoutAWrittenColumnFailsTheWrite) {
  execLocal(u"INSERT INTO SYSParameter (ParamValue) VALUES ('old')"_qs);
  execHQ(u"DROP TABLE SYSParameter"_qs);
  execHQ(u"CREATE TABLE SYSParameter (CO nvarchar(10), ParamValue nvarchar(50))"_qs);
  execHQ(u"INSERT INTO SYSParameter VALUES ('01', 'new')"_qs);
  EXPECT_FALSE(RunRefresh(Routine({Parameters()})));
  EXPECT_EQ(core::G().LastError, u"Column not found in query result: Branch"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT group_concat(ParamValue) FROM SYSParameter"_qs), u"old"_qs);
}

// A SQL function on the head-office connection, local_lock_free(), that asks a
// connection of its own whether it could take the till file's write lock at
// that moment, as another till would; each answer is kept.
class LocalLockProbe {
 public:
  LocalLockProbe(platform::Database& headOffice, const QString& tillFile) {
    QVariant handle = QSqlDatabase::database(headOffice.connectionName()).driver()->handle();
    hq_ = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_open_v2(tillFile.toUtf8().constData(), &till_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_create_function(hq_, "local_lock_free", 0, SQLITE_UTF8, this, &Probe, nullptr, nullptr);
  }
  ~LocalLockProbe() {
    sqlite3_create_function(hq_, "local_lock_free", 0, SQLITE_UTF8, nullptr, nullptr, nullptr,
                            nullptr);
    sqlite3_close(till_);
  }
  std::vector<int> answers;

 private:
  static void Probe(sqlite3_context* context, int, sqlite3_value**) {
    auto* probe = static_cast<LocalLockProbe*>(sqlite3_user_data(context));
    const bool free = sqlite3_exec(probe->till_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (free) sqlite3_exec(probe->till_, "ROLLBACK", nullptr, nullptr, nullptr);
    probe->answers.push_back(free);
    sqlite3_result_int(context, free);
  }
  sqlite3* hq_ = nullptr;
  sqlite3* till_ = nullptr;
};

// Other tills must never wait on the head-office link: while the rows are read
// the local file is free, also for a routine that writes its tables together.
TEST_F(RefreshVariants, TheLocalWriteLockIsTakenOnlyAfterEveryReadHasEnded) {
  LocalLockProbe probe(hq(), path(u"till.db"_qs));
  execHQ(u"CREATE VIEW ProbedParameter AS SELECT *, local_lock_free() AS LockFree FROM SYSParameter"_qs);
  execHQ(u"CREATE VIEW ProbedGrpParam AS SELECT *, local_lock_free() AS LockFree FROM SYSGrpParam"_qs);
  parameterRows(hq(), u"('01', 'POS', 1, 'a'), ('01', 'POS', 2, 'b'), ('01', 'POS', 3, 'c')"_qs);
  execHQ(u"INSERT INTO SYSGrpParam (CO, ParamValue) VALUES ('01', 'x'), ('01', 'y')"_qs);
  parameterRows(local(), u"('01', 'OLD', 1, 'old')"_qs);
  TableRefresh main = Parameters();
  main.source = u"ProbedParameter"_qs;
  const TableRefresh child{.source = u"ProbedGrpParam"_qs, .target = u"SYSGrpParam"_qs};

  for (bool together : {false, true}) {
    SCOPED_TRACE(together);
    probe.answers.clear();
    ASSERT_TRUE(RunRefresh(Routine({main, child}, together))) << core::G().LastError.toStdString();
    EXPECT_EQ(probe.answers, std::vector<int>(5, 1));
    EXPECT_EQ(values(), u"POS1=a POS2=b POS3=c"_qs);
    EXPECT_EQ(countLocal(u"SYSGrpParam"_qs), 2);
  }
}

// A read that fails after some rows have come leaves every local row as it
// was: no clear, no row of the part read, nor any table read before it in the
// same transaction.
TEST_F(RefreshVariants, AReadFailingHalfWayWritesNothing) {
  // Row 3 of the head office makes the read fail (abs() of the smallest integer).
  execHQ(u"CREATE VIEW FailingParameter AS SELECT *, CASE WHEN ParamNo < 3 THEN 0 "
         "ELSE abs(ParamNo - ParamNo - 9223372036854775807 - 1) END AS Fails FROM SYSParameter"_qs);
  QStringList rows;
  for (int i = 1; i <= 5; ++i) rows.append(u"('01', 'POS', %1, 'new')"_qs.arg(i));
  parameterRows(hq(), rows.join(u", "_qs));
  execHQ(u"INSERT INTO SYSGrpParam (CO, ParamValue) VALUES ('01', 'new')"_qs);
  parameterRows(local(), u"('01', 'OLD', 1, 'old')"_qs);
  execLocal(u"INSERT INTO SYSGrpParam (CO, ParamValue) VALUES ('01', 'old')"_qs);
  TableRefresh failing = Parameters();
  failing.source = u"FailingParameter"_qs;
  failing.readError = u"read failed: {error}"_qs;
  failing.readFailureLine = u"read line"_qs;
  const TableRefresh first{.source = u"SYSGrpParam"_qs, .target = u"SYSGrpParam"_qs};

  const struct {
    const char* name;
    RefreshRoutine routine;
  } cases[] = {
      {"alone", Routine({failing})},
      {"after a table of the same transaction", Routine({first, failing}, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(RunRefresh(c.routine));
    EXPECT_TRUE(core::G().LastError.startsWith(u"read failed: integer overflow"_qs))
        << core::G().LastError.toStdString();
    EXPECT_EQ(values(), u"OLD1=old"_qs);
    EXPECT_EQ(scalarLocal(u"SELECT group_concat(ParamValue) FROM SYSGrpParam"_qs), u"old"_qs);
    EXPECT_TRUE(dialogs.errors.empty());  // no local batch ran, so none failed
  }
}

}  // namespace
}  // namespace testsupport
