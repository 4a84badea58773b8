// The service test fixture. See ServiceFixture.h.
#include "support/ServiceFixture.h"

#include "core/Settings.h"
#include "core/WindowLog.h"
#include "platform/SettingsStore.h"
#include "support/CatalogueTables.h"

namespace testsupport {

// The local tables are created and filled (company 01, branch 001, an open period 7) before
// connectHQ, and the head office only gets its trigger table, with one extra SAPRetnCode column.
void ServiceTest::SetUp() {
  TillTest::SetUp();
  connectLocal();
  CreateCatalogueTables(core::tData.KorvaneTILL,
                        {u"SvrTrig"_qs, u"SYSControl"_qs, u"SysCompany"_qs, u"SysBranch"_qs,
                         u"SysBRShare"_qs, u"SYSParameter"_qs, u"SYSGrpParam"_qs, u"SysTax"_qs,
                         u"SYSAP"_qs, u"SysVersions"_qs, u"DOCHeader"_qs, u"DOCDetails"_qs});
  execLocal(u"INSERT INTO SysCompany (CO) VALUES ('01')"_qs);
  execLocal(u"INSERT INTO SysBranch (CO, Branch, BRName) VALUES ('01', '001', 'Main Street')"_qs);
  execLocal(
      u"INSERT INTO SYSAP (CO, AP, FromDate, ToDate, APOpen, APActive) "
      "VALUES ('01', 7, '2025/07/01', '2025/07/31', 'Y', 'Y')"_qs);
  connectHQ();
  CreateCatalogueTables(core::gData.Korvane, {u"SvrTrig"_qs}, {u"[SAPRetnCode] TEXT"_qs});
}

void ServiceTest::TearDown() {
  // The service is destroyed before the base teardown runs, so it never outlives what that
  // teardown releases.
  service_.reset();
  TillTest::TearDown();
}

void ServiceTest::writeSettings(const QMap<QString, QString>& changes) {
  std::vector<std::pair<QString, QString>> values;
  // Every known key is written. A key missing from `changes` takes its embedded default, and a key
  // in `changes` that no SettingKey names is ignored.
  for (const core::SettingKey& k : core::SettingKeys()) {
    const QString key = QString::fromLatin1(k.key);
    values.emplace_back(key, changes.value(key, QString::fromLatin1(k.embeddedDefault)));
  }
  QString error;
  // A failed ASSERT returns only from this helper, so the calling test carries on.
  ASSERT_TRUE(platform::SettingsStore(path(u"tillserver.ini"_qs)).create(values, &error))
      << error.toStdString();
}

core::TillService& ServiceTest::service(bool waitToReconnect) {
  // Built on the first call only. Later calls return the same service and ignore
  // `waitToReconnect`.
  if (!service_) {
    service_ = std::make_unique<core::TillService>(
        core::ServiceOptions{path(u"tillserver.ini"_qs), u"kvnOTS.exe"_qs, waitToReconnect});
    service_->setView(&view);
  }
  return *service_;
}

bool ServiceTest::logged(const QString& text) const {
  // The text must follow the "]  " that closes a line's prefix. "saved" matches "…]  saved" but
  // not "…]  not saved".
  for (const QString& line : core::LogLines())
    if (line.endsWith(u"]  "_qs + text)) return true;
  return false;
}

}  // namespace testsupport
