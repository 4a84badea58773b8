// The whole schema build run on real local databases: new, up to date, older,
// and with a table that cannot be created or a catalogue query that fails.
#include <QSet>
#include <algorithm>
#include <map>

#include "schema/Catalogue.h"
#include "schema/SchemaBuild.h"
#include "schema/SchemaTestSupport.h"

namespace {

using schema::Text;

// The columns that the column changes add to a new database, at the end of
// their tables in this order.
const std::map<QString, QStringList> kAddedToNewTables = {
    {u"DOCDetails"_qs, {u"QuilaDiscExcl"_qs, u"QuilaDiscIncl"_qs}},
    {u"POSParkDetails"_qs, {u"QuilaDiscExcl"_qs, u"QuilaDiscIncl"_qs}},
    {u"TempDetails"_qs, {u"QuilaDiscExcl"_qs, u"QuilaDiscIncl"_qs}},
    {u"TempDetailsParked"_qs, {u"QuilaDiscExcl"_qs, u"QuilaDiscIncl"_qs}},
    {u"TempComboDetails"_qs, {u"QuilaDiscExcl"_qs, u"QuilaDiscIncl"_qs}},
    {u"DOCPayments"_qs, {u"NoOfBox"_qs}},
    {u"TempPayments"_qs, {u"NoOfBox"_qs}},
    {u"TempGRVDSer"_qs, {u"NoOfBox"_qs}},
    {u"DEBMaster"_qs, {u"InterCO"_qs}},
    {u"STKMaster"_qs, {u"ListCostExcl"_qs, u"ListCostIncl"_qs}},
    {u"SYSUser"_qs, {u"ProfitCalcCost"_qs, u"AllowWallets"_qs, u"LimitWallets"_qs}},
    {u"TempPurOrdHdrRule"_qs, {u"SalesOrder"_qs}},
    {u"TempGRVHDisc"_qs, {u"GLSubAccNo"_qs}},
    {u"TempGRVDClm"_qs, {u"GLSubAccNo"_qs}},
    {u"TempDocDet"_qs, {u"IBTReqNo"_qs}},
};

class SchemaBuildTest : public schematest::SchemaTest {
 protected:
  // Every object of the main database with its text, TempPURXPODetPrice aside.
  QStringList schemaSnapshot() {
    return texts(u"SELECT type || ' ' || name || ' ' || sql FROM main.sqlite_master WHERE "
                 "tbl_name <> 'TempPURXPODetPrice' ORDER BY name"_qs);
  }
  QStringList catalogueTables() {
    return texts(u"SELECT name FROM main.sqlite_master WHERE type = 'table' AND name <> "
                 "'sqlite_sequence' ORDER BY rowid"_qs);
  }
};

TEST_F(SchemaBuildTest, NewDatabaseGetsEveryTableKeyColumnAndIndex) {
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();

  QStringList expectedTables;
  for (const schema::TableDef& t : schema::TableCatalogue()) expectedTables << Text(t.name);
  ASSERT_EQ(catalogueTables(), expectedTables);  // created in build order

  for (const schema::TableDef& t : schema::TableCatalogue()) {
    const QString name = Text(t.name);
    QStringList expected{Text(t.recIdName)};
    for (const schema::ColumnDef& c : t.columns) expected << Text(c.name);
    if (auto added = kAddedToNewTables.find(name); added != kAddedToNewTables.end()) expected << added->second;
    EXPECT_EQ(columns(name), expected) << name.toStdString();
    EXPECT_TRUE(scalarLocal(u"SELECT sql FROM main.sqlite_master WHERE name = '%1'"_qs.arg(name))
                    .contains(u"INTEGER CONSTRAINT [%1_idx00] PRIMARY KEY AUTOINCREMENT"_qs.arg(name)))
        << name.toStdString();
  }

  // The 195 named indexes and no other, each on its table with its columns in order.
  QSet<QString> made;
  for (const schema::IndexDef& ix : schema::IndexList()) {
    const QString name = Text(ix.name);
    if (made.contains(name.toLower())) continue;  // a repeated name creates nothing
    made.insert(name.toLower());
    // The list writes a few table names in another case than the catalogue.
    const QString table = scalarLocal(
        u"SELECT tbl_name FROM main.sqlite_master WHERE type = 'index' AND name = '%1'"_qs.arg(name));
    EXPECT_EQ(table.toLower().toStdString(), Text(ix.table).toLower().toStdString()) << name.toStdString();
    const QString columnList = u'[' + indexColumns(name).join(u"], ["_qs) + u']';
    EXPECT_EQ(columnList.toLower().toStdString(), Text(ix.columns).toLower().toStdString());
  }
  EXPECT_EQ(made.size(), 195);
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM main.sqlite_master WHERE type = 'index'"_qs), u"195"_qs);
}

TEST_F(SchemaBuildTest, NewTablesTakeTheirAddedColumnsAsTheAlterationsWouldGiveThem) {
  // Every table's columns as table_info reports them, then its indexes with
  // their columns, of whichever database is open.
  const auto layout = [this] {
    QStringList lines;
    for (const QString& table : texts(u"SELECT name FROM main.sqlite_master WHERE type = 'table' ORDER BY name"_qs)) {
      lines << texts(u"SELECT '%1 ' || cid || ' ' || name || ' ' || type || ' ' || [notnull] || ' ' || "
                     "COALESCE(dflt_value, 'NULL') || ' ' || pk FROM pragma_table_info('%1', 'main') "
                     "ORDER BY cid"_qs.arg(table));
      for (const QString& index : texts(u"SELECT name || ' ' || [unique] || ' ' || origin FROM "
                                        "pragma_index_list('%1', 'main') ORDER BY name"_qs.arg(table)))
        lines << table + u' ' + index + u' ' + indexColumns(index.section(u' ', 0, 0)).join(u',');
    }
    return lines;
  };
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  const QStringList created = layout();

  core::G().ServiceSettings.LocalHost = u"altered.db"_qs;
  connectLocal();
  schema::SchemaRoutines local;
  schematest::CreatesWithoutAdditions plain(local.dialect());
  schema::SchemaRoutines routines(plain);
  EXPECT_TRUE(schema::SysTillDBMods_Update(routines));
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  const QStringList altered = layout();
  const auto [mine, theirs] = std::ranges::mismatch(created, altered);
  EXPECT_TRUE(mine == created.end() && theirs == altered.end())
      << "created: " << (mine == created.end() ? "(end)" : mine->toStdString())
      << "\naltered: " << (theirs == altered.end() ? "(end)" : theirs->toStdString());
}

TEST_F(SchemaBuildTest, NewTablesDeclareTheirKindsAsTheTillsExpect) {
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  struct Case {
    QString table, column, type;
    bool notNull;
    QString defaultValue;
  };
  const std::vector<Case> cases = {
      {u"SYSBranch"_qs, u"RECID"_qs, u"INTEGER"_qs, false, u""_qs},
      {u"SYSTillControl"_qs, u"Key"_qs, u"nvarchar(200)"_qs, false, u""_qs},
      {u"STKMaster"_qs, u"Units"_qs, u"INT"_qs, true, u"0"_qs},
      {u"STKMaster"_qs, u"Notes"_qs, u"nvarchar"_qs, false, u""_qs},
      {u"STKMaster"_qs, u"OrdCase"_qs, u"char(1)"_qs, false, u""_qs},
      {u"STKSerialMst"_qs, u"Mass"_qs, u"float"_qs, false, u"0"_qs},
      {u"STKSerialMst"_qs, u"GRVNo"_qs, u"INT"_qs, false, u"0"_qs},
      {u"SYSVersions"_qs, u"PgmName"_qs, u"varchar(20)"_qs, false, u""_qs},
      {u"SYSMessage"_qs, u"MsgText"_qs, u"ntext"_qs, false, u""_qs},
      {u"SYSRepImages"_qs, u"ImageData"_qs, u"BLOB"_qs, false, u""_qs},
      {u"SYSUserBiometrics"_qs, u"FPData"_qs, u"sql_variant"_qs, false, u""_qs},
      {u"DOCDetails"_qs, u"QuilaDiscExcl"_qs, u"float"_qs, true, u"0"_qs},
      {u"TempPurOrdHdrRule"_qs, u"SalesOrder"_qs, u"nvarchar(1)"_qs, true, u"'N'"_qs},
      {u"SYSUser"_qs, u"ProfitCalcCost"_qs, u"nvarchar(1)"_qs, true, u"''"_qs},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (const schematest::ColumnInfo& info : columnInfo(c.table)) {
      if (info.name != c.column) continue;
      found = true;
      EXPECT_EQ(info.type, c.type) << c.table.toStdString() << "." << c.column.toStdString();
      EXPECT_EQ(info.notNull, c.notNull) << c.table.toStdString() << "." << c.column.toStdString();
      EXPECT_EQ(info.defaultValue, c.defaultValue) << c.table.toStdString() << "." << c.column.toStdString();
    }
    EXPECT_TRUE(found) << c.table.toStdString() << "." << c.column.toStdString();
  }

  // Rows behave as on the tills' servers: numbers default to 0, an explicit
  // NULL stays where the column allows it, text compares without case.
  execLocal(u"INSERT INTO STKSerialMst (CO, Mass) VALUES ('ab', NULL)"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT COALESCE(Mass, 'null') || '/' || Tare || '/' || COALESCE(Fridge, 'null') "
                        "FROM STKSerialMst WHERE CO = 'AB'"_qs),
            u"null/0.0/null"_qs);
  execLocal(u"INSERT INTO STKMaster (CO) VALUES ('01')"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT Units FROM STKMaster"_qs), u"0"_qs);
}

TEST_F(SchemaBuildTest, SecondRunChangesNothingButEmptiesTheOrderPriceWorkTable) {
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  execLocal(u"INSERT INTO TempPURXPODetPrice (CO, OrderNo) VALUES ('01', 7)"_qs);
  execLocal(u"INSERT INTO DEBMaster (CO, Account) VALUES ('01', 'A1')"_qs);
  const QStringList before = schemaSnapshot();
  execLocal(u"DROP INDEX DEBMaster_idx02"_qs);  // dropped by hand: made again
  const QString syncLevel = scalarLocal(u"PRAGMA synchronous"_qs);

  EXPECT_TRUE(schema::SysTillDBMods_Update());
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_EQ(scalarLocal(u"PRAGMA synchronous"_qs), syncLevel);  // the run's own level is put back
  EXPECT_TRUE(schemaSnapshot() == before);
  EXPECT_EQ(indexes(u"DEBMaster"_qs).size(), 3);
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM TempPURXPODetPrice"_qs), u"0"_qs);
  EXPECT_EQ(columns(u"TempPURXPODetPrice"_qs).size(), 1u + 18u);
  EXPECT_EQ(indexes(u"TempPURXPODetPrice"_qs), QStringList{u"TempPURXPODetPrice_idx01"_qs});
  EXPECT_EQ(scalarLocal(u"SELECT Account FROM DEBMaster"_qs), u"A1"_qs);
}

TEST_F(SchemaBuildTest, OlderDatabaseIsBroughtCurrentAndKeepsItsRows) {
  // Tables as an older version left them: fewer columns, narrower codes, an obsolete column.
  execLocal(u"CREATE TABLE TempPurOrdHdrClm (RecID INTEGER PRIMARY KEY, CO)"_qs);
  execLocal(u"CREATE TABLE TempPurOrdDetDeals (RecID INTEGER PRIMARY KEY, CO)"_qs);
  execLocal(u"CREATE TABLE SYSControl (RecID INTEGER PRIMARY KEY AUTOINCREMENT, PCName nvarchar(50))"_qs);
  execLocal(u"INSERT INTO SYSControl (PCName) VALUES ('TILL1')"_qs);
  execLocal(u"CREATE TABLE STKMaster (RecID INTEGER PRIMARY KEY AUTOINCREMENT, CO nvarchar(5), "
            "Branch nvarchar(5), StockCode nvarchar(25), LinkCode nvarchar(25), BarCode nvarchar(25), "
            "SuppCode nvarchar(50), Supplier nvarchar(10), Variant nvarchar(10))"_qs);
  execLocal(u"INSERT INTO STKMaster (CO, StockCode) VALUES ('01', 'S1')"_qs);
  execLocal(u"CREATE TABLE DOCDetails (RecID INTEGER PRIMARY KEY AUTOINCREMENT, CO nvarchar(5), "
            "Branch nvarchar(5), TxTp nvarchar(6), TillNo nvarchar(5), DocNo nvarchar(15), "
            "StockCode nvarchar(25), LinkCode nvarchar(25), LicenseNo nvarchar(20), Transport float)"_qs);
  execLocal(u"INSERT INTO DOCDetails (CO, DocNo, LicenseNo) VALUES ('01', 'D1', 'L1')"_qs);
  execLocal(u"CREATE TABLE SYSBranch (RECID INTEGER PRIMARY KEY AUTOINCREMENT, CO nvarchar(5), Branch nvarchar(5))"_qs);
  execLocal(u"CREATE INDEX SYSBranch_idx01 ON SYSBranch (CO, Branch)"_qs);

  EXPECT_TRUE(schema::SysTillDBMods_Update());
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();

  EXPECT_FALSE(tableExists(u"TempPurOrdHdrClm"_qs));
  EXPECT_FALSE(tableExists(u"TempPurOrdDetDeals"_qs));
  EXPECT_EQ(catalogueTables().size(), 151);

  EXPECT_EQ(columns(u"SYSControl"_qs),
            (QStringList{u"RecID"_qs, u"PCName"_qs, u"PromoUpdate"_qs, u"ParamUpdate"_qs, u"CurrTxTp"_qs,
                         u"CurrDocNo"_qs, u"PictureUpdate"_qs}));
  EXPECT_EQ(scalarLocal(u"SELECT PCName || PromoUpdate || ParamUpdate || '[' || PictureUpdate || ']' FROM SYSControl"_qs),
            u"TILL1NN[]"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT IntegrationFlags FROM STKMaster WHERE StockCode = 'S1'"_qs), u"NNNNNNNNNNNNNNN"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT SizeItem || WooID FROM STKMaster"_qs), u"N0"_qs);
  EXPECT_EQ(indexes(u"STKMaster"_qs).size(), 5);

  const QStringList details = columns(u"DOCDetails"_qs);
  EXPECT_FALSE(details.contains(u"LicenseNo"_qs));
  EXPECT_FALSE(details.contains(u"Transport"_qs));
  EXPECT_EQ(details.last(), u"POReqQty"_qs);
  EXPECT_EQ(scalarLocal(u"SELECT DocNo || CCYCode || QuilaDiscExcl FROM DOCDetails"_qs), u"D10.0"_qs);

  // No widths on this backend: the code column and its index stay as they were.
  EXPECT_EQ(columnInfo(u"SYSBranch"_qs)[2].type, u"nvarchar(5)"_qs);
  EXPECT_EQ(indexColumns(u"SYSBranch_idx01"_qs), (QStringList{u"CO"_qs, u"Branch"_qs}));
}

// Some indexes name a column that only a column change adds: on an older
// table the column comes first, then the index.
TEST_F(SchemaBuildTest, IndexOnAColumnThatAnOlderTableLacksIsBuiltAfterTheColumn) {
  struct Case {
    QString table, create, missing, index;
    QStringList indexColumns;
  };
  const Case cases[] = {
      {u"POSPayOuts"_qs,
       u"CO nvarchar(5), Branch nvarchar(5), TxTp nvarchar(6), TillNo nvarchar(5), "
       "PayDate nvarchar(10), DocNo nvarchar(15)"_qs,
       u"CashupNo"_qs, u"POSPayOuts_idx04"_qs,
       {u"CO"_qs, u"Branch"_qs, u"TillNo"_qs, u"DocNo"_qs, u"CashupNo"_qs}},
      {u"TempPurOrdDetClaim"_qs,
       u"CO nvarchar(5), Branch nvarchar(5), Account nvarchar(10), OrderNo int, "
       "StockCode nvarchar(25), LinkCode nvarchar(25), ClaimCode nvarchar(10)"_qs,
       u"LineNo"_qs, u"TempPurOrdDetClaim_idx01"_qs,
       {u"CO"_qs, u"Branch"_qs, u"Account"_qs, u"OrderNo"_qs, u"LineNo"_qs, u"StockCode"_qs,
        u"LinkCode"_qs, u"ClaimCode"_qs}},
  };
  for (const Case& c : cases) {
    execLocal(u"CREATE TABLE %1 (RecID INTEGER PRIMARY KEY AUTOINCREMENT, %2)"_qs.arg(c.table, c.create));
    execLocal(u"INSERT INTO %1 (CO) VALUES ('01')"_qs.arg(c.table));
  }

  EXPECT_TRUE(schema::SysTillDBMods_Update());

  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table.toStdString());
    EXPECT_TRUE(columns(c.table).contains(c.missing));
    EXPECT_EQ(indexColumns(c.index), c.indexColumns);
    EXPECT_EQ(scalarLocal(u"SELECT CO FROM "_qs + c.table), u"01"_qs);
  }
}

TEST_F(SchemaBuildTest, TableThatCannotBeCreatedCostsItsDialogsAndTheRunGoesOn) {
  execLocal(u"CREATE TABLE Blocker (x)"_qs);
  execLocal(u"CREATE INDEX POSCashiers ON Blocker (x)"_qs);  // takes the table's name

  EXPECT_FALSE(schema::SysTillDBMods_Update());
  // The table, its added column and its index fail; the key is part of CREATE TABLE here.
  EXPECT_EQ(errorNumbers(), (QStringList{u"900001"_qs, u"900001"_qs, u"900001"_qs}));
  for (const core::SystemError& e : dialogs.errors) EXPECT_EQ(e.routine, u"til_ExecSQL"_qs);
  EXPECT_FALSE(tableExists(u"POSCashiers"_qs));
  EXPECT_EQ(catalogueTables().size(), 150 + 1);  // and Blocker
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM main.sqlite_master WHERE type = 'index'"_qs), u"195"_qs);
}

// The local schema dialect, adding each added column by its own change, with
// the statement of one column's change refused.
class RefusesOneColumnChange final : public schematest::ForwardingSchema {
 public:
  RefusesOneColumnChange(const schema::SchemaDialect& real, const QString& table,
                         const QString& column)
      : ForwardingSchema(real), column_(table + u'.' + column) {}
  QString createNewTable(const QString& name, const schema::TableDef& table) const override {
    return real_.createTable(name, table);
  }
  QString addColumn(const QString& t, const QString& c, const QString& d) const override {
    return refused(t, c, real_.addColumn(t, c, d));
  }
  QString dropColumn(const QString& t, const QString& c) const override {
    return refused(t, c, real_.dropColumn(t, c));
  }

 private:
  QString refused(const QString& t, const QString& c, const QString& statement) const {
    return column_.compare(t + u'.' + c, Qt::CaseInsensitive) == 0
               ? u"INSERT INTO refused_change VALUES (1)"_qs
               : statement;
  }
  QString column_;
};

// A column change that fails shows its dialog and makes the run false, though
// every index is in place: the layout is not current. The rest still runs.
TEST_F(SchemaBuildTest, AFailedColumnChangeMakesTheRunFalse) {
  schema::SchemaRoutines local;
  const struct {
    const char *table, *column;
    bool present;  // whether the column stays after the refused change
  } cases[] = {{"DebMaster", "InterCO", false}, {"DOCDetails", "LicenseNo", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    const QString table = QString::fromLatin1(c.table), column = QString::fromLatin1(c.column);
    if (c.present) execLocal(u"ALTER TABLE %1 ADD COLUMN %2 nvarchar(20)"_qs.arg(table, column));
    dialogs.errors.clear();
    RefusesOneColumnChange refusing(local.dialect(), table, column);
    schema::SchemaRoutines routines(refusing);
    EXPECT_FALSE(schema::SysTillDBMods_Update(routines));
    EXPECT_EQ(errorNumbers(), QStringList{u"900001"_qs});
    EXPECT_EQ(columns(table).contains(column, Qt::CaseInsensitive), c.present);
  }
  dialogs.errors.clear();
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  EXPECT_TRUE(dialogs.errors.empty());
  EXPECT_TRUE(columns(u"DEBMaster"_qs).contains(u"InterCO"_qs));
  EXPECT_FALSE(columns(u"DOCDetails"_qs).contains(u"LicenseNo"_qs));
}

TEST_F(SchemaBuildTest, FailingCatalogueQueryShowsItsDialogAndTheRunGoesOn) {
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  execLocal(u"INSERT INTO TempPURXPODetPrice (CO, OrderNo) VALUES ('01', 7)"_qs);
  const QStringList before = schemaSnapshot();

  schema::SchemaRoutines local;
  schematest::FailingLookups failing(local.dialect(), u"TempPURXPODetPrice"_qs);
  schema::SchemaRoutines routines(failing);
  EXPECT_FALSE(schema::SysTillDBMods_Update(routines));

  // Its lookups fail and count as not found: nothing is dropped; the CREATE
  // TABLE (its indexes with it) and the CREATE INDEX that they guard are
  // tried and fail in turn.
  EXPECT_EQ(errorNumbers(),
            (QStringList{u"999999"_qs, u"900001"_qs, u"999999"_qs, u"900001"_qs}));
  // Each names the check that failed.
  const std::pair<std::size_t, QString> checks[] = {{0, u"sg_TableExists"_qs},
                                                    {2, u"sg_CreateIndex"_qs}};
  for (const auto& [at, routine] : checks) {
    EXPECT_EQ(dialogs.errors[at].routine, routine);
    EXPECT_TRUE(dialogs.errors[at].message.startsWith(u"SQL Error on Korvane DB: checking "_qs +
                                                      (at == 2 ? u"index"_qs : u"table"_qs) +
                                                      u" [TempPURXPODetPrice"_qs))
        << dialogs.errors[at].message.toStdString();
    EXPECT_EQ(dialogs.errors[at].unit, u"SysFuncKorvane, SysFuncKorvane, SysFuncGlobal"_qs);
  }
  EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM TempPURXPODetPrice"_qs), u"1"_qs);
  EXPECT_TRUE(schemaSnapshot() == before);
}

}  // namespace

namespace {

// On SQLite a catalogue read meets a lock when another connection holds the
// whole file (a rollback journal, BEGIN EXCLUSIVE). Met at the first attempt
// only, the read is asked again and its answer decides; met at every attempt,
// it is no answer: nothing is created or dropped on it, one WARNING line names
// it, and the run goes on. Neither shows a dialog.
TEST_F(SchemaBuildTest, ACatalogueReadThatMeetsALockIsNoAnswer) {
  ASSERT_TRUE(schema::SysTillDBMods_Update());
  execLocal(u"PRAGMA journal_mode = DELETE"_qs);
  for (const bool everyAttempt : {false, true}) {
    SCOPED_TRACE(everyAttempt ? "at every attempt" : "once");
    execLocal(u"DROP TABLE STKBinLoc"_qs);
    execLocal(u"DROP INDEX DEBMaster_idx01"_qs);
    execLocal(u"INSERT INTO TempPURXPODetPrice (CO, OrderNo) VALUES ('01', 7)"_qs);
    core::ClearLog();
    dialogs.errors.clear();
    testsupport::WriteLock otherTill(path(u"till.db"_qs), true);
    // Let go in the pause between the first two attempts, or once the read
    // has given up.
    qint64 waited = clock.lockWaitMs;
    clock.onLockWait = [&] {
      if (!everyAttempt && clock.lockWaitMs - waited == core::kCheckPauseMs) otherTill.release();
      waited = clock.lockWaitMs;
    };
    testsupport::LogWatch givenUp(u"WARNING : "_qs, [&] { otherTill.release(); });

    EXPECT_EQ(schema::SysTillDBMods_Update(), !everyAttempt);
    clock.onLockWait = nullptr;
    EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
    const QStringList warnings = core::LogLines().filter(u"WARNING : "_qs);
    if (everyAttempt) {
      ASSERT_EQ(warnings.size(), 1);
      EXPECT_TRUE(warnings[0].contains(
          u"]  WARNING : The check of the tables and indexes of the till database did not answer "
          "(Database Busy: database is locked"_qs))
          << warnings[0].toStdString();
    } else {
      EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }
    EXPECT_EQ(tableExists(u"STKBinLoc"_qs), !everyAttempt);
    EXPECT_EQ(indexes(u"DEBMaster"_qs).contains(u"DEBMaster_idx01"_qs), !everyAttempt);
    // The work table is dropped and made again only on an answer.
    EXPECT_EQ(scalarLocal(u"SELECT COUNT(*) FROM TempPURXPODetPrice"_qs),
              everyAttempt ? u"1"_qs : u"0"_qs);
  }
}

// A lock on SQLite holds the whole file, so one that lasts the whole build is
// met by its first check alone: that check waits its attempts and says so in
// one WARNING line, and every later check (a table's columns, its indexes) is
// left for the next start, as the changes that hang on them are.
TEST_F(SchemaBuildTest, ALastingLockIsMetByOneCheckAlone) {
  ASSERT_TRUE(schema::SysTillDBMods_Update());
  execLocal(u"PRAGMA journal_mode = DELETE"_qs);
  execLocal(u"DROP TABLE STKBinLoc"_qs);
  execLocal(u"DROP INDEX DEBMaster_idx01"_qs);
  execLocal(u"ALTER TABLE DOCDetails ADD COLUMN LicenseNo TEXT"_qs);  // the build drops it
  const QStringList before = columns(u"DOCDetails"_qs);
  core::ClearLog();
  testsupport::WriteLock otherTill(path(u"till.db"_qs), true);
  QString error;
  clock.lockWaitMs = 0;
  ASSERT_FALSE(core::tData.KorvaneTILL.exec(u"SELECT COUNT(*) FROM sqlite_master"_qs, &error));
  const qint64 attemptMs = clock.lockWaitMs;  // one attempt's wait
  ASSERT_GT(attemptMs, 0);

  clock.lockWaitMs = 0;
  EXPECT_FALSE(schema::SysTillDBMods_Update());
  EXPECT_EQ(clock.lockWaitMs,
            core::kCheckAttempts * attemptMs + (core::kCheckAttempts - 1) * core::kCheckPauseMs);
  const QStringList warnings = core::LogLines().filter(u"WARNING : "_qs);
  EXPECT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
  EXPECT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().message.toStdString();
  otherTill.release();
  EXPECT_FALSE(tableExists(u"STKBinLoc"_qs));
  EXPECT_FALSE(indexes(u"DEBMaster"_qs).contains(u"DEBMaster_idx01"_qs));
  EXPECT_EQ(columns(u"DOCDetails"_qs), before);
}

}  // namespace
