// The lock file of the single running instance: a lock file that cannot be
// written says why. The lock of one till server per till database file.
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/Database.h"
#include "platform/SingleInstance.h"
#include "support/HeadOfficeDb.h"

namespace {

// A file size limit of 0 makes every write fail as a full disk does, with the
// system's reason (the signal it would raise is ignored meanwhile).
TEST(SingleInstance, ALockFileThatCannotBeWrittenNamesTheSystemsReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  rlimit limit = {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlim_t before = limit.rlim_cur;
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  QString error;
  qint64 ended = 0;
  platform::SingleInstance::Result result;
  {
    const auto restore = qScopeGuard([&] {
      limit.rlim_cur = before;
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, previousHandler);
    });
    platform::SingleInstance instance;
    result = instance.acquire(dir.filePath(u"tillserver.lock"_qs), true, &ended, &error);
  }
  EXPECT_EQ(result, platform::SingleInstance::Result::Failed);
  EXPECT_EQ(error, u"Cannot write the lock file "_qs + dir.filePath(u"tillserver.lock"_qs) +
                       u": File too large"_qs);
}

// One till file has one holder, whichever of its names it is taken by (the
// same path, a symbolic link, a hard link); another file is free. SQLite's
// own locks are untouched: a connection reads and writes the file while it is
// held. Given back, it is free for the next.
TEST(DatabaseFileLock, OneFileUnderAnyOfItsNamesHasOneHolder) {
  using Result = platform::DatabaseFileLock::Result;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString till = dir.filePath(u"till.db"_qs), symlink = dir.filePath(u"link.db"_qs),
                hardLink = dir.filePath(u"hard.db"_qs), other = dir.filePath(u"other.db"_qs);
  QString error;
  platform::DatabaseFileLock held;
  ASSERT_EQ(held.take(till, &error), Result::Taken) << error.toStdString();  // makes the file
  ASSERT_TRUE(QFile::link(till, symlink));
  ASSERT_EQ(::link(QFile::encodeName(till).constData(), QFile::encodeName(hardLink).constData()), 0);
  const struct {
    const char* what;
    QString file;
    Result expected;
  } cases[] = {{"the same path", till, Result::InUse},
               {"a symbolic link", symlink, Result::InUse},
               {"a hard link", hardLink, Result::InUse},
               {"another file", other, Result::Taken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::DatabaseFileLock second;
    EXPECT_EQ(second.take(c.file, &error), c.expected) << error.toStdString();
    EXPECT_EQ(held.take(c.file == other ? till : c.file, &error), Result::Taken);  // kept
  }
  {
    platform::Database db;
    testsupport::OpenSQLiteFile(db, till);
    testsupport::Exec(db, u"CREATE TABLE T (A)"_qs);
    testsupport::Exec(db, u"INSERT INTO T VALUES (7)"_qs);
    EXPECT_EQ(testsupport::Scalar(db, u"SELECT A FROM T"_qs), u"7"_qs);
  }  // closed before the lock's descriptor is
  held.release();
  platform::DatabaseFileLock next;
  EXPECT_EQ(next.take(hardLink, &error), Result::Taken) << error.toStdString();
}

}  // namespace
