// The test databases themselves: the head office has the till's tables plus its
// own, and the sample pair holds queued work for the sample till.
#include <QDir>

#include "schema/Catalogue.h"
#include "schema/SchemaBuild.h"
#include "support/HeadOfficeDb.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

// Reads the column names in declared order; a missing table gives an empty list, and a failed
// query records a non-fatal failure and also returns an empty list.
QStringList Columns(platform::Database& db, const QString& table) {
  platform::Rows rows;
  QString error;
  EXPECT_TRUE(db.query(u"SELECT name FROM pragma_table_info('%1')"_qs.arg(table), &rows, &error))
      << error.toStdString();
  QStringList names;
  for (const platform::Row& r : rows) names.append(r.text(u"name"_qs));
  return names;
}

// An empty subclass gives these tests their own suite name over the shared fixture.
class HeadOfficeDb : public HeadOfficeTest {};

TEST_F(HeadOfficeDb, HoldsTheTillLayoutAndWhatOnlyTheHeadOfficeHas) {
  QStringList svrTrig = Columns(local(), u"SvrTrig"_qs);
  // ALTER TABLE appends, so SAPRetnCode must come after all of the till's SvrTrig columns.
  EXPECT_EQ(Columns(hq(), u"SvrTrig"_qs), svrTrig + QStringList{u"SAPRetnCode"_qs});
  EXPECT_EQ(Columns(hq(), u"POSTillMaster"_qs).last(), u"OffLineTill"_qs);
  // Removes RetryCnt only after the SvrTrig comparison, giving the expected SVRHQTrig layout.
  svrTrig.removeAll(u"RetryCnt"_qs);
  EXPECT_EQ(Columns(hq(), u"SVRHQTrig"_qs), svrTrig);
  EXPECT_EQ(Columns(hq(), u"ORDHeader"_qs), Columns(local(), u"DOCHeader"_qs));
  EXPECT_EQ(Columns(hq(), u"ORDDetails"_qs), Columns(local(), u"DOCDetails"_qs));
  QStringList reports = Columns(local(), u"SysRepTemplates"_qs);
  // For template columns [RecID, A, Suite, B], the replacement gives [RecID, A, CO, B] and the
  // move gives [RecID, CO, A, B], the SysReports order.
  reports.replace(reports.indexOf(u"Suite"_qs), u"CO"_qs);
  reports.move(reports.indexOf(u"CO"_qs), 1);
  EXPECT_EQ(Columns(hq(), u"SysReports"_qs), reports);
  for (const QString& table : {u"WKSOrdHdr"_qs, u"WKSOrdDetl"_qs, u"STKBalance"_qs})
    EXPECT_FALSE(Columns(hq(), table).isEmpty()) << table.toStdString();
  // The columns that the column changes add to a new database are there too.
  EXPECT_TRUE(Columns(local(), u"SYSUser"_qs).contains(u"LimitWallets"_qs));
}

TEST_F(HeadOfficeDb, RowBuildersFillUnnamedColumnsAndRefuseUnknownOnes) {
  // AddStockItem returns the new row's RecID; only AvgCostIncl is named, so Supplier comes back
  // empty and Units 0, giving "|9.5|0".
  const int id = AddStockItem(hq(), u"01"_qs, u"001"_qs, u"A1"_qs, u"Tea"_qs, {{u"AvgCostIncl"_qs, u"9.5"_qs}});
  EXPECT_EQ(Scalar(hq(), u"SELECT Supplier || '|' || AvgCostIncl || '|' || Units FROM STKMaster "
                         "WHERE RecID = %1"_qs.arg(id)),
            u"|9.5|0"_qs);
  // An unknown column must throw rather than be dropped.
  EXPECT_THROW(AddDebtor(hq(), u"01"_qs, u"001"_qs, u"D1"_qs, u"X"_qs, {{u"NoSuchColumn"_qs, u"1"_qs}}),
               std::runtime_error);
}

// Test databases are built from the catalogue without the schema build, for
// speed; they must come out exactly as the build makes a new till database.
class TillTables : public TillTest {};

// The local till database goes through the real schema build, while catalogue.db is built from the
// catalogue; both are compared table by table.
TEST_F(TillTables, HaveTheLayoutOfTheSchemaBuild) {
  connectLocal();
  EXPECT_TRUE(schema::SysTillDBMods_Update());
  platform::Database built;
  OpenSQLiteFile(built, path(u"catalogue.db"_qs));
  CreateTillTables(built);
  // Compares each column's name, type, not-null flag and default ('-' when none), read from the
  // main schema only.
  const QString layout =
      u"SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || "
      "ifnull(dflt_value, '-'), ', ') FROM pragma_table_info('%1', 'main')"_qs;
  for (const schema::TableDef& table : schema::TableCatalogue()) {
    const QString name = QString::fromLatin1(table.name.data(), qsizetype(table.name.size()));
    EXPECT_EQ(Scalar(built, layout.arg(name)), Scalar(core::tData.KorvaneTILL, layout.arg(name)))
        << name.toStdString();
  }
  // The schema build must have reported no errors through the test dialogs.
  EXPECT_TRUE(dialogs.errors.empty());
}

TEST(SampleDatabases, HoldWorkForTheSettingsTillAndAreNeverOverwritten) {
  QTemporaryDir dir;
  // Globals are reset before and after, so neither company 07 nor any other test's context leaks
  // across tests.
  core::ResetGlobals();
  core::TillContextRec& tc = core::G().TillContext;
  tc.CO = u"07"_qs;
  tc.Branch = u"012"_qs;
  tc.TillNo = u"3"_qs;
  const QString hqFile = dir.filePath(u"headoffice.db"_qs), tillFile = dir.filePath(u"till.db"_qs);
  MakeSampleDatabases(hqFile, tillFile);
  platform::Database hq, till;
  OpenSQLiteFile(hq, hqFile);
  OpenSQLiteFile(till, tillFile);
  // Text3 carries the till number, so all four head-office triggers must name till 3 of company
  // 07, branch 012.
  EXPECT_EQ(Scalar(hq, u"SELECT COUNT(*) FROM SvrTrig WHERE Status = '0' AND TxTp = 'OTLSVR' "
                       "AND CO = '07' AND Branch = '012' AND Text3 = '3'"_qs),
            u"4"_qs);
  EXPECT_EQ(Scalar(till, u"SELECT COUNT(*) FROM SvrTrig WHERE Status = '0' AND CO = '07'"_qs), u"2"_qs);
  // The second build throws because headoffice.db already exists.
  EXPECT_THROW(MakeSampleDatabases(hqFile, tillFile), std::runtime_error);
  core::ResetGlobals();
}

}  // namespace
}  // namespace testsupport
