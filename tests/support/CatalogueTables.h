// Creates tables of the local table catalogue on a SQLite connection, the way
// the schema build lays them out (the RecID key first), for tests that need a
// few tables without running the whole build.
#pragma once

#include <QStringList>

#include "platform/Database.h"

namespace testsupport {

// Creates each named table (a catalogue name, any case) with its columns, plus
// the extra column declarations given (say the head office's "SAPRetnCode").
void CreateCatalogueTables(platform::Database& db, const QStringList& tables,
                           const QStringList& extraColumns = {});

}  // namespace testsupport
