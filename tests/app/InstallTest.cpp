// The install: `cmake --install` into a prefix of its own puts a program in
// bin/ that runs from there, the example settings file, and a systemd unit that
// starts that program.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "platform/MachineIdentity.h"

namespace {

struct Outcome {
  int exitCode = -1;
  QString output;
};

Outcome RunProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromLocal8Bit(p.readAll())};
}

TEST(Install, TheProgramRunsFromItsBinAndTheUnitStartsIt) {
  QTemporaryDir prefix, work;
  ASSERT_TRUE(prefix.isValid() && work.isValid());
  Outcome o = RunProgram(QStringLiteral(CMAKE_COMMAND_PATH),
                  {u"--install"_qs, QStringLiteral(TILLSERVER_BUILD_DIR), u"--prefix"_qs, prefix.path()});
  ASSERT_EQ(o.exitCode, 0) << o.output.toStdString();

  const QString program = prefix.filePath(u"bin/tillserver"_qs);
  o = RunProgram(program, {u"--version"_qs});
  EXPECT_EQ(o.output, u"tillserver "_qs + platform::GetProgramVersion() + u'\n');
  // It finds Qt's SQLite driver: the sample databases are made.
  o = RunProgram(program, {u"--settings"_qs, work.filePath(u"tillserver.ini"_qs), u"--make-sample"_qs});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  // The example settings file is the embedded default that the run wrote.
  QFile example(prefix.filePath(u"share/tillserver/tillserver.ini.example"_qs));
  QFile written(work.filePath(u"tillserver.ini"_qs));
  ASSERT_TRUE(example.open(QIODevice::ReadOnly));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(example.readAll(), written.readAll());

  const QString unitPath = prefix.filePath(u"lib/systemd/system/tillserver.service"_qs);
  QFile unit(unitPath);
  ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
  const QString unitText = QString::fromUtf8(unit.readAll());
  EXPECT_TRUE(unitText.contains(u"\nExecStart="_qs + program + u" --settings "_qs));
  // A failed start is started again, unless it was a settings mistake (exit 1):
  // a local SQL Server that cannot be reached yet (exit 6) may be up later.
  QMap<QString, QStringList> service;
  for (const QString& line : unitText.split(u'\n')) {
    const qsizetype equals = line.indexOf(u'=');
    if (equals > 0 && !line.startsWith(u'#'))
      service[line.left(equals)] += line.mid(equals + 1).split(u' ', Qt::SkipEmptyParts);
  }
  EXPECT_EQ(service.value(u"Restart"_qs), QStringList{u"on-failure"_qs});
  EXPECT_TRUE(service.value(u"RestartPreventExitStatus"_qs).contains(u"1"_qs));
  for (const char* key : {"RestartPreventExitStatus", "SuccessExitStatus"})
    EXPECT_FALSE(service.value(QString::fromLatin1(key)).contains(u"6"_qs)) << key;
  // A stop waits for the SQL Server call in hand: at the default limits a
  // connect's, its login and the driver's first statement, which waits its
  // limit and again as long for its cancel's answer. systemd kills no sooner.
  core::ResetGlobals();
  const platform::ConnectionConfig limits =
      core::ConnectionConfigFor(u"MSOLEDBSQL"_qs, u"server"_qs, u"KORVANE"_qs, u"sa"_qs, {});
  ASSERT_EQ(service.value(u"TimeoutStopSec"_qs).size(), 1);
  EXPECT_GT(service.value(u"TimeoutStopSec"_qs).front().toInt(),
            limits.connectTimeoutSeconds + 2 * limits.statementTimeoutSeconds);
  const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_qs);
  if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
  o = RunProgram(analyze, {u"verify"_qs, unitPath});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  EXPECT_EQ(o.output, QString()) << "systemd-analyze verify finds faults";
}

}  // namespace
