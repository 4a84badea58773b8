// Machine name and version text.
#include <gtest/gtest.h>

#include "platform/MachineIdentity.h"

TEST(MachineIdentity, VersionIsMajorThenTwoDigitMinorAndRelease) {
  EXPECT_EQ(platform::FormatProgramVersion(2, 3, 4), u"2.03.04"_qs);
  EXPECT_EQ(platform::FormatProgramVersion(24, 1, 5), u"24.01.05"_qs);
  EXPECT_EQ(platform::FormatProgramVersion(3, 12, 7), u"3.12.07"_qs);
  EXPECT_EQ(platform::GetProgramVersion().count(u'.'), 2);
  EXPECT_LE(platform::GetPCName().size(), 20);
  EXPECT_FALSE(platform::GetPCName().isEmpty());
}
