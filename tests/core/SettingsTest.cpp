// ServiceSettings from the settings file: the embedded default, every key,
// passwords from the environment and the warnings.
#include <QFile>

#include "core/Settings.h"
#include "support/TestEnv.h"

using namespace core;

namespace {

class Settings : public testsupport::TillTest {
 protected:
  QStringList load() {
    QStringList warnings;
    QString error;
    EXPECT_TRUE(
        LoadServiceSettings(platform::SettingsStore(path(u"tillserver.ini"_qs)), &warnings, &error))
        << error.toStdString();
    return warnings;
  }
  void writeFile(const QByteArray& text) {
    QFile file(path(u"tillserver.ini"_qs));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
};

TEST_F(Settings, EmbeddedDefaultIsWrittenWithEveryKey) {
  G().ServiceSettings = ServiceSettingsRec();
  EXPECT_TRUE(load().isEmpty());
  const platform::SettingsStore store(path(u"tillserver.ini"_qs));
  for (const SettingKey& k : SettingKeys())
    EXPECT_TRUE(store.contains(QString::fromLatin1(k.key))) << k.key;
  const ServiceSettingsRec& s = G().ServiceSettings;
  EXPECT_EQ(s.LocalDBConnector, u"SQLITE"_qs);
  EXPECT_EQ(s.LocalHost, u"till.db"_qs);
  EXPECT_EQ(s.HQDBConnector, u"SQLITE"_qs);
  EXPECT_EQ(s.HQHost, u"headoffice.db"_qs);
  EXPECT_EQ(s.OdbcOptions, u"TDS_Version=7.4;ClientCharset=UTF-8"_qs);
  EXPECT_EQ(G().TillContext.TillNo, u"1"_qs);
  EXPECT_EQ(G().TillContext.Branch, u"001"_qs);
}

TEST_F(Settings, ValuesPasswordsAndWarnings) {
  G().ServiceSettings = ServiceSettingsRec();
  writeFile(
      "[HeadOffice]\nHost=HQ-SQL01\nPassword=\"s3cr;et,\\\"=x\"\n"
      "[LocalDatabase]\nPassword=a,b\n"
      "[Service]\nRunInterval=30\nReconnectWait=soon\n");
  QFile::setPermissions(path(u"tillserver.ini"_qs),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  QStringList warnings = load();
  const ServiceSettingsRec& s = G().ServiceSettings;
  EXPECT_EQ(s.HQHost, u"HQ-SQL01"_qs);
  EXPECT_EQ(s.HQPswd, u"s3cr;et,\"=x"_qs);
  EXPECT_EQ(s.LocalPswd, u"a,b"_qs);
  EXPECT_EQ(s.HQDBConnector, u"SQLOLEDB.1"_qs);  // not in the file: the built-in default
  EXPECT_EQ(s.RunInterval, 30);
  EXPECT_EQ(s.ReconnectWait, 0);
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings[0].contains(u"Service/ReconnectWait = \"soon\" is not a whole number"_qs));
  EXPECT_TRUE(warnings[1].contains(u"holds a password and can be read by other users"_qs));

  // Owner only: no warning. The environment overrides the file.
  QFile::setPermissions(path(u"tillserver.ini"_qs),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  qputenv("TILLSERVER_HQ_PASSWORD", "from-env");
  warnings = load();
  qunsetenv("TILLSERVER_HQ_PASSWORD");
  EXPECT_EQ(s.HQPswd, u"from-env"_qs);
  EXPECT_EQ(warnings.size(), 1);
}

TEST_F(Settings, AFileWithoutPasswordsIsNeverWarnedAbout) {
  writeFile("[HeadOffice]\nHost=HQ-SQL01\n");
  QFile::setPermissions(path(u"tillserver.ini"_qs),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  qputenv("TILLSERVER_LOCAL_PASSWORD", "from-env");
  EXPECT_TRUE(load().isEmpty());
  qunsetenv("TILLSERVER_LOCAL_PASSWORD");
  EXPECT_EQ(G().ServiceSettings.LocalPswd, u"from-env"_qs);
}

}  // namespace
