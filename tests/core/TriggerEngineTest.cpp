// The trigger engine on real till and head-office databases, with test
// handlers in place of the program's dispatch tables.
#include <QDir>
#include <QFile>
#include <sqlite3.h>

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "service/Service.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"
#include "tsql/TsqlShapes.h"

using namespace core;
using testsupport::QueueHQTrigger;
using testsupport::QueueLocalTrigger;
using testsupport::ReadTrigger;
using testsupport::TriggerFields;

namespace {

DispatchEntry Entry(QStringList codes, std::function<bool()> handler, QString logLine = {},
                    QString failureStatus = u"2"_qs, TypeTest test = TypeTest::Exact) {
  return {std::move(codes), test, std::move(logLine), std::move(failureStatus), std::move(handler)};
}

DispatchEntry Prefix(const QString& prefix, std::function<bool()> handler) {
  return Entry({prefix}, std::move(handler), {}, u"2"_qs, TypeTest::Prefix);
}

bool Succeed() { return true; }

std::function<bool()> FailWith(const QString& error) {
  return [error] {
    G().LastError = error;
    return false;
  };
}

// The log's texts without their "[MM/DD-HH:MM:SS]  " stamps.
QStringList LogTexts() {
  QStringList texts;
  for (const QString& line : LogLines()) texts.append(line.mid(18));
  return texts;
}

// True when a log text begins with `start` (driver texts may follow).
bool Logged(const QString& start) {
  for (const QString& text : LogTexts())
    if (text.startsWith(start)) return true;
  return false;
}

// One row's type and the status and message it must end with.
struct Outcome {
  const char* type;
  const char* status;
  const char* message;
};

class TriggerEngine : public testsupport::HeadOfficeTest {
 protected:
  // Checks each row's outcome and hands it to `more` for the queue's own stamps.
  void expectOutcomes(platform::Database& db, const std::vector<qint64>& ids,
                      std::span<const Outcome> outcomes,
                      const std::function<void(const platform::Row&)>& more) {
    ASSERT_EQ(ids.size(), outcomes.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(outcomes[i].type);
      const platform::Row row = ReadTrigger(db, ids[i]);
      EXPECT_EQ(row.text(u"Status"_qs), QString::fromLatin1(outcomes[i].status));
      EXPECT_EQ(row.text(u"ReturnMsg"_qs), QString::fromLatin1(outcomes[i].message));
      more(row);
    }
  }

  QString status(platform::Database& db, qint64 recId) { return ReadTrigger(db, recId).text(u"Status"_qs); }
  QString message(platform::Database& db, qint64 recId) {
    return ReadTrigger(db, recId).text(u"ReturnMsg"_qs);
  }
};

TEST_F(TriggerEngine, LocalRowsEndWithTheStatusOfTheirType) {
  const std::vector<DispatchEntry> table{
      Entry({u"POSCSH"_qs, u"POSASL"_qs}, Succeed),
      Prefix(u"SETST"_qs, Succeed),
      Entry({u"DEBBAL"_qs}, FailWith(u"Account not found"_qs)),
      Entry({u"IMPORD"_qs}, FailWith(u"Order not found"_qs), {}, u"5"_qs),
  };
  const Outcome cases[] = {
      {"POSCSH", "9", "Processed Successfully"},
      {"POSASL", "9", "Processed Successfully"},
      {"SETSTF", "9", "Processed Successfully"},
      {"SETSTD", "9", "Processed Successfully"},
      {"SETS", "5", "Transaction Type NOT catered for in Service"},    // shorter than the prefix
      {"poscsh", "5", "Transaction Type NOT catered for in Service"},  // codes are case-sensitive
      {"XYZABC", "5", "Transaction Type NOT catered for in Service"},
      {"DEBBAL", "2", "Account not found"},
      {"IMPORD", "5", "Order not found"},
      {"", "1", "ERROR - TxTp is Blank"},
      {"   ", "1", "ERROR - TxTp is Blank"},
  };
  std::vector<qint64> ids;
  for (const Outcome& c : cases) ids.push_back(QueueLocalTrigger(local(), QString::fromLatin1(c.type)));
  G().TillContext.PCName = u"TILL-PC"_qs;
  clock.current = QDateTime(QDate(2025, 7, 6), QTime(8, 30, 15));

  ctl_LOCAL_ReadTriggers(table);

  expectOutcomes(local(), ids, cases, [](const platform::Row& row) {
    EXPECT_EQ(row.text(u"ProcessDate"_qs), u"2025/07/06"_qs);
    EXPECT_EQ(row.text(u"ProcessTime"_qs), u"08:30:15"_qs);
    EXPECT_EQ(row.text(u"ProcessUser"_qs), u"Nortavin"_qs);
    EXPECT_EQ(row.text(u"ProcessMacID"_qs), u"TILL-PC"_qs);
  });
}

TEST_F(TriggerEngine, LocalQueueTakesEveryTillOfTheBranchAndNothingElse) {
  const qint64 otherTill = QueueLocalTrigger(local(), u"POSCSH"_qs, {.TillNo = u"T9"_qs});
  const qint64 otherBranch = QueueLocalTrigger(local(), u"POSCSH"_qs, {.Branch = u"002"_qs});
  const qint64 otherCompany = QueueLocalTrigger(local(), u"POSCSH"_qs, {.CO = u"02"_qs});
  const qint64 failedBefore = QueueLocalTrigger(local(), u"POSCSH"_qs, {.Status = u"2"_qs});

  ctl_LOCAL_ReadTriggers(std::vector{Entry({u"POSCSH"_qs}, Succeed)});

  EXPECT_EQ(status(local(), otherTill), u"9"_qs);
  EXPECT_EQ(status(local(), otherBranch), u"0"_qs);
  EXPECT_EQ(status(local(), otherCompany), u"0"_qs);
  EXPECT_EQ(status(local(), failedBefore), u"2"_qs);
}

TEST_F(TriggerEngine, HeadOfficeRowsAreHandledByTheirSubAccountForThisTillOnly) {
  std::vector<SvrTrigRec> seen;
  auto record = [&seen] {
    seen.push_back(G().CurrentHQTrig);
    return true;
  };
  const std::vector<DispatchEntry> table{
      Entry({u"SYSCOM"_qs}, record),
      Prefix(u"STKQS"_qs, record),
      Prefix(u"REQ"_qs, record),
      Entry({u"DEBMST"_qs}, FailWith(u"Debtor missing"_qs)),
  };
  G().TillContext.ProgramVersion = u"1.02.03"_qs;
  const Outcome cases[] = {
      {"SYSCOM", "9", "Processed Successfully"},
      {"STKQS1", "9", "Processed Successfully"},
      {"REQPOS", "9", "Processed Successfully"},
      {"DEBMST", "2", "Debtor missing"},
      {"XYZABC", "5", "ERROR - TxTp NOT CATERED FOR IN SERVICE"},
      {"", "1", "ERROR - TxTp is Blank"},
  };
  std::vector<qint64> ids;
  for (const Outcome& c : cases)
    ids.push_back(QueueHQTrigger(hq(), QString::fromLatin1(c.type), {.StockCode = u"S1"_qs}));
  const qint64 otherTill = QueueHQTrigger(hq(), u"SYSCOM"_qs, {.Text3 = u"T9"_qs});
  const qint64 otherBranch = QueueHQTrigger(hq(), u"SYSCOM"_qs, {.Branch = u"002"_qs});
  const qint64 notForServers = QueueLocalTrigger(hq(), u"SYSCOM"_qs, {.Text3 = u"T1"_qs});

  ctl_HQ_ReadTriggers(table);

  expectOutcomes(hq(), ids, cases, [](const platform::Row& row) {
    EXPECT_EQ(row.text(u"ProcessUser"_qs), u"OTSServer"_qs);
    EXPECT_EQ(row.text(u"SAPRetnCode"_qs), u"1.02.03"_qs);
    EXPECT_EQ(row.text(u"TxTp"_qs), u"OTLSVR"_qs);
  });
  for (int untouched : {otherTill, otherBranch, notForServers}) EXPECT_EQ(status(hq(), untouched), u"0"_qs);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].TxTp, u"SYSCOM"_qs);  // the handlers see the real type in TxTp
  EXPECT_EQ(seen[0].SubAccount, u"SYSCOM"_qs);
  EXPECT_EQ(seen[1].TxTp, u"STKQS1"_qs);
  EXPECT_EQ(seen[1].StockCode, u"S1"_qs);
}

TEST_F(TriggerEngine, EachQueueTakesItsLimitWithSingleStockItemsLastAtTheHeadOffice) {
  for (int i = 0; i < 101; ++i) QueueLocalTrigger(local(), u"POSCSH"_qs);
  const QStringList stockTypes{u"STKMST"_qs, u"STKSPA"_qs, u"STKABA"_qs, u"STKASA"_qs};
  std::vector<qint64> others, stockItems;
  for (int i = 0; i < 250; ++i) {
    // 60 stock-item rows spread through 190 others.
    if (i % 4 == 1 && stockItems.size() < 60)
      stockItems.push_back(QueueHQTrigger(hq(), stockTypes[qsizetype(stockItems.size() % 4)]));
    else
      others.push_back(QueueHQTrigger(hq(), i % 2 ? u"SYSCOM"_qs : u"DEBMST"_qs));
  }
  ASSERT_EQ(stockItems.size(), 60u);
  std::vector<qint64> handled;
  auto record = [&handled] {
    handled.push_back(G().CurrentHQTrig.RecID);
    return true;
  };
  QStringList allTypes = stockTypes;
  allTypes << u"SYSCOM"_qs << u"DEBMST"_qs << u"POSCSH"_qs;

  ctl_LOCAL_ReadTriggers(std::vector{Entry(allTypes, Succeed)});
  ctl_HQ_ReadTriggers(std::vector{Entry(allTypes, record)});

  EXPECT_EQ(testsupport::Scalar(local(), u"SELECT COUNT(*) FROM SvrTrig WHERE Status = '0'"_qs), u"1"_qs);
  EXPECT_EQ(testsupport::Scalar(local(), u"SELECT MAX(RecID) FROM SvrTrig WHERE Status = '0'"_qs),
            testsupport::Scalar(local(), u"SELECT MAX(RecID) FROM SvrTrig"_qs));
  std::vector<qint64> expected = others;
  expected.insert(expected.end(), stockItems.begin(), stockItems.begin() + 10);
  EXPECT_EQ(handled, expected);
  EXPECT_EQ(testsupport::Scalar(hq(), u"SELECT COUNT(*) FROM SvrTrig WHERE Status = '0'"_qs), u"50"_qs);
}

TEST_F(TriggerEngine, HeadOfficeQueueTakesOtherTypesThenSingleStockItemsUpToItsLimit) {
  // Each case queues this till's waiting rows, others and single stock items
  // interleaved, then the extra types; "null" is a row whose SubAccount is
  // NULL. Rows of another till lie between them.
  struct Case {
    const char* name;
    int others, stockItems;  // counts, interleaved from the first row on
    std::vector<const char*> extra;  // rows queued after those
  };
  const Case cases[] = {
      {"others fill the queue", 200, 30, {}},
      {"stock items fill what others leave", 199, 30, {}},
      {"stock items alone", 0, 230, {}},
      {"blank and lower-case types", 3, 2, {"null", "stkmst", "", "StkSpa"}},
  };
  const QStringList stockTypes{u"STKMST"_qs, u"STKSPA"_qs, u"STKABA"_qs, u"STKASA"_qs};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    execHQ(u"DELETE FROM SvrTrig"_qs);
    std::vector<std::pair<int, bool>> queued;  // RecID, single stock item
    const auto queue = [&](const QString& type, bool stockItem) {
      QueueHQTrigger(hq(), type, {.Text3 = u"9"_qs});  // another till's row
      queued.emplace_back(QueueHQTrigger(hq(), type), stockItem);
    };
    int others = 0, stockItems = 0;
    while (others < c.others || stockItems < c.stockItems) {
      if (stockItems < c.stockItems && (others == c.others || (others + stockItems) % 3 == 1)) {
        queue(stockTypes[stockItems++ % 4], true);
      } else {
        ++others;
        queue(u"SYSCOM"_qs, false);
      }
    }
    std::vector<int> blank;  // no handler sees a row without a type; it ends "1"
    for (const char* type : c.extra) {
      const QString t = QString::fromLatin1(type);
      queue(t, stockTypes.contains(t, Qt::CaseInsensitive));
      if (t == u"null"_qs) {
        blank.push_back(queued.back().first);
        queued.pop_back();
        execHQ(u"UPDATE SvrTrig SET SubAccount = NULL WHERE RecID = %1"_qs.arg(blank.back()));
      }
    }
    std::vector<int> expected;
    for (bool stockItem : {false, true})
      for (const auto& [id, isStockItem] : queued)
        if (isStockItem == stockItem && expected.size() < 200) expected.push_back(id);

    std::vector<int> handled;
    ctl_HQ_ReadTriggers(std::vector{Prefix(u""_qs, [&handled] {
      handled.push_back(G().CurrentHQTrig.RecID);
      return true;
    })});

    EXPECT_EQ(handled, expected);
    for (int id : blank) EXPECT_EQ(status(hq(), id), u"1"_qs);
  }
}

TEST_F(TriggerEngine, HeadOfficeReadAndCountWalkThisTillsRowsInIndexOrder) {
  for (int i = 0; i < 300; ++i) {
    QueueHQTrigger(hq(), i % 2 ? u"STKMST"_qs : u"SYSCOM"_qs, {.Text3 = u"9"_qs});
    if (i % 10 == 0) QueueHQTrigger(hq(), i % 20 ? u"STKMST"_qs : u"SYSCOM"_qs);
  }
  QStringList reads;
  ::sqlite3* handle = testsupport::SqliteHandle(hq());
  if (!handle) GTEST_SKIP() << "Qt's SQLite driver does not use the program's SQLite library";
  sqlite3_trace_v2(
      handle, SQLITE_TRACE_STMT,
      [](unsigned, void* context, void*, void* text) {
        const QString sql = QString::fromUtf8(static_cast<const char*>(text));
        if (sql.startsWith(u"SELECT"_qs)) static_cast<QStringList*>(context)->append(sql);
        return 0;
      },
      &reads);
  ctl_HQ_ReadTriggers(std::vector<DispatchEntry>{});
  sqlite3_trace_v2(handle, 0, nullptr, nullptr);

  ASSERT_EQ(reads.size(), 2);  // the other types, then the single stock items
  reads.append(HeadOfficeTriggerCount(hq().dialect()));
  for (const QString& sql : reads) {
    SCOPED_TRACE(sql.toStdString());
    const QStringList plan = testsupport::QueryPlan(hq(), sql);
    ASSERT_EQ(plan.size(), 1) << plan.join(u" | "_qs).toStdString();  // no sort step
    EXPECT_TRUE(plan[0].startsWith(u"SEARCH SVRTrig USING "_qs)) << plan[0].toStdString();
    EXPECT_TRUE(plan[0].contains(
        u"INDEX SvrTrig_TillQueue (Text3=? AND Status=? AND TxTp=? AND CO=? AND Branch=?)"_qs))
        << plan[0].toStdString();
  }
  EXPECT_EQ(scalarHQ(u"SELECT COUNT(*) FROM SvrTrig WHERE Status = '0'"_qs), u"300"_qs);  // other tills'
}

TEST_F(TriggerEngine, LogShowsEveryStepOfBothQueues) {
  const std::vector<DispatchEntry> local_table{
      Entry({u"POSTLO"_qs}, Succeed, u"Opening Till : [{type}] - {stock}"_qs)};
  QueueLocalTrigger(local(), u"POSTLO"_qs, {.StockCode = u"T1"_qs});
  ctl_LOCAL_ReadTriggers(local_table);
  ctl_HQ_ReadTriggers(std::vector<DispatchEntry>{});
  QueueHQTrigger(hq(), u"SYSCOM"_qs);
  ctl_HQ_ReadTriggers(std::vector<DispatchEntry>{});
  ctl_LOCAL_ReadTriggers(local_table);

  EXPECT_EQ(LogTexts(), (QStringList{
                            u"Local: Reading Triggers"_qs,
                            u"Local: Found : 1 Triggers"_qs,
                            u"LOCAL Triggers: 1/1 - [POSTLO]"_qs,
                            u"Opening Till : [POSTLO] - T1"_qs,
                            u"[POSTLO] - Processed Successfully"_qs,
                            u"Local: Processed : 1 Triggers"_qs,
                            u" "_qs,
                            u"Head Office: Reading Triggers"_qs,
                            u"Head Office: NO Trigger Records Found to Process"_qs,
                            u" "_qs,
                            u"Head Office: Reading Triggers"_qs,
                            u"Head Office Triggers: Found : 1 triggers "_qs,
                            u"Process Count: 1/1  - Transaction Type : [SYSCOM]"_qs,
                            u"[SYSCOM] - ERROR - TxTp NOT CATERED FOR IN SERVICE"_qs,
                            u"Head Office Triggers: Processed: 1"_qs,
                            u" "_qs,
                            u"Local: Reading Triggers"_qs,
                            u"Local: NO Trigger Records Found to Process"_qs,
                            u" "_qs,
                        }));
}

TEST_F(TriggerEngine, ThrowingHandlerEndsItsRowFailedAndTheQueueGoesOn) {
  int calls = 0;
  auto throwing = [&calls]() -> bool {
    ++calls;
    AddSQL(u"INSERT INTO half_built VALUES (1)"_qs, u"NEW"_qs);
    if (calls == 1) throw platform::DbError(u"Column not found in query result: Onhand"_qs);
    throw 42;
  };
  bool batchWasEmpty = false;
  auto checking = [&batchWasEmpty] {
    batchWasEmpty = G().SQLMemo1.isEmpty();
    return true;
  };
  const std::vector<DispatchEntry> table{Entry({u"STKBAL"_qs}, throwing), Entry({u"POSCSH"_qs}, checking)};
  const qint64 first = QueueLocalTrigger(local(), u"STKBAL"_qs);
  const qint64 second = QueueLocalTrigger(local(), u"STKBAL"_qs);
  const qint64 third = QueueLocalTrigger(local(), u"POSCSH"_qs);

  ctl_LOCAL_ReadTriggers(table);

  EXPECT_EQ(status(local(), first), u"2"_qs);
  EXPECT_EQ(message(local(), first), u"Column not found in query result: Onhand"_qs);
  EXPECT_EQ(status(local(), second), u"2"_qs);
  EXPECT_EQ(message(local(), second), u"Unknown error"_qs);
  EXPECT_EQ(status(local(), third), u"9"_qs);
  EXPECT_TRUE(batchWasEmpty);  // nothing half-built reaches the next row
  // A failed local row saves the log at once.
  EXPECT_TRUE(readFile(u"LOGS/OTSLogs.TXT"_qs).contains(u"[STKBAL] - Unknown error"_qs));

  // The same at the head office.
  const qint64 hqRow = QueueHQTrigger(hq(), u"STKBAL"_qs);
  const qint64 hqNext = QueueHQTrigger(hq(), u"POSCSH"_qs);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(status(hq(), hqRow), u"2"_qs);
  EXPECT_EQ(status(hq(), hqNext), u"9"_qs);
}

// Each failed row saves the log; a log that cannot be saved says so once, on
// standard error and in the log, however many rows fail.
TEST_F(TriggerEngine, ALogThatCannotBeSavedAfterFailedRowsIsSaidOnce) {
  QDir(path(u"LOGS"_qs)).removeRecursively();
  QFile blocker(path(u"LOGS"_qs));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const std::vector<DispatchEntry> table{Entry({u"STKBAL"_qs}, FailWith(u"refused"_qs))};
  const qint64 first = QueueLocalTrigger(local(), u"STKBAL"_qs);
  const qint64 second = QueueLocalTrigger(local(), u"STKBAL"_qs);
  testing::internal::CaptureStderr();
  ctl_LOCAL_ReadTriggers(table);
  const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
  EXPECT_EQ(said.count(u"ERROR : Cannot write the log file"_qs), 1) << said.toStdString();
  EXPECT_EQ(LogTexts().filter(u"Cannot write the log file"_qs),
            QStringList{said.trimmed().mid(18)});
  EXPECT_EQ(status(local(), first), u"2"_qs);
  EXPECT_EQ(status(local(), second), u"2"_qs);
}

TEST_F(TriggerEngine, FailedWriteBackLeavesTheRowWaitingForTheNextCycle) {
  int calls = 0;
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, [&calls] {
    ++calls;
    return true;
  })};
  const QString refuse =
      u"CREATE TRIGGER refuse BEFORE UPDATE ON SvrTrig BEGIN SELECT RAISE(ABORT, 'disk full'); END"_qs;
  const qint64 localRow = QueueLocalTrigger(local(), u"POSCSH"_qs);
  const qint64 hqRow = QueueHQTrigger(hq(), u"POSCSH"_qs);
  testsupport::Exec(local(), refuse);
  testsupport::Exec(hq(), refuse);

  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(status(local(), localRow), u"0"_qs);
  EXPECT_EQ(status(hq(), hqRow), u"0"_qs);
  EXPECT_TRUE(Logged(u"SQL Error Writing to LOCAL SVRTRIG : disk full"_qs));
  EXPECT_TRUE(Logged(u"SQL Error Writing to REMOTE SVRTRIG TABLE : disk full"_qs));

  testsupport::Exec(local(), u"DROP TRIGGER refuse"_qs);
  testsupport::Exec(hq(), u"DROP TRIGGER refuse"_qs);
  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(status(local(), localRow), u"9"_qs);
  EXPECT_EQ(status(hq(), hqRow), u"9"_qs);
  EXPECT_EQ(calls, 4);  // each row handled again
}

// A write-back that meets another till's lock on the local file leaves its row
// waiting, as a handler that meets one does: the rows behind it wait untouched,
// and the run reports no error.
TEST_F(TriggerEngine, WriteBackThatMeetsALockHoldsTheRowsBehindIt) {
  int calls = 0;
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, [&calls] {
    ++calls;
    return true;
  })};
  const qint64 first = QueueLocalTrigger(local(), u"POSCSH"_qs);
  const qint64 second = QueueLocalTrigger(local(), u"POSCSH"_qs);
  testsupport::WriteLock otherTill(path(u"till.db"_qs));

  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Logged(u"SQL Error Writing to LOCAL SVRTRIG : database is locked"_qs));
  EXPECT_TRUE(Logged(u"Database Busy: 2 Triggers wait for the next cycle"_qs));
  EXPECT_EQ(G().ErrorsReported, 0);
  otherTill.release();
  for (const qint64 row : {first, second}) {
    EXPECT_EQ(status(local(), row), u"0"_qs);
    EXPECT_EQ(message(local(), row), QString());
  }

  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(calls, 3);
  for (const qint64 row : {first, second}) EXPECT_EQ(status(local(), row), u"9"_qs);
}

// A database's or driver's error text may hold line breaks; each log line
// stays one line with its stamp, the text shown escaped after a separator.
TEST_F(TriggerEngine, ErrorTextsWithLineBreaksStayOnTheirLogLine) {
  const QString refuse = u"CREATE TRIGGER refuse BEFORE UPDATE ON SvrTrig BEGIN "
                         "SELECT RAISE(ABORT, 'database is locked\nUnable to execute\r\nstatement'); END"_qs;
  const QString shown = u"database is locked\\nUnable to execute\\r\\nstatement"_qs;
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, Succeed)};
  struct Case {
    const char* name;
    platform::Database& (*db)();
    std::function<void()> queueAndRun;
    QString line;
  };
  const Case cases[] = {
      {"local write-back", &local,
       [&] {
         QueueLocalTrigger(local(), u"POSCSH"_qs);
         ctl_LOCAL_ReadTriggers(table);
       },
       u"SQL Error Writing to LOCAL SVRTRIG : "_qs + shown},
      {"head-office write-back", &hq,
       [&] {
         QueueHQTrigger(hq(), u"POSCSH"_qs);
         ctl_HQ_ReadTriggers(table);
       },
       u"SQL Error Writing to REMOTE SVRTRIG TABLE : "_qs + shown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    testsupport::Exec(c.db(), refuse);
    c.queueAndRun();
    testsupport::Exec(c.db(), u"DROP TRIGGER refuse"_qs);
    EXPECT_TRUE(Logged(c.line)) << LogTexts().join(u'|').toStdString();
    for (const QString& line : LogLines()) {
      EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
      EXPECT_TRUE(line.startsWith(u'[')) << line.toStdString();
    }
  }
}

TEST_F(TriggerEngine, RecordIdsPastThirtyTwoBitsAreWrittenBackToTheirOwnRow) {
  std::vector<qint64> seen;
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, [&seen] {
    seen.push_back(G().CurrentLocalTrig.RecID);
    return true;
  }), Entry({u"SYSCOM"_qs}, [&seen] {
    seen.push_back(G().CurrentHQTrig.RecID);
    return true;
  })};
  // Row 1 of each queue was handled long ago; the key counter has since gone
  // past what 32 bits hold.
  const qint64 oldLocal = QueueLocalTrigger(local(), u"POSCSH"_qs, {.Status = u"2"_qs, .ReturnMsg = u"old"_qs});
  const qint64 oldHQ = QueueHQTrigger(hq(), u"SYSCOM"_qs, {.Status = u"2"_qs, .ReturnMsg = u"old"_qs});
  ASSERT_EQ(oldLocal, 1);
  ASSERT_EQ(oldHQ, 1);
  for (const qint64 id : {Q_INT64_C(2147483648), Q_INT64_C(4294967297)}) {
    SCOPED_TRACE(id);
    seen.clear();
    const QString counter =
        u"UPDATE sqlite_sequence SET seq = %1 WHERE name = 'SvrTrig' COLLATE NOCASE"_qs.arg(id - 1);
    testsupport::Exec(local(), counter);
    testsupport::Exec(hq(), counter);
    ASSERT_EQ(QueueLocalTrigger(local(), u"POSCSH"_qs), id);
    ASSERT_EQ(QueueHQTrigger(hq(), u"SYSCOM"_qs), id);

    ctl_LOCAL_ReadTriggers(table);
    ctl_HQ_ReadTriggers(table);

    EXPECT_EQ(seen, (std::vector<qint64>{id, id}));
    for (platform::Database* db : {&local(), &hq()}) {
      EXPECT_EQ(status(*db, id), u"9"_qs);
      EXPECT_EQ(message(*db, id), u"Processed Successfully"_qs);
      EXPECT_EQ(status(*db, 1), u"2"_qs);
      EXPECT_EQ(message(*db, 1), u"old"_qs);
    }
  }
}

// Another program writing at the head office holds its write lock: the local
// queue is handled, its work and its write-backs committed, all the same.
TEST_F(TriggerEngine, HeadOfficeWriteLockNeverHoldsUpTheLocalQueue) {
  int calls = 0;
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, [&calls] {
    ++calls;
    AddSQL(u"UPDATE SvrTrig SET Text1 = 'handled' WHERE RecID = %1"_qs.arg(G().CurrentLocalTrig.RecID),
           u"NEW"_qs);
    return tData.til_ExecSQL(1);
  })};
  const qint64 row = QueueLocalTrigger(local(), u"POSCSH"_qs);
  QString error;
  ASSERT_TRUE(hq().begin(&error)) << error.toStdString();
  testsupport::Exec(hq(), u"UPDATE SvrTrig SET ReturnMsg = 'being written'"_qs);

  ctl_LOCAL_ReadTriggers(table);
  hq().rollback();

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(status(local(), row), u"9"_qs);
  EXPECT_EQ(ReadTrigger(local(), row).text(u"Text1"_qs), u"handled"_qs);
  EXPECT_EQ(testsupport::Scalar(local(), u"SELECT LocalTxTp FROM SysControl"_qs), u"POSCSH"_qs);
  EXPECT_TRUE(dialogs.errors.empty());
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(calls, 1);  // handled once
}

// A new-till request is renamed whatever its outcome, so it never runs twice
// by itself: one that met a lock ends failed with the lock's message, shown as
// a failure for the operator to queue it again, and the queue goes on behind it.
TEST_F(TriggerEngine, NewTillRequestIsRenamedWhateverItsOutcome) {
  bool succeed = true;
  int calls = 0;
  const std::vector<DispatchEntry> table{
      Entry({u"OTLNEW"_qs},
            [&] {
              ++calls;
              G().LastError = u"Set-up failed"_qs;
              AddSQL(u"UPDATE SvrTrig SET Text1 = 'set up'"_qs, u"NEW"_qs);
              return succeed && gData.kvn_ExecSQL();
            }),
      Entry({u"POSCSH"_qs}, Succeed),
  };
  const qint64 ok = QueueLocalTrigger(local(), u"OTLNEW"_qs);
  ctl_LOCAL_ReadTriggers(table);
  succeed = false;
  const qint64 failed = QueueLocalTrigger(local(), u"OTLNEW"_qs);
  ctl_LOCAL_ReadTriggers(table);
  succeed = true;
  testsupport::WriteLock writer(path(u"headoffice.db"_qs));
  const qint64 locked = QueueLocalTrigger(local(), u"OTLNEW"_qs);
  const qint64 behind = QueueLocalTrigger(local(), u"POSCSH"_qs);
  ctl_LOCAL_ReadTriggers(table);

  EXPECT_EQ(ReadTrigger(local(), ok).text(u"TxTp"_qs), u"***NEW"_qs);
  EXPECT_EQ(status(local(), ok), u"9"_qs);
  EXPECT_EQ(ReadTrigger(local(), failed).text(u"TxTp"_qs), u"***NEW"_qs);
  EXPECT_EQ(status(local(), failed), u"2"_qs);
  EXPECT_EQ(ReadTrigger(local(), locked).text(u"TxTp"_qs), u"***NEW"_qs);
  EXPECT_EQ(status(local(), locked), u"2"_qs);
  EXPECT_TRUE(message(local(), locked).startsWith(u"SQL Error Writing Data: "_qs))
      << message(local(), locked).toStdString();
  EXPECT_TRUE(message(local(), locked).contains(u"database is locked"_qs));
  EXPECT_EQ(AttemptsOf(message(local(), locked)), 0);
  ASSERT_EQ(dialogs.errors.size(), 1u);
  EXPECT_EQ(dialogs.errors[0].errorNo, u"900001"_qs);
  EXPECT_TRUE(dialogs.errors[0].message.contains(u"database is locked"_qs));
  EXPECT_FALSE(Logged(u"Waiting ["_qs));
  EXPECT_EQ(status(local(), behind), u"9"_qs);
  EXPECT_EQ(calls, 3);

  writer.release();
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(calls, 3);  // never run again by itself
  EXPECT_EQ(status(local(), locked), u"2"_qs);
}

// A lock that another till holds on the local file past the busy wait is no
// fault of the head-office row that meets it: the row waits, counting its
// attempts, with no dialog to click and no error for the run, and the rows
// behind it wait untouched, so none overtakes it. Once the lock is gone the
// queue is handled in order, each row once, a row's own failure as before.
TEST_F(TriggerEngine, RowMeetingALockHoldsTheRowsBehindIt) {
  int writes = 0;
  const std::vector<DispatchEntry> table{
      Entry({u"SYSCOM"_qs}, [&writes] {
        ++writes;
        AddSQL(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, u"NEW"_qs);
        return tData.til_ExecSQL(1);
      }),
      Entry({u"SYSBRN"_qs}, FailWith(u"Branch refused"_qs)),
      Entry({u"SYSTND"_qs}, Succeed),
  };
  const qint64 writing = QueueHQTrigger(hq(), u"SYSCOM"_qs);
  const qint64 refused = QueueHQTrigger(hq(), u"SYSBRN"_qs);
  const qint64 fine = QueueHQTrigger(hq(), u"SYSTND"_qs);
  testsupport::WriteLock otherTill(path(u"till.db"_qs));

  QDateTime since;  // the end of the first attempt's busy wait
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ClearLog();
    const testsupport::LogWatch firstWait(u"[SYSCOM] - Waiting"_qs, [&] {
      if (attempt == 1) since = clock.current;
    });
    ctl_HQ_ReadTriggers(table);
    EXPECT_EQ(status(hq(), writing), u"0"_qs);
    EXPECT_TRUE(message(hq(), writing)
                    .startsWith(WaitingMessage(attempt, since, u"Error Executing SQL Command : \r"_qs)))
        << message(hq(), writing).toStdString();
    EXPECT_TRUE(message(hq(), writing).contains(u"database is locked"_qs));
    EXPECT_EQ(AttemptsOf(message(hq(), writing)), attempt);
    for (const qint64 behind : {refused, fine}) {
      const platform::Row row = ReadTrigger(hq(), behind);
      EXPECT_EQ(row.text(u"Status"_qs) + row.text(u"ReturnMsg"_qs) + row.text(u"ProcessDate"_qs) +
                    row.text(u"ProcessTime"_qs),
                u"0"_qs);
    }
    EXPECT_TRUE(Logged(u"Waiting [900001] DataTIL / til_ExecSQL : SQL Error on Command : \\r"_qs));
    EXPECT_TRUE(Logged(u"[SYSCOM] - Waiting to retry (attempt %1 since %2): "_qs.arg(attempt).arg(
        since.toString(u"yyyy/MM/dd HH:mm:ss"_qs))));
    EXPECT_TRUE(Logged(u"Database Busy: 3 Triggers wait for the next cycle"_qs));
    EXPECT_TRUE(Logged(u"Head Office Triggers: Processed: 0"_qs));  // handled, not read
    EXPECT_FALSE(Logged(u"Process Count: 2/3"_qs));
    EXPECT_FALSE(Logged(u"Head Office: Trigger "_qs));  // a short wait logs no more
    EXPECT_EQ(G().HQHold.rows, 3);
  }
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(G().ErrorsReported, 0);
  EXPECT_EQ(writes, 2);

  otherTill.release();
  ClearLog();
  ctl_HQ_ReadTriggers(table);
  EXPECT_TRUE(Logged(u"Head Office Triggers: Processed: 3"_qs));
  EXPECT_EQ(G().HQHold.rows, 0);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(status(hq(), writing), u"9"_qs);
  EXPECT_EQ(message(hq(), writing), u"Processed Successfully"_qs);
  EXPECT_EQ(status(hq(), refused), u"2"_qs);
  EXPECT_EQ(message(hq(), refused), u"Branch refused"_qs);
  EXPECT_EQ(status(hq(), fine), u"9"_qs);
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM SysCompany WHERE CO = '77'"_qs), u"1"_qs);
}

// However long a lock lasts, the row that meets it waits and holds the rows
// behind it: past its quiet attempts each cycle logs one line naming the row,
// its type, how long the queue has been held and the fault. Once the lock is
// gone, the queue goes on in order, nothing ended "2".
TEST_F(TriggerEngine, RowHeldByALongLockKeepsWaitingAndSaysSoEachCycle) {
  QStringList handled;
  const std::vector<DispatchEntry> table{
      Entry({u"POSTLO"_qs}, [&handled] {
        AddSQL(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, u"NEW"_qs);
        if (!tData.til_ExecSQL(1)) return false;
        handled << u"opening"_qs;
        return true;
      }),
      Entry({u"POSTLC"_qs}, [&handled] {
        handled << u"closing"_qs;
        return true;
      }),
  };
  const qint64 opening = QueueHQTrigger(hq(), u"POSTLO"_qs);
  const qint64 closing = QueueHQTrigger(hq(), u"POSTLC"_qs);
  testsupport::WriteLock otherTill(path(u"till.db"_qs));
  const int cycles = kQuietWaits + 3;
  QStringList longWaits;
  for (int attempt = 1; attempt <= cycles; ++attempt) {
    SCOPED_TRACE(attempt);
    ClearLog();
    QDateTime loggedAt;
    const testsupport::LogWatch longWait(u"holds the queue"_qs, [&] { loggedAt = clock.current; });
    ctl_HQ_ReadTriggers(table);
    ASSERT_EQ(status(hq(), opening), u"0"_qs);
    EXPECT_EQ(AttemptsOf(message(hq(), opening)), attempt);
    EXPECT_EQ(status(hq(), closing), u"0"_qs);
    const QStringList lines = LogTexts().filter(u"holds the queue"_qs);
    if (attempt <= kQuietWaits) {
      EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
      continue;
    }
    ASSERT_EQ(lines.size(), 1);
    const int held = int(WaitingSince(message(hq(), opening)).secsTo(loggedAt));
    EXPECT_GT(held, 0);
    EXPECT_TRUE(lines[0].startsWith(
        u"WARNING : Head Office: Trigger %1 [POSTLO] holds the queue for %2 (attempt %3) - "
        "Database Busy : "
        "Error Executing SQL Command : \\r"_qs.arg(QString::number(opening), SecondsToHMS(held),
                                                     QString::number(attempt))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(u"database is locked"_qs));
    longWaits << lines[0];
  }
  EXPECT_EQ(longWaits.size(), cycles - kQuietWaits);
  EXPECT_EQ(G().HQHold.rows, 2);
  EXPECT_EQ(G().HQHold.attempts, cycles);
  EXPECT_TRUE(QueueHeldLong());
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(G().ErrorsReported, 0);

  otherTill.release();
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(handled, (QStringList{u"opening"_qs, u"closing"_qs}));
  EXPECT_EQ(status(hq(), opening), u"9"_qs);
  EXPECT_EQ(status(hq(), closing), u"9"_qs);
  EXPECT_EQ(G().HQHold.rows, 0);
  EXPECT_FALSE(QueueHeldLong());
}

// A write-back that a lock refuses at every cycle leaves its row waiting,
// handled again at each cycle, whether its outcome was an end (the local sale)
// or a wait that could not be written either (the head-office row, whose work
// meets the same lock): the run counts the attempts that the row's message
// cannot keep, from the 11th on each cycle warns, the queue is held long and
// the rows behind wait. Once the lock is gone, every row ends.
TEST_F(TriggerEngine, AWriteBackThatNeverLandsHoldsItsQueueAndIsCountedByTheRun) {
  int sales = 0, openings = 0;
  const std::vector<DispatchEntry> table{
      Entry({u"POSCSH"_qs}, [&sales] {
        ++sales;
        return true;
      }),
      Entry({u"POSTLO"_qs}, [&openings] {
        ++openings;
        AddSQL(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, u"NEW"_qs);
        return tData.til_ExecSQL(1);
      }),
      Entry({u"ZZNEXT"_qs}, Succeed),
  };
  const qint64 sale = QueueLocalTrigger(local(), u"POSCSH"_qs);
  const qint64 localNext = QueueLocalTrigger(local(), u"ZZNEXT"_qs);
  const qint64 opening = QueueHQTrigger(hq(), u"POSTLO"_qs);
  const qint64 hqNext = QueueHQTrigger(hq(), u"ZZNEXT"_qs);
  const QString saleWarning =
      u"WARNING : Local: Trigger %1 [POSCSH] holds the queue, its outcome not written for "_qs.arg(
          sale);
  const QString openingWarning =
      u"WARNING : Head Office: Trigger %1 [POSTLO] holds the queue for "_qs.arg(opening);
  {
    testsupport::WriteLock otherTill(path(u"till.db"_qs));
    testsupport::WriteLock otherSession(path(u"headoffice.db"_qs));
    for (int cycle = 1; cycle <= kQuietWaits + 2; ++cycle) {
      SCOPED_TRACE(cycle);
      ClearLog();
      ctl_LOCAL_ReadTriggers(table);
      ctl_HQ_ReadTriggers(table);
      EXPECT_EQ(sales, cycle);
      EXPECT_EQ(openings, cycle);
      EXPECT_EQ(G().LocalHold.attempts, cycle);
      EXPECT_EQ(G().HQHold.attempts, cycle);
      EXPECT_EQ(G().LocalHold.rows, 2);
      EXPECT_EQ(G().HQHold.rows, 2);
      const bool warns = cycle > kQuietWaits;
      for (const QString& warning : {saleWarning, openingWarning}) {
        const QStringList lines = LogTexts().filter(warning);
        ASSERT_EQ(lines.size(), warns ? 1 : 0) << LogTexts().join(u'\n').toStdString();
        if (warns) {
          EXPECT_TRUE(lines[0].contains(u" (attempt %1) - Database Busy : "_qs.arg(cycle)))
              << lines[0].toStdString();
        }
      }
      EXPECT_EQ(QueueHeldLong(), warns);
    }
    EXPECT_EQ(G().ErrorsReported, 0);
  }
  for (const qint64 row : {sale, localNext}) EXPECT_EQ(status(local(), row), u"0"_qs);
  for (const qint64 row : {opening, hqNext}) EXPECT_EQ(status(hq(), row), u"0"_qs);

  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);
  for (const qint64 row : {sale, localNext}) EXPECT_EQ(status(local(), row), u"9"_qs);
  for (const qint64 row : {opening, hqNext}) EXPECT_EQ(status(hq(), row), u"9"_qs);
  EXPECT_FALSE(QueueHeldLong());
}

// What a new run of the program starts from: nothing of this run's memory of
// its queues, the work folder's files as this run left them.
void ForgetTheRun() {
  G().RunOnceOutcomes = KeptOutcomes();
  G().LocalHold = G().HQHold = QueueHold();
}

// A row that must not run twice (a new-till request, a type tried once) whose
// write-back a lock refuses runs once all the same: the next cycles write the
// outcome it had, and its failure counts once. Its outcome is kept, owner-only,
// in the work folder until written, so that a cycle that cannot read its
// queue, or a restart, in between does not run it again either.
TEST_F(TriggerEngine, ARowThatRunsOnceWhoseWriteBackFailedIsNotRunAgain) {
  enum class Between { Nothing, AnUnreadCycle, ARestart };
  const struct {
    const char* type;
    bool headOffice;
    Between between;
  } cases[] = {
      {"OTLNEW", false, Between::Nothing},
      {"OTLNEW", false, Between::ARestart},
      {"USRUAC", true, Between::AnUnreadCycle},
      {"USRUAC", true, Between::ARestart},
  };
  const QString kept = path(u"tillserver.outcomes"_qs);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(int(c.between)));
    const QString type = QString::fromLatin1(c.type);
    int runs = 0;
    const std::vector<DispatchEntry> table{TriedOnce(Entry({type}, [&runs] {
      ++runs;
      G().LastError = u"refused by the head office"_qs;
      return false;
    }))};
    platform::Database& db = c.headOffice ? hq() : local();
    const qint64 row = c.headOffice ? QueueHQTrigger(db, type) : QueueLocalTrigger(db, type);
    const auto cycle = [&] {
      if (c.headOffice) ctl_HQ_ReadTriggers(table);
      else ctl_LOCAL_ReadTriggers(table);
    };
    const int errorsBefore = G().ErrorsReported;
    {
      testsupport::WriteLock other(path(c.headOffice ? u"headoffice.db"_qs : u"till.db"_qs));
      for (int attempt = 1; attempt <= 3; ++attempt) cycle();
    }
    EXPECT_EQ(status(db, row), u"0"_qs);
    EXPECT_TRUE(Logged(u"Trigger %1 [%2] ran at an earlier cycle: only its outcome is written now"_qs
                           .arg(QString::number(row), type)));
    EXPECT_EQ(QFile::permissions(kept) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);  // "User" is the owner, when it runs the test
    if (c.between == Between::AnUnreadCycle) {
      execHQ(u"PRAGMA journal_mode=DELETE"_qs);  // where a writer keeps readers out
      testsupport::WriteLock whole(path(u"headoffice.db"_qs), true);
      ClearLog();
      cycle();
      ASSERT_TRUE(Logged(u"Database Busy: Head Office Triggers not read"_qs))
          << LogTexts().join(u'\n').toStdString();
    }
    if (c.between == Between::ARestart) ForgetTheRun();
    cycle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(status(db, row), u"2"_qs);
    EXPECT_EQ(message(db, row), u"refused by the head office"_qs);
    EXPECT_EQ(G().ErrorsReported, errorsBefore + 1);
    EXPECT_FALSE(QFile::exists(kept));  // nothing is kept once written
  }
}

// A kept outcome is its own row's alone: once that row has left the queue by
// hand, the next row of its type runs and has its own outcome written, the
// kept outcome is forgotten, and the row queued again by hand runs again.
TEST_F(TriggerEngine, AKeptOutcomeIsForgottenOnceItsRowLeavesTheQueue) {
  std::vector<qint64> ran;
  const std::vector<DispatchEntry> table{TriedOnce(Entry({u"USRUAC"_qs}, [&ran] {
    ran.push_back(G().CurrentHQTrig.RecID);
    return true;
  }))};
  const QDateTime queued = clock.current;
  const qint64 first = QueueHQTrigger(hq(), u"USRUAC"_qs);
  {
    testsupport::WriteLock other(path(u"headoffice.db"_qs));
    ctl_HQ_ReadTriggers(table);
  }
  ASSERT_EQ(status(hq(), first), u"0"_qs);
  execHQ(u"UPDATE SvrTrig SET Status = '2' WHERE RecID = %1"_qs.arg(first));
  clock.current = queued;  // the second row in the same second: only its RecID tells it
  const qint64 second = QueueHQTrigger(hq(), u"USRUAC"_qs);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(ran, (std::vector<qint64>{first, second}));
  EXPECT_EQ(status(hq(), second), u"9"_qs);
  EXPECT_EQ(message(hq(), second), u"Processed Successfully"_qs);
  EXPECT_FALSE(QFile::exists(path(u"tillserver.outcomes"_qs)));

  execHQ(u"UPDATE SvrTrig SET Status = '0' WHERE RecID = %1"_qs.arg(first));
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(ran, (std::vector<qint64>{first, second, first}));
  EXPECT_EQ(status(hq(), first), u"9"_qs);
}

// A file of kept outcomes that cannot be read may hold the outcome of any row
// that must not run twice: such a row waits, as on a passing fault, holding
// the rows behind it, until the file is mended or removed. The file is named
// in one line, once, as an error of the run's; the other queue goes on.
TEST_F(TriggerEngine, AKeptOutcomesFileThatCannotBeReadHoldsTheRowsThatRunOnce) {
  const QString kept = path(u"tillserver.outcomes"_qs);
  const auto writeKept = [&kept](const QByteArray& bytes) {
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  };
  const struct {
    const char* mend;
    bool ranBefore;  // the file, when whole, holds the row's outcome
  } cases[] = {{"removed", false}, {"mended", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mend);
    ForgetTheRun();
    ClearLog();
    int runs = 0;
    const std::vector<DispatchEntry> table{
        Entry({u"OTLNEW"_qs}, [&runs] {
          ++runs;
          return true;
        }),
        Entry({u"POSCSH"_qs, u"SYSCOM"_qs}, Succeed),
    };
    const qint64 request = QueueLocalTrigger(local(), u"OTLNEW"_qs);
    const qint64 behind = QueueLocalTrigger(local(), u"POSCSH"_qs);
    QByteArray whole;
    if (c.ranBefore) {
      {
        testsupport::WriteLock other(path(u"till.db"_qs));
        ctl_LOCAL_ReadTriggers(table);
      }
      QFile file(kept);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      whole = file.readAll();
      ForgetTheRun();
    }
    writeKept(whole.left(whole.size() / 2) + "\x01not what was written");
    const int errorsBefore = G().ErrorsReported;
    for (int cycle = 1; cycle <= 2; ++cycle) {
      const qint64 other = QueueHQTrigger(hq(), u"SYSCOM"_qs);
      ctl_LOCAL_ReadTriggers(table);
      ctl_HQ_ReadTriggers(table);
      EXPECT_EQ(status(hq(), other), u"9"_qs);
    }
    EXPECT_EQ(runs, c.ranBefore ? 1 : 0) << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(status(local(), request), u"0"_qs) << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(AttemptsOf(message(local(), request)), 2) << message(local(), request).toStdString();
    EXPECT_TRUE(message(local(), request).contains(kept))
        << message(local(), request).toStdString();
    EXPECT_EQ(status(local(), behind), u"0"_qs);
    EXPECT_TRUE(Logged(u"File Unreadable: 2 Triggers wait for the next cycle"_qs));
    EXPECT_EQ(LogTexts().filter(u"ERROR : %1 cannot be read ("_qs.arg(kept)).size(), 1)
        << LogTexts().join(u'\n').toStdString();
    EXPECT_EQ(G().ErrorsReported, errorsBefore + 1);

    if (c.ranBefore) writeKept(whole);
    else ASSERT_TRUE(QFile::remove(kept));
    ctl_LOCAL_ReadTriggers(table);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(status(local(), request), u"9"_qs);
    EXPECT_EQ(ReadTrigger(local(), request).text(u"TxTp"_qs), u"***NEW"_qs);
    EXPECT_EQ(status(local(), behind), u"9"_qs);
    EXPECT_FALSE(QFile::exists(kept));
  }
}

// A row's outcome that cannot be kept (the work folder refuses the file) does
// not keep its work from being written back: the row ends with its outcome,
// and one line says what could not be kept, as an error of the run's.
TEST_F(TriggerEngine, AnOutcomeThatCannotBeKeptIsWrittenBackAllTheSame) {
  ASSERT_TRUE(QDir(dir.path()).mkdir(u"tillserver.outcomes.new"_qs));  // in the way of the file
  const std::vector<DispatchEntry> table{Entry({u"OTLNEW"_qs}, Succeed)};
  const qint64 request = QueueLocalTrigger(local(), u"OTLNEW"_qs);
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(status(local(), request), u"9"_qs);
  EXPECT_TRUE(Logged(u"ERROR : The outcome of trigger %1 [OTLNEW] cannot be kept in %2 ("_qs.arg(
      QString::number(request), path(u"tillserver.outcomes"_qs))))
      << LogTexts().join(u'\n').toStdString();
  EXPECT_EQ(G().ErrorsReported, 1);
  EXPECT_FALSE(QFile::exists(path(u"tillserver.outcomes"_qs)));
}

// A row waits only when the call that failed it met the passing fault: a lock
// that an earlier call met is not the reason of a later failure of the row's
// own, whichever connection each ran on. A link lost during the row still
// counts, whatever fails after it.
TEST_F(TriggerEngine, ARowWaitsOnlyWhenWhatFailedItLastMetAPassingFault) {
  const auto lockedWrite = [] {
    QString error;
    return hq().exec(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, &error);
  };
  const auto ownFailure = [] {
    QString error;
    return local().exec(u"INSERT INTO NoSuchTable (CO) VALUES ('77')"_qs, &error);
  };
  const struct {
    const char* name;
    std::function<void()> calls;
    bool waits;
  } cases[] = {
      {"a lock, then a failure of its own", [&] {
         (void)lockedWrite();
         (void)ownFailure();
       }, false},
      {"a failure of its own, then a lock", [&] {
         (void)ownFailure();
         (void)lockedWrite();
       }, true},
      {"a lost link, then a failure of its own", [&] {
         hq().close();
         (void)lockedWrite();
         (void)ownFailure();
       }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connectHQ();
    const std::vector<DispatchEntry> table{
        Entry({u"POSCSH"_qs}, [&c] {
          c.calls();
          G().LastError = u"it failed"_qs;
          return false;
        }),
        Entry({u"POSTLC"_qs}, Succeed),
    };
    const qint64 failing = QueueLocalTrigger(local(), u"POSCSH"_qs);
    const qint64 behind = QueueLocalTrigger(local(), u"POSTLC"_qs);
    {
      testsupport::WriteLock otherSession(path(u"headoffice.db"_qs));
      ctl_LOCAL_ReadTriggers(table);
    }
    EXPECT_EQ(status(local(), failing), c.waits ? u"0"_qs : u"2"_qs);
    EXPECT_EQ(status(local(), behind), c.waits ? u"0"_qs : u"9"_qs);
    testsupport::Exec(local(), u"UPDATE SvrTrig SET Status = '9'"_qs);
  }
}

// A conflict inside the connection's own statements (SQLite's "locked": a
// table dropped while a read of it is in hand) does not pass by waiting: the
// row ends with its failure and the queue goes on.
TEST_F(TriggerEngine, ATableLockedByTheConnectionItselfEndsItsRow) {
  testsupport::Exec(local(), u"CREATE TABLE Scratch (CO TEXT)"_qs);
  testsupport::Exec(local(), u"INSERT INTO Scratch VALUES ('01'), ('02')"_qs);
  const std::vector<DispatchEntry> table{
      Entry({u"POSCSH"_qs}, [] {
        QString readError;
        bool dropped = true;
        (void)local().forEachRow(
            u"SELECT CO FROM Scratch"_qs,
            [&](const platform::Row&) {
              dropped = local().exec(u"DROP TABLE Scratch"_qs, &G().LastError);
              return platform::Walk::Stop;
            },
            &readError);
        return dropped;
      }),
      Entry({u"POSTLC"_qs}, Succeed),
  };
  const qint64 failing = QueueLocalTrigger(local(), u"POSCSH"_qs);
  const qint64 behind = QueueLocalTrigger(local(), u"POSTLC"_qs);
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_EQ(status(local(), failing), u"2"_qs);
  EXPECT_TRUE(message(local(), failing).contains(u"locked"_qs)) << message(local(), failing).toStdString();
  EXPECT_EQ(status(local(), behind), u"9"_qs);
}

// The tills read SYSControl for the last row each queue handled: a row left
// waiting is not one. A queue that reads empty holds nothing.
TEST_F(TriggerEngine, AHeldRowIsNotRecordedAsHandledAndAnEmptyQueueHoldsNothing) {
  const std::vector<DispatchEntry> table{
      Entry({u"POSTLO"_qs}, Succeed),
      Entry({u"POSCSH"_qs}, [] {
        AddSQL(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, u"NEW"_qs);
        return gData.kvn_ExecSQL();
      }),
  };
  QueueLocalTrigger(local(), u"POSTLO"_qs);
  QueueLocalTrigger(local(), u"POSCSH"_qs);
  QueueLocalTrigger(local(), u"POSTLO"_qs);
  {
    testsupport::WriteLock otherSession(path(u"headoffice.db"_qs));
    ctl_LOCAL_ReadTriggers(table);
  }
  EXPECT_EQ(testsupport::Scalar(local(), u"SELECT LocalTxTp FROM SysControl"_qs), u"POSTLO"_qs);
  EXPECT_EQ(G().LocalHold.rows, 2);
  EXPECT_EQ(G().LocalHold.attempts, 1);

  testsupport::Exec(local(), u"UPDATE SvrTrig SET Status = '9'"_qs);  // withdrawn
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_TRUE(Logged(u"Local: NO Trigger Records Found to Process"_qs));
  EXPECT_EQ(G().LocalHold.rows, 0);
}

// A queue read whole up to its limit may have more waiting behind it: counted
// by the cycle they are held too; uncounted, the log says "at least".
TEST_F(TriggerEngine, RowsHeldBeyondTheReadAreCountedOrSaidToBeMore) {
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, [] {
    AddSQL(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, u"NEW"_qs);
    return gData.kvn_ExecSQL();
  })};
  for (int i = 0; i < kLocalQueueLimit + 5; ++i) QueueLocalTrigger(local(), u"POSCSH"_qs);
  testsupport::WriteLock otherSession(path(u"headoffice.db"_qs));
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_TRUE(Logged(u"Database Busy: at least %1 Triggers wait for the next cycle"_qs.arg(kLocalQueueLimit)));
  EXPECT_EQ(G().LocalHold.rows, kLocalQueueLimit);
  EXPECT_TRUE(G().LocalHold.atLeast);

  G().LocalWaiting = kLocalQueueLimit + 5;  // as the cycle counted them
  ctl_LOCAL_ReadTriggers(table);
  EXPECT_TRUE(Logged(u"Database Busy: %1 Triggers wait for the next cycle"_qs.arg(kLocalQueueLimit + 5)));
  EXPECT_EQ(G().LocalHold.rows, kLocalQueueLimit + 5);
  EXPECT_FALSE(G().LocalHold.atLeast);
}

// A message of a row that an earlier version left waiting still counts its
// attempts; its wait is taken to begin at its next attempt.
TEST_F(TriggerEngine, WaitingMessagesGiveTheirAttemptsAndStart) {
  const QDateTime since(QDate(2025, 7, 5), QTime(9, 58, 7));
  const QString current = WaitingMessage(12, since, u"database is locked"_qs);
  EXPECT_EQ(current, u"Waiting to retry (attempt 12 since 2025/07/05 09:58:07): database is locked"_qs);
  EXPECT_EQ(AttemptsOf(current), 12);
  EXPECT_EQ(WaitingSince(current), since);
  EXPECT_EQ(TimedOutInARow(current), 0);
  const QString timedOut = WaitingMessage(13, since, u"Query timeout expired"_qs, 2);
  EXPECT_EQ(timedOut, u"Waiting to retry (attempt 13 since 2025/07/05 09:58:07, timed out 2 in a "
                      "row): Query timeout expired"_qs);
  EXPECT_EQ(AttemptsOf(timedOut), 13);
  EXPECT_EQ(WaitingSince(timedOut), since);
  EXPECT_EQ(TimedOutInARow(timedOut), 2);
  const QString earlier = u"Waiting to retry (attempt 4 of 10): database is locked"_qs;
  EXPECT_EQ(AttemptsOf(earlier), 4);
  EXPECT_FALSE(WaitingSince(earlier).isValid());
  EXPECT_EQ(TimedOutInARow(earlier), 0);
  for (const QString& other : {u"Processed Successfully"_qs, u"Waiting to retry soon"_qs, QString()}) {
    EXPECT_EQ(AttemptsOf(other), 0);
    EXPECT_FALSE(WaitingSince(other).isValid());
  }

  const std::vector<DispatchEntry> table{Entry({u"SYSCOM"_qs}, [] {
    AddSQL(u"INSERT INTO SysCompany (CO) VALUES ('77')"_qs, u"NEW"_qs);
    return tData.til_ExecSQL(1);
  })};
  const qint64 row = QueueHQTrigger(hq(), u"SYSCOM"_qs);
  testsupport::Exec(hq(), u"UPDATE SvrTrig SET ReturnMsg = '%1' WHERE RecID = %2"_qs.arg(earlier).arg(row));
  testsupport::WriteLock otherTill(path(u"till.db"_qs));
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(AttemptsOf(message(hq(), row)), 5);
  EXPECT_TRUE(WaitingSince(message(hq(), row)).isValid()) << message(hq(), row).toStdString();
}

// A connection lost in the middle of a queue ends it: the row that met it and
// every row behind it wait for the next cycle, untouched.
TEST_F(TriggerEngine, ConnectionLostMidQueueEndsTheQueueAndTheCycle) {
  int calls = 0;
  const std::vector<DispatchEntry> table{Entry({u"POSCSH"_qs}, [&calls] {
    ++calls;
    gData.Korvane.close();  // the link to the head office drops
    AddSQL(u"UPDATE SVRHQTrig SET Status = '9'"_qs, u"NEW"_qs);
    return gData.kvn_ExecSQL();
  })};
  const qint64 first = QueueLocalTrigger(local(), u"POSCSH"_qs);
  const qint64 second = QueueLocalTrigger(local(), u"POSCSH"_qs);
  const qint64 third = QueueLocalTrigger(local(), u"POSCSH"_qs);

  ctl_LOCAL_ReadTriggers(table);

  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ConnectionLost());
  EXPECT_EQ(status(local(), first), u"0"_qs);
  EXPECT_EQ(AttemptsOf(message(local(), first)), 1);
  EXPECT_TRUE(message(local(), first).contains(u"Database connection is not open"_qs));
  for (const qint64 behind : {second, third}) {
    EXPECT_EQ(status(local(), behind), u"0"_qs);
    EXPECT_EQ(message(local(), behind), QString());
  }
  EXPECT_TRUE(Logged(u"Connection Lost: 3 Triggers wait for the next cycle"_qs));
  EXPECT_TRUE(dialogs.errors.empty());  // a lost link is no one's to mend
  EXPECT_EQ(G().ErrorsReported, 0);

  connectHQ();  // the next cycle connects anew
  ctl_LOCAL_ReadTriggers(std::vector{Entry({u"POSCSH"_qs}, Succeed)});
  EXPECT_FALSE(ConnectionLost());
  for (const qint64 row : {first, second, third}) EXPECT_EQ(status(local(), row), u"9"_qs);
}

TEST_F(TriggerEngine, LongMessagesAreCutToTheirFirstThousandCharacters) {
  const QString longError = u"It's "_qs + QString(1495, u'x');
  const std::vector<DispatchEntry> table{Entry({u"DEBBAL"_qs}, FailWith(longError))};
  const qint64 localRow = QueueLocalTrigger(local(), u"DEBBAL"_qs);
  const qint64 hqRow = QueueHQTrigger(hq(), u"DEBBAL"_qs);
  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(message(local(), localRow), longError.left(1000));
  EXPECT_EQ(message(hq(), hqRow), longError.left(1000));
}

TEST_F(TriggerEngine, UpdateFlagsStartFromNoBeforeEveryHeadOfficeRow) {
  QStringList flagsSeen;
  const std::vector<DispatchEntry> table{Entry({u"STKXAA"_qs}, [&flagsSeen] {
    Globals& g = G();
    flagsSeen << g.PromoUpdate + g.ParamUpdate + g.PictureUpdate;
    g.PromoUpdate = g.ParamUpdate = g.PictureUpdate = u"Y"_qs;
    return true;
  })};
  G().PromoUpdate = u"Y"_qs;
  QueueHQTrigger(hq(), u"STKXAA"_qs);
  QueueHQTrigger(hq(), u"STKXAA"_qs);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(flagsSeen, (QStringList{u"NNN"_qs, u"NNN"_qs}));
  EXPECT_EQ(G().PromoUpdate, u"Y"_qs);  // the last row's flags stand after the queue
}

TEST_F(TriggerEngine, SysControlHoldsTheLastTypeOfEachQueueThatHadRows) {
  const QString row = u"SELECT LocalTxTp || '|' || HQTxTp || '|' || PromoUpdate FROM SysControl"_qs;
  const std::vector<DispatchEntry> table{
      Entry({u"POSCSH"_qs, u"SYSCOM"_qs}, Succeed),
      Entry({u"STKXAA"_qs}, [] {
        G().PromoUpdate = u"Y"_qs;
        return true;
      }),
  };
  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(testsupport::Scalar(local(), u"SELECT COUNT(*) FROM SysControl"_qs), u"0"_qs);

  QueueLocalTrigger(local(), u"POSCSH"_qs);
  QueueLocalTrigger(local(), u"XYZABC"_qs);  // the last row counts, whatever its outcome
  QueueHQTrigger(hq(), u"SYSCOM"_qs);
  QueueHQTrigger(hq(), u"STKXAA"_qs);
  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(testsupport::Scalar(local(), row), u"XYZABC|STKXAA|Y"_qs);

  ctl_LOCAL_ReadTriggers(table);  // empty queues leave the row alone
  ctl_HQ_ReadTriggers(table);
  EXPECT_EQ(testsupport::Scalar(local(), row), u"XYZABC|STKXAA|Y"_qs);
}

TEST_F(TriggerEngine, QueueThatCannotBeReadLeavesItsRowsWaiting) {
  const qint64 hqRow = QueueHQTrigger(hq(), u"SYSCOM"_qs);
  const qint64 localRow = QueueLocalTrigger(local(), u"POSCSH"_qs);
  testsupport::Exec(local(), u"ALTER TABLE SvrTrig DROP COLUMN DocNo"_qs);
  int calls = 0;
  const std::vector<DispatchEntry> table{Entry({u"SYSCOM"_qs, u"POSCSH"_qs}, [&calls] {
    ++calls;
    return true;
  })};

  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);  // the head office still runs after a failed local queue

  EXPECT_EQ(status(local(), localRow), u"0"_qs);
  EXPECT_EQ(status(hq(), hqRow), u"9"_qs);
  EXPECT_EQ(calls, 1);
  const QStringList log = LogTexts();
  const qsizetype at = log.indexOf(u"ERROR : SQL Error Reading Local SVRTrig Table\\rColumn not found "
                                   "in query result: DocNo"_qs);
  ASSERT_GT(at, 0);
  EXPECT_EQ(log[at - 1], u" "_qs);
  EXPECT_EQ(log[at + 1], u" "_qs);

  gData.Korvane.close();  // a head office that went away: its rows wait, no error
  ctl_HQ_ReadTriggers(table);
  EXPECT_TRUE(LogTexts().last(2).first().startsWith(
      u"Connection Lost: Head Office Triggers not read, they wait for the next cycle : "_qs))
      << LogTexts().last(2).first().toStdString();
}

// A queue read that meets a lock leaves every row waiting: the log says so as
// a wait, not as an error, and the run reports none.
TEST_F(TriggerEngine, QueueReadThatMeetsALockSaysItsRowsWait) {
  const qint64 row = QueueHQTrigger(hq(), u"SYSCOM"_qs);
  testsupport::Exec(hq(), u"PRAGMA journal_mode=DELETE"_qs);  // where a writer keeps readers out
  {
    testsupport::WriteLock otherSession(path(u"headoffice.db"_qs), true);
    ctl_HQ_ReadTriggers(std::vector{Entry({u"SYSCOM"_qs}, Succeed)});
  }
  EXPECT_EQ(status(hq(), row), u"0"_qs);
  EXPECT_TRUE(Logged(u"Database Busy: Head Office Triggers not read, they wait for the next cycle : "
                     "database is locked"_qs))
      << LogTexts().join(u'\n').toStdString();
  EXPECT_TRUE(LogTexts().filter(u"ERROR"_qs).isEmpty());
  EXPECT_EQ(G().ErrorsReported, 0);
}

TEST_F(TriggerEngine, HostileKeysEndWithAStatusAndHarmNothing) {
  const QStringList hostile{
      u"O'Brien"_qs,
      u"'); DROP TABLE SvrTrig; --"_qs,
      u"[Status]] = '9'"_qs,
      u"{doc}{account}%1"_qs,
      u"\\'; \"semi;colon\""_qs,
      QString(2000, u'\''),
  };
  std::vector<SvrTrigRec> seen;
  const std::vector<DispatchEntry> table{
      Entry({u"POSCSH"_qs}, [&seen] {
        seen.push_back(G().CurrentLocalTrig);
        G().LastError = G().CurrentLocalTrig.Text1;
        return false;
      }, u"Processing Document: [{type}] - {doc}"_qs)};
  std::vector<qint64> ids;
  for (const QString& h : hostile) {
    const TriggerFields fields{.StockCode = h, .LinkCode = h, .Description1 = h, .PriceCode = h,
                               .Account = h, .SubAccount = h, .DocNo = h, .Text1 = h,
                               .Text2 = h, .Text3 = h, .ReturnMsg = h};
    ids.push_back(QueueLocalTrigger(local(), u"POSCSH"_qs, fields));
    ids.push_back(QueueLocalTrigger(local(), h.left(6), fields));  // as a type no entry takes
  }
  const QString before = testsupport::Scalar(local(), u"SELECT COUNT(*) FROM SvrTrig"_qs);

  ctl_LOCAL_ReadTriggers(table);

  EXPECT_EQ(testsupport::Scalar(local(), u"SELECT COUNT(*) FROM SvrTrig"_qs), before);
  for (size_t i = 0; i < ids.size(); ++i) {
    const QString h = hostile[qsizetype(i / 2)];
    SCOPED_TRACE(h.left(40).toStdString());
    EXPECT_EQ(status(local(), ids[i]), i % 2 ? u"5"_qs : u"2"_qs);
    if (i % 2 == 0) {
      EXPECT_EQ(message(local(), ids[i]), h.left(1000));
    }
    EXPECT_EQ(ReadTrigger(local(), ids[i]).text(u"DocNo"_qs), h);
  }
  ASSERT_EQ(seen.size(), size_t(hostile.size()));
  for (qsizetype i = 0; i < hostile.size(); ++i) {
    EXPECT_EQ(seen[i].DocNo, hostile[i]);
    EXPECT_EQ(seen[i].Text3, hostile[i]);
  }
  EXPECT_TRUE(LogTexts().contains(u"Processing Document: [POSCSH] - {doc}{account}%1"_qs));
}

// A NUL or a line break in a type or key reaches the statements whole and the
// log only escaped: the rows end, SysControl records the type, and no row adds
// a line of its own to the log.
TEST_F(TriggerEngine, ControlCharactersInRowsNeitherBreakStatementsNorForgeLogLines) {
  const QChar nul(0);
  const QString nulType = u"AB"_qs + nul + u"CD"_qs;
  const QString forging = u"X\r\n[07/05-10:00:00]  Server Stopped"_qs;
  const QString hqType = u"Q"_qs + nul + u"\n1"_qs;
  const std::vector<DispatchEntry> table{
      Entry({nulType, hqType}, Succeed, u"Opening: [{type}] - {doc}"_qs)};
  const qint64 nulRow = QueueLocalTrigger(local(), nulType, {.DocNo = u"D1\nforged\u2028line"_qs});
  const qint64 forgingRow = QueueLocalTrigger(local(), forging);
  const qint64 hqRow = QueueHQTrigger(hq(), hqType);

  ctl_LOCAL_ReadTriggers(table);
  ctl_HQ_ReadTriggers(table);

  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors[0].message.toStdString();
  EXPECT_EQ(status(local(), nulRow), u"9"_qs);
  EXPECT_EQ(status(local(), forgingRow), u"5"_qs);
  EXPECT_EQ(status(hq(), hqRow), u"9"_qs);
  EXPECT_EQ(ReadTrigger(local(), nulRow).text(u"TxTp"_qs), nulType);
  platform::Row sysControl;
  bool found = false;
  QString error;
  ASSERT_TRUE(local().queryFirst(u"SELECT LocalTxTp, HQTxTp FROM SysControl"_qs, &sysControl, &found,
                                 &error))
      << error.toStdString();
  ASSERT_TRUE(found);
  EXPECT_EQ(sysControl.text(u"LocalTxTp"_qs), forging);
  EXPECT_EQ(sysControl.text(u"HQTxTp"_qs), hqType);

  for (const QString& line : LogLines())
    for (const QChar c : line)
      EXPECT_FALSE(c.category() == QChar::Other_Control || c == QChar::LineSeparator)
          << line.toUtf8().toStdString();
  const QStringList texts = LogTexts();
  EXPECT_TRUE(texts.contains(u"LOCAL Triggers: 1/2 - [AB\\x00CD]"_qs));
  EXPECT_TRUE(texts.contains(u"Opening: [AB\\x00CD] - D1\\nforged\\u2028line"_qs));
  EXPECT_TRUE(texts.contains(u"[X\\r\\n[07/05-10:00:00]  Server Stopped] - Transaction Type NOT "
                             "catered for in Service"_qs));
  EXPECT_TRUE(texts.contains(u"Process Count: 1/1  - Transaction Type : [Q\\x00\\n1]"_qs));
}

TSQL_SHAPES(trigger_engine) {
  const platform::Dialect& d = platform::SqlServerDialect();
  const QString hostile = u"x'); DROP TABLE SvrTrig; --"_qs;
  return {
      LocalQueueQuery(d, u"01"_qs, hostile),
      HQQueueQuery(d, u"01"_qs, u"001"_qs, hostile, HQQueuePart::OtherTypes, 200),
      HQQueueQuery(d, u"01"_qs, u"001"_qs, hostile, HQQueuePart::SingleStockItems, 7),
      HQQueueIndex(d),
      LocalWriteBack(d, u"OTLNEW"_qs, u"9"_qs, hostile, 12),
      LocalWriteBack(d, u"POSCSH"_qs, u"2"_qs, hostile, 12),
      HQWriteBack(d, u"5"_qs, hostile, 12),
      HQQueueCheck(),
  };
}

TEST(TriggerStatements, EachDialectWritesItsOwnForm) {
  const QString hq = HQQueueQuery(platform::SqlServerDialect(), u"01"_qs, u"001"_qs, u"T1"_qs,
                                  HQQueuePart::SingleStockItems, 7);
  EXPECT_TRUE(hq.startsWith(u"SELECT TOP(7) * FROM SVRTrig WITH (NOLOCK)\r\nWHERE [CO] = N'01'"_qs));
  EXPECT_TRUE(hq.endsWith(u"\r\nORDER BY [RecID]"_qs));
  EXPECT_TRUE(HQQueueQuery(platform::SQLiteDialect(), u"01"_qs, u"001"_qs, u"T1"_qs,
                           HQQueuePart::OtherTypes, 7)
                  .endsWith(u"\r\nORDER BY [RecID] LIMIT 7"_qs));
  EXPECT_EQ(LocalQueueQuery(platform::SQLiteDialect(), u"01"_qs, u"001"_qs),
            u"SELECT * FROM SVRTrig WHERE CO = '01' AND Branch = '001' AND Status = '0' ORDER BY "
            "RecID LIMIT 100"_qs);
  EXPECT_EQ(LocalQueueQuery(platform::SqlServerDialect(), u"01"_qs, u"001"_qs),
            u"SELECT TOP(100) * FROM SVRTrig WITH (NOLOCK) WHERE CO = N'01' AND Branch = N'001' AND "
            "Status = '0' ORDER BY RecID"_qs);
}

}  // namespace
