// The lock file of the single running instance: a lock file that cannot be
// written says why.
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "platform/SingleInstance.h"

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

}  // namespace
