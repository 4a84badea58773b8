// Test runner: a QApplication on the offscreen platform so that window tests
// and the database drivers have what they need. A connection that QtSql
// removes while a handle still uses it fails the test that left it.
#include <QApplication>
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
  qtHandler = qInstallMessageHandler(FailOnConnectionInUse);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
