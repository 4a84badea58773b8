// ServiceSettings from the settings file: the embedded default, every key,
// passwords from the environment and the warnings.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>

#include "core/Settings.h"
#include "support/TestEnv.h"

using namespace core;

namespace {

// The till keys that every working file names.
const QByteArray kTill = "[Till]\nCompany=01\nBranch=001\nTillNo=1\n";

class Settings : public testsupport::TillTest {
 protected:
  // A file of its own name for each version of a file that a test loads: the
  // settings store may keep what it read from a file that changes within the
  // same second.
  QStringList load(const QString& name = u"tillserver.ini"_qs) {
    QStringList warnings;
    QString error;
    EXPECT_TRUE(LoadServiceSettings(platform::SettingsStore(path(name)), &warnings, &error))
        << error.toStdString();
    return warnings;
  }
  void writeFile(const QByteArray& text, const QString& name = u"tillserver.ini"_qs) {
    QFile file(path(name));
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

// The embedded default goes only into a folder that exists: a mistyped path
// never becomes a work folder.
TEST_F(Settings, NoDefaultIsWrittenWhereTheFolderIsMissing) {
  const QString file = path(u"no/such/tillserver.ini"_qs);
  QStringList warnings;
  QString error;
  EXPECT_FALSE(LoadServiceSettings(platform::SettingsStore(file), &warnings, &error));
  EXPECT_EQ(error, u"Cannot write the settings file "_qs + file + u": the folder "_qs +
                       path(u"no/such"_qs) + u" does not exist"_qs);
  EXPECT_FALSE(QFile::exists(path(u"no"_qs)));
}

TEST_F(Settings, ValuesPasswordsAndWarnings) {
  G().ServiceSettings = ServiceSettingsRec();
  writeFile(
      "[HeadOffice]\nHost=HQ-SQL01\nPassword=\"s3cr;et,\\\"=x\"\n"
      "[LocalDatabase]\nConnector=SQLITE\nPassword=a,b\n"
      "[Service]\nRunInterval=30\nReconnectWait=soon\n" + kTill);
  QFile::setPermissions(path(u"tillserver.ini"_qs),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  QStringList warnings = load();
  const ServiceSettingsRec& s = G().ServiceSettings;
  EXPECT_EQ(s.HQHost, u"HQ-SQL01"_qs);
  EXPECT_EQ(s.HQPswd, u"s3cr;et,\"=x"_qs);
  EXPECT_EQ(s.LocalPswd, u"a,b"_qs);
  EXPECT_EQ(s.HQDBConnector, u"SQLITE"_qs);  // not in the file: the embedded default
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

TEST_F(Settings, KeysLeftOutTakeTheEmbeddedDefault) {
  writeFile("[Till]\nTillNo=7\n");
  EXPECT_TRUE(load().isEmpty());
  ServiceSettingsRec expected;
  ApplyEmbeddedDefaults(expected);
  expected.TillNo = u"7"_qs;
  const ServiceSettingsRec& s = G().ServiceSettings;
  for (const SettingKey& k : SettingKeys()) {
    if (k.text)
      EXPECT_EQ(s.*k.text, expected.*k.text) << k.key;
    else
      EXPECT_EQ(s.*k.number, expected.*k.number) << k.key;
  }
}

TEST_F(Settings, NamesThatAreNotTheProgramsAreNamedAndIgnored) {
  writeFile(
      "RunInterval=5\n"
      "[Service]\nRunIntreval=2\nreconnectwait=3\n"
      "[till]\nCompany=02\nBranch=002\n"
      "[Tills]\nTillNo=9\n" + kTill);
  const QStringList warnings = load();
  const QString file = u"WARNING : Settings file "_qs + path(u"tillserver.ini"_qs) + u": "_qs;
  const QStringList expected = {
      file + u"RunInterval stands before any section and is ignored; it belongs under [Service]"_qs,
      file + u"[Service] RunIntreval is not a setting of the till server and is ignored; the "
             "settings of [Service] are RunInterval, ReconnectWait"_qs,
      file + u"[Service] reconnectwait is not a setting of the till server and is ignored; did you "
             "mean ReconnectWait?"_qs,
      file + u"the section [Tills] is not one of the till server's and is ignored; they are "
             "[LocalDatabase], [HeadOffice], [ODBC], [Till], [Service]"_qs,
      file + u"the section [till] is not one of the till server's and is ignored; did you mean "
             "[Till]?"_qs,
  };
  EXPECT_EQ(warnings, expected) << warnings.join(u'\n').toStdString();
  const ServiceSettingsRec& s = G().ServiceSettings;
  EXPECT_EQ(s.RunInterval, 0);
  EXPECT_EQ(s.ReconnectWait, 0);
  EXPECT_EQ(s.CO, u"01"_qs);
  EXPECT_EQ(s.TillNo, u"1"_qs);
}

TEST_F(Settings, TimesWhoseMillisecondsDoNotFitAreRefused) {
  struct Case {
    const char* runInterval;    // seconds
    const char* reconnectWait;  // minutes
    int runTaken, reconnectTaken;
  };
  const Case cases[] = {
      {"2147483", "35791", 2147483, 35791},  // the largest whose milliseconds fit
      {"2147484", "35792", 0, 0},
      {"99999999999", "40000000", 0, 0},
      {"-1", " 7 ", 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.runInterval) + " / " + c.reconnectWait);
    const QString name = u"case%1.ini"_qs.arg(&c - cases);
    writeFile("[Service]\nRunInterval=" + QByteArray(c.runInterval) + "\nReconnectWait=" +
                  QByteArray(c.reconnectWait) + "\n",
              name);
    const QStringList warnings = load(name);
    EXPECT_EQ(G().ServiceSettings.RunInterval, c.runTaken);
    EXPECT_EQ(G().ServiceSettings.ReconnectWait, c.reconnectTaken);
    QStringList expected;
    if (c.runTaken == 0)
      expected << u"Service/RunInterval = \"%1\" is not a whole number from 0 to 2147483; 0 is used"_qs
                      .arg(QLatin1String(c.runInterval));
    if (c.reconnectTaken == 0)
      expected << u"Service/ReconnectWait = \"%1\" is not a whole number from 0 to 35791; 0 is used"_qs
                      .arg(QLatin1String(c.reconnectWait));
    ASSERT_EQ(warnings.size(), expected.size()) << warnings.join(u"\n"_qs).toStdString();
    for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_TRUE(warnings[i].endsWith(expected[i]));
  }
}

TEST_F(Settings, AFileWithoutPasswordsIsNeverWarnedAbout) {
  writeFile("[HeadOffice]\nHost=HQ-SQL01\n[LocalDatabase]\nConnector=sqlite\n" + kTill);
  QFile::setPermissions(path(u"tillserver.ini"_qs),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  qputenv("TILLSERVER_LOCAL_PASSWORD", "from-env");
  EXPECT_TRUE(load().isEmpty());
  qunsetenv("TILLSERVER_LOCAL_PASSWORD");
  EXPECT_EQ(G().ServiceSettings.LocalPswd, u"from-env"_qs);
}

TEST_F(Settings, ValuesThatCannotWorkAreNamedInWarnings) {
  G().ServiceSettings = ServiceSettingsRec();
  writeFile(
      "[LocalDatabase]\nConnector=SQLLITE\n[HeadOffice]\nConnector=SQLNCLI11.1\n"
      "[Till]\nCompany=\nBranch=\" \"\nTillNo=\n");
  const QStringList warnings = load();
  ASSERT_EQ(warnings.size(), 4) << warnings.join(u'\n').toStdString();
  const char* named[] = {"LocalDatabase/Connector = \"SQLLITE\" is neither SQLITE nor",
                         "Till/Company is empty", "Till/Branch is empty", "Till/TillNo is empty"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(warnings[i].contains(QString::fromLatin1(named[i]))) << warnings[i].toStdString();
    EXPECT_TRUE(warnings[i].contains(path(u"tillserver.ini"_qs)));
  }
}

// The INI format starts a comment at a ";" outside double quotes. A cut is
// warned of where it can change what the program does: in a value that may
// hold a ";" of its own, or before what reads as a setting; a password's rest
// is not shown. A comment after a number or a code is a comment.
TEST_F(Settings, AValueCutAtASemicolonIsWarnedOfWhereItMatters) {
  G().ServiceSettings = ServiceSettingsRec();
  writeFile(
      "[ODBC]\nOptions=TDS_Version=7.4;ClientCharset=UTF-8;Port=1500\nDriver=\"Free;TDS\"\n"
      "[HeadOffice]\nPassword=semi;colon\nUser=\"a\\\";b\" ; a comment\n"
      "[LocalDatabase]\nHost=till.db ;\n"
      "[Service]\nRunInterval=5 ; seconds between two cycles\nReconnectWait=3;RunInterval=1\n"
      "[Till]\nCompany=01 ; head office\nBranch=001\nTillNo=1\n");
  QStringList warnings = load().filter(u"is cut at"_qs);
  const ServiceSettingsRec& s = G().ServiceSettings;
  EXPECT_EQ(s.OdbcOptions, u"TDS_Version=7.4"_qs);
  EXPECT_EQ(s.HQPswd, u"semi"_qs);
  EXPECT_EQ(s.HQUser, u"a\";b"_qs);
  EXPECT_EQ(s.RunInterval, 5);
  EXPECT_EQ(s.ReconnectWait, 3);
  EXPECT_EQ(s.CO, u"01"_qs);
  const QString file = u"WARNING : Settings file "_qs + path(u"tillserver.ini"_qs) + u": "_qs;
  const QString cut = u" is cut at its first \";\", where the INI format starts a comment: "_qs;
  const QString quote = u" is left out; if it belongs to the value, write the value in double quotes"_qs;
  EXPECT_EQ(warnings,
            QStringList({file + u"HeadOffice/User"_qs + cut + u"\"a comment\""_qs + quote,
                         file + u"HeadOffice/Password"_qs + cut + u"the rest"_qs + quote,
                         file + u"ODBC/Options"_qs + cut + u"\"ClientCharset=UTF-8;Port=1500\""_qs + quote,
                         file + u"Service/ReconnectWait"_qs + cut + u"\"RunInterval=1\" is left out; "
                                "write each setting on a line of its own"_qs}))
      << warnings.join(u'\n').toStdString();
}

// The INI format starts no comment at "#": a host written "till.db # the
// till" names a file of that whole name, and is warned of as the comment it
// was meant to be, naming the key. A "#" that belongs to a name, or that
// nothing follows, is no comment; a password's is never shown.
TEST_F(Settings, AnInlineCommentInAHostIsWarnedOf) {
  G().ServiceSettings = ServiceSettingsRec();
  writeFile("[LocalDatabase]\nHost=till.db # the till\nPassword=pass #1\n"
            "[HeadOffice]\nHost=hq#1.db\n" + kTill);
  QStringList warnings = load().filter(u"#"_qs);
  EXPECT_EQ(G().ServiceSettings.LocalHost, u"till.db # the till"_qs);
  EXPECT_EQ(warnings,
            QStringList{u"WARNING : Settings file "_qs + path(u"tillserver.ini"_qs) +
                        u": LocalDatabase/Host holds \" #\", which starts no comment in the INI "
                        "format (a \";\" does): \"till.db # the till\" is used whole as its "
                        "value; write the comment after a \";\" or on a line of its own"_qs})
      << warnings.join(u'\n').toStdString();
  writeFile("[LocalDatabase]\nHost=till.db #\n[HeadOffice]\nHost=hq.db # the head office\n" + kTill,
            u"second.ini"_qs);
  warnings = load(u"second.ini"_qs).filter(u"#"_qs);
  ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
  EXPECT_TRUE(warnings[0].contains(u": HeadOffice/Host holds \" #\""_qs)) << warnings[0].toStdString();
}

// A key written more than once takes the value of its last line, also across
// a section written twice; each is named with its lines and that value, a
// password's value never shown.
TEST_F(Settings, AKeyWrittenTwiceIsNamedWithTheValueUsed) {
  G().ServiceSettings = ServiceSettingsRec();
  writeFile(
      "[HeadOffice]\nPassword=secret1\nHost=hq\nPassword=\n"
      "[Service]\nRunInterval=5\n" + kTill +
      "[Service]\nRunInterval = 7\nReconnectWait=2\nRunInterval=9\n[Till]\nTillName=\"Front, left\"\n");
  QStringList warnings = load();
  const ServiceSettingsRec& s = G().ServiceSettings;
  EXPECT_EQ(s.HQPswd, QString());
  EXPECT_EQ(s.RunInterval, 9);
  EXPECT_EQ(s.TillName, u"Front, left"_qs);
  const QString file = u"WARNING : Settings file "_qs + path(u"tillserver.ini"_qs) + u": "_qs;
  EXPECT_EQ(warnings,
            QStringList({file + u"[HeadOffice] Password is written on lines 2 and 4; the one on "
                                "line 4 is used; the one used is empty"_qs,
                         file + u"[Service] RunInterval is written on lines 6, 12 and 14; the one "
                                "on line 14 is used: \"9\""_qs}))
      << warnings.join(u'\n').toStdString();
  EXPECT_FALSE(warnings.join(u' ').contains(u"secret1"_qs));
}

// A password written twice is never shown; that the one used is empty is said,
// as the cause of the login refusal to come, unless the environment gives it.
TEST_F(Settings, APasswordWrittenTwiceSaysOnlyWhetherTheOneUsedIsEmpty) {
  const struct {
    QByteArray last;          // the value of the line used
    const char* environment;  // TILLSERVER_HQ_PASSWORD, or nullptr
    QString says;
  } cases[] = {
      {"", nullptr, u"; the one used is empty"_qs},
      {"secret2", nullptr, u", its value not shown"_qs},
      {"", "from-env", u", its value not shown"_qs},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says.toStdString());
    if (c.environment) qputenv("TILLSERVER_HQ_PASSWORD", c.environment);
    const QString name = u"twice%1.ini"_qs.arg(++n);
    writeFile("[HeadOffice]\nPassword=secret1\nPassword=" + c.last + "\n" + kTill, name);
    const QStringList warnings = load(name);
    qunsetenv("TILLSERVER_HQ_PASSWORD");
    EXPECT_EQ(warnings.filter(u"written on lines"_qs).join(u'\n'),
              u"WARNING : Settings file "_qs + path(name) +
                  u": [HeadOffice] Password is written on lines 2 and 3; the one on line 3 is "
                  "used"_qs + c.says);
    EXPECT_FALSE(warnings.join(u' ').contains(u"secret"_qs));
  }
}

// A value that a SQL Server connection must brace ends where it holds "};":
// the start stops naming its key, never its value. Any other "}" arrives as
// written, and a value that needs no braces, or a SQLite connection's, goes.
TEST_F(Settings, AValueTheDriverCannotBeGivenStopsTheStart) {
  const struct {
    QByteArray section;
    const char* refused;  // the key named; nullptr when it loads
  } cases[] = {
      {"[LocalDatabase]\nConnector=MSOLEDBSQL\nPassword=\"semi};colon\"\n",
       "LocalDatabase/Password (or TILLSERVER_LOCAL_PASSWORD) holds \"};\" and must be braced"},
      {"[HeadOffice]\nConnector=MSOLEDBSQL\nUser=\"{admin};\"\n", "HeadOffice/User holds \"};\""},
      {"[HeadOffice]\nConnector=MSOLEDBSQL\nPassword=\" lead};\"\n",
       "HeadOffice/Password (or TILLSERVER_HQ_PASSWORD) holds \"};\""},
      {"[HeadOffice]\nConnector=MSOLEDBSQL\nPassword=\"a;b}c\"\n", nullptr},
      {"[HeadOffice]\nConnector=MSOLEDBSQL\nPassword=\";}\"\n", nullptr},
      {"[HeadOffice]\nConnector=MSOLEDBSQL\nPassword=brace};close\n", nullptr},
      {"[HeadOffice]\nConnector=SQLITE\nPassword=\"semi};colon\"\n", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section.toStdString());
    const QString name = u"case%1.ini"_qs.arg(++n);
    writeFile(c.section + kTill, name);
    QStringList warnings;
    QString error;
    const bool loaded =
        LoadServiceSettings(platform::SettingsStore(path(name)), &warnings, &error);
    EXPECT_EQ(loaded, c.refused == nullptr) << error.toStdString();
    if (!c.refused) continue;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.refused))) << error.toStdString();
    EXPECT_TRUE(error.contains(path(name)));
    EXPECT_FALSE(error.contains(u"colon"_qs) || error.contains(u"lead"_qs)) << error.toStdString();
  }
}

TEST_F(Settings, AFileThatIsNoSettingsFileStopsTheStartNamingItself) {
  // A working file as an editor saves it in UTF-16, with its byte-order mark
  // or without: said in one line, with no warning of its garbled names.
  const QString working = QString::fromLatin1(kTill + "[LocalDatabase]\nHost=till.db\n");
  const auto saved = [&](QStringConverter::Encoding encoding, bool mark) {
    QStringEncoder encode(encoding, mark ? QStringConverter::Flag::WriteBom
                                         : QStringConverter::Flag::Default);
    return QByteArray(encode(working));
  };
  const char* const wide = "is saved as UTF-16, which the program does not read: save it as UTF-8";
  const struct {
    QByteArray text;
    const char* problem;
  } cases[] = {
      {"", "is empty"},
      {" \n\n\t\n", "is empty"},
      {"\x7f" "ELF\x02\x01\x01\0\0\0garbage=\xff\xfe", "holds none of the till server's settings"},
      {"[Database]\nServer=hq\n", "holds none of the till server's settings"},
      {saved(QStringConverter::Utf16LE, true), wide},
      {saved(QStringConverter::Utf16BE, true), wide},
      {saved(QStringConverter::Utf16LE, false), wide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(8).toHex().toStdString());
    writeFile(c.text);
    QStringList warnings;
    QString error;
    EXPECT_FALSE(LoadServiceSettings(platform::SettingsStore(path(u"tillserver.ini"_qs)), &warnings,
                                     &error));
    EXPECT_TRUE(error.startsWith(u"The settings file "_qs + path(u"tillserver.ini"_qs)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromLatin1(c.problem))) << error.toStdString();
    if (c.problem == wide) {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }
  }
  // A folder in the file's place cannot be read.
  QDir().mkpath(path(u"folder.ini"_qs));
  QStringList warnings;
  QString error;
  EXPECT_FALSE(
      LoadServiceSettings(platform::SettingsStore(path(u"folder.ini"_qs)), &warnings, &error));
  EXPECT_TRUE(error.contains(path(u"folder.ini"_qs) + u" cannot be read"_qs)) << error.toStdString();
}

// The README's settings table is what an operator goes by: it names every key,
// in the order the embedded default writes them, with the value written.
TEST(SettingsReference, TheReadmeTableGivesEveryKeyWithItsEmbeddedDefault) {
  QFile readme(QStringLiteral(TILLSERVER_SOURCE_DIR "/README.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(readme.readAll()).split(u'\n');
  const qsizetype section = lines.indexOf(u"## Settings"_qs);
  ASSERT_GE(section, 0);
  // | `Section/Key` | setting | `default` |   (an empty default cell: no default)
  static const QRegularExpression row(
      u"^\\|\\s*`([^`]+/[^`]+)`\\s*\\|.*\\|\\s*(?:`([^`]*)`)?\\s*\\|\\s*$"_qs);
  QStringList documented, embedded;
  for (qsizetype i = section + 1; i < lines.size() && !lines[i].startsWith(u"## "_qs); ++i)
    if (const QRegularExpressionMatch m = row.match(lines[i]); m.hasMatch())
      documented << m.captured(1) + u" = "_qs + m.captured(2);
  for (const SettingKey& k : SettingKeys())
    embedded << QString::fromLatin1(k.key) + u" = "_qs + QString::fromLatin1(k.embeddedDefault);
  EXPECT_EQ(documented, embedded) << documented.join(u'\n').toStdString();
}

}  // namespace
