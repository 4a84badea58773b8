// The schema routines of the local till database: each tests the database's
// own catalogue and changes the schema only where the test finds the change
// missing, so that the schema build can run at every start on a new, an old or
// an up-to-date database.
//
// Invariants: every change is one statement, put alone in batch 1 and run by the
// local batch runner in a transaction of its own (a failure shows the runner's
// dialog and undoes that statement only), but a table's remaking, whose drop
// and create share one. A catalogue query is asked as a
// start-up check (core::AskCheck): one that met a passing fault at every
// attempt, or the lost link, is no answer, and nothing is created, changed or
// dropped on it; a lock that held it would hold every other check of its table
// too (of the whole database on SQLite), so none of them is asked again in the
// run, and the start-up meets a lasting lock once, not once per check; one that
// fails for a reason of its own shows the "999999" dialog naming the check and
// counts as not found: it never counts as found, so no DROP ever follows a
// failed lookup. What a test reads is kept for the tests that
// follow only while the routines' own changes keep it current: a table's
// columns until a routine changes that table, and (where the dialect lists them
// in one read) the tables, views and indexes, updated by each change that
// succeeds and read afresh after one that fails.
#pragma once

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "platform/Database.h"
#include "schema/SchemaDialect.h"

namespace schema {

class SchemaRoutines {
 public:
  // The routines on the local connection, in the schema dialect of its backend.
  SchemaRoutines();
  // The routines on the local connection in the given schema dialect.
  explicit SchemaRoutines(const SchemaDialect& dialect);

  const SchemaDialect& dialect() const { return dialect_; }

  // True when a table or view of that name exists.
  bool sg_TableExists(const QString& table);
  // Runs the statement and adds the RecID key when no table of that name
  // exists; true in every case.
  bool sg_CreateTable(const QString& table, const QString& statement);
  // Drops the table when it exists; true in every case.
  bool sg_DropTable(const QString& table);
  // Drops the table when it exists and runs the statement that creates it
  // again, its RecID key and the statements of its indexes, all in one
  // transaction: a table that cannot be made again stays as it was. Nothing
  // is done when its check did not answer; true in every case (a failure
  // shows its dialog).
  bool sg_RemakeTable(const QString& table, const QString& statement,
                      const QStringList& indexStatements);
  // True when the column exists.
  bool sg_ColumnExists(const QString& table, const QString& column);
  // False when the column exists already or its check did not answer (nothing
  // done); otherwise the runner's result for the ALTER TABLE ... ADD.
  bool sg_AddColumn(const QString& table, const QString& column, const QString& type,
                    const QString& size, const QString& defaultValue);
  // Gives an existing text column of that type a new size ("10", "50" or
  // "max"), first dropping the plain indexes on it. True when nothing had to
  // change; false when a check did not answer (nothing changed); otherwise the
  // runner's result.
  [[nodiscard]] bool sg_AlterColumnSize(const QString& table, const QString& column,
                                        const QString& type, const QString& size);
  // The name of the column's default constraint; empty when there is none.
  QString sg_Check_Constraint(const QString& table, const QString& column);
  // True when the column does not exist; false when a check did not answer
  // (nothing dropped); otherwise the result of dropping it (after its default
  // constraint).
  [[nodiscard]] bool sg_DropColumn(const QString& table, const QString& column);
  // True when an index of that name exists anywhere (nothing done); false when
  // its check did not answer (nothing done); otherwise the runner's result for
  // the CREATE INDEX.
  [[nodiscard]] bool sg_CreateIndex(const QString& table, const QString& index,
                                    const QString& columns);
  // True when no such index exists; false when its check did not answer;
  // otherwise the runner's result for the DROP.
  [[nodiscard]] bool sg_DropIndexByName(const QString& table, const QString& index);
  // True when at least one plain index of the table covers the column; mode
  // "N" only tests, any other mode drops them all. False when none does or the
  // lookup failed (then nothing is dropped).
  bool sfk_DropIndex(const QString& table, const QString& column, const QString& mode);

 private:
  // What a check found. A failure of its own counts as No; NoAnswer is a
  // check that did not answer (see the invariants above).
  enum class Found { No, Yes, NoAnswer };
  // A check as its lines name it: what it checks ("table [DOCHeader]"), the
  // table that it asks about, and the heading, unit and routine of its dialog.
  struct Check {
    QString object, table, heading, unit, routine;
  };
  // A check of the catalogue about `table` by `routine`; its dialog's heading
  // names `object`.
  static Check CatalogueCheck(const QString& object, const QString& table, const QString& routine);
  // Asks a check whose `read` fills what it reads (core::AskCheck): Yes once
  // it answered; No after a failure of its own, its dialog shown; NoAnswer
  // when it did not answer, or a check of what a lock would hold with it (its
  // table, or the whole database: lockedWith()) did not earlier in the run.
  Found ask(const Check& check, const std::function<bool(QString*)>& read);
  // Whether the statement returns a row; that row stays in lastRow_.
  Found hasRows(const Check& check, const QString& statement);

  // Runs one statement alone through batch 1; an empty statement (nothing to
  // do on this backend) succeeds without running.
  [[nodiscard]] bool runAlone(const QString& statement);

  // The tables and views, and the indexes with their tables, by folded name.
  struct Objects {
    QSet<QString> tables;
    QMultiHash<QString, QString> indexTables;
  };
  // The objects, read once for `routine`; nullptr when the read failed, with
  // *found telling how (No or NoAnswer). Only where the dialect has
  // objectsQuery().
  const Objects* objects(const QString& routine, Found* found);
  bool listsObjects() const { return listsObjects_; }
  Found tableFound(const QString& table);
  // Whether an index of that name (trimmed) exists, anywhere or on `table`;
  // the check is of `table`; `routine` asks.
  Found indexFound(const QString& index, const QString& table, bool anywhere,
                   const QString& routine);
  // What a lock that kept a check of `table` from answering holds: the table,
  // as folded, or "" (the whole database) where the dialect locks it whole.
  QString lockedWith(const QString& table) const;
  // Runs a change that adds or removes tables or indexes; `update` brings the
  // held objects in line with it when it succeeds; a failure forgets them.
  [[nodiscard]] bool runChange(const QString& statement,
                               const std::function<void(Objects&)>& update);

  // The catalogue rows of the table's columns by lower-cased name, read once
  // and kept until a routine changes the table; nullptr when the read failed,
  // with *found telling how.
  const QHash<QString, platform::Row>* columnsOf(const QString& table, Found* found);
  void forgetColumns(const QString& table) { columns_.remove(table.toLower()); }
  // sg_ColumnExists as a Found.
  Found columnFound(const QString& table, const QString& column);
  // sg_Check_Constraint; nullopt when its check did not answer.
  std::optional<QString> defaultConstraint(const QString& table, const QString& column);
  // sfk_DropIndex as a Found.
  Found dropColumnIndexes(const QString& table, const QString& column, const QString& mode);

  platform::Database& db_;
  const SchemaDialect& dialect_;
  const bool listsObjects_;  // the dialect has an objectsQuery()
  platform::Row lastRow_;
  QHash<QString, QHash<QString, platform::Row>> columns_;  // by lower-cased table name
  std::optional<Objects> objects_;
  QSet<QString> unanswered_;  // lockedWith() of the checks that did not answer in this run
};

}  // namespace schema
