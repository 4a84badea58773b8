// The test databases: the till and head-office builders of the sample pair,
// and the fixture of a test that needs both databases connected.
#pragma once

#include "sample/HeadOfficeDb.h"
#include "support/TestEnv.h"

namespace testsupport {

using namespace sample;

// A work folder for runs of the real program: fresh program-wide state whose
// till context is company 01, branch 001, till 1 (the embedded default, and the
// row builders' defaults), a till database with every table as till.db and an
// empty head office as headoffice.db, opened on `till` and `hq`.
void MakeWorkFolderDatabases(const QString& folder, platform::Database& till, platform::Database& hq);

// A till test with both databases built: the till tables in till.db, the head
// office in headoffice.db (attached to the local connection), both connected.
class HeadOfficeTest : public TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    if (HasFatalFailure()) return;
    MakeHeadOfficeFile(path(u"headoffice.db"_qs));  // before the local connection attaches it
    connectLocal();
    if (HasFatalFailure()) return;
    CreateTillTables(local());
    connectHQ();
  }

  static platform::Database& local() { return core::tData.KorvaneTILL; }
  static platform::Database& hq() { return core::gData.Korvane; }
};

}  // namespace testsupport
