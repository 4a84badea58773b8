// The spool keeps every value exactly, in order, whether the rows stay in
// memory or go to its file, and a failed read leaves nothing to write from.
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#ifdef Q_OS_UNIX
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include "core/DataModules.h"
#include "core/Globals.h"
#include "platform/PrivateFile.h"
#include "rows/RowSpool.h"
#include "support/TestEnv.h"

namespace testsupport {
namespace {

class RowSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    platform::ConnectionConfig config;
    config.sqliteFile = dir.filePath(u"t.db"_qs);
    ASSERT_TRUE(db.open(config, &error)) << error.toStdString();
    Exec(db, u"CREATE TABLE T (Id INTEGER, Name TEXT, Amount REAL, Data BLOB)"_qs);
    Exec(db, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
             "INSERT INTO T SELECT i, 'it''s ' || i, i * 0.5, x'00ff' FROM n"_qs);
    Exec(db, u"INSERT INTO T VALUES (51, NULL, NULL, NULL)"_qs);
  }
  // Every row as one text, in order.
  static QString Dump(const rows::RowSpool& spool) {
    QStringList out;
    QString error;
    EXPECT_TRUE(spool.forEach(
        [&](const platform::Row& r) {
          out << QString::number(r.integer(u"Id"_qs)) + u"|"_qs + r.text(u"name"_qs) + u"|"_qs +
                     QString::number(r.number(u"Amount"_qs)) + u"|"_qs +
                     QString::fromLatin1(r.value(u"Data"_qs).toByteArray().toHex()) +
                     (r.value(u"Name"_qs).isNull() ? u"|null"_qs : u""_qs);
          return platform::Walk::Next;
        },
        &error))
        << error.toStdString();
    return out.join(u";"_qs);
  }

  QTemporaryDir dir;
  platform::Database db;
};

TEST_F(RowSpoolTest, KeepsEveryValueInOrderInMemoryAndInItsFile) {
  QString expected;
  for (int memoryRows : {1000, 7}) {
    rows::RowSpool spool(memoryRows);
    QString error;
    ASSERT_TRUE(spool.read(db, u"SELECT * FROM T ORDER BY Id"_qs, &error)) << error.toStdString();
    EXPECT_EQ(spool.count(), 51);
    EXPECT_EQ(spool.spilled(), memoryRows == 7);
    const QString dump = Dump(spool);
    EXPECT_TRUE(dump.startsWith(u"1|it's 1|0.5|00ff;2|"_qs)) << dump.toStdString();
    EXPECT_TRUE(dump.endsWith(u";51||0||null"_qs)) << dump.toStdString();
    if (expected.isEmpty()) expected = dump;
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(Dump(spool), dump);  // walked again from the start
  }
}

// Reads appended one after another (the child rows of many headers) keep
// their order, in memory, across the move to the file and in the file; a
// failed append leaves nothing.
TEST_F(RowSpoolTest, AppendedReadsFollowTheRowsHeld) {
  for (int memoryRows : {1000, 30, 7}) {
    SCOPED_TRACE(memoryRows);
    rows::RowSpool spool(memoryRows);
    QString error;
    ASSERT_TRUE(spool.append(db, u"SELECT * FROM T WHERE Id > 60"_qs, &error));  // none yet
    for (const char* part : {"Id <= 20", "Id > 20 AND Id <= 45", "Id > 45"})
      ASSERT_TRUE(spool.append(db, u"SELECT * FROM T WHERE "_qs + QLatin1String(part) + u" ORDER BY Id"_qs,
                               &error))
          << error.toStdString();
    EXPECT_EQ(spool.count(), 51);
    rows::RowSpool whole;
    ASSERT_TRUE(whole.read(db, u"SELECT * FROM T ORDER BY Id"_qs, &error));
    EXPECT_EQ(Dump(spool), Dump(whole));
    EXPECT_FALSE(spool.append(db, u"SELECT * FROM Missing"_qs, &error));
    EXPECT_EQ(spool.count(), 0);
  }
}

// Rows past the memory's share of bytes go to the file too; the file lies in
// the work folder's TEMP, where a later start clears it, and on a system that
// allows it, has no name at all while open.
TEST_F(RowSpoolTest, LargeRowsGoToAFileNoOneElseCanSee) {
  core::G().TillContext.AppPath = dir.path() + u'/';
  ASSERT_TRUE(QDir(dir.path()).mkpath(u"TEMP"_qs));
  rows::RowSpool spool(1000, 200);
  QString error;
  ASSERT_TRUE(spool.read(db, u"SELECT * FROM T ORDER BY Id"_qs, &error)) << error.toStdString();
  EXPECT_TRUE(spool.spilled());
#ifdef Q_OS_UNIX
  EXPECT_EQ(QDir(dir.filePath(u"TEMP"_qs)).entryList(QDir::Files), QStringList());
#endif
  rows::RowSpool inMemory;
  ASSERT_TRUE(inMemory.read(db, u"SELECT * FROM T ORDER BY Id"_qs, &error));
  EXPECT_FALSE(inMemory.spilled());
  EXPECT_EQ(Dump(spool), Dump(inMemory));
  core::G().TillContext.AppPath.clear();
}

// A walk from a place that a walk of one column's values handed out gives
// the rows from there on, in memory and in the file, in any order of places, after a walk
// stopped half way and before a walk from the start; a count past the end
// stops at the last row.
TEST_F(RowSpoolTest, WalksFromThePlaceOfAnyRow) {
  for (int memoryRows : {1000, 7}) {
    SCOPED_TRACE(memoryRows);
    rows::RowSpool spool(memoryRows);
    QString error;
    ASSERT_TRUE(spool.read(db, u"SELECT * FROM T ORDER BY Id"_qs, &error)) << error.toStdString();
    std::map<qint64, rows::RowSpool::Place> places;  // by Id
    ASSERT_TRUE(spool.forEachValue(
        u"id"_qs,
        [&](const QVariant& id, const rows::RowSpool::Place& place) {
          places[id.toLongLong()] = place;
          return platform::Walk::Next;
        },
        &error));
    ASSERT_EQ(places.size(), 51u);
    EXPECT_FALSE(spool.forEachValue(
        u"Missing"_qs,
        [](const QVariant&, const rows::RowSpool::Place&) { return platform::Walk::Next; }, &error));
    EXPECT_EQ(error, u"The rows have no column Missing"_qs);
    QStringList ids;
    const auto collect = [&](const platform::Row& r) {
      ids << QString::number(r.integer(u"Id"_qs)) + u'/' + r.text(u"Name"_qs);
      return platform::Walk::Next;
    };
    EXPECT_TRUE(spool.forEach([](const platform::Row&) { return platform::Walk::Stop; }, &error));
    for (const auto& [id, count] : {std::pair{40, 2}, {3, 1}, {50, 9}, {4, 2}, {1, 1}})
      ASSERT_TRUE(spool.forEachFrom(places[id], count, collect, &error)) << error.toStdString();
    EXPECT_EQ(ids.join(u' '), u"40/it's 40 41/it's 41 3/it's 3 50/it's 50 51/ 4/it's 4 5/it's 5 1/it's 1"_qs);
    EXPECT_TRUE(Dump(spool).startsWith(u"1|it's 1|0.5|00ff;2|"_qs));
  }
}

TEST_F(RowSpoolTest, FailedReadLeavesTheSpoolEmpty) {
  rows::RowSpool spool(7);
  QString error;
  ASSERT_TRUE(spool.read(db, u"SELECT * FROM T"_qs, &error));
  EXPECT_FALSE(spool.read(db, u"SELECT * FROM Missing"_qs, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(spool.isEmpty());
  EXPECT_EQ(Dump(spool), QString());
}

// A walk that its callback stops ends there as a success, in memory and in
// the file: a stop is no failure of the walk's; the callback keeps its own.
TEST_F(RowSpoolTest, AStoppedWalkEndsThereAsASuccess) {
  for (int memoryRows : {1000, 7}) {
    SCOPED_TRACE(memoryRows);
    rows::RowSpool spool(memoryRows);
    QString error;
    ASSERT_TRUE(spool.read(db, u"SELECT * FROM T"_qs, &error));
    int seen = 0;
    EXPECT_TRUE(spool.forEach(
        [&](const platform::Row&) { return ++seen < 10 ? platform::Walk::Next : platform::Walk::Stop; },
        &error));
    EXPECT_EQ(seen, 10);
    seen = 0;
    EXPECT_TRUE(spool.forEachValue(
        u"Id"_qs,
        [&](const QVariant&, const rows::RowSpool::Place&) {
          return ++seen < 3 ? platform::Walk::Next : platform::Walk::Stop;
        },
        &error));
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  }
}

#ifdef Q_OS_UNIX
// Caps the size of every file the process writes while it lives, as a disk
// that fills would: a write past the cap stops short, and the next fails.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails in place of the process
    rlimit capped = saved_;
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*handler_)(int) = nullptr;
};

// A spool file that runs out of room ends the read with the system's reason,
// however much of its last write fitted; a full disk names itself.
TEST_F(RowSpoolTest, AWriteThatRunsOutOfRoomNamesTheSystemsReason) {
  Exec(db, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
           "INSERT INTO T SELECT 100 + i, hex(zeroblob(4000)), 0, NULL FROM n"_qs);
  rows::RowSpool spool(1);
  QString error;
  {
    const FileSizeLimit limit(400000);  // a block of the spool's writes fits in part
    EXPECT_FALSE(spool.read(db, u"SELECT * FROM T"_qs, &error));
  }
  EXPECT_EQ(error, u"Cannot write the spool file: "_qs + QString::fromLocal8Bit(strerror(EFBIG)));
  EXPECT_TRUE(spool.isEmpty());

  QFile full(u"/dev/full"_qs);
  ASSERT_TRUE(full.open(QIODevice::WriteOnly));
  EXPECT_FALSE(platform::WriteAll(full, "row", 3));
  EXPECT_EQ(full.errorString(), u"No space left on device"_qs);
}

// The spool lies on the till server's machine: a spool file whose disk is
// full ends the read as the till's full disk, a fault that passes (its row
// waits until space is freed, the spool file named), not as the read's own
// failure. The disk is a small filesystem of the test's own, which it can
// make only where it may mount one.
TEST_F(RowSpoolTest, ASpoolFileOnAFullDiskIsTheTillsFullDisk) {
  const QString work = dir.filePath(u"work/"_qs), temp = work + u"TEMP"_qs;
  ASSERT_TRUE(QDir().mkpath(temp));
  const testsupport::SmallDisk disk(temp, "size=64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const QString savedPath = core::G().TillContext.AppPath;
  core::G().TillContext.AppPath = work;
  platform::Database& till = core::tData.KorvaneTILL;
  const auto restore = qScopeGuard([&] {
    core::G().TillContext.AppPath = savedPath;
    till.clearPassingFault();
  });
  Exec(db, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
           "INSERT INTO T SELECT 100 + i, hex(zeroblob(4000)), 0, NULL FROM n"_qs);
  till.clearPassingFault();
  rows::RowSpool spool(1);
  QString error;
  EXPECT_FALSE(spool.read(db, u"SELECT * FROM T"_qs, &error));
  EXPECT_EQ(error, u"Cannot write the spool file: No space left on device"_qs);
  EXPECT_EQ(till.lastFailureFault(), platform::PassingFault::NoSpace);
  // On this machine, whichever machine the till's database is on.
  EXPECT_TRUE(core::NoSpaceLeft(till, u"the local database"_qs)
                  .startsWith(u"No space is left for the spool file "_qs + temp + u"/TillSpool-"_qs));
  EXPECT_EQ(db.lastFailureFault(), platform::PassingFault::None);  // the read itself went well
  EXPECT_TRUE(spool.isEmpty());
}
#endif

}  // namespace
}  // namespace testsupport
