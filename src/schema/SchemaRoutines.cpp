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
  for (QChar& c : folded)
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
  return folded;
}

}  // namespace

SchemaRoutines::SchemaRoutines() : SchemaRoutines(SchemaDialect::For(core::tData.KorvaneTILL.dialect())) {}

SchemaRoutines::SchemaRoutines(const SchemaDialect& dialect)
    : db_(core::tData.KorvaneTILL),
      dialect_(dialect),
      listsObjects_(!dialect.objectsQuery().isEmpty()) {}

bool SchemaRoutines::runAlone(const QString& statement) {
  if (statement.isEmpty()) return true;
  core::AddSQL(statement, u"NEW"_qs);
  return core::tData.til_ExecSQL(1);
}

void SchemaRoutines::showLookupError(const QString& error) {
  if (core::LostLinkEndsStartUp(db_)) return;
  // Every catalogue test reports under the index lookup's texts, whatever it read.
  core::ShowSystemError(kLookupFailed, u"SQL Error on Korvane DB: SysIndexes\r"_qs + error,
                        u"SysFuncKorvane, SysFuncKorvane, SysFuncGlobal"_qs, u"sfk_DropIndex"_qs);
}

bool SchemaRoutines::sg_QueryHasRows(const QString& statement) {
  lastRow_ = platform::Row();
  bool found = false;
  QString error;
  if (!db_.queryFirst(statement, &lastRow_, &found, &error)) {
    showLookupError(error);
    return false;
  }
  return found;
}

const SchemaRoutines::Objects* SchemaRoutines::objects() {
  if (objects_) return &*objects_;
  platform::Rows rows;
  QString error;
  if (!db_.query(dialect_.objectsQuery(), &rows, &error)) {
    showLookupError(error);
    return nullptr;
  }
  Objects read;
  for (const platform::Row& row : rows) {
    const QString name = Folded(row.text(u"name"_qs));
    if (row.text(u"type"_qs) == u"index"_qs)
      read.indexTables.insert(name, Folded(row.text(u"tbl_name"_qs)));
    else
      read.tables.insert(name);
  }
  return &objects_.emplace(std::move(read));
}

bool SchemaRoutines::runChange(const QString& statement,
                               const std::function<void(Objects&)>& update) {
  const bool ok = runAlone(statement);
  if (objects_) {
    if (ok) update(*objects_);
    else objects_.reset();
  }
  return ok;
}

bool SchemaRoutines::indexExists(const QString& index, const QString& table) {
  if (!listsObjects())
    return sg_QueryHasRows(table.isNull() ? dialect_.indexExistsQuery(index)
                                          : dialect_.droppableIndexQuery(table, index));
  const Objects* o = objects();
  if (!o) return false;
  const QString name = Folded(index.trimmed());
  return table.isNull() ? o->indexTables.contains(name)
                        : o->indexTables.contains(name, Folded(table));
}

bool SchemaRoutines::sg_TableExists(const QString& table) {
  if (!listsObjects()) return sg_QueryHasRows(dialect_.tableExistsQuery(table));
  const Objects* o = objects();
  return o && o->tables.contains(Folded(table));
}

bool SchemaRoutines::sg_CreateTable(const QString& table, const QString& statement) {
  if (sg_TableExists(table)) return true;
  forgetColumns(table);
  // A failure shows its dialog; the build goes on.
  (void)runChange(statement, [&](Objects& o) { o.tables.insert(Folded(table)); });
  // Tried even when the table failed. A key of its own adds an index, which
  // the next test reads afresh.
  const QString key = dialect_.addPrimaryKey(table);
  if (!key.isEmpty()) objects_.reset();
  (void)runAlone(key);
  return true;
}

bool SchemaRoutines::sg_DropTable(const QString& table) {
  if (sg_TableExists(table)) {
    forgetColumns(table);
    (void)runChange(dialect_.dropTable(table), [&](Objects& o) {  // a failure shows its dialog
      const QString name = Folded(table);
      o.tables.remove(name);
      o.indexTables.removeIf([&](const auto& index) { return index.value() == name; });
    });
  }
  return true;
}

const QHash<QString, platform::Row>* SchemaRoutines::columnsOf(const QString& table) {
  const QString key = table.toLower();
  if (const auto kept = columns_.constFind(key); kept != columns_.constEnd()) return &*kept;
  platform::Rows rows;
  QString error;
  if (!db_.query(dialect_.columnsQuery(table), &rows, &error)) {
    showLookupError(error);
    return nullptr;
  }
  QHash<QString, platform::Row> byName;
  for (const platform::Row& row : rows) byName.insert(row.text(u"COLUMN_NAME"_qs).toLower(), row);
  return &*columns_.insert(key, std::move(byName));
}

bool SchemaRoutines::sg_ColumnExists(const QString& table, const QString& column) {
  lastRow_ = platform::Row();
  const QHash<QString, platform::Row>* columns = columnsOf(table);
  if (!columns) return false;
  const auto found = columns->constFind(column.toLower());
  if (found == columns->constEnd()) return false;
  lastRow_ = *found;
  return true;
}

bool SchemaRoutines::sg_AddColumn(const QString& table, const QString& column, const QString& type,
                                  const QString& size, const QString& defaultValue) {
  if (sg_ColumnExists(table, column)) return false;
  forgetColumns(table);
  return runAlone(
      dialect_.addColumn(table, column, dialect_.addedColumnDeclaration(type, size, defaultValue)));
}

bool SchemaRoutines::sg_AlterColumnSize(const QString& table, const QString& column,
                                        const QString& type, const QString& size) {
  if (!dialect_.keepsColumnWidths()) return true;  // no width to change
  if (!sg_ColumnExists(table, column)) return true;
  if (lastRow_.text(u"DATA_TYPE"_qs) != type) return true;  // another type is never changed
  if (size != u"max"_qs && lastRow_.integer(u"CHARACTER_MAXIMUM_LENGTH"_qs) == size.toLongLong())
    return true;
  sfk_DropIndex(table, column, u"Y"_qs);  // the index list creates them again
  forgetColumns(table);
  const bool sized = type == u"varchar"_qs || type == u"nvarchar"_qs;
  return runAlone(dialect_.alterColumn(table, column, sized ? type + u'(' + size + u')' : type));
}

QString SchemaRoutines::sg_Check_Constraint(const QString& table, const QString& column) {
  const QString query = dialect_.defaultConstraintQuery(table, column);
  if (query.isEmpty()) return {};
  platform::Row row;
  bool found = false;
  QString error;
  if (!db_.queryFirst(query, &row, &found, &error)) {
    if (core::LostLinkEndsStartUp(db_)) return {};
    core::ShowSystemError(kLookupFailed, u"SQL Error Checking Constraints: \r"_qs + error,
                          u"SysKvn"_qs, u"sg_Check_Constraint"_qs);
    return {};
  }
  return found ? row.text(u"Constraint"_qs) : QString();
}

bool SchemaRoutines::sg_DropColumn(const QString& table, const QString& column) {
  if (!sg_ColumnExists(table, column)) return true;
  const QString constraint = sg_Check_Constraint(table, column).trimmed();
  // A constraint left in place fails the drop below, which reports it.
  if (!constraint.isEmpty()) (void)runAlone(dialect_.dropConstraint(table, constraint));
  forgetColumns(table);
  return runAlone(dialect_.dropColumn(table, column));
}

bool SchemaRoutines::sg_CreateIndex(const QString& table, const QString& index,
                                    const QString& columns) {
  if (indexExists(index.trimmed(), {})) return true;
  return runChange(dialect_.createIndex(table.trimmed(), index.trimmed(), columns.trimmed()),
                   [&](Objects& o) {
                     o.indexTables.insert(Folded(index.trimmed()), Folded(table.trimmed()));
                   });
}

bool SchemaRoutines::sg_DropIndexByName(const QString& table, const QString& index) {
  if (!indexExists(index, table)) return true;
  return runChange(dialect_.dropIndex(table, index), [&](Objects& o) {
    o.indexTables.remove(Folded(index.trimmed()), Folded(table));
  });
}

bool SchemaRoutines::sfk_DropIndex(const QString& table, const QString& column,
                                   const QString& mode) {
  platform::Rows indexes;  // read in full first: an open read would block the drops
  QString error;
  if (!db_.query(dialect_.columnIndexesQuery(table, column), &indexes, &error)) {
    showLookupError(error);
    return false;
  }
  if (indexes.empty()) return false;
  if (mode == u"N"_qs) return true;
  // An index left in place fails the change that needed it gone, which reports it.
  for (const platform::Row& index : indexes)
    (void)sg_DropIndexByName(table, index.text(u"IndexName"_qs));
  return true;
}

}  // namespace schema
