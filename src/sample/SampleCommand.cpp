// The sample command. See SampleCommand.h.
#include "sample/SampleCommand.h"

#include <QFile>
#include <QScopeGuard>
#include <exception>

#include "core/Globals.h"
#include "core/Settings.h"
#include "platform/SettingsStore.h"
#include "sample/HeadOfficeDb.h"

namespace sample {

bool MakeSampleForSettings(const QString& settingsFile, const QString& exeName, QString* report,
                           QStringList* warnings, QString* error) {
  const platform::SettingsStore store(settingsFile);
  // A refused sample leaves the work folder as it was: the service's start
  // makes its folders, and a settings file written here goes again.
  const bool settingsWritten = !store.exists();
  bool made = false;
  const auto unwrite = qScopeGuard([&] {
    if (settingsWritten && !made) QFile::remove(store.path());
  });
  if (!core::SetStartValues(store.folder(), exeName, error) ||
      !core::LoadServiceSettings(store, warnings, error))
    return false;
  const core::ServiceSettingsRec& s = core::G().ServiceSettings;
  const std::pair<const char*, QString> connectors[] = {
      {"LocalDatabase/Connector", s.LocalDBConnector}, {"HeadOffice/Connector", s.HQDBConnector}};
  for (const auto& [key, value] : connectors) {
    if (core::IsSQLiteConnector(value)) continue;
    *error = u"No sample was made: the sample databases are SQLite files, and %1 in %2 is \"%3\""_qs
                 .arg(QString::fromLatin1(key), store.path(), value);
    return false;
  }
  const QString hqFile = core::SQLiteFilePath(s.HQHost);
  const QString tillFile = core::SQLiteFilePath(s.LocalHost);
  try {
    // What a run that died left is never a sample: it goes first.
    if (const QStringList removed = ClearUnfinishedSample(hqFile, tillFile); !removed.isEmpty())
      warnings->append(u"Removed what a sample run that did not finish left: "_qs +
                       removed.join(u", "_qs));
    if (QFile::exists(hqFile)) {
      *error = u"No sample was made: the head office %1 exists already"_qs.arg(hqFile);
      return false;
    }
    *report = u"Made "_qs + MakeSampleDatabases(hqFile, tillFile);
    made = true;
    return true;
  } catch (const SampleRefused& e) {
    *error = u"No sample was made: "_qs + QString::fromStdString(e.what());
    return false;
  } catch (const std::exception& e) {
    *error = u"The sample databases could not be made: "_qs + QString::fromLocal8Bit(e.what());
    return false;
  }
}

}  // namespace sample
