// The schema routines on a real local database: each acts only where its
// catalogue test finds the change missing, and a failed test never leads to a
// DROP.
#include <optional>

#include "platform/Dialect.h"
#include "schema/Catalogue.h"
#include "schema/SchemaRoutines.h"
#include "schema/SchemaTestSupport.h"

namespace {

using schema::SchemaRoutines;

// Gives each test a SchemaRoutines on the SQLite dialect plus createStatement; the database
// helpers (execLocal, scalarLocal, columns, indexes, dialogs) come from schematest::SchemaTest.
class SchemaRoutinesTest : public schematest::SchemaTest {
 protected:
  // The dialect's own CREATE TABLE for a catalogue table. The name must be one that FindTable
  // knows, and it is turned into a std::string for that lookup.
  QString createStatement(const QString& table) {
    const std::string name = table.toStdString();
    return routines.dialect().createTable(table, *schema::FindTable(name));
  }
  // In the dialect of the fixture's SQLite connection, named: the fixture is
  // made before its SetUp opens it, while the module may still hold the
  // connection a test before left (a SQL Server one).
  SchemaRoutines routines{schema::SchemaDialect::For(platform::SQLiteDialect())};
};

// Three tables, three outcomes: SYSCompany exists and is asked for in lower case; SYSBranch's name
// is taken by a view; SYSAP exists only on the head-office connection. Each call reports true.
TEST_F(SchemaRoutinesTest, CreateTableMakesTheKeyAndLeavesWhatExistsAlone) {
  execLocal(u"CREATE TABLE SYSCompany (CO nvarchar(5))"_qs);
  execLocal(u"INSERT INTO SYSCompany VALUES ('01')"_qs);
  execLocal(u"CREATE TABLE Base (x)"_qs);
  execLocal(u"CREATE VIEW SYSBranch AS SELECT x FROM Base"_qs);
  // The head office's table of the same name is another database's business.
  connectHQ();
  execHQ(u"CREATE TABLE SYSAP (CO TEXT)"_qs);

  // Found despite the case difference, so its lone CO column and its row stay as they were.
  EXPECT_TRUE(routines.sg_CreateTable(u"syscompany"_qs, createStatement(u"SYSCompany"_qs)));
  EXPECT_TRUE(routines.sg_CreateTable(u"SYSBranch"_qs, createStatement(u"SYSBranch"_qs)));
  EXPECT_TRUE(routines.sg_CreateTable(u"SYSAP"_qs, createStatement(u"SYSAP"_qs)));
  EXPECT_TRUE(dialogs.errors.empty());

  EXPECT_EQ(columns(u"SYSCompany"_qs), QStringList{u"CO"_qs});
  EXPECT_EQ(scalarLocal(u"SELECT CO FROM SYSCompany"_qs), u"01"_qs);
  EXPECT_FALSE(tableExists(u"SYSBranch"_qs));  // the view stands in its place
  ASSERT_TRUE(tableExists(u"SYSAP"_qs));
  // RecID and nine more columns, with the key written inline as a named constraint.
  EXPECT_EQ(columns(u"SYSAP"_qs).size(), 1u + 9u);
  EXPECT_TRUE(scalarLocal(u"SELECT sql FROM main.sqlite_master WHERE name = 'SYSAP'"_qs)
                  .contains(u"[RecID]                  INTEGER CONSTRAINT [SYSAP_idx00] PRIMARY KEY AUTOINCREMENT"_qs));
}

// Each case adds a column to T, passed as "t" so the table is found whatever its case. It then
// tries again with the column name upper-cased, which returns false because the column already
// exists. The one existing row then shows the value the new column received.
TEST_F(SchemaRoutinesTest, AddColumnFillsExistingRowsWithItsDefault) {
  execLocal(u"CREATE TABLE T (RecID INTEGER PRIMARY KEY, Old nvarchar(5))"_qs);
  execLocal(u"INSERT INTO T (Old) VALUES ('a')"_qs);
  struct Case {
    QString column, type, size, defaultValue, declaredType, storedValue;
  };
  // Worked cases: a default of three spaces stores ""; nvarchar(max) is declared as plain
  // nvarchar; ntext ignores both its size and its "Y" and stores ""; a float with no default
  // stores 0.
  const std::vector<Case> cases = {
      {u"PromoUpdate"_qs, u"nvarchar"_qs, u"1"_qs, u"N"_qs, u"nvarchar(1)"_qs, u"N"_qs},
      {u"IntegrationFlags"_qs, u"nvarchar"_qs, u"15"_qs, u"NNNNNNNNNNNNNNN"_qs, u"nvarchar(15)"_qs,
       u"NNNNNNNNNNNNNNN"_qs},
      {u"Blank"_qs, u"nvarchar"_qs, u"5"_qs, u"   "_qs, u"nvarchar(5)"_qs, u""_qs},
      {u"Quote"_qs, u"nvarchar"_qs, u"5"_qs, u"O'K"_qs, u"nvarchar(5)"_qs, u"O'K"_qs},
      {u"Notes"_qs, u"nvarchar"_qs, u"max"_qs, u""_qs, u"nvarchar"_qs, u""_qs},
      {u"Response"_qs, u"ntext"_qs, u"1000"_qs, u"Y"_qs, u"ntext"_qs, u""_qs},
      {u"Rate"_qs, u"float"_qs, u""_qs, u""_qs, u"float"_qs, u"0"_qs},
      // An int passed a default of its own still gets 0, as the table gives it when new.
      {u"QtyDecimal"_qs, u"int"_qs, u""_qs, u"2"_qs, u"int"_qs, u"0"_qs},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(routines.sg_AddColumn(u"t"_qs, c.column, c.type, c.size, c.defaultValue)) << c.column.toStdString();
    EXPECT_FALSE(routines.sg_AddColumn(u"T"_qs, c.column.toUpper(), c.type, c.size, c.defaultValue));
    EXPECT_EQ(scalarLocal(u"SELECT [%1] FROM T"_qs.arg(c.column)), c.storedValue) << c.column.toStdString();
  }
  EXPECT_TRUE(dialogs.errors.empty());
  const std::vector<schematest::ColumnInfo> info = columnInfo(u"T"_qs);
  // The two starting columns plus the eight added ones.
  ASSERT_EQ(info.size(), 2 + cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(info[i + 2].name, cases[i].column);  // at the end, in order
    EXPECT_EQ(info[i + 2].type.toLower(), cases[i].declaredType) << cases[i].column.toStdString();
    EXPECT_TRUE(info[i + 2].notNull);
  }
  QString error;
  // The NOT NULL holds: a NULL into PromoUpdate is refused, so exec returns false.
  EXPECT_FALSE(core::tData.KorvaneTILL.exec(u"INSERT INTO T (PromoUpdate) VALUES (NULL)"_qs, &error));
}

// Under this dialect a width change returns true yet changes nothing: Branch keeps nvarchar(5),
// its index stays, and a column that does not exist also gives true.
TEST_F(SchemaRoutinesTest, SizeChangeIsANoOpWithoutWidths) {
  execLocal(u"CREATE TABLE SYSBranch (RECID INTEGER PRIMARY KEY, CO nvarchar(5), Branch nvarchar(5))"_qs);
  execLocal(u"CREATE INDEX SYSBranch_idx01 ON SYSBranch (CO, Branch)"_qs);
  EXPECT_TRUE(routines.sg_AlterColumnSize(u"SYSBranch"_qs, u"Branch"_qs, u"nvarchar"_qs, u"10"_qs));
  EXPECT_TRUE(routines.sg_AlterColumnSize(u"SYSBranch"_qs, u"Missing"_qs, u"nvarchar"_qs, u"10"_qs));
  EXPECT_EQ(columnInfo(u"SYSBranch"_qs)[2].type, u"nvarchar(5)"_qs);
  EXPECT_EQ(indexes(u"SYSBranch"_qs), QStringList{u"SYSBranch_idx01"_qs});
  EXPECT_TRUE(dialogs.errors.empty());
}

// The first call, with the name in lower case, drops LicenseNo. The second finds it gone and still
// returns true. The row's CO value outlasts the drop.
TEST_F(SchemaRoutinesTest, DropColumnOnlyWhenItExists) {
  execLocal(u"CREATE TABLE DOCDetails (RecID INTEGER PRIMARY KEY, CO nvarchar(10), LicenseNo nvarchar(20))"_qs);
  execLocal(u"INSERT INTO DOCDetails (CO, LicenseNo) VALUES ('01', 'L1')"_qs);
  EXPECT_TRUE(routines.sg_DropColumn(u"DOCDetails"_qs, u"licenseno"_qs));
  EXPECT_TRUE(routines.sg_DropColumn(u"DOCDetails"_qs, u"LicenseNo"_qs));
  // Under this dialect the default-constraint lookup returns an empty name.
  EXPECT_TRUE(routines.sg_Check_Constraint(u"DOCDetails"_qs, u"CO"_qs).isEmpty());
  EXPECT_EQ(columns(u"DOCDetails"_qs), (QStringList{u"RecID"_qs, u"CO"_qs}));
  EXPECT_EQ(scalarLocal(u"SELECT CO FROM DOCDetails"_qs), u"01"_qs);
  EXPECT_TRUE(dialogs.errors.empty());
}

// An index of the given name on any table, in any case, counts as present. So debmaster_IDX01 on
// Other makes the first create a no-op that still returns true.
TEST_F(SchemaRoutinesTest, IndexesAreFoundByNameAcrossTablesWithoutRegardToCase) {
  execLocal(u"CREATE TABLE DEBMaster (RecID INTEGER PRIMARY KEY, CO, Branch, Account)"_qs);
  execLocal(u"CREATE TABLE Other (CO)"_qs);
  execLocal(u"CREATE INDEX debmaster_IDX01 ON Other (CO)"_qs);

  EXPECT_TRUE(routines.sg_CreateIndex(u"DEBMaster"_qs, u"DEBMaster_idx01"_qs, u"[CO]"_qs));
  EXPECT_TRUE(indexes(u"DEBMaster"_qs).isEmpty());
  // Spaces around the names are dropped, and the columns keep the order they were given in.
  EXPECT_TRUE(routines.sg_CreateIndex(u" DEBMaster "_qs, u" DEBMaster_idx02 "_qs, u"[Account], [CO]"_qs));
  EXPECT_EQ(indexColumns(u"DEBMaster_idx02"_qs), (QStringList{u"Account"_qs, u"CO"_qs}));

  // A drop by name touches only an index of the table it names.
  EXPECT_TRUE(routines.sg_DropIndexByName(u"DEBMaster"_qs, u"DEBMaster_idx01"_qs));
  EXPECT_EQ(indexes(u"Other"_qs), QStringList{u"debmaster_IDX01"_qs});
  // Table and index names both match without regard to case.
  EXPECT_TRUE(routines.sg_DropIndexByName(u"debmaster"_qs, u"DEBMASTER_idx02"_qs));
  EXPECT_TRUE(indexes(u"DEBMaster"_qs).isEmpty());
  EXPECT_TRUE(dialogs.errors.empty());
}

// The tables and indexes are read once and kept current by the routines' own
// changes: a second change of the same object finds the first one's outcome.
// A change that fails makes the next test read them afresh.
TEST_F(SchemaRoutinesTest, TablesAndIndexesReadOnceFollowEachChange) {
  execLocal(u"CREATE TABLE Other (CO)"_qs);
  EXPECT_FALSE(routines.sg_TableExists(u"SYSAP"_qs));
  for (int round = 0; round < 2; ++round) {
    routines.sg_CreateTable(u"SYSAP"_qs, createStatement(u"SYSAP"_qs));
    EXPECT_TRUE(routines.sg_TableExists(u"sysap"_qs));
    routines.sg_CreateTable(u"SYSAP"_qs, createStatement(u"SYSAP"_qs));  // finds it
    EXPECT_TRUE(routines.sg_CreateIndex(u"SYSAP"_qs, u"SYSAP_idx01"_qs, u"[CO]"_qs));
    // Other has no index of its own here, yet SYSAP_idx01, known from SYSAP, makes this call a
    // no-op.
    EXPECT_TRUE(routines.sg_CreateIndex(u"Other"_qs, u"sysap_IDX01"_qs, u"[CO]"_qs));  // finds it
    EXPECT_EQ(indexes(u"SYSAP"_qs), QStringList{u"SYSAP_idx01"_qs});
    EXPECT_TRUE(indexes(u"Other"_qs).isEmpty());
    // Dropped with its table: the next round creates both again.
    EXPECT_TRUE(routines.sg_DropTable(u"SysAP"_qs));
    EXPECT_FALSE(routines.sg_TableExists(u"SYSAP"_qs));
    // The index went with its table, so this finds nothing and still returns true.
    EXPECT_TRUE(routines.sg_DropIndexByName(u"SYSAP"_qs, u"SYSAP_idx01"_qs));
  }
  EXPECT_TRUE(routines.sg_CreateIndex(u"Other"_qs, u"Other_idx01"_qs, u"[CO]"_qs));
  EXPECT_TRUE(routines.sg_DropIndexByName(u"Other"_qs, u"Other_idx01"_qs));
  EXPECT_TRUE(routines.sg_DropIndexByName(u"Other"_qs, u"Other_idx01"_qs));  // finds it gone
  EXPECT_TRUE(indexes(u"Other"_qs).isEmpty());
  EXPECT_TRUE(dialogs.errors.empty());

  // There is no table named Missing, so the create fails with error 900001.
  EXPECT_FALSE(routines.sg_CreateIndex(u"Missing"_qs, u"Missing_idx01"_qs, u"[CO]"_qs));
  EXPECT_EQ(errorNumbers(), QStringList{u"900001"_qs});
  // Later and its index are made outside the routines. Finding both below shows the lists were
  // read again after that failure, and no further error is added.
  execLocal(u"CREATE TABLE Later (CO)"_qs);
  execLocal(u"CREATE INDEX Later_idx01 ON Later (CO)"_qs);
  EXPECT_TRUE(routines.sg_TableExists(u"Later"_qs));
  EXPECT_TRUE(routines.sg_DropIndexByName(u"Later"_qs, u"Later_idx01"_qs));
  EXPECT_TRUE(indexes(u"Later"_qs).isEmpty());
  EXPECT_EQ(errorNumbers(), QStringList{u"900001"_qs});
}

// T's indexes: the AUTOINCREMENT integer key has none of its own, and Code UNIQUE makes
// sqlite_autoindex_T_1. T_a and T_b are plain and contain CO, T_c is plain on Branch only, and T_u
// is a UNIQUE index on CO and Branch.
TEST_F(SchemaRoutinesTest, ColumnIndexLookupListsOnlyPlainIndexesAndModeNDropsNothing) {
  execLocal(u"CREATE TABLE T (RecID INTEGER PRIMARY KEY AUTOINCREMENT, CO, Branch, Code UNIQUE)"_qs);
  execLocal(u"CREATE INDEX T_a ON T (CO)"_qs);
  execLocal(u"CREATE INDEX T_b ON T (Branch, CO)"_qs);
  execLocal(u"CREATE INDEX T_c ON T (Branch)"_qs);
  execLocal(u"CREATE UNIQUE INDEX T_u ON T (CO, Branch)"_qs);
  const QStringList all = indexes(u"T"_qs);

  // A column covered only by a UNIQUE constraint or by the key has no plain index to list, so both
  // calls return false whatever the mode.
  EXPECT_FALSE(routines.sfk_DropIndex(u"T"_qs, u"Code"_qs, u"N"_qs));   // UNIQUE constraint only
  EXPECT_FALSE(routines.sfk_DropIndex(u"T"_qs, u"RecID"_qs, u"Y"_qs));  // the key only
  // With mode "N" the lookup succeeds, matching without regard to case, and nothing is dropped.
  EXPECT_TRUE(routines.sfk_DropIndex(u"T"_qs, u"co"_qs, u"N"_qs));
  EXPECT_EQ(indexes(u"T"_qs), all);
  // With "Y", both plain indexes containing CO go, whether CO leads (T_a) or follows (T_b). T_u
  // survives even though it holds CO, and T_c does not hold it.
  EXPECT_TRUE(routines.sfk_DropIndex(u"T"_qs, u"CO"_qs, u"Y"_qs));
  EXPECT_EQ(indexes(u"T"_qs), (QStringList{u"T_c"_qs, u"T_u"_qs, u"sqlite_autoindex_T_1"_qs}));
  EXPECT_TRUE(dialogs.errors.empty());
}

// FailingLookups wraps the real dialect so that the catalogue lookups for Victim fail. Each
// routine then shows a dialog naming the lookup that failed and changes nothing.
TEST_F(SchemaRoutinesTest, FailedLookupShowsItsDialogAndDropsNothing) {
  execLocal(u"CREATE TABLE Victim (RecID INTEGER PRIMARY KEY, CO, Old)"_qs);
  execLocal(u"CREATE INDEX Victim_idx01 ON Victim (CO)"_qs);
  execLocal(u"INSERT INTO Victim (CO, Old) VALUES ('01', 'x')"_qs);
  schematest::FailingLookups failing(routines.dialect(), u"Victim"_qs);
  SchemaRoutines broken(failing);

  EXPECT_FALSE(broken.sg_TableExists(u"Victim"_qs));
  // The drops return true even though, with no answer to their check, nothing is dropped.
  EXPECT_TRUE(broken.sg_DropTable(u"Victim"_qs));
  EXPECT_TRUE(broken.sg_DropIndexByName(u"Victim"_qs, u"Victim_idx01"_qs));
  EXPECT_FALSE(broken.sfk_DropIndex(u"Victim"_qs, u"CO"_qs, u"Y"_qs));
  EXPECT_TRUE(broken.sg_DropColumn(u"Victim"_qs, u"Old"_qs));
  // sg_DropTable's dialog comes from sg_TableExists and sg_DropColumn's from sg_ColumnExists, so
  // five calls give five dialogs under four names.
  expectLookupDialogs({{u"sg_TableExists"_qs, u"table [Victim]"_qs},
                       {u"sg_TableExists"_qs, u"table [Victim]"_qs},
                       {u"sg_DropIndexByName"_qs, u"index [Victim_idx01]"_qs},
                       {u"sfk_DropIndex"_qs, u"the indexes on column [Victim].[CO]"_qs},
                       {u"sg_ColumnExists"_qs, u"the columns of table [Victim]"_qs}});

  // The table, its index and its data are all as before.
  EXPECT_EQ(columns(u"Victim"_qs), (QStringList{u"RecID"_qs, u"CO"_qs, u"Old"_qs}));
  EXPECT_EQ(indexes(u"Victim"_qs), QStringList{u"Victim_idx01"_qs});
  EXPECT_EQ(scalarLocal(u"SELECT Old FROM Victim"_qs), u"x"_qs);

  // A lookup that the database itself refuses: the columns of a view whose table is gone.
  execLocal(u"CREATE TABLE Gone (x)"_qs);
  execLocal(u"CREATE VIEW Stale AS SELECT x FROM Gone"_qs);
  execLocal(u"DROP TABLE Gone"_qs);
  dialogs.errors.clear();
  // These calls use routines, not broken: the database itself errors on the stale view's columns.
  // Each call shows its own dialog, and sg_DropColumn still returns true.
  EXPECT_FALSE(routines.sg_ColumnExists(u"Stale"_qs, u"x"_qs));
  EXPECT_TRUE(routines.sg_DropColumn(u"Stale"_qs, u"x"_qs));
  expectLookupDialogs({{u"sg_ColumnExists"_qs, u"the columns of table [Stale]"_qs},
                       {u"sg_ColumnExists"_qs, u"the columns of table [Stale]"_qs}});
}

// A name containing "]" goes through table create, column add, index create, index drop, column
// drop and table drop without any dialog.
TEST_F(SchemaRoutinesTest, BracketsInNamesAreDoubled) {
  const schema::TableDef& sysAp = *schema::FindTable("SYSAP");
  EXPECT_TRUE(routines.sg_CreateTable(u"Odd]Name"_qs, routines.dialect().createTable(u"Odd]Name"_qs, sysAp)));
  EXPECT_TRUE(routines.sg_AddColumn(u"Odd]Name"_qs, u"A]b"_qs, u"nvarchar"_qs, u"1"_qs, u"N"_qs));
  EXPECT_TRUE(routines.sg_CreateIndex(u"Odd]Name"_qs, u"Odd]Name_idx01"_qs, u"[CO]"_qs));
  EXPECT_TRUE(routines.sfk_DropIndex(u"Odd]Name"_qs, u"CO"_qs, u"Y"_qs));
  EXPECT_TRUE(routines.sg_DropColumn(u"Odd]Name"_qs, u"A]b"_qs));
  EXPECT_TRUE(dialogs.errors.empty());
  // Back to the catalogue's ten columns once A]b is dropped.
  EXPECT_EQ(columns(u"Odd]Name"_qs).size(), 1u + 9u);
  EXPECT_TRUE(indexes(u"Odd]Name"_qs).isEmpty());
  EXPECT_TRUE(routines.sg_DropTable(u"Odd]Name"_qs));
  EXPECT_FALSE(tableExists(u"Odd]Name"_qs));
}

}  // namespace

namespace {

// The paths that only SQL Server takes: a widening drops the plain indexes on
// the column before its ALTER COLUMN, a drop removes the column's default
// constraint first; each acts only where its catalogue finds the change missing.
class SqlServerSchemaPaths : public schematest::SchemaTest {
 protected:
  // Fills the catalogue rows: columns as table, column, type and size (NULL for int and float),
  // and indexes as table, index and one column per row, so SYSBranch_idx01 spans Branch and CO.
  // There is also one default constraint whose name is stored with spaces around it.
  void SetUp() override {
    SchemaTest::SetUp();
    for (const QString& statement : schematest::SqlServerStandIn::tables()) execLocal(statement);
    execLocal(u"INSERT INTO StandInColumns VALUES ('SYSBranch', 'Branch', 'nvarchar', 5), "
              "('SYSBranch', 'CO', 'nvarchar', 10), ('STKMaster', 'Notes', 'nvarchar', 100), "
              "('STKMaster', 'Units', 'int', NULL), ('DOCDetails', 'LicenseNo', 'nvarchar', 20), "
              "('DOCDetails', 'Transport', 'float', NULL)"_qs);
    execLocal(u"INSERT INTO StandInIndexes VALUES ('SYSBranch', 'SYSBranch_idx02', 'Branch'), "
              "('SYSBranch', 'SYSBranch_idx01', 'Branch'), ('SYSBranch', 'SYSBranch_idx01', 'CO'), "
              "('STKMaster', 'STKMaster_idx03', 'Notes')"_qs);
    execLocal(u"INSERT INTO StandInDefaults VALUES ('DOCDetails', 'Transport', ' DF__DOCDetai__Trans__1A2B ')"_qs);
  }
  // The statements recorded since the last call, in order.
  QStringList ran() {
    // Emptying Ran keeps one case's statements out of the next.
    const QStringList statements = texts(u"SELECT Statement FROM Ran ORDER BY Seq"_qs);
    execLocal(u"DELETE FROM Ran"_qs);
    return statements;
  }

  // standIn is given to the routines as their dialect, and the statements they run are read back
  // from Ran. tsql, the SQL Server dialect, writes the expected texts.
  schematest::SqlServerStandIn standIn;
  schema::SchemaRoutines routines{standIn};
  const schema::SchemaDialect& tsql = schema::SchemaDialect::For(platform::SqlServerDialect());
};

// A change whose check did not answer (a lock held it at every attempt) is
// not done: it changes nothing and says so.
TEST_F(SqlServerSchemaPaths, WideningDropsTheColumnsIndexesFirst) {
  execLocal(u"PRAGMA journal_mode = DELETE"_qs);  // so that a lock holds the readers too
  enum class Held { Nothing, Columns, Indexes };  // what a lock keeps from answering
  struct Case {
    QString table, column, type, size;
    QStringList expected;
    Held held = Held::Nothing;
  };
  // Branch goes from 5 to 10: both plain indexes holding it are dropped, idx01 then idx02, before
  // the ALTER. CO is already 10 and Units is int, so neither changes. The last two cases would
  // widen Notes to 200, but a lock blocks one of the lookups.
  const Case cases[] = {
      {u"SYSBranch"_qs, u"Branch"_qs, u"nvarchar"_qs, u"10"_qs,
       {tsql.dropIndex(u"SYSBranch"_qs, u"SYSBranch_idx01"_qs),
        tsql.dropIndex(u"SYSBranch"_qs, u"SYSBranch_idx02"_qs),
        tsql.alterColumn(u"SYSBranch"_qs, u"Branch"_qs, u"nvarchar(10)"_qs)}},
      {u"SYSBranch"_qs, u"CO"_qs, u"nvarchar"_qs, u"10"_qs, {}},  // already that wide
      {u"STKMaster"_qs, u"Notes"_qs, u"nvarchar"_qs, u"max"_qs,
       {tsql.dropIndex(u"STKMaster"_qs, u"STKMaster_idx03"_qs),
        tsql.alterColumn(u"STKMaster"_qs, u"Notes"_qs, u"nvarchar(max)"_qs)}},
      {u"STKMaster"_qs, u"Units"_qs, u"nvarchar"_qs, u"10"_qs, {}},  // another type is left alone
      {u"STKMaster"_qs, u"Missing"_qs, u"nvarchar"_qs, u"10"_qs, {}},
      {u"STKMaster"_qs, u"Notes"_qs, u"nvarchar"_qs, u"200"_qs, {}, Held::Columns},
      {u"STKMaster"_qs, u"Notes"_qs, u"nvarchar"_qs, u"200"_qs, {}, Held::Indexes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.table + u'.' + c.column).toStdString() + " held " +
                 std::to_string(int(c.held)));
    schema::SchemaRoutines fresh{standIn};  // nothing kept from the cases before
    // For Held::Indexes the columns are read before the lock, so only the index lookup meets it.
    if (c.held == Held::Indexes) {
      ASSERT_TRUE(fresh.sg_ColumnExists(c.table, c.column));
    }
    std::optional<testsupport::WriteLock> otherTill;
    if (c.held != Held::Nothing) otherTill.emplace(path(u"till.db"_qs), true);
    // True exactly when no lock was held; a blocked lookup makes it return false, and nothing
    // runs.
    EXPECT_EQ(fresh.sg_AlterColumnSize(c.table, c.column, c.type, c.size), c.held == Held::Nothing);
    // Released before ran() reads the database.
    otherTill.reset();
    EXPECT_EQ(ran(), c.expected);
  }
  // The held cases fail without any dialog.
  EXPECT_TRUE(dialogs.errors.empty());
}

// The constraint name comes back as stored, spaces and all. The DROP CONSTRAINT uses it trimmed
// and runs before the column's drop.
TEST_F(SqlServerSchemaPaths, DropRemovesTheDefaultConstraintFirst) {
  EXPECT_EQ(routines.sg_Check_Constraint(u"DOCDetails"_qs, u"Transport"_qs),
            u" DF__DOCDetai__Trans__1A2B "_qs);
  EXPECT_TRUE(routines.sg_DropColumn(u"DOCDetails"_qs, u"Transport"_qs));
  EXPECT_EQ(ran(), (QStringList{tsql.dropConstraint(u"DOCDetails"_qs, u"DF__DOCDetai__Trans__1A2B"_qs),
                                tsql.dropColumn(u"DOCDetails"_qs, u"Transport"_qs)}));
  // LicenseNo has no default, so only its column drop runs. A missing column runs nothing and
  // still returns true.
  EXPECT_TRUE(routines.sg_DropColumn(u"DOCDetails"_qs, u"LicenseNo"_qs));
  EXPECT_EQ(ran(), QStringList{tsql.dropColumn(u"DOCDetails"_qs, u"LicenseNo"_qs)});
  EXPECT_TRUE(routines.sg_DropColumn(u"DOCDetails"_qs, u"Missing"_qs));
  EXPECT_EQ(ran(), QStringList{});
  EXPECT_TRUE(dialogs.errors.empty());
}

}  // namespace
