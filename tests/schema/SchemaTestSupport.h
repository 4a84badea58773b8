// Fixture of the schema tests: a local till database opened as start-up opens
// it (with its head-office link), readers of its catalogue, a schema
// dialect whose catalogue queries fail for one name, so that a test can make a
// real lookup fail on the real database, and one that leaves every added column
// to its ALTER TABLE.
#pragma once

#include <QStringList>
#include <vector>

#include "schema/SchemaDialect.h"
#include "support/TestEnv.h"

namespace schematest {

// One column as pragma_table_info reports it.
struct ColumnInfo {
  QString name, type;
  bool notNull = false;
  QString defaultValue;  // as declared, NULL as empty
};

class SchemaTest : public testsupport::TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    connectLocal();
  }

  platform::Rows rows(const QString& sql) {
    platform::Rows result;
    QString error;
    EXPECT_TRUE(core::tData.KorvaneTILL.query(sql, &result, &error)) << error.toStdString();
    return result;
  }
  QStringList texts(const QString& sql) {
    QStringList result;
    for (const platform::Row& row : rows(sql)) result << row.at(0).toString();
    return result;
  }
  std::vector<ColumnInfo> columnInfo(const QString& table) {
    std::vector<ColumnInfo> result;
    for (const platform::Row& r : rows(u"SELECT name, type, [notnull], dflt_value FROM "
                                        "pragma_table_info('%1', 'main') ORDER BY cid"_qs.arg(table)))
      result.push_back({r.text(u"name"_qs), r.text(u"type"_qs), r.integer(u"notnull"_qs) != 0,
                        r.text(u"dflt_value"_qs)});
    return result;
  }
  QStringList columns(const QString& table) {
    return texts(u"SELECT name FROM pragma_table_info('%1', 'main') ORDER BY cid"_qs.arg(table));
  }
  QStringList indexes(const QString& table) {
    return texts(u"SELECT name FROM main.sqlite_master WHERE type = 'index' AND tbl_name = '%1' "
                 "COLLATE NOCASE ORDER BY name"_qs.arg(table));
  }
  QStringList indexColumns(const QString& index) {
    return texts(u"SELECT name FROM pragma_index_info('%1', 'main') ORDER BY seqno"_qs.arg(index));
  }
  bool tableExists(const QString& table) {
    return !texts(u"SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = '%1' "
                  "COLLATE NOCASE"_qs.arg(table)).isEmpty();
  }
  QStringList errorNumbers() const {
    QStringList result;
    for (const core::SystemError& e : dialogs.errors) result << e.errorNo;
    return result;
  }
  // A catalogue check that failed: the routine that asked and what it checked.
  struct FailedCheck {
    QString routine, object;
  };
  // The dialogs were the catalogue lookup's "999999", each naming the check
  // that failed, in order.
  void expectLookupDialogs(const std::vector<FailedCheck>& checks) const {
    ASSERT_EQ(dialogs.errors.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
      const core::SystemError& e = dialogs.errors[i];
      EXPECT_EQ(e.errorNo, u"999999"_qs);
      EXPECT_TRUE(e.message.startsWith(u"SQL Error on Korvane DB: checking "_qs + checks[i].object +
                                       u'\r'))
          << e.message.toStdString();
      EXPECT_EQ(e.unit, u"SysFuncKorvane, SysFuncKorvane, SysFuncGlobal"_qs);
      EXPECT_EQ(e.routine, checks[i].routine);
    }
  }
};

// A schema dialect that hands every call to another one; the test dialects
// below change only what they name.
class ForwardingSchema : public schema::SchemaDialect {
 public:
  explicit ForwardingSchema(const schema::SchemaDialect& real) : real_(real) {}

  QString tableExistsQuery(const QString& t) const override { return real_.tableExistsQuery(t); }
  QString columnsQuery(const QString& t) const override { return real_.columnsQuery(t); }
  QString defaultConstraintQuery(const QString& t, const QString& c) const override {
    return real_.defaultConstraintQuery(t, c);
  }
  QString indexExistsQuery(const QString& i) const override { return real_.indexExistsQuery(i); }
  QString droppableIndexQuery(const QString& t, const QString& i) const override {
    return real_.droppableIndexQuery(t, i);
  }
  QString columnIndexesQuery(const QString& t, const QString& c) const override {
    return real_.columnIndexesQuery(t, c);
  }
  bool keepsColumnWidths() const override { return real_.keepsColumnWidths(); }
  bool locksWholeDatabase() const override { return real_.locksWholeDatabase(); }
  QString syncLevelQuery() const override { return real_.syncLevelQuery(); }
  QString setSyncLevel(const QString& level) const override { return real_.setSyncLevel(level); }
  QString buildSyncLevel() const override { return real_.buildSyncLevel(); }
  QString createTable(const QString& name, const schema::TableDef& table) const override {
    return real_.createTable(name, table);
  }
  QString createNewTable(const QString& name, const schema::TableDef& table) const override {
    return real_.createNewTable(name, table);
  }
  QString addPrimaryKey(const QString& t) const override { return real_.addPrimaryKey(t); }
  QString dropTable(const QString& t) const override { return real_.dropTable(t); }
  QString addColumn(const QString& t, const QString& c, const QString& d) const override {
    return real_.addColumn(t, c, d);
  }
  QString alterColumn(const QString& t, const QString& c, const QString& d) const override {
    return real_.alterColumn(t, c, d);
  }
  QString dropConstraint(const QString& t, const QString& c) const override {
    return real_.dropConstraint(t, c);
  }
  QString dropColumn(const QString& t, const QString& c) const override { return real_.dropColumn(t, c); }
  QString createIndex(const QString& t, const QString& i, const QString& c) const override {
    return real_.createIndex(t, i, c);
  }
  QString dropIndex(const QString& t, const QString& i) const override { return real_.dropIndex(t, i); }
  QString columnDeclaration(const QString& kind) const override { return real_.columnDeclaration(kind); }
  QString addedColumnDeclaration(const QString& type, const QString& size,
                                 const QString& value) const override {
    return real_.addedColumnDeclaration(type, size, value);
  }

 protected:
  const schema::SchemaDialect& real_;
};

// The local schema dialect, except that every catalogue query about a name
// that contains `failing` reads a catalogue that does not exist, and fails.
class FailingLookups final : public ForwardingSchema {
 public:
  FailingLookups(const schema::SchemaDialect& real, const QString& failing)
      : ForwardingSchema(real), failing_(failing) {}

  QString tableExistsQuery(const QString& t) const override {
    return pick({t}, real_.tableExistsQuery(t));
  }
  QString columnsQuery(const QString& t) const override {
    return pick({t}, real_.columnsQuery(t));
  }
  QString indexExistsQuery(const QString& i) const override {
    return pick({i}, real_.indexExistsQuery(i));
  }
  QString droppableIndexQuery(const QString& t, const QString& i) const override {
    return pick({t, i}, real_.droppableIndexQuery(t, i));
  }
  QString columnIndexesQuery(const QString& t, const QString& c) const override {
    return pick({t, c}, real_.columnIndexesQuery(t, c));
  }

 private:
  QString pick(const QStringList& names, const QString& query) const {
    for (const QString& name : names)
      if (name.contains(failing_, Qt::CaseInsensitive))
        return u"SELECT * FROM main.no_such_catalogue WHERE name = 'x'"_qs;
    return query;
  }

  QString failing_;
};

// The local schema dialect creating every new table with the catalogue's
// columns only, so that the column changes add the rest one ALTER at a time.
class CreatesWithoutAdditions final : public ForwardingSchema {
 public:
  using ForwardingSchema::ForwardingSchema;
  QString createNewTable(const QString& name, const schema::TableDef& table) const override {
    return real_.createTable(name, table);
  }
};

// The SQL Server schema dialect answered by a small stand-in for its catalogue
// kept in the local test database: StandInColumns (TableName, ColumnName,
// DATA_TYPE, CHARACTER_MAXIMUM_LENGTH), StandInIndexes (TableName, IndexName,
// ColumnName) for the plain indexes and StandInDefaults (TableName,
// ColumnName, [Constraint]). Its statements are not run: each is recorded, in
// its SQL Server text, as a row of Ran (Seq, Statement) through the local batch
// runner, so the paths that only SQL Server takes run whole on SQLite.
class SqlServerStandIn final : public ForwardingSchema {
 public:
  SqlServerStandIn() : ForwardingSchema(schema::SchemaDialect::For(platform::SqlServerDialect())) {}

  // Creates the stand-in's tables in the local database.
  static QStringList tables() {
    return {u"CREATE TABLE StandInColumns (TableName, ColumnName, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH)"_qs,
            u"CREATE TABLE StandInIndexes (TableName, IndexName, ColumnName)"_qs,
            u"CREATE TABLE StandInDefaults (TableName, ColumnName, [Constraint])"_qs,
            u"CREATE TABLE Ran (Seq INTEGER PRIMARY KEY, Statement)"_qs};
  }

  QString columnsQuery(const QString& t) const override {
    return u"SELECT ColumnName AS COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH FROM "
           "StandInColumns WHERE TableName = %1"_qs.arg(q(t));
  }
  QString defaultConstraintQuery(const QString& t, const QString& c) const override {
    return u"SELECT [Constraint] FROM StandInDefaults WHERE TableName = %1 AND ColumnName = %2"_qs.arg(
        q(t), q(c));
  }
  QString droppableIndexQuery(const QString& t, const QString& i) const override {
    return u"SELECT IndexName FROM StandInIndexes WHERE TableName = %1 AND IndexName = %2"_qs.arg(q(t),
                                                                                                   q(i));
  }
  QString columnIndexesQuery(const QString& t, const QString& c) const override {
    return u"SELECT IndexName FROM StandInIndexes WHERE TableName = %1 AND ColumnName = %2 "
           "ORDER BY IndexName"_qs.arg(q(t), q(c));
  }
  QString alterColumn(const QString& t, const QString& c, const QString& d) const override {
    return record(real_.alterColumn(t, c, d));
  }
  QString dropConstraint(const QString& t, const QString& c) const override {
    return record(real_.dropConstraint(t, c));
  }
  QString dropColumn(const QString& t, const QString& c) const override {
    return record(real_.dropColumn(t, c));
  }
  QString dropIndex(const QString& t, const QString& i) const override {
    return record(real_.dropIndex(t, i));
  }

 private:
  static QString q(const QString& value) { return platform::SQLiteDialect().quote(value); }
  static QString record(const QString& statement) {
    return u"INSERT INTO Ran (Statement) VALUES (%1)"_qs.arg(q(statement));
  }
};

}  // namespace schematest
