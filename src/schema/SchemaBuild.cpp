// The schema build run. See SchemaBuild.h.
#include "schema/SchemaBuild.h"

#include <QSet>
#include <algorithm>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "schema/Catalogue.h"

namespace schema {
namespace {

// Lowers the commit durability of the local connection for the run and puts the
// previous level back afterwards. The run is repeated at every start, so a
// change that a power cut takes back is simply made again at the next one; its
// several hundred one-statement transactions need not each wait for the disk.
class BuildDurability {
 public:
  explicit BuildDurability(const SchemaDialect& dialect) : dialect_(dialect) {
    if (dialect_.syncLevelQuery().isEmpty()) return;
    platform::Row row;
    bool found = false;
    QString error;
    if (!db_.queryFirst(dialect_.syncLevelQuery(), &row, &found, &error) || !found) return;
    if (db_.exec(dialect_.setSyncLevel(dialect_.buildSyncLevel()), &error))
      previous_ = row.at(0).toString();
  }
  ~BuildDurability() {
    QString error;
    if (!previous_.isEmpty() && !db_.exec(dialect_.setSyncLevel(previous_), &error))
      core::WriteLog(u"The local database's commit durability could not be set back to %1: %2"_qs,
                     {previous_, error});
  }
  BuildDurability(const BuildDurability&) = delete;
  BuildDurability& operator=(const BuildDurability&) = delete;

 private:
  platform::Database& db_ = core::tData.KorvaneTILL;
  const SchemaDialect& dialect_;
  QString previous_;
};

// True once the local connection is lost, or the start-up met its full disk:
// every later step of the build would only fail the same way, each with its
// own error.
bool BuildEnds() { return core::WorkEndsOn(core::tData.KorvaneTILL); }

// A dropped table that the catalogue builds is a work table, emptied at every
// start by making it again.
bool IsRemade(std::string_view table) {
  return std::ranges::any_of(DroppedTables(),
                             [&](std::string_view dropped) { return SameName(dropped, table); });
}

void DropObsoleteTables(SchemaRoutines& routines) {
  for (std::string_view table : DroppedTables()) {
    if (BuildEnds()) return;
    if (!FindTable(table)) routines.sg_DropTable(Text(table));
  }
}

// The index list's entries that define an index, in its order: an entry whose
// name repeats an earlier entry's is never created, since the name already
// belongs to the index defined first.
std::vector<IndexDef> DefiningIndexes() {
  std::vector<IndexDef> defining;
  QSet<QString> defined;  // lower-cased: names compare without regard to case
  for (const IndexDef& index : IndexList()) {
    const QString key = Text(index.name).toLower();
    if (defined.contains(key)) continue;
    defined.insert(key);
    defining.push_back(index);
  }
  return defining;
}

void CreateTables(SchemaRoutines& routines) {
  const SchemaDialect& d = routines.dialect();
  for (const TableDef& table : TableCatalogue()) {
    if (BuildEnds()) return;
    const QString name = Text(table.name);
    const QString statement = d.createNewTable(name, table);
    if (!IsRemade(table.name)) {
      routines.sg_CreateTable(name, statement);
      continue;
    }
    // Made again whole, its indexes with it, or left as it was.
    QStringList indexes;
    for (const IndexDef& index : DefiningIndexes())
      if (SameName(index.table, table.name))
        indexes << d.createIndex(name, Text(index.name).trimmed(), Text(index.columns).trimmed());
    routines.sg_RemakeTable(name, statement, indexes);
  }
}

// True when every change went through; a failed one shows its dialog and the
// next one still runs.
bool ApplyColumnChanges(SchemaRoutines& routines) {
  bool ok = true;
  for (const ColumnChange& c : ColumnChanges()) {
    if (BuildEnds()) return false;
    const QString table = Text(c.table), column = Text(c.column);
    switch (c.action) {
      case ColumnChange::Action::Add:
        // False also when the column was there already (read from the kept
        // catalogue rows then; afresh only after a failed add).
        ok = (routines.sg_AddColumn(table, column, Text(c.type), Text(c.size),
                                    Text(c.defaultValue)) ||
              routines.sg_ColumnExists(table, column)) &&
             ok;
        break;
      case ColumnChange::Action::Drop:
        ok = routines.sg_DropColumn(table, column) && ok;
        break;
      case ColumnChange::Action::AlterSize:
        ok = routines.sg_AlterColumnSize(table, column, Text(c.type), Text(c.size)) && ok;
        break;
    }
  }
  return ok;
}

}  // namespace

bool SysTillDBMods_CreateIndexes(SchemaRoutines& routines) {
  bool result = true;
  for (const IndexDef& index : DefiningIndexes()) {
    if (BuildEnds()) return false;
    result = routines.sg_CreateIndex(Text(index.table), Text(index.name), Text(index.columns)) &&
             result;
  }
  return result;
}

bool SysTillDBMods_Update(SchemaRoutines& routines) {
  BuildDurability durability(routines.dialect());
  DropObsoleteTables(routines);
  CreateTables(routines);
  const bool columnsChanged = ApplyColumnChanges(routines);
  return SysTillDBMods_CreateIndexes(routines) && columnsChanged;
}

bool SysTillDBMods_Update() {
  SchemaRoutines routines;
  return SysTillDBMods_Update(routines);
}

}  // namespace schema
