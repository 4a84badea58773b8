// Machine name and version text.
#include <gtest/gtest.h>

#include "platform/MachineIdentity.h"

// Minor and release are zero-padded to two digits while the major is not: 2, 3, 4 gives "2.03.04"
// and 24 stays "24".
TEST(MachineIdentity, VersionIsMajorThenTwoDigitMinorAndRelease) {
  EXPECT_EQ(platform::FormatProgramVersion(2, 3, 4), u"2.03.04"_qs);
  EXPECT_EQ(platform::FormatProgramVersion(24, 1, 5), u"24.01.05"_qs);
  EXPECT_EQ(platform::FormatProgramVersion(3, 12, 7), u"3.12.07"_qs);
  // The running program's own version must carry exactly two dots.
  EXPECT_EQ(platform::GetProgramVersion().count(u'.'), 2);
  EXPECT_LE(platform::GetPCName().size(), 20);
  EXPECT_FALSE(platform::GetPCName().isEmpty());
}

TEST(MachineIdentity, MachineNameIsTheHostNameCutToTwentyCharacters) {
  const struct {
    const char* host;
    const char* name;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrst"},  // 24
      {"branch-001-till-server", "branch-001-till-serv"},
      {"BRANCH001-TILLSERVER-0042", "BRANCH001-TILLSERVER"},
      {"exactly-twenty-chars", "exactly-twenty-chars"},
      {"till-pc", "till-pc"},
      {"", ""},
  };
  // Hosts over 20 characters keep their first 20, shorter or empty ones pass unchanged; the host
  // is streamed to name a failing case.
  for (const auto& c : cases)
    EXPECT_EQ(platform::PCNameFrom(QString::fromLatin1(c.host)), QString::fromLatin1(c.name)) << c.host;
}
