// Test runner: a QApplication on the offscreen platform so that window tests
// and the database drivers have what they need. A connection that QtSql
// removes while a handle still uses it fails the test that left it.
#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QtMessageHandler qtHandler = nullptr;

void FailOnConnectionInUse(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(u"QSqlDatabasePrivate::removeDatabase"_qs))
    ADD_FAILURE() << message.toStdString();
  qtHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a runtime folder of the user's own; a runner without one (a root
  // shell, a CI job) gets a private one for the run instead of Qt's warning.
  QTemporaryDir runtimeDir;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
  qtHandler = qInstallMessageHandler(FailOnConnectionInUse);
  // Given back once the application is gone, before the test framework's
  // state goes: Qt still speaks at exit.
  const auto giveBack = qScopeGuard([] { qInstallMessageHandler(qtHandler); });
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
