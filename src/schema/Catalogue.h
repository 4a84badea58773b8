// The local till database described as data: every table with its columns in
// creation order, the column changes that bring older databases up to date, and
// the named index list. The schema build turns these into statements through the
// dialect of the local connection; nothing here knows a backend.
//
// Invariants: tables are listed in build order; a column's kind is written the
// way the table definitions write it ("nvarchar(10)", "float", "int", "ntext",
// "image", "sql_variant", "varchar(5)", "char(1)", "nvarchar(max)") or, for the
// rare column that follows no rule, as its full declaration ("float DEFAULT 0").
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace schema {

struct ColumnDef {
  std::string_view name;  // spelled exactly as the tills know it
  std::string_view kind;  // see the file comment
};

struct TableDef {
  std::string_view name;
  std::string_view recIdName;            // "RecID", or "RECID" in three tables
  std::span<const ColumnDef> columns;    // after the identity column; shared by families
};

// One entry of the column changes, applied in list order.
struct ColumnChange {
  enum class Action { Add, Drop, AlterSize };
  Action action;
  std::string_view table;
  std::string_view column;
  std::string_view type;          // Add/AlterSize: "nvarchar", "int", "float", "ntext"
  std::string_view size;          // Add/AlterSize: "20", "max", "" for numbers
  std::string_view defaultValue;  // Add only: "" or "N", "Y", "A", "NNNNNNNNNNNNNNN"; three
                                  // int additions pass "2" or "5", see sg_AddColumn
};

struct IndexDef {
  std::string_view table;
  std::string_view name;     // {table}_idxNN as the list writes it
  std::string_view columns;  // "[CO], [Branch], [Account]"
};

// The tables of the local till database, in build order (151).
std::span<const TableDef> TableCatalogue();

// Tables that the build drops when they exist, before creating the catalogue.
std::span<const std::string_view> DroppedTables();

// The column changes, in order.
std::span<const ColumnChange> ColumnChanges();

// The named secondary indexes, in creation order.
std::span<const IndexDef> IndexList();

// The catalogue entry of a table, compared without regard to case; nullptr when
// the catalogue has no such table.
const TableDef* FindTable(std::string_view name);

// The width of a text declaration ("nvarchar(20)", "varchar(5)", "char(1)"):
// the most characters the column holds. 0 for a declaration of no width (a
// number, "ntext", "nvarchar(max)").
int DeclaredWidth(std::string_view kind);

// The width of a column of a catalogue table (names compared without regard
// to case); 0 when it has none or the catalogue lacks the column.
int ColumnWidth(std::string_view table, std::string_view column);

// A column whose values are secrets: passwords, supervisor card numbers,
// wallet keys and PINs, card data. Whichever routine writes its table, the
// values never reach a batch text, an error file, a dialog, a log line or
// LastError in the clear.
struct SecretColumn {
  std::string_view table;
  std::string_view column;
};
std::span<const SecretColumn> SecretColumns();
// True when the column of the table (names compared without regard to case) is
// one of SecretColumns().
bool IsSecretColumn(std::string_view table, std::string_view column);

// True when two table or column names are the same without regard to case.
bool SameName(std::string_view a, std::string_view b);

// The additions that a list of column changes makes to `table` when it has just
// been created from the catalogue, in list order: each addition of a column
// that the table does not hold yet, up to the first change that would drop or
// resize a column it holds. What they lead to is fixed by the catalogue alone,
// so a table created with these columns at its end, declared as the additions
// declare them, is the table that CREATE TABLE and the additions make.
std::vector<ColumnChange> AdditionsToNewTable(const TableDef& table,
                                              std::span<const ColumnChange> changes = ColumnChanges());

}  // namespace schema
