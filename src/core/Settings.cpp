// ServiceSettings from the settings file. See Settings.h.
#include "core/Settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringConverter>
#include <QtGlobal>
#include <limits>
#include <optional>

#include "core/WindowLog.h"

namespace core {
namespace {

using S = ServiceSettingsRec;

constexpr SettingKey kKeys[] = {
    {"LocalDatabase/Connector", &S::LocalDBConnector, nullptr, "SQLITE", nullptr},
    {"LocalDatabase/Host", &S::LocalHost, nullptr, "till.db", nullptr},
    {"LocalDatabase/Database", &S::LocalDBase, nullptr, "TILL", nullptr},
    {"LocalDatabase/User", &S::LocalUser, nullptr, "", nullptr},
    {"LocalDatabase/Password", &S::LocalPswd, nullptr, "", "TILLSERVER_LOCAL_PASSWORD"},
    {"HeadOffice/Connector", &S::HQDBConnector, nullptr, "SQLITE", nullptr},
    {"HeadOffice/Host", &S::HQHost, nullptr, "headoffice.db", nullptr},
    {"HeadOffice/Database", &S::HQDBase, nullptr, "KORVANE", nullptr},
    {"HeadOffice/User", &S::HQUser, nullptr, "", nullptr},
    {"HeadOffice/Password", &S::HQPswd, nullptr, "", "TILLSERVER_HQ_PASSWORD"},
    {"HeadOffice/LinkProvider", &S::HQLinkProvider, nullptr, "SQLOLEDB.1", nullptr},
    {"ODBC/Driver", &S::OdbcDriver, nullptr, "FreeTDS", nullptr},
    {"ODBC/Options", &S::OdbcOptions, nullptr, "TDS_Version=7.4;ClientCharset=UTF-8", nullptr},
    {"ODBC/ConnectTimeout", nullptr, &S::ConnectTimeout, "0", nullptr, 1000},
    {"ODBC/StatementTimeout", nullptr, &S::StatementTimeout, "0", nullptr, 1000},
    {"Till/Company", &S::CO, nullptr, "01", nullptr},
    {"Till/Branch", &S::Branch, nullptr, "001", nullptr},
    {"Till/TillNo", &S::TillNo, nullptr, "1", nullptr},
    {"Till/TillName", &S::TillName, nullptr, "Till 1", nullptr},
    {"Service/RunInterval", nullptr, &S::RunInterval, "0", nullptr, 1000},
    {"Service/ReconnectWait", nullptr, &S::ReconnectWait, "0", nullptr, 60 * 1000},
};

// The largest value a number key takes: a time's milliseconds must fit an int.
int LargestNumber(const SettingKey& k) {
  return k.unitMs > 0 ? std::numeric_limits<int>::max() / k.unitMs
                      : std::numeric_limits<int>::max();
}

// Why the file cannot be the settings file (it cannot be read, is empty, or
// holds none of the keys); empty when it can.
QString FileProblem(const platform::SettingsStore& store) {
  QFile file(store.path());
  if (!file.open(QIODevice::ReadOnly))
    return u"The settings file %1 cannot be read: %2"_qs.arg(store.path(), file.errorString());
  if (file.readAll().trimmed().isEmpty()) return u"The settings file %1 is empty"_qs.arg(store.path());
  for (const SettingKey& k : kKeys)
    if (store.contains(QString::fromLatin1(k.key))) return QString();
  return u"The settings file %1 holds none of the till server's settings (such as %2); "
         "it is not a settings file of this program"_qs.arg(store.path(),
                                                             QString::fromLatin1(kKeys[0].key));
}

// Why a file that an editor saved as UTF-16 (or UTF-32) cannot be the settings
// file: told by its byte-order mark, or by a zero byte in its first
// character. Its every name would read as garbage; empty for any other file.
QString WideFileProblem(const platform::SettingsStore& store) {
  QFile file(store.path());
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QByteArray head = file.read(4);
  const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(head);
  const bool wide = marked ? *marked != QStringConverter::Utf8
                           : head.size() >= 2 && (head[0] == '\0' || head[1] == '\0');
  if (!wide) return QString();
  const bool utf32 = marked && (*marked == QStringConverter::Utf32LE ||
                                *marked == QStringConverter::Utf32BE);
  return u"The settings file %1 is saved as %2, which the program does not read: save it as "
         "UTF-8"_qs.arg(store.path(), utf32 ? u"UTF-32"_qs : u"UTF-16"_qs);
}

// The connectors that name a backend: SQLITE, and the SQL Server providers.
bool IsKnownConnector(const QString& connector) {
  static const QStringList known{u"SQLITE"_qs,      u"SQLOLEDB"_qs,    u"SQLOLEDB.1"_qs,
                                 u"SQLNCLI10"_qs,   u"SQLNCLI10.1"_qs, u"SQLNCLI11"_qs,
                                 u"SQLNCLI11.1"_qs, u"MSOLEDBSQL"_qs,  u"MSOLEDBSQL.1"_qs};
  return known.contains(connector.trimmed(), Qt::CaseInsensitive);
}

// Values that load but cannot work, each named in a warning.
void WarnOfUnworkableValues(const platform::SettingsStore& store, const ServiceSettingsRec& s,
                            QStringList* warnings) {
  const std::pair<const char*, const QString*> connectors[] = {
      {"LocalDatabase/Connector", &s.LocalDBConnector}, {"HeadOffice/Connector", &s.HQDBConnector}};
  for (const auto& [key, value] : connectors)
    if (!IsKnownConnector(*value))
      warnings->append(
          u"WARNING : Settings file %1: %2 = \"%3\" is neither SQLITE nor a SQL Server provider "
          "(SQLOLEDB.1, SQLNCLI11.1, MSOLEDBSQL); it is taken as SQL Server"_qs.arg(
              store.path(), QString::fromLatin1(key), ShownEscaped(*value)));
  const std::pair<const char*, const QString*> tillKeys[] = {
      {"Till/Company", &s.CO}, {"Till/Branch", &s.Branch}, {"Till/TillNo", &s.TillNo}};
  for (const auto& [key, value] : tillKeys)
    if (value->trimmed().isEmpty())
      warnings->append(u"WARNING : Settings file %1: %2 is empty; no trigger row matches an empty "
                       "value"_qs.arg(store.path(), QString::fromLatin1(key)));
  // The INI format starts a comment at ";" alone: a host written
  // "till.db # the till" names a file, or a server, of that whole name.
  static const QRegularExpression inlineComment(u"\\s#.*\\S"_qs);
  const std::pair<const char*, const QString*> hosts[] = {{"LocalDatabase/Host", &s.LocalHost},
                                                          {"HeadOffice/Host", &s.HQHost}};
  for (const auto& [key, value] : hosts)
    if (inlineComment.match(*value).hasMatch())
      warnings->append(u"WARNING : Settings file %1: %2 holds \" #\", which starts no comment in "
                       "the INI format (a \";\" does): \"%3\" is used whole as its value; write "
                       "the comment after a \";\" or on a line of its own"_qs.arg(
                           store.path(), QString::fromLatin1(key), ShownEscaped(*value)));
}

// The values that may hold a ";" of their own: a cut in one loses part of it.
bool MayHoldSemicolon(const QString& key) {
  static const QStringList keys{
      u"LocalDatabase/Host"_qs, u"LocalDatabase/Database"_qs, u"LocalDatabase/User"_qs,
      u"LocalDatabase/Password"_qs, u"HeadOffice/Host"_qs, u"HeadOffice/Database"_qs,
      u"HeadOffice/User"_qs, u"HeadOffice/Password"_qs, u"ODBC/Driver"_qs, u"ODBC/Options"_qs,
      u"Till/TillName"_qs};
  return keys.contains(key);
}

// The keys as the file writes them, read once: each of the program's keys
// written more than once (the last is used, as QSettings reads it), and each
// value that the INI format cut at a ";" (it starts a comment there) where the
// cut can change what the program does: a value that may hold a ";", or a cut
// that reads as a setting of its own. A password's value is never shown.
void WarnOfWrittenKeys(const platform::SettingsStore& store, QStringList* warnings) {
  const std::vector<platform::SettingsStore::WrittenKey> written = store.writtenKeys();
  const auto warn = [&](const QString& text) {
    warnings->append(u"WARNING : Settings file %1: "_qs.arg(store.path()) + text);
  };
  static const QRegularExpression setting(u"\\w\\s*="_qs);
  for (const SettingKey& k : kKeys) {
    const QString key = QString::fromLatin1(k.key);
    QStringList lines;
    QString cut;
    for (const auto& w : written) {
      if (w.key != key) continue;
      lines << QString::number(w.line);
      cut = w.cutAway;  // the last line's, the one used
    }
    if (lines.size() > 1) {
      const QString last = lines.takeLast();
      // A password's emptiness reveals nothing, and names the cause of the
      // login refusal that follows.
      const bool emptyPassword = k.environment && store.value(key).isEmpty() &&
                                 qEnvironmentVariable(k.environment).isEmpty();
      warn(u"[%1] %2 is written on lines %3 and %4; the one on line %4 is used"_qs.arg(
               key.section(u'/', 0, 0), key.section(u'/', 1), lines.join(u", "_qs), last) +
           (emptyPassword   ? u"; the one used is empty"_qs
            : k.environment ? u", its value not shown"_qs
                            : u": \""_qs + ShownEscaped(store.value(key)) + u'"'));
    }
    if (cut.isEmpty()) continue;
    const bool ownValue = MayHoldSemicolon(key);
    if (!ownValue && !cut.contains(setting)) continue;  // a comment
    warn(u"%1 is cut at its first \";\", where the INI format starts a comment: %2 is left out; "_qs
             .arg(key, k.environment ? u"the rest"_qs : u'"' + ShownEscaped(cut) + u'"') +
         (ownValue ? u"if it belongs to the value, write the value in double quotes"_qs
                   : u"write each setting on a line of its own"_qs));
  }
}

// Why a value that a SQL Server connection sends in its ODBC connection string
// cannot be sent (see OdbcCarries); empty when every one can.
QString UncarriedValue(const platform::SettingsStore& store, const ServiceSettingsRec& s) {
  const struct {
    const QString* connector;
    const char* section;
    const char* environment;
    std::pair<const char*, const QString*> values[4];
  } connections[] = {
      {&s.LocalDBConnector, "LocalDatabase", "TILLSERVER_LOCAL_PASSWORD",
       {{"Host", &s.LocalHost}, {"Database", &s.LocalDBase}, {"User", &s.LocalUser},
        {"Password", &s.LocalPswd}}},
      {&s.HQDBConnector, "HeadOffice", "TILLSERVER_HQ_PASSWORD",
       {{"Host", &s.HQHost}, {"Database", &s.HQDBase}, {"User", &s.HQUser},
        {"Password", &s.HQPswd}}},
  };
  for (const auto& c : connections) {
    if (IsSQLiteConnector(*c.connector)) continue;
    for (const auto& [name, value] : c.values) {
      if (OdbcCarries(*value)) continue;
      const bool password = qstrcmp(name, "Password") == 0;
      return u"Settings file %1: %2/%3%4 holds \"};\" and must be braced in the ODBC "
             "connection string (it holds a \";\" or begins with \"{\" or a blank), where \"};\" "
             "ends a braced value: the driver would get it cut there; change it"_qs.arg(
                 store.path(), QString::fromLatin1(c.section), QString::fromLatin1(name),
                 password ? u" (or %1)"_qs.arg(QString::fromLatin1(c.environment)) : QString());
    }
  }
  return QString();
}

// The one of `names` that differs from `name` in case alone; empty when none.
QString SameButForCase(const QString& name, const QStringList& names) {
  for (const QString& known : names)
    if (known.compare(name, Qt::CaseInsensitive) == 0) return known;
  return QString();
}

// Names in the file that are not the program's (a misspelt key or section, a
// key before any section): each is ignored, and named in a warning with what
// the program knows in its place.
void WarnOfUnknownNames(const platform::SettingsStore& store, QStringList* warnings) {
  QStringList keys, sections;
  for (const SettingKey& k : kKeys) {
    keys << QString::fromLatin1(k.key);
    if (const QString section = keys.last().section(u'/', 0, 0); !sections.contains(section))
      sections << section;
  }
  const auto warn = [&](const QString& text) {
    warnings->append(u"WARNING : Settings file %1: "_qs.arg(store.path()) + text);
  };
  const auto bracketed = [](const QStringList& names) {
    return u"["_qs + names.join(u"], ["_qs) + u']';
  };
  QStringList unknownSections;
  for (const QString& key : store.keys()) {
    if (keys.contains(key)) continue;
    const qsizetype slash = key.indexOf(u'/');
    if (slash < 0) {
      QStringList names;
      for (const QString& known : keys) names << known.section(u'/', 1);
      const qsizetype meant = names.indexOf(SameButForCase(key, names));
      warn(u"%1 stands before any section and is ignored"_qs.arg(ShownEscaped(key)) +
           (meant < 0 ? QString()
                      : u"; it belongs under [%1]"_qs.arg(keys[meant].section(u'/', 0, 0))));
      continue;
    }
    const QString section = key.left(slash), name = key.mid(slash + 1);
    if (!sections.contains(section)) {
      if (unknownSections.contains(section)) continue;
      unknownSections << section;
      const QString meant = SameButForCase(section, sections);
      warn(u"the section [%1] is not one of the till server's and is ignored; "_qs.arg(
               ShownEscaped(section)) +
           (meant.isEmpty() ? u"they are "_qs + bracketed(sections)
                            : u"did you mean [%1]?"_qs.arg(meant)));
      continue;
    }
    QStringList names;
    for (const QString& known : keys)
      if (known.section(u'/', 0, 0) == section) names << known.section(u'/', 1);
    const QString meant = SameButForCase(name, names);
    warn(u"[%1] %2 is not a setting of the till server and is ignored; "_qs.arg(section,
                                                                              ShownEscaped(name)) +
         (meant.isEmpty() ? u"the settings of [%1] are %2"_qs.arg(section, names.join(u", "_qs))
                          : u"did you mean %1?"_qs.arg(meant)));
  }
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return kKeys; }

bool WriteEmbeddedDefault(const platform::SettingsStore& store, QString* error) {
  std::vector<std::pair<QString, QString>> values;
  for (const SettingKey& k : kKeys)
    values.emplace_back(QString::fromLatin1(k.key), QString::fromLatin1(k.embeddedDefault));
  return store.create(values, error);
}

void ApplyEmbeddedDefaults(ServiceSettingsRec& settings) {
  for (const SettingKey& k : kKeys) {
    const QString value = QString::fromLatin1(k.embeddedDefault);
    if (k.text)
      settings.*k.text = value;
    else
      settings.*k.number = value.toInt();
  }
}

bool ReadServiceSettings(const platform::SettingsStore& store, ServiceSettingsRec* settings,
                         QStringList* warnings, QString* error) {
  if (const QString problem = WideFileProblem(store); !problem.isEmpty()) {
    *error = problem;
    return false;
  }
  WarnOfUnknownNames(store, warnings);
  WarnOfWrittenKeys(store, warnings);
  if (const QString problem = FileProblem(store); !problem.isEmpty()) {
    *error = problem;
    return false;
  }
  ServiceSettingsRec& s = *settings;
  bool holdsPassword = false;
  for (const SettingKey& k : kKeys) {
    const QString key = QString::fromLatin1(k.key);
    // A key left out takes the value the embedded default writes.
    QString value = store.contains(key) ? store.value(key) : QString::fromLatin1(k.embeddedDefault);
    if (k.environment) {
      holdsPassword = holdsPassword || !value.isEmpty();
      if (const QString fromEnvironment = qEnvironmentVariable(k.environment);
          !fromEnvironment.isEmpty())
        value = fromEnvironment;
    }
    if (k.text) {
      s.*k.text = value;
      continue;
    }
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    const int largest = LargestNumber(k);
    if (ok && n >= 0 && n <= largest) {
      s.*k.number = n;
    } else {
      warnings->append(
          u"WARNING : Settings file %1: %2 = \"%3\" is not a whole number from 0 to %4; "
          "0 is used"_qs.arg(store.path(), key, ShownEscaped(value), QString::number(largest)));
      s.*k.number = 0;
    }
  }
  if (holdsPassword && store.readableByOthers())
    warnings->append(
        u"WARNING : Settings file %1 holds a password and can be read by other "
        "users; allow its owner alone to read it (chmod 600)"_qs.arg(store.path()));
  WarnOfUnworkableValues(store, s, warnings);
  if (const QString uncarried = UncarriedValue(store, s); !uncarried.isEmpty()) {
    *error = uncarried;
    return false;
  }
  return true;
}

bool LoadServiceSettings(const platform::SettingsStore& store, QStringList* warnings,
                         QString* error) {
  if (!store.exists() && !WriteEmbeddedDefault(store, error)) return false;
  if (!ReadServiceSettings(store, &G().ServiceSettings, warnings, error)) return false;
  const ServiceSettingsRec& s = G().ServiceSettings;
  TillContextRec& tc = G().TillContext;
  tc.CO = s.CO;
  tc.Branch = s.Branch;
  tc.TillNo = s.TillNo;
  tc.TillName = s.TillName;
  return true;
}

}  // namespace core
