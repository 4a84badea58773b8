// One header row with its child rows, copied from the head office as a unit:
// a contract price or a promotion asked for by one trigger. The header is read
// by its key, then each child table by the number of the header row; the local
// copy of the key is deleted and written again in one local transaction.
//
// Invariants:
// - Every head-office read ends before the local transaction begins.
// - A failed read, of the header or of any child table, leaves the local copy
//   as it was: nothing is deleted, and the trigger fails.
// - The delete and the inserts run in one transaction: a failed write leaves
//   the old copy, and a trigger handled twice leaves one copy.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/Globals.h"
#include "platform/Dialect.h"
#include "rows/RowSpool.h"

namespace rows {
class LocalBatch;
}

namespace refresh {

// A child table and the routine that its read error names.
struct ChildTable {
  QString table;        // as the catalogue spells it
  QString readRoutine{}; // the routine named in the read-error dialog
};

// A family of header-with-children refreshes: its tables, key and texts.
struct HeaderFamily {
  QString headerTable{};    // as the catalogue spells it
  QString numberColumn{};   // the header's number: CPRNo, VarPromNo, ComboNo
  bool integerNumber = false;     // an int column: numbers are checked and written as digits
  QStringList headerExcluded{};      // header columns left to their local default
  std::vector<ChildTable> children{};  // in the order they are written
  QStringList deleteOrder{};         // every table of the family, in delete order
  QString readRoutine{};            // the routine named in the header read-error dialog
  QString startLine{}, writingLine{}, doneLine{};  // window log; writingLine + the number
  QString notFoundLine{}, notFoundError{};       // window log and LastError, + the number
};

// The head-office rows of a family: header rows, and for each child table the
// rows of every one of those headers.
struct FamilyRows {
  rows::RowSpool headers;
  std::vector<std::unique_ptr<rows::RowSpool>> children;  // in the family's child order
};

// Reads the child rows of every header held in rows->headers, WITH (NOLOCK)
// when `dirtyRead` (a refresh of one header), else committed rows only (a
// reload, which clears and refills). False when a read fails: the read-error
// dialog is shown and LastError names the table.
[[nodiscard]] bool ReadChildren(const HeaderFamily& family, FamilyRows* rows, bool dirtyRead);

// Adds every header with its child rows to the open run of the batch; a
// header's number follows `writingLine` in the window log unless the line is
// empty. False when the run failed.
[[nodiscard]] bool WriteFamily(const HeaderFamily& family, const FamilyRows& rows,
                               rows::LocalBatch& batch, const QString& writingLine);

// The head-office read of a family's child table for one header number
// (WITH (NOLOCK) when `dirtyRead`).
QString ChildRead(const HeaderFamily& family, const ChildTable& child, const QString& number,
                  const platform::Dialect& dialect, bool dirtyRead);

// Copies the header of `number` (company, stock share branch) and its child
// rows into the local tables and sets PromoUpdate to "Y". False when the head
// office has no such header (the not-found texts), when a read fails (the
// read-error dialog; LastError names a child table, and stays empty for the
// header) or when the write fails; for a family of integer numbers, also when
// `number` is not a whole number ("Invalid {number column} (not a whole
// number): [number]"), before anything is read.
[[nodiscard]] bool RefreshHeader(const HeaderFamily& family, const QString& number);

// Deletes the local copy of `number` from every table of the family in one
// transaction. A number that is not local is success; a number of an integer
// family that is not a whole number fails as RefreshHeader does, deleting
// nothing.
[[nodiscard]] bool DeleteHeader(const HeaderFamily& family, const QString& number);

// The reads and the deletes of one number in the dialect given (the inserts are
// the RowWriter's of each table).
QStringList HeaderStatements(const HeaderFamily& family, const QString& number,
                             const platform::Dialect& dialect);

}  // namespace refresh
