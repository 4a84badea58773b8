// The work folder of runs of the real program. See HeadOfficeDb.h.
#include <QDir>

#include "core/Globals.h"
#include "support/HeadOfficeDb.h"

namespace testsupport {

void MakeWorkFolderDatabases(const QString& folder, platform::Database& till, platform::Database& hq) {
  core::ResetGlobals();
  core::TillContextRec& tc = core::G().TillContext;
  tc.CO = u"01"_qs;
  tc.Branch = u"001"_qs;
  tc.TillNo = u"1"_qs;
  MakeHeadOfficeFile(QDir(folder).filePath(u"headoffice.db"_qs));
  OpenSQLiteFile(till, QDir(folder).filePath(u"till.db"_qs));
  CreateTillTables(till);
  OpenSQLiteFile(hq, QDir(folder).filePath(u"headoffice.db"_qs));
}

}  // namespace testsupport
