// SQL Server and SQLite forms of the schema statements and catalogue queries.
// See SchemaDialect.h.
#include "schema/SchemaDialect.h"

#include <QStringList>

namespace schema {
namespace {

// The text types whose declaration carries a width in parentheses; an added column of one of these
// takes the given default instead of the empty-text default.
bool IsSizedText(const QString& type) {
  return type == u"varchar"_qs || type == u"nvarchar"_qs || type == u"char"_qs;
}
// Text without a width; an added column of this kind is NOT NULL with an empty-text default, and
// it gets the text collation.
bool IsLongText(const QString& type) { return type == u"ntext"_qs || type == u"text"_qs; }
// The types that get the backend's text collation, both in catalogue declarations and in added
// columns.
bool IsText(const QString& type) { return IsSizedText(type) || IsLongText(type); }
// Types that a catalogue column declares NOT NULL DEFAULT 0 and that an added column declares with
// default 0, whatever default the change names; the comparison is exact and case-sensitive, as the
// catalogue writes kinds in lower case.
bool IsNumber(const QString& type) {
  static const QStringList numbers{u"float"_qs,    u"int"_qs,        u"smallint"_qs,
                                   u"bigint"_qs,   u"decimal"_qs,    u"tinyint"_qs,
                                   u"smallmoney"_qs, u"money"_qs,    u"numeric"_qs};
  return numbers.contains(type);
}

// A catalogue kind taken apart: "nvarchar(10)" gives nvarchar and 10, "int
// DEFAULT 0" gives int and the rest "DEFAULT 0".
struct Kind {
  // All three are empty when the kind has no such part: "int" gives type int, no size and no rest.
  QString type, size, rest;
};

// Only the first blank splits off the rest, and only the head before it is searched for "(". For
// "nvarchar(10)", open is 8 and the size is mid(9, 12 - 8 - 2), which is "10". The length leaves
// out the closing parenthesis, so a head without one loses its last character.
Kind ParseKind(const QString& kind) {
  Kind k;
  const qsizetype blank = kind.indexOf(u' ');
  const QString head = blank < 0 ? kind : kind.left(blank);
  if (blank >= 0) k.rest = kind.mid(blank + 1);
  const qsizetype open = head.indexOf(u'(');
  k.type = open < 0 ? head : head.left(open);
  if (open >= 0) k.size = head.mid(open + 1, head.size() - open - 2);
  return k;
}

// A column definition starts with the quoted name filled to 25 characters.
QString Padded(const QString& quotedName) {
  // Names shorter than 25 characters are filled with blanks to 25, so "[RecID]" (7) gains 18.
  // Longer names get a single blank, so the type never runs into the name.
  return quotedName.size() < 25 ? quotedName.leftJustified(25) : quotedName + u' ';
}

// What both backends share: the declaration rules and the shape of CREATE
// TABLE, written through a few hooks.
class CommonSchema : public SchemaDialect {
 public:
  // A table created from the catalogue alone, with no additions; CREATE TABLE on SQL Server and
  // any other caller that wants only the catalogue's columns use this.
  QString createTable(const QString& name, const TableDef& table) const override {
    return createTableWith(name, table, {});
  }
  QString columnDeclaration(const QString& kind) const override;
  QString addedColumnDeclaration(const QString& type, const QString& size,
                                 const QString& defaultValue) const override;

 protected:
  // Holds a reference, so the platform dialect passed in must outlive this object; the two
  // backends pass their platform dialects.
  explicit CommonSchema(const platform::Dialect& dialect) : dialect_(dialect) {}

  QString quote(const QString& value) const { return dialect_.quote(value); }
  // A table, column or index name as a statement writes it.
  QString quoteName(const QString& name) const { return dialect_.quoteName(name); }
  // The key index name follows the {table}_idx00 pattern of the index list; the name is trimmed
  // first, so " Stock" gives "Stock_idx00".
  static QString primaryKeyName(const QString& table) { return table.trimmed() + u"_idx00"_qs; }
  // CREATE TABLE with the catalogue's columns, then the added ones.
  QString createTableWith(const QString& name, const TableDef& table,
                          std::span<const ColumnChange> additions) const;

  // "CREATE TABLE " and the table as this backend names it.
  virtual QString createTablePrefix(const QString& table) const = 0;
  // The first column of every CREATE TABLE, holding the table's RecID or RECID under the spelling
  // the catalogue gives.
  virtual QString identityColumn(const QString& table, const QString& recIdName) const = 0;
  // A type with its size as this backend writes it ("nvarchar(10)").
  virtual QString typeName(const QString& type, const QString& size) const = 0;
  // What follows the declaration of a text column.
  virtual QString textCollation() const = 0;
  // The DEFAULT clause of an added column.
  virtual QString addedDefault(const QString& literal) const = 0;

 private:
  // Every quote and quoteName call goes through this, so values and names are escaped the way the
  // connection's dialect escapes them.
  const platform::Dialect& dialect_;
};

class SqlServerSchema final : public CommonSchema {
 public:
  // SQL Server keeps column widths, named default constraints and a separate key statement, and
  // its durability queries are empty, so the build changes no durability here.
  SqlServerSchema() : CommonSchema(platform::SqlServerDialect()) {}


  QString tableExistsQuery(const QString& table) const override {
    return u"SELECT * FROM INFORMATION_SCHEMA.[TABLES] WHERE TABLE_NAME = "_qs + quote(table);
  }
  QString columnsQuery(const QString& table) const override {
    return u"SELECT * FROM INFORMATION_SCHEMA.[COLUMNS] WHERE TABLE_NAME = "_qs + quote(table);
  }
  QString defaultConstraintQuery(const QString& table, const QString& column) const override {
    return u"SELECT T1.Name AS [TableName], T2.name AS [ColumnName], object_name(T0.constid) AS "
           "[Constraint] FROM sysconstraints T0 JOIN sysobjects T1 on T1.id = T0.id JOIN syscolumns "
           "T2 on T2.id = T0.id and T2.colid = T0.colid JOIN syscomments T3 on T3.id = T0.constid "
           "WHERE T0.status & 5 = 5 and T1.name = %1 and T1.xtype = 'U' and T2.name = %2"_qs
        .arg(quote(table), quote(column));
  }
  // LTRIM lets an index stored with leading blanks match its trimmed name.
  QString indexExistsQuery(const QString& index) const override {
    return u"SELECT * FROM SysIndexes WHERE LTRIM(NAME) = "_qs + quote(index);
  }
  QString droppableIndexQuery(const QString&, const QString& index) const override {
    // DROP INDEX ... ON names the table, so the test by name is enough here.
    return indexExistsQuery(index.trimmed());
  }
  QString columnIndexesQuery(const QString& table, const QString& column) const override {
    return u"SELECT ix.name as [IndexName], COL_NAME(ix.object_id, ixc.column_id) as [Column Name] "
           "FROM sys.indexes ix INNER JOIN sys.index_columns ixc ON ix.object_id = ixc.object_id "
           "AND ix.index_id = ixc.index_id INNER JOIN sys.tables tab ON ix.object_id = "
           "tab.object_id WHERE ix.is_primary_key = 0 AND ix.is_unique = 0 AND "
           "ix.is_unique_constraint = 0 AND tab.is_ms_shipped = 0 AND tab.name = %1 AND "
           "COL_NAME(ix.object_id, ixc.column_id) = %2 ORDER BY ix.name, tab.name"_qs
        .arg(quote(table), quote(column));
  }
  // True here, so a size change in the column changes runs an ALTER COLUMN on this backend.
  bool keepsColumnWidths() const override { return true; }
  bool locksWholeDatabase() const override { return false; }
  // Empty, so BuildDurability returns at once and leaves the level as it is.
  QString syncLevelQuery() const override { return {}; }
  QString setSyncLevel(const QString&) const override { return {}; }
  QString buildSyncLevel() const override { return {}; }

  // Additions cost little here, so the new table gets only the catalogue's columns and the column
  // changes add the rest one by one.
  QString createNewTable(const QString& name, const TableDef& table) const override {
    return createTable(name, table);
  }
  // Run after CREATE TABLE, since the identity column declared by identityColumn carries no key of
  // its own.
  QString addPrimaryKey(const QString& table) const override {
    return u"ALTER TABLE [dbo]."_qs + quoteName(table.trimmed()) + u" ADD CONSTRAINT "_qs +
           quoteName(primaryKeyName(table)) + u" PRIMARY KEY ([RecID])"_qs;
  }
  QString dropTable(const QString& table) const override { return u"DROP TABLE "_qs + quoteName(table); }
  QString addColumn(const QString& table, const QString& column,
                    const QString& declaration) const override {
    return u"ALTER TABLE [dbo].%1 ADD %2 %3"_qs.arg(quoteName(table), quoteName(column), declaration);
  }
  QString alterColumn(const QString& table, const QString& column,
                      const QString& declaration) const override {
    return u"ALTER TABLE [dbo].%1 ALTER COLUMN %2 %3"_qs.arg(quoteName(table), quoteName(column),
                                                            declaration);
  }
  QString dropConstraint(const QString& table, const QString& constraint) const override {
    return u"ALTER TABLE dbo.%1 DROP CONSTRAINT %2"_qs.arg(table, constraint);
  }
  QString dropColumn(const QString& table, const QString& column) const override {
    return u"ALTER TABLE [dbo].%1 DROP COLUMN %2"_qs.arg(quoteName(table), quoteName(column));
  }
  QString createIndex(const QString& table, const QString& index,
                      const QString& columns) const override {
    return u"CREATE NONCLUSTERED INDEX %1 ON [dbo].%2 (%3) WITH ( PAD_INDEX = OFF, DROP_EXISTING = "
           "OFF, STATISTICS_NORECOMPUTE = OFF, SORT_IN_TEMPDB = OFF, ONLINE = OFF, ALLOW_ROW_LOCKS "
           "= ON, ALLOW_PAGE_LOCKS = ON) ON [PRIMARY]"_qs.arg(quoteName(index), quoteName(table), columns);
  }
  QString dropIndex(const QString& table, const QString& index) const override {
    return u"DROP INDEX %1 ON [dbo].%2"_qs.arg(quoteName(index), quoteName(table));
  }

 protected:
  QString createTablePrefix(const QString& table) const override {
    return u"CREATE TABLE [dbo]."_qs + quoteName(table);
  }
  QString identityColumn(const QString&, const QString& recIdName) const override {
    return Padded(quoteName(recIdName)) + u"int IDENTITY(1, 1) NOT NULL"_qs;
  }
  QString typeName(const QString& type, const QString& size) const override {
    return size.isEmpty() ? type : type + u'(' + size + u')';
  }
  QString textCollation() const override { return {}; }
  QString addedDefault(const QString& literal) const override {
    return u"DEFAULT ("_qs + literal + u')';
  }
};

// Works on the main schema only, folds ASCII case in every name comparison, and declares the key
// inside CREATE TABLE.
class SQLiteSchema final : public CommonSchema {
 public:
  SQLiteSchema() : CommonSchema(platform::SQLiteDialect()) {}

  // A view of that name counts as existing too, so a table is never created over a view.
  QString tableExistsQuery(const QString& table) const override {
    return u"SELECT type, name FROM main.sqlite_master WHERE type IN ('table', 'view') AND name = "_qs +
           quote(table) + u" COLLATE NOCASE"_qs;
  }
  QString columnsQuery(const QString& table) const override {
    return u"SELECT name AS COLUMN_NAME, type AS DATA_TYPE FROM pragma_table_info(%1, 'main')"_qs.arg(
        quote(table));
  }
  // Empty because SQLite keeps no named default constraints, so there is nothing to look up before
  // a drop.
  QString defaultConstraintQuery(const QString&, const QString&) const override { return {}; }
  QString indexExistsQuery(const QString& index) const override {
    return u"SELECT name FROM main.sqlite_master WHERE type = 'index' AND ltrim(name) = "_qs +
           quote(index) + u" COLLATE NOCASE"_qs;
  }
  QString droppableIndexQuery(const QString& table, const QString& index) const override {
    // DROP INDEX names no table here: only an index of this table may be dropped.
    return indexExistsQuery(index.trimmed()) + u" AND tbl_name = "_qs + quote(table) +
           u" COLLATE NOCASE"_qs;
  }
  // One read of sqlite_master answers every existence test. Index names are left-trimmed here as
  // indexExistsQuery trims them, so both compare alike.
  QString objectsQuery() const override {
    return u"SELECT type, CASE type WHEN 'index' THEN ltrim(name) ELSE name END AS name, tbl_name "
           "FROM main.sqlite_master WHERE type IN ('table', 'view', 'index')"_qs;
  }
  QString columnIndexesQuery(const QString& table, const QString& column) const override {
    // origin 'c' is an index made by CREATE INDEX, never the key or a UNIQUE constraint.
    return u"SELECT il.name AS IndexName, ii.name AS [Column Name] FROM pragma_index_list(%1, "
           "'main') AS il JOIN pragma_index_info(il.name, 'main') AS ii WHERE il.origin = 'c' AND "
           "il.[unique] = 0 AND ii.name = %2 COLLATE NOCASE ORDER BY il.name"_qs
        .arg(quote(table), quote(column));
  }
  // False, so size changes do nothing here, and alterColumn is never asked for a statement.
  bool keepsColumnWidths() const override { return false; }
  bool locksWholeDatabase() const override { return true; }
  // Read and set by BuildDurability around the build, which puts back the level it read.
  QString syncLevelQuery() const override { return u"PRAGMA main.synchronous"_qs; }
  QString setSyncLevel(const QString& level) const override {
    return u"PRAGMA main.synchronous = "_qs + level;
  }
  // NORMAL: under write-ahead logging a commit then no longer waits for the
  // disk, and the file stays consistent whatever happens.
  QString buildSyncLevel() const override { return u"1"_qs; }

  // Each ADD COLUMN makes SQLite read its whole schema again, so a new table is created with the
  // additions that apply to it already at its end.
  QString createNewTable(const QString& name, const TableDef& table) const override {
    return createTableWith(name, table, AdditionsToNewTable(table));
  }
  // Empty because identityColumn already declares the key.
  QString addPrimaryKey(const QString&) const override { return {}; }
  QString dropTable(const QString& table) const override {
    return u"DROP TABLE main."_qs + quoteName(table);
  }
  QString addColumn(const QString& table, const QString& column,
                    const QString& declaration) const override {
    return u"ALTER TABLE main.%1 ADD COLUMN %2 %3"_qs.arg(quoteName(table), quoteName(column), declaration);
  }
  // Empty: only called where widths are kept, which is never the case on this backend.
  QString alterColumn(const QString&, const QString&, const QString&) const override { return {}; }
  QString dropConstraint(const QString&, const QString&) const override { return {}; }
  QString dropColumn(const QString& table, const QString& column) const override {
    return u"ALTER TABLE main.%1 DROP COLUMN %2"_qs.arg(quoteName(table), quoteName(column));
  }
  QString createIndex(const QString& table, const QString& index,
                      const QString& columns) const override {
    return u"CREATE INDEX main.%1 ON %2 (%3)"_qs.arg(quoteName(index), quoteName(table), columns);
  }
  QString dropIndex(const QString&, const QString& index) const override {
    return u"DROP INDEX main."_qs + quoteName(index);
  }

 protected:
  QString createTablePrefix(const QString& table) const override {
    return u"CREATE TABLE main."_qs + quoteName(table);
  }
  // The key is named {table}_idx00 inside the declaration, giving the same name that addPrimaryKey
  // gives on SQL Server.
  QString identityColumn(const QString& table, const QString& recIdName) const override {
    return Padded(quoteName(recIdName)) + u"INTEGER CONSTRAINT "_qs + quoteName(primaryKeyName(table)) +
           u" PRIMARY KEY AUTOINCREMENT"_qs;
  }
  // image becomes BLOB, and "max" is dropped: "nvarchar(max)" gives nvarchar, while "nvarchar(10)"
  // keeps its width in the text.
  QString typeName(const QString& type, const QString& size) const override {
    if (type == u"image"_qs) return u"BLOB"_qs;
    return size.isEmpty() || size == u"max"_qs ? type : type + u'(' + size + u')';
  }
  QString textCollation() const override { return u" COLLATE NOCASE"_qs; }
  QString addedDefault(const QString& literal) const override {
    // ALTER TABLE ... ADD COLUMN takes a constant default, not one in parentheses.
    return u"DEFAULT "_qs + literal;
  }
};

// The columns come out in order: identity first, then the catalogue's columns, then any additions
// declared as an added column would be. With an "int" column Qty, the second definition is the
// padded quoted name followed by "int DEFAULT 0 NOT NULL".
QString CommonSchema::createTableWith(const QString& name, const TableDef& table,
                                      std::span<const ColumnChange> additions) const {
  QStringList definitions{identityColumn(name, Text(table.recIdName))};
  for (const ColumnDef& column : table.columns)
    definitions << Padded(quoteName(Text(column.name))) + columnDeclaration(Text(column.kind));
  for (const ColumnChange& added : additions)
    definitions << Padded(quoteName(Text(added.column))) +
                       addedColumnDeclaration(Text(added.type), Text(added.size), Text(added.defaultValue));
  return createTablePrefix(name) + u" ("_qs + definitions.join(u", "_qs) + u" )"_qs;
}

// Traces: "int" gives "int DEFAULT 0 NOT NULL"; "ntext" gives "ntext NULL", plus " COLLATE NOCASE"
// on SQLite. "nvarchar(10)" stays nullable, with no suffix. "float DEFAULT 0" keeps its own rest
// and gets nothing more. "image" on SQLite gives "BLOB NULL".
QString CommonSchema::columnDeclaration(const QString& kind) const {
  const Kind k = ParseKind(kind);
  QString declaration = typeName(k.type, k.size);
  // A kind with a rest is taken as a full declaration, so the number and NULL rules are skipped.
  if (!k.rest.isEmpty()) {
    declaration += u' ' + k.rest;  // written out in full
  } else if (IsNumber(k.type)) {
    declaration += u" DEFAULT 0 NOT NULL"_qs;
  } else if (k.size.isEmpty()) {
    declaration += u" NULL"_qs;  // ntext, image, sql_variant
  }
  return IsText(k.type) ? declaration + textCollation() : declaration;
}

// On SQL Server, nvarchar with size 20 and default "N" gives nvarchar(20) NOT NULL, then a DEFAULT
// in parentheses around the quoted N. A blank default gives the empty-text literal instead.
QString CommonSchema::addedColumnDeclaration(const QString& type, const QString& size,
                                              const QString& defaultValue) const {
  const QString emptyText = u"''"_qs;
  if (IsSizedText(type)) {
    const QString literal = defaultValue.trimmed().isEmpty() ? emptyText : quote(defaultValue);
    return typeName(type, size) + u" NOT NULL "_qs + addedDefault(literal) + textCollation();
  }
  // image is not text, so it gets the empty default but no collation.
  if (IsLongText(type) || type == u"image"_qs) {
    return typeName(type, {}) + u" NOT NULL "_qs + addedDefault(emptyText) +
           (IsLongText(type) ? textCollation() : QString());
  }
  if (IsNumber(type)) return typeName(type, {}) + u" NOT NULL "_qs + addedDefault(u"0"_qs);
  // Any other type is returned bare: no NOT NULL, no default, no collation.
  return type;
}

}  // namespace

namespace {
// Set only by Register, and only with a non-null schema; otherwise For uses the two built-in
// forms.
const platform::Dialect* registeredDialect = nullptr;
const SchemaDialect* registeredSchema = nullptr;
}  // namespace

// A null schema clears both pointers, so no dialect matches afterwards.
void SchemaDialect::Register(const platform::Dialect& dialect, const SchemaDialect* schema) {
  registeredDialect = schema ? &dialect : nullptr;
  registeredSchema = schema;
}

// The match is by address, so only the very dialect object that was registered gets the registered
// schema. Any backend other than SQL Server gets the SQLite form. The two built-in forms are
// function-local statics, made on the first call.
const SchemaDialect& SchemaDialect::For(const platform::Dialect& dialect) {
  static const SqlServerSchema sqlServer;
  static const SQLiteSchema sqlite;
  if (&dialect == registeredDialect) return *registeredSchema;
  if (dialect.backend() == platform::Backend::SqlServer) return sqlServer;
  return sqlite;
}

}  // namespace schema
