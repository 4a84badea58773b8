// Test databases built from the till catalogue: the tables of a till database,
// and a head-office database that holds the same tables (so every column name
// matches the till's by construction) plus what only the head office has.
//
// Invariants: every table is written by the SQLite schema dialect in its current
// layout (the creation columns and the columns that the column changes add), as
// the schema build makes a new till database, without the build's lookups and
// indexes, which would cost every test a quarter of a second. Helpers throw
// std::runtime_error with the database's text when a statement fails, which a
// test reports as its failure.
#pragma once

#include <QString>

#include "platform/Database.h"
#include "support/TestEnv.h"

namespace testsupport {

// Opens (or creates) a SQLite file on the connection; throws when it cannot.
void OpenSQLiteFile(platform::Database& db, const QString& file);

// Creates every table of the till catalogue in the connection's main database.
void CreateTillTables(platform::Database& db);

// Creates a head office: the till tables, SvrTrig.SAPRetnCode,
// POSTillMaster.OffLineTill, the tables SVRHQTrig, ORDHeader, ORDDetails,
// WKSOrdHdr, WKSOrdDetl, STKBalance and SysReports, and the index that serves
// the till servers' queue read (HQQueueIndex).
void CreateHeadOfficeTables(platform::Database& db);

// Creates a head-office file; throws when it exists already or cannot be built.
void MakeHeadOfficeFile(const QString& file);

// Makes a sample pair of databases in `folder` for company "01", branch "001"
// and till "1": headoffice.db with master data and a few head-office triggers,
// and, when the folder has none yet, till.db with a few local triggers. Returns
// what it made, for the person who ran it.
QString MakeSampleDatabases(const QString& folder);

// A till test with both databases built: the till tables in till.db, the head
// office in headoffice.db (attached to the local connection), both connected.
class HeadOfficeTest : public TillTest {
 protected:
  void SetUp() override;

  static platform::Database& local() { return core::tData.KorvaneTILL; }
  static platform::Database& hq() { return core::gData.Korvane; }
};

}  // namespace testsupport
