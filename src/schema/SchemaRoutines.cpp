// The schema routines. See SchemaRoutines.h.
#include "schema/SchemaRoutines.h"

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"

namespace schema {
namespace {

const QString kLookupFailed = u"999999"_qs;

// A name as the catalogue queries compare it: ASCII letters without regard to
// case. Names that begin "sqlite_" belong to the database itself (its sequence
// table, the indexes of its constraints): no routine is asked about them, so
// the changes below need not foresee them.
QString Folded(const QString& name) {
  QString folded = name;
  // Only ASCII A to Z are lowered, so "DocHeader" becomes "docheader" while a non-ASCII letter
  // stays as it is; the column cache keys with toLower() instead, and the two are not
  // interchangeable.
  for (QChar& c : folded)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  return folded;
}

}  // namespace

// The dialect comes from the local connection's own backend; db_ is that same connection in both
// constructors.
SchemaRoutines::SchemaRoutines() : SchemaRoutines(SchemaDialect::For(core::tData.KorvaneTILL.dialect())) {}

SchemaRoutines::SchemaRoutines(const SchemaDialect& dialect)
    : db_(core::tData.KorvaneTILL),
      dialect_(dialect),
      listsObjects_(!dialect.objectsQuery().isEmpty()) {}

bool SchemaRoutines::runAlone(const QString& statement) {
  // The empty statement is what a dialect gives when it has nothing to run, for example
  // addPrimaryKey() where no key is added. It succeeds without running anything.
  if (statement.isEmpty()) return true;
  core::AddSQL(statement, u"NEW"_qs);
  // The result is the batch runner's, so any failure dialog comes from the runner and not from
  // this routine.
  return core::tData.til_ExecSQL(1);
}

SchemaRoutines::Check SchemaRoutines::CatalogueCheck(const QString& object, const QString& table,
                                                     const QString& routine) {
  // The table decides which lock bookkeeping the check shares in ask(). The object check passes an
  // empty table, so it shares the "" key with every whole-database lock.
  return {object, table, u"SQL Error on Korvane DB: checking "_qs + object,
          u"SysFuncKorvane, SysFuncKorvane, SysFuncGlobal"_qs, routine};
}

QString SchemaRoutines::lockedWith(const QString& table) const {
  // On a dialect that locks the whole database, every check maps to "", so one unanswered check
  // silences all later ones. Otherwise " SVRTrig" and "svrtrig" share one key.
  return dialect_.locksWholeDatabase() ? QString() : Folded(table.trimmed());
}

SchemaRoutines::Found SchemaRoutines::ask(const Check& check,
                                          const std::function<bool(QString*)>& read) {
  const QString locked = lockedWith(check.table);
  // Answered without querying, and without a dialog.
  if (unanswered_.contains(locked)) return Found::NoAnswer;
  QString error;
  bool unanswered = false;
  if (core::AskCheck(db_, check.object, read, &error, &unanswered)) return Found::Yes;
  if (unanswered) {
    // Only a check that did not answer is recorded. A failure of its own is asked again by later
    // checks.
    unanswered_.insert(locked);
    return Found::NoAnswer;
  }
  // A lost link, or a full disk, at the start-up shows nothing: the start-up ends on it.
  core::ShowDatabaseError(db_, kLookupFailed, check.heading + u'\r' + error, check.unit,
                          check.routine);
  // After the dialog, a failure that ends the work on the connection counts as NoAnswer, so no
  // caller creates or drops anything on it. It is not added to unanswered_.
  return core::WorkEndsOn(db_) ? Found::NoAnswer : Found::No;
}

SchemaRoutines::Found SchemaRoutines::hasRows(const Check& check, const QString& statement) {
  // Cleared first, so an empty or failed lookup never leaves an earlier check's row for a caller
  // to read.
  lastRow_ = platform::Row();
  bool found = false;
  const Found asked =
      ask(check, [&](QString* error) { return db_.queryFirst(statement, &lastRow_, &found, error); });
  // An answered query with no row becomes No; No and NoAnswer pass through unchanged.
  return asked == Found::Yes && !found ? Found::No : asked;
}

const SchemaRoutines::Objects* SchemaRoutines::objects(const QString& routine, Found* found) {
  // A cached hit leaves *found untouched, which is why callers set it to No before calling.
  if (objects_) return &*objects_;
  platform::Rows rows;
  *found = ask(CatalogueCheck(u"the tables and indexes of the till database"_qs, QString(), routine),
               [&](QString* error) { return db_.query(dialect_.objectsQuery(), &rows, error); });
  // A failed read leaves objects_ empty, so the next test tries the read again.
  if (*found != Found::Yes) return nullptr;
  Objects read;
  for (const platform::Row& row : rows) {
    const QString name = Folded(row.text(u"name"_qs));
    // Rows typed "index" map the index to its table; every other type (tables, views) joins
    // tables. The multi-hash keeps one entry per table when two tables share an index name.
    if (row.text(u"type"_qs) == u"index"_qs)
      read.indexTables.insert(name, Folded(row.text(u"tbl_name"_qs)));
    else
      read.tables.insert(name);
  }
  // The pointer stays valid until objects_ is reset by a failed change or a remake.
  return &objects_.emplace(std::move(read));
}

bool SchemaRoutines::runChange(const QString& statement,
                               const std::function<void(Objects&)>& update) {
  const bool ok = runAlone(statement);
  if (objects_) {
    // A failed statement drops the whole cache rather than guessing what it left behind.
    if (ok) update(*objects_);
    else objects_.reset();
  }
  return ok;
}

SchemaRoutines::Found SchemaRoutines::indexFound(const QString& index, const QString& table,
                                                 bool anywhere, const QString& routine) {
  // Without the object list, anywhere chooses between a name-only query and a query for that
  // table's droppable index.
  if (!listsObjects())
    return hasRows(CatalogueCheck(u"index [%1]"_qs.arg(index), table, routine),
                   anywhere ? dialect_.indexExistsQuery(index)
                            : dialect_.droppableIndexQuery(table, index));
  Found found = Found::No;
  const Objects* o = objects(routine, &found);
  // A null result means found already says No or NoAnswer.
  if (!o) return found;
  const QString name = Folded(index.trimmed());
  // Anywhere matches the name on any table; otherwise only the exact pair counts. The table is
  // folded but not trimmed here.
  return (anywhere ? o->indexTables.contains(name) : o->indexTables.contains(name, Folded(table)))
             ? Found::Yes
             : Found::No;
}

SchemaRoutines::Found SchemaRoutines::tableFound(const QString& table) {
  // Dialogs name this routine even when the test is made for sg_CreateTable, sg_DropTable or
  // sg_RemakeTable.
  const QString routine = u"sg_TableExists"_qs;
  if (!listsObjects())
    return hasRows(CatalogueCheck(u"table [%1]"_qs.arg(table), table, routine),
                   dialect_.tableExistsQuery(table));
  Found found = Found::No;
  const Objects* o = objects(routine, &found);
  if (!o) return found;
  return o->tables.contains(Folded(table)) ? Found::Yes : Found::No;
}

bool SchemaRoutines::sg_TableExists(const QString& table) { return tableFound(table) == Found::Yes; }

bool SchemaRoutines::sg_CreateTable(const QString& table, const QString& statement) {
  // Yes and NoAnswer both return true without creating, so an unanswered check never leads to a
  // CREATE.
  if (tableFound(table) != Found::No) return true;
  forgetColumns(table);
  // A failure shows its dialog; the build goes on.
  (void)runChange(statement, [&](Objects& o) { o.tables.insert(Folded(table)); });
  // Tried even when the table failed. A key of its own adds an index, which
  // the next test reads afresh.
  const QString key = dialect_.addPrimaryKey(table);
  // The cache is reset before the key runs, whether or not the key succeeds.
  if (!key.isEmpty()) objects_.reset();
  (void)runAlone(key);
  return true;
}

bool SchemaRoutines::sg_DropTable(const QString& table) {
  // Only Yes drops; No and NoAnswer do nothing and still return true.
  if (tableFound(table) == Found::Yes) {
    forgetColumns(table);
    (void)runChange(dialect_.dropTable(table), [&](Objects& o) {  // a failure shows its dialog
      const QString name = Folded(table);
      o.tables.remove(name);
      // Every index held for the dropped table goes with it.
      o.indexTables.removeIf([&](const auto& index) { return index.value() == name; });
    });
  }
  return true;
}

bool SchemaRoutines::sg_RemakeTable(const QString& table, const QString& statement,
                                    const QStringList& indexStatements) {
  const Found found = tableFound(table);
  // Only NoAnswer stops the remake. No creates without a drop; Yes drops first.
  if (found == Found::NoAnswer) return true;
  forgetColumns(table);
  // The batch is emptied first and the statements are queued without "NEW", so drop, create, key
  // and indexes run as one batch in one transaction.
  core::ClearSQL();
  if (found == Found::Yes) core::AddSQL(dialect_.dropTable(table));
  core::AddSQL(statement);
  if (const QString key = dialect_.addPrimaryKey(table); !key.isEmpty()) core::AddSQL(key);
  for (const QString& index : indexStatements) core::AddSQL(index);
  (void)core::tData.til_ExecSQL(1);  // a failure shows its dialog; the build goes on
  // Reset whatever the outcome, since the batch makes indexes the cache does not track.
  objects_.reset();  // its indexes changed: the next test reads them afresh
  return true;
}

const QHash<QString, platform::Row>* SchemaRoutines::columnsOf(const QString& table, Found* found) {
  // The same key forgetColumns() removes, so a change forgets exactly this entry.
  const QString key = table.toLower();
  if (const auto kept = columns_.constFind(key); kept != columns_.constEnd()) return &*kept;
  platform::Rows rows;
  *found = ask(CatalogueCheck(u"the columns of table [%1]"_qs.arg(table), table,
                              u"sg_ColumnExists"_qs),
               [&](QString* error) { return db_.query(dialect_.columnsQuery(table), &rows, error); });
  if (*found != Found::Yes) return nullptr;
  QHash<QString, platform::Row> byName;
  // Columns whose names differ only in case collapse to the last row read.
  for (const platform::Row& row : rows) byName.insert(row.text(u"COLUMN_NAME"_qs).toLower(), row);
  return &*columns_.insert(key, std::move(byName));
}

SchemaRoutines::Found SchemaRoutines::columnFound(const QString& table, const QString& column) {
  // On Yes this holds the column's catalogue row; sg_AlterColumnSize reads its type and length
  // from it.
  lastRow_ = platform::Row();
  Found found = Found::No;
  const QHash<QString, platform::Row>* columns = columnsOf(table, &found);
  if (!columns) return found;
  const auto kept = columns->constFind(column.toLower());
  if (kept == columns->constEnd()) return Found::No;
  lastRow_ = *kept;
  return Found::Yes;
}

bool SchemaRoutines::sg_ColumnExists(const QString& table, const QString& column) {
  return columnFound(table, column) == Found::Yes;
}

bool SchemaRoutines::sg_AddColumn(const QString& table, const QString& column, const QString& type,
                                  const QString& size, const QString& defaultValue) {
  // Yes and NoAnswer both give false, so a caller cannot tell an existing column from an
  // unanswered check.
  if (columnFound(table, column) != Found::No) return false;
  // Forgotten before the ALTER, so the next test reads the columns afresh whether or not the ALTER
  // succeeds.
  forgetColumns(table);
  return runAlone(
      dialect_.addColumn(table, column, dialect_.addedColumnDeclaration(type, size, defaultValue)));
}

bool SchemaRoutines::sg_AlterColumnSize(const QString& table, const QString& column,
                                        const QString& type, const QString& size) {
  // True without any check, since the dialect keeps no width.
  if (!dialect_.keepsColumnWidths()) return true;  // no width to change
  const Found found = columnFound(table, column);
  // A missing column needs no change (true); an unanswered check gives false.
  if (found != Found::Yes) return found == Found::No;
  if (lastRow_.text(u"DATA_TYPE"_qs) != type) return true;  // another type is never changed
  // "max" always proceeds. Otherwise "50" against a stored length of 50 returns true, while "60"
  // goes on to the ALTER.
  if (size != u"max"_qs && lastRow_.integer(u"CHARACTER_MAXIMUM_LENGTH"_qs) == size.toLongLong())
    return true;
  // The index list creates them again.
  if (dropColumnIndexes(table, column, u"Y"_qs) == Found::NoAnswer) return false;
  forgetColumns(table);
  // Only text types carry a size, for example "nvarchar(50)" or "nvarchar(max)"; any other type is
  // declared bare.
  const bool sized = type == u"varchar"_qs || type == u"nvarchar"_qs;
  return runAlone(dialect_.alterColumn(table, column, sized ? type + u'(' + size + u')' : type));
}

std::optional<QString> SchemaRoutines::defaultConstraint(const QString& table,
                                                         const QString& column) {
  const QString query = dialect_.defaultConstraintQuery(table, column);
  // An empty query means the dialect has no default constraints to find, so the answer is "none"
  // rather than no answer.
  if (query.isEmpty()) return QString();
  platform::Row row;
  bool found = false;
  // This check has its own heading, unit and routine instead of CatalogueCheck's.
  const Check check{u"the default constraint of column [%1].[%2]"_qs.arg(table, column), table,
                    u"SQL Error Checking Constraints: "_qs, u"SysKvn"_qs,
                    u"sg_Check_Constraint"_qs};
  switch (ask(check, [&](QString* error) { return db_.queryFirst(query, &row, &found, error); })) {
    case Found::NoAnswer: return std::nullopt;
    case Found::No: return QString();
    case Found::Yes: break;
  }
  // An answered query with no row means the column has no default constraint.
  return found ? row.text(u"Constraint"_qs) : QString();
}

QString SchemaRoutines::sg_Check_Constraint(const QString& table, const QString& column) {
  // NoAnswer folds into an empty name, the same as no constraint.
  return defaultConstraint(table, column).value_or(QString());
}

bool SchemaRoutines::sg_DropColumn(const QString& table, const QString& column) {
  const Found found = columnFound(table, column);
  if (found != Found::Yes) return found == Found::No;
  const std::optional<QString> constraint = defaultConstraint(table, column);
  // An unanswered constraint check stops the routine before anything is dropped.
  if (!constraint) return false;
  // A constraint left in place fails the drop below, which reports it.
  if (!constraint->trimmed().isEmpty())
    (void)runAlone(dialect_.dropConstraint(table, constraint->trimmed()));
  forgetColumns(table);
  return runAlone(dialect_.dropColumn(table, column));
}

bool SchemaRoutines::sg_CreateIndex(const QString& table, const QString& index,
                                    const QString& columns) {
  const Found found = indexFound(index.trimmed(), table, true, u"sg_CreateIndex"_qs);
  // Anywhere is true, so an index of that name on another table also counts as existing and
  // nothing is created.
  if (found != Found::No) return found == Found::Yes;
  return runChange(dialect_.createIndex(table.trimmed(), index.trimmed(), columns.trimmed()),
                   [&](Objects& o) {
                     // The cache takes the trimmed, folded pair that the runner just created.
                     o.indexTables.insert(Folded(index.trimmed()), Folded(table.trimmed()));
                   });
}

bool SchemaRoutines::sg_DropIndexByName(const QString& table, const QString& index) {
  // Only an index on this table counts; indexFound trims the name itself.
  const Found found = indexFound(index, table, false, u"sg_DropIndexByName"_qs);
  if (found != Found::Yes) return found == Found::No;
  return runChange(dialect_.dropIndex(table, index), [&](Objects& o) {
    // Only this table's entry goes; the same name held on another table stays.
    o.indexTables.remove(Folded(index.trimmed()), Folded(table));
  });
}

SchemaRoutines::Found SchemaRoutines::dropColumnIndexes(const QString& table, const QString& column,
                                                        const QString& mode) {
  platform::Rows indexes;  // read in full first: an open read would block the drops
  const Found read = ask(
      CatalogueCheck(u"the indexes on column [%1].[%2]"_qs.arg(table, column), table,
                     u"sfk_DropIndex"_qs),
      [&](QString* error) {
        return db_.query(dialect_.columnIndexesQuery(table, column), &indexes, error);
      });
  // No and NoAnswer from the read pass straight through, so nothing is dropped.
  if (read != Found::Yes) return read;
  if (indexes.empty()) return Found::No;
  if (mode == u"N"_qs) return Found::Yes;
  // An index left in place fails the change that needed it gone, which reports it.
  for (const platform::Row& index : indexes)
    (void)sg_DropIndexByName(table, index.text(u"IndexName"_qs));
  return Found::Yes;
}

bool SchemaRoutines::sfk_DropIndex(const QString& table, const QString& column,
                                   const QString& mode) {
  // No and NoAnswer both give false.
  return dropColumnIndexes(table, column, mode) == Found::Yes;
}

}  // namespace schema
