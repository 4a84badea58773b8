// The install: `cmake --install` into a prefix of its own puts a program in
// bin/ that runs from there, the example settings file, and a systemd unit that
// starts that program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
  EXPECT_TRUE(QString::fromUtf8(unit.readAll()).contains(u"\nExecStart="_qs + program + u" --settings "_qs));
  const QString analyze = QStandardPaths::findExecutable(u"systemd-analyze"_qs);
  if (analyze.isEmpty()) GTEST_SKIP() << "systemd-analyze is not installed";
  o = RunProgram(analyze, {u"verify"_qs, unitPath});
  EXPECT_EQ(o.exitCode, 0) << o.output.toStdString();
  EXPECT_EQ(o.output, QString()) << "systemd-analyze verify finds faults";
}

}  // namespace
