// `tillserver --make-sample`: the sample databases for the till that a
// settings file describes, where that file puts its SQLite databases.
#pragma once

#include <QString>
#include <QStringList>

namespace sample {

// Reads the settings file (writing the embedded default first when it does not
// exist) and makes the sample pair there (MakeSampleDatabases): the head
// office, which must not exist yet, and the till's side, in a new till database
// or one that holds no till's data yet. True with *report saying what was made;
// false with *error, having made nothing (no folder, and no settings file
// either), when the settings cannot be used, a database is not SQLite, the head
// office exists already, the till holds data or a file cannot be built. The
// caller holds the work folder's single-instance lock. What a sample run that
// died left is removed first (ClearUnfinishedSample).
// *warnings get the settings' warnings, and the files so removed.
[[nodiscard]] bool MakeSampleForSettings(const QString& settingsFile, const QString& exeName,
                                         QString* report, QStringList* warnings, QString* error);

}  // namespace sample
