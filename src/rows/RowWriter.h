// The row writer: how one head-office table's rows become local rows. The
// copy rule of a table (TableRefresh) names its columns, the value of each and
// how each row is written (insert, upsert, or insert with a binary column);
// the row writer turns each head-office row into those statements. The
// refreshes and the uploads write their rows through it.
//
// Invariants: every column of the target is written except RecID and the
// excluded ones, each converted by its catalogue kind and quoted by the
// dialect of the connection that runs the statement; a row lacking a column
// that the rule names is an error, never a silently empty value.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "rows/SqlBuilders.h"

namespace platform {
class Row;
}

namespace rows {

class LocalBatch;

// What clears the local rows before the write.
enum class Clear {
  None,         // nothing (an upsert keeps rows the head office no longer has)
  Truncate,     // the whole table, its identity counter restarted
  DeleteByKey,  // DELETE FROM {table} WHERE {clearKeys}
};

// What an empty head-office result does.
enum class OnEmpty {
  Fail,             // the not-found text; the local rows stay
  ClearAndFail,     // the clear runs and commits (with what the routine wrote
                    // before it), then the not-found text
  ClearAndSucceed,  // the clear runs; the refresh succeeds with no rows
  Succeed,          // nothing is written; the refresh succeeds
};

// How each head-office row is written. The copies that move no row through
// the program (a linked-server INSERT ... SELECT) join here as further rules
// when their families need them.
enum class Write {
  Insert,    // one INSERT per row
  Upsert,    // update the row found by upsertKeys, insert it when missing
  BlobCopy,  // one INSERT per row whose blobColumn carries the head-office bytes
             // unchanged, bound as binary, never as text (LocalBatch::addBlobRow);
             // on SQL Server the INSERT holds the empty value and an UPDATE of the
             // newest row of its blobKeys sets the bytes from ":imgBlob"
};

// The error dialog that reports a read error in place of LastError.
struct ReadErrorDialog {
  QString errorNo{};  // "999999"
  QString unit{};
  QString routine{};
};

// One local table of a refresh and the head-office table it is copied from.
// Texts may hold {company}, {branch} and {stockBranch} (the unquoted
// TillContext values CO, Branch and StockShareBranch), {type}, {trigCO},
// {trigBranch}, {stock}, {link} and {price} (CurrentHQTrig's TxTp, CO, Branch,
// StockCode, LinkCode and PriceCode), {error} (the reason) and {count} (rows
// walked). An empty text is no line at all.
struct TableRefresh {
  QString source{};              // head-office table, as the read names it
  QString target{};              // local table, as the catalogue spells it
  QString clearTable{};          // local table as the clear names it; "" = target
  std::vector<KeyTerm> filter{};  // WHERE terms of the head-office read
  // The read takes the rows WITH (NOLOCK) (SQL Server): a keyed read of one
  // item's, document's or account's rows. Any other read fills the till's
  // share of a table and takes committed rows only: a dirty scan that meets
  // page movement can give a row twice or skip one, and a till's tables have
  // no unique key to refuse the second.
  bool dirtyRead = false;
  Clear clear = Clear::Truncate;
  std::vector<KeyTerm> clearKeys{};  // Clear::DeleteByKey
  OnEmpty onEmpty = OnEmpty::Fail;
  Write write = Write::Insert;
  QStringList upsertKeys{};  // Write::Upsert: written columns whose values find the row
  QStringList updateColumns{};  // Write::Upsert: what a found row takes, in order; "" = all
  QString blobColumn{};          // Write::BlobCopy: the binary column
  QStringList blobKeys{};        // Write::BlobCopy: written columns whose values find the row
  int batchSize = 0;         // > 0: commit every batchSize rows (batched write)
  // Column rule: every column of the target (its catalogue columns and the
  // columns the column changes add) except RecID and these,
  // each from the same-named head-office column unless overridden.
  QStringList excluded{};
  std::vector<std::pair<QString, Value>> overrides{};
  // Text columns whose converted value is cut to its first n characters.
  std::vector<std::pair<QString, int>> cutTo{};

  QString notFound{};          // LastError when the head office has no row
  QString readError{};         // LastError when the read fails
  QString readFailureLine{};   // step log after a read failure or no row
  QString writeFailureLine{};  // step log after a failed write
  QString clearFailureLine{};  // step log after the clear failed, "" for none
  QString countLine{};         // window log after the write, "" for none
  ReadErrorDialog readErrorDialog{};  // errorNo "" = report through LastError
};

// The head-office read and the local clear of a table, as the refreshes run
// them, through the dialect of the connection that runs them.
QString ReadStatement(const TableRefresh& table, const platform::Dialect& dialect);
QStringList ClearStatements(const TableRefresh& table, const platform::Dialect& dialect);

// Writes the head-office rows of one table: the columns of the column rule,
// each value converted by its catalogue kind, as one INSERT per row (text or
// prepared, see LocalBatch::addInsert), as the upsert texts, or as the INSERT
// of a row with a binary column (LocalBatch::addBlobRow). Head-office
// columns are looked up by name on the first row and by position after that
// (every row of a read has the same columns).
class RowWriter {
 public:
  // Throws platform::DbError when the catalogue has no such table.
  RowWriter(const TableRefresh& table, const platform::Dialect& dialect);

  // Adds the statements of one row to the batch; false when the batch failed.
  // Throws platform::DbError when the row lacks a column that the write names.
  [[nodiscard]] bool write(const platform::Row& row, LocalBatch& batch);
  // The statements of one row as text (a blob copy's INSERT with the empty
  // value and its UPDATE with ":imgBlob"); throws like write().
  QStringList statements(const platform::Row& row);

  const QStringList& columns() const { return columns_.names; }
  // The INSERT of the written columns (Write::Insert writes each row by it).
  const InsertBuilder& insert() const { return insert_; }
  // The row's values in column order, converted and unquoted ("" for the
  // binary column of a blob copy); throws like write().
  QStringList values(const platform::Row& row);

 private:
  struct Columns {
    QStringList names;
    std::vector<ValueKind> kinds;
    std::vector<Value> sources;
    std::vector<int> cutTo;  // 0: not cut
  };
  static Columns ColumnRule(const TableRefresh& table);
  // A blob copy's UPDATE of the row with these values.
  QString blobUpdate(const QStringList& values) const;
  // The upsert texts of the row with these values.
  QStringList upsert(QStringList values) const;

  const TableRefresh& table_;
  const platform::Dialect& dialect_;
  Columns columns_;
  InsertBuilder insert_;
  std::vector<int> rowIndex_;  // head-office position of each Row source, -1 else
  int blobIndex_ = -1;         // position of the binary column of a blob copy
};

}  // namespace rows
