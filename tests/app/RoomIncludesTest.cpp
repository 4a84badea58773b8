// The rooms' order: the build's include check refuses an include, in any form
// the compiler would follow, that reaches a room its includer may not see.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One planted case: the file, relative to src/, that receives the include; the include line as
// written; and whether the check should accept it.
struct PlantedInclude {
  const char* includer;
  const char* line;
  bool allowed;
};

// Runs the build's check on a src/ tree of empty headers with one include planted.
TEST(RoomIncludes, AnIncludeThatRunsBackUpFailsTheCheckWhateverItsForm) {
  // The refused lines reach a room by parent paths, root paths, angle brackets, spaced directives
  // and a path that climbs back through core. The accepted ones are core to platform, a sibling in
  // core, service to core, and a Qt header.
  const PlantedInclude cases[] = {
      {"core/Planted.cpp", R"(#include "../service/Service.h")", false},
      {"core/Planted.cpp", R"(#include "service/Service.h")", false},
      {"core/Planted.cpp", R"(#include <service/Service.h>)", false},
      {"core/Planted.cpp", R"(  #  include "./../service/Service.h")", false},
      {"core/Planted.h", R"(#include "../core/../service/Service.h")", false},
      {"refresh/Planted.cpp", R"(#include "../upload/Notification.h")", false},
      {"core/Planted.cpp", R"(#include "../../tests/support/TestEnv.h")", false},
      {"core/Planted.cpp", R"(#include "../platform/Database.h")", true},
      {"core/Planted.cpp", R"(#include "Globals.h")", true},
      {"service/Planted.cpp", R"(#include "core/Globals.h")", true},
      {"core/Planted.cpp", R"(#include <QString>)", true},
  };
  for (const PlantedInclude& c : cases) {
    SCOPED_TRACE(std::string(c.includer) + ": " + c.line);
    // Each case gets a fresh tree, so no planted file carries over into the next case.
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    const QDir root(tree.path());
    // Every include target exists as an empty file, so the planted line is the only content in the
    // tree.
    for (const char* header : {"src/service/Service.h", "src/upload/Notification.h", "src/platform/Database.h",
                               "src/core/Globals.h", "tests/support/TestEnv.h"}) {
      ASSERT_TRUE(root.mkpath(QFileInfo(root.filePath(QString::fromLatin1(header))).path()));
      QFile(root.filePath(QString::fromLatin1(header))).open(QIODevice::WriteOnly);
    }
    QFile planted(root.filePath(u"src/"_qs + QString::fromLatin1(c.includer)));
    ASSERT_TRUE(root.mkpath(QFileInfo(planted).path()));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write(QByteArray("// planted\n") + c.line + "\n");
    planted.close();

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    // The check runs in CMake script mode (-P). The planted src tree and the build's rule file are
    // passed as -D variables.
    check.start(QStringLiteral(CMAKE_COMMAND_PATH),
                {u"-DSOURCE_DIR="_qs + root.filePath(u"src"_qs),
                 u"-DRULES="_qs + QStringLiteral(TILLSERVER_BUILD_DIR "/room_rules.cmake"), u"-P"_qs,
                 QStringLiteral(TILLSERVER_SOURCE_DIR "/scripts/RoomIncludes.cmake")});
    ASSERT_TRUE(check.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(check.readAll());
    // Exit code 0 means accepted. A refusal must also name the includer in its output.
    EXPECT_EQ(check.exitCode() == 0, c.allowed) << output.toStdString();
    if (!c.allowed) {
      EXPECT_TRUE(output.contains(QString::fromLatin1(c.includer))) << output.toStdString();
    }
  }
}

}  // namespace
