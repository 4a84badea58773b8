// Databases built from the till catalogue: the tables of a till database, and a
// head-office database that holds the same tables (so every column name matches
// the till's by construction) plus what only the head office has. The sample
// pair that `tillserver --make-sample` makes, and the test fixtures, use them.
//
// Invariants: every table is written by the SQLite schema dialect in its current
// layout (the creation columns and the columns that the column changes add), as
// the schema build makes a new till database, without the build's lookups and
// indexes, which would cost every test a quarter of a second. Helpers throw
// std::runtime_error with the database's text when a statement fails.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

#include "platform/Database.h"

namespace sample {

// Opens (or creates) a SQLite file on the connection; throws when it cannot.
void OpenSQLiteFile(platform::Database& db, const QString& file);

// Creates every table of the till catalogue in the connection's main database.
void CreateTillTables(platform::Database& db);

// Creates a head office: the till tables, SvrTrig.SAPRetnCode,
// POSTillMaster.OffLineTill, and the tables SVRHQTrig, ORDHeader, ORDDetails,
// WKSOrdHdr, WKSOrdDetl, STKBalance and SysReports.
void CreateHeadOfficeTables(platform::Database& db);

// Creates a head-office file; throws when it exists already or cannot be built.
void MakeHeadOfficeFile(const QString& file);

// Thrown when a sample would meet a till's own data: nothing was made.
class SampleRefused : public std::runtime_error {
 public:
  explicit SampleRefused(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

// Makes a sample pair of databases for the company, branch and till of the
// till context: a head office (which must not exist yet) with master data and
// a few head-office triggers, and the till's side, the master data of a till
// that has been set up and a few local triggers, in a new till database or in
// one that holds no till's data yet (one that starts have built and that has
// never reached a head office: the catalogue's tables, those it lacks created,
// and at most the program's rows about itself, its version and SYSControl).
// Each file is made aside and put in place whole (FileInMaking): a run that
// fails, or dies, leaves nothing that ClearUnfinishedSample would not clear.
// The till is held as a till server holds it (platform::DatabaseFileLock)
// until the sample is made. Throws SampleRefused, having made nothing, when
// the till holds other rows, or another till server holds it (with the line
// that refuses a till server's start on the settings' local database).
// Returns what it made, for the person who ran it.
QString MakeSampleDatabases(const QString& hqFile, const QString& tillFile);

// Removes what a run of MakeSampleDatabases that died left of the pair: the
// files under making names beside each, and a head office it had put in place
// when its till holds no till's data. Returns the files removed; throws
// std::runtime_error when the till cannot be read.
QStringList ClearUnfinishedSample(const QString& hqFile, const QString& tillFile);

}  // namespace sample
