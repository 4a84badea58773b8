// Test runner: a QApplication on the offscreen platform so that window tests
// and the database drivers have what they need.
//
// `tillserver_tests --make-sample-headoffice DIR` runs no test: it makes a
// sample head office (and a till database when DIR has none) to run the server
// against by hand.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "support/HeadOfficeDb.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--make-sample-headoffice") != 0) continue;
    try {
      std::fputs(testsupport::MakeSampleDatabases(QString::fromLocal8Bit(argv[i + 1])).toLocal8Bit(),
                 stdout);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
