// The schema statements and catalogue queries of one backend. The schema
// routines decide what to change; the schema dialect only writes the text. A
// new member also gets its line in the tests' recording connection
// (tests/support/RecordingServer.cpp).
//
// Invariants: every name that goes inside square brackets has "]" doubled (on
// SQLite, which reads no escape there, a name holding "]" goes in double
// quotes) and every value compared in a WHERE clause is quoted by the
// connection's dialect.
// The SQL Server form is the text that the tills' servers have always run. The
// SQLite form works on the main database only (never on an attached head-office
// file), keeps the key of every table on RecID INTEGER PRIMARY KEY AUTOINCREMENT
// named {table}_idx00, declares text columns COLLATE NOCASE and keeps no widths
// and no named default constraints.
#pragma once

#include <QString>

#include "platform/Dialect.h"
#include "schema/Catalogue.h"

namespace schema {

// A catalogue name or kind as text (the catalogue is plain ASCII).
inline QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

class SchemaDialect {
 public:
  virtual ~SchemaDialect() = default;

  // The schema dialect of a connection's dialect.
  static const SchemaDialect& For(const platform::Dialect& dialect);
  // Makes For() give `schema` for `dialect`, a dialect other than the two
  // built in (the recording connection of the tests); nullptr ends it.
  static void Register(const platform::Dialect& dialect, const SchemaDialect* schema);

  // --- Catalogue queries: each returns a row when the object exists.

  // A table or view of that name.
  virtual QString tableExistsQuery(const QString& table) const = 0;
  // The catalogue rows of the table's columns: COLUMN_NAME, DATA_TYPE and,
  // where widths are kept, CHARACTER_MAXIMUM_LENGTH.
  virtual QString columnsQuery(const QString& table) const = 0;
  // Rows whose "Constraint" field names the column's default constraint; empty
  // where the backend keeps no named defaults (nothing to look up).
  virtual QString defaultConstraintQuery(const QString& table, const QString& column) const = 0;
  // An index of that name anywhere in the database.
  virtual QString indexExistsQuery(const QString& index) const = 0;
  // An index of that name that a DROP INDEX on `table` would remove.
  virtual QString droppableIndexQuery(const QString& table, const QString& index) const = 0;
  // Every table, view and index in one read, as rows of "type" ('table',
  // 'view' or 'index'), "name" (an index's as the index test compares it) and
  // "tbl_name"; names compare as the three queries above compare them
  // (ASCII letters without regard to case). Empty where the backend answers
  // each test with its own query.
  virtual QString objectsQuery() const { return {}; }
  // The plain indexes (neither key nor unique) of the table that have the
  // column among their columns, one row per index in name order, with the
  // index's name in "IndexName".
  virtual QString columnIndexesQuery(const QString& table, const QString& column) const = 0;

  // False where a column's width is not kept, so that a size change has
  // nothing to do.
  virtual bool keepsColumnWidths() const = 0;
  // True where a lock that keeps a catalogue query from answering holds the
  // whole database (SQLite locks the file), so that every other query meets it
  // too; false where it holds the one table that the query asks about.
  virtual bool locksWholeDatabase() const = 0;

  // --- Commit durability of the connection: the query that reads the current
  // level, the statement that sets one, and the level that the schema build
  // runs at. Empty where the backend has no such setting.
  virtual QString syncLevelQuery() const = 0;
  virtual QString setSyncLevel(const QString& level) const = 0;
  virtual QString buildSyncLevel() const = 0;

  // --- Statements.

  // CREATE TABLE of a catalogue table under `name`: the identity column first,
  // then every column of the table in order.
  virtual QString createTable(const QString& name, const TableDef& table) const = 0;
  // CREATE TABLE of a catalogue table that the schema build is about to create.
  // Where adding a column to a table is costly (SQLite reads its whole schema
  // again after each), the columns of AdditionsToNewTable follow at its end,
  // declared as the additions declare them; elsewhere it is createTable.
  virtual QString createNewTable(const QString& name, const TableDef& table) const = 0;
  // The statement that adds the RecID key {table}_idx00 after CREATE TABLE;
  // empty where CREATE TABLE already declares it.
  virtual QString addPrimaryKey(const QString& table) const = 0;
  virtual QString dropTable(const QString& table) const = 0;
  virtual QString addColumn(const QString& table, const QString& column,
                            const QString& declaration) const = 0;
  // Only called where widths are kept.
  virtual QString alterColumn(const QString& table, const QString& column,
                              const QString& declaration) const = 0;
  virtual QString dropConstraint(const QString& table, const QString& constraint) const = 0;
  virtual QString dropColumn(const QString& table, const QString& column) const = 0;
  // `columns` is passed through as written: "[CO], [Branch]".
  virtual QString createIndex(const QString& table, const QString& index,
                              const QString& columns) const = 0;
  virtual QString dropIndex(const QString& table, const QString& index) const = 0;

  // --- Declarations.

  // A catalogue column's declaration from its kind (see Catalogue.h): text
  // nullable without default, float and int NOT NULL DEFAULT 0, ntext, image
  // and sql_variant NULL, a full declaration as written.
  virtual QString columnDeclaration(const QString& kind) const = 0;
  // The declaration of a column added to an existing table. Text types are
  // NOT NULL with the default (empty text when it is blank), ntext, text and
  // image NOT NULL with an empty default, numbers NOT NULL DEFAULT 0 whatever
  // the default passed, any other type alone.
  virtual QString addedColumnDeclaration(const QString& type, const QString& size,
                                         const QString& defaultValue) const = 0;
};

}  // namespace schema
