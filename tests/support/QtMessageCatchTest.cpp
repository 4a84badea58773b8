// The test helper that takes Qt's messages: catches inside one another.
#include <gtest/gtest.h>

#include "support/TestEnv.h"

namespace {

// Each catch takes its own text; what none takes reaches the handler the
// outermost one replaced, which gets it back at the end.
TEST(QtMessageCatch, CatchesInsideOneAnotherHandMessagesOutwards) {
  const testsupport::QtMessageCatch around(u"around"_qs);
  {
    const testsupport::QtMessageCatch outer(u"outer"_qs);
    {
      const testsupport::QtMessageCatch inner(u"inner"_qs);
      qWarning("inner");
      qWarning("outer");
      qWarning("around");
      EXPECT_EQ(inner.caught(), 1);
    }
    qWarning("outer");
    qWarning("around once more");
    EXPECT_EQ(outer.caught(), 2);
  }
  EXPECT_EQ(around.caught(), 2);
}

}  // namespace
