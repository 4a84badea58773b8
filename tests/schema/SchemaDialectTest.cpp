// The SQL Server form of the schema statements: the texts that the tills'
// servers have always run, checked word for word where the T-SQL parser cannot
// read them (image and sql_variant columns, the bitwise test of the constraint
// lookup) and parsed by the T-SQL check otherwise.
#include <gtest/gtest.h>

#include "platform/Dialect.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "tsql/TsqlShapes.h"

namespace {

using schema::Text;

// Every text in this file comes from this one dialect, obtained from SchemaDialect::For with the
// SQL Server platform dialect.
const schema::SchemaDialect& SqlServer() { return schema::SchemaDialect::For(platform::SqlServerDialect()); }

// True when no column's kind is exactly "image" or "sql_variant"; the first such column ends the
// scan with false, and a table with no columns gives true. Tables that fail it, such as
// SYSRepImages and SYSUserBiometrics, are compared word for word in SqlServerTextsAsWritten
// instead.
bool ParserReadsKinds(const schema::TableDef& table) {
  for (const schema::ColumnDef& c : table.columns)
    if (c.kind == "image" || c.kind == "sql_variant") return false;
  return true;
}

// Collects the texts the T-SQL check parses: one CREATE TABLE per readable catalogue table, one
// CREATE INDEX per catalogue index, then each lookup and change statement, then ADD COLUMN with
// six declarations.
TSQL_SHAPES(schema_statements) {
  const schema::SchemaDialect& d = SqlServer();
  QStringList shapes;
  for (const schema::TableDef& t : schema::TableCatalogue())
    if (ParserReadsKinds(t)) shapes << d.createTable(Text(t.name), t);
  for (const schema::IndexDef& ix : schema::IndexList())
    shapes << d.createIndex(Text(ix.table), Text(ix.name), Text(ix.columns));
  // Values with a quote in them; "]" doubled inside brackets is checked word
  // for word below, since the parser does not read that escape.
  const QString t = u"SYSBranch"_qs, quoted = u"O'Name"_qs;
  // Each lookup receives the quote-bearing name, so the parser meets it escaped inside an N'...'
  // literal; the change statements take the plain name t.
  shapes << d.tableExistsQuery(quoted) << d.columnsQuery(quoted) << d.indexExistsQuery(quoted)
         << d.droppableIndexQuery(t, quoted) << d.columnIndexesQuery(quoted, quoted)
         << d.addPrimaryKey(t) << d.dropTable(t) << d.dropColumn(t, u"Branch"_qs)
         << d.alterColumn(t, u"Branch"_qs, u"nvarchar(10)"_qs) << d.dropIndex(t, u"SYSBranch_idx01"_qs)
         << d.dropConstraint(u"DOCDetails"_qs, u"DF__DOCDetail__Licen__1A2B"_qs);
  // The six declarations span the branches shown word for word below: a one-character default,
  // nvarchar(max) with an empty default, a default holding a quote, ntext given a size, an int
  // given its own default, and a float with none.
  for (const auto& [type, size, value] : {std::tuple{u"nvarchar"_qs, u"1"_qs, u"N"_qs},
                                          {u"nvarchar"_qs, u"max"_qs, u""_qs},
                                          {u"nvarchar"_qs, u"20"_qs, u"O'K"_qs},
                                          {u"ntext"_qs, u"1000"_qs, u""_qs},
                                          {u"int"_qs, u""_qs, u"2"_qs},
                                          {u"float"_qs, u""_qs, u""_qs}})
    shapes << d.addColumn(t, u"Added"_qs, d.addedColumnDeclaration(type, size, value));
  return shapes;
}

// Declarations whose every character matters are compared exactly here. For SYSUserBiometrics,
// section with -2 keeps only the last two comma-separated pieces, its final two columns.
TEST(SchemaDialectTest, SqlServerTextsAsWritten) {
  const schema::SchemaDialect& d = SqlServer();
  // Each pair is actual, then expected. A trailing space in a table name is trimmed ("SYSBranch "
  // gives [SYSBranch]); a blank default becomes (''); ntext drops both its size and the "Y"
  // default; an int given "5" still gets DEFAULT (0); bit gets neither NOT NULL nor DEFAULT;
  // columnDeclaration adds NULL to ntext but not to float or nvarchar(max); dropConstraint is
  // written without brackets; and a "]" inside a bracketed name is doubled.
  const std::vector<std::pair<QString, QString>> cases = {
      {d.createTable(u"SYSRepImages"_qs, *schema::FindTable("SYSRepImages")),
       u"CREATE TABLE [dbo].[SYSRepImages] ([RecID]                  int IDENTITY(1, 1) NOT NULL, "
       "[CO]                     nvarchar(10), [ImageCode]              nvarchar(10), "
       "[ImageName]              nvarchar(100), [ImageData]              image NULL )"_qs},
      {d.createTable(u"SYSUserBiometrics"_qs, *schema::FindTable("SYSUserBiometrics")).section(u", "_qs, -2),
       u"[FPMask]                 int DEFAULT 0 NOT NULL, [FPData]                 sql_variant NULL )"_qs},
      {d.columnDeclaration(u"float DEFAULT 0"_qs), u"float DEFAULT 0"_qs},
      {d.columnDeclaration(u"ntext"_qs), u"ntext NULL"_qs},
      {d.columnDeclaration(u"nvarchar(max)"_qs), u"nvarchar(max)"_qs},
      {d.addPrimaryKey(u"SYSBranch "_qs),
       u"ALTER TABLE [dbo].[SYSBranch] ADD CONSTRAINT [SYSBranch_idx00] PRIMARY KEY ([RecID])"_qs},
      {d.addColumn(u"SYSControl"_qs, u"PromoUpdate"_qs, d.addedColumnDeclaration(u"nvarchar"_qs, u"1"_qs, u"N"_qs)),
       u"ALTER TABLE [dbo].[SYSControl] ADD [PromoUpdate] nvarchar(1) NOT NULL DEFAULT (N'N')"_qs},
      {d.addedColumnDeclaration(u"nvarchar"_qs, u"max"_qs, u"  "_qs), u"nvarchar(max) NOT NULL DEFAULT ('')"_qs},
      {d.addedColumnDeclaration(u"ntext"_qs, u"1000"_qs, u"Y"_qs), u"ntext NOT NULL DEFAULT ('')"_qs},
      {d.addedColumnDeclaration(u"int"_qs, u""_qs, u"5"_qs), u"int NOT NULL DEFAULT (0)"_qs},
      {d.addedColumnDeclaration(u"bit"_qs, u""_qs, u"1"_qs), u"bit"_qs},
      {d.alterColumn(u"SysTax"_qs, u"TaxDesc"_qs, u"nvarchar(50)"_qs),
       u"ALTER TABLE [dbo].[SysTax] ALTER COLUMN [TaxDesc] nvarchar(50)"_qs},
      {d.defaultConstraintQuery(u"DOCDetails"_qs, u"LicenseNo"_qs),
       u"SELECT T1.Name AS [TableName], T2.name AS [ColumnName], object_name(T0.constid) AS [Constraint] "
       "FROM sysconstraints T0 JOIN sysobjects T1 on T1.id = T0.id JOIN syscolumns T2 on T2.id = T0.id "
       "and T2.colid = T0.colid JOIN syscomments T3 on T3.id = T0.constid WHERE T0.status & 5 = 5 and "
       "T1.name = N'DOCDetails' and T1.xtype = 'U' and T2.name = N'LicenseNo'"_qs},
      {d.dropConstraint(u"DOCDetails"_qs, u"DF_1"_qs), u"ALTER TABLE dbo.DOCDetails DROP CONSTRAINT DF_1"_qs},
      {d.createIndex(u"DEBMaster"_qs, u"DEBMaster_idx01"_qs, u"[CO], [Branch], [Account]"_qs),
       u"CREATE NONCLUSTERED INDEX [DEBMaster_idx01] ON [dbo].[DEBMaster] ([CO], [Branch], [Account]) "
       "WITH ( PAD_INDEX = OFF, DROP_EXISTING = OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, "
       "ONLINE = OFF, ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]"_qs},
      {d.indexExistsQuery(u"SysAP_idx01"_qs), u"SELECT * FROM SysIndexes WHERE LTRIM(NAME) = N'SysAP_idx01'"_qs},
      {d.dropIndex(u"Odd]Name"_qs, u"Odd]Name_idx01"_qs), u"DROP INDEX [Odd]]Name_idx01] ON [dbo].[Odd]]Name]"_qs},
      {d.dropTable(u"TempPurOrdHdrClm"_qs), u"DROP TABLE [TempPurOrdHdrClm]"_qs},
  };
  // Compared as std::string so that a mismatch prints both texts in full.
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual.toStdString(), expected.toStdString());
  // Contrast SizeChangeIsANoOpWithoutWidths, where the SQLite dialect leaves a declared width
  // unchanged.
  EXPECT_TRUE(d.keepsColumnWidths());
  EXPECT_TRUE(d.syncLevelQuery().isEmpty());
}

}  // namespace
