// The refresh engine: copies head-office tables into the local till database
// from a descriptor of each refresh routine. A routine reads each of its tables
// from the head office, clears the local rows and writes the head-office rows,
// with its own window-log and step-log lines, failure texts and update flag.
//
// Invariants:
// - No local write transaction is open while the program waits on the head
//   office: the head-office rows of a table are read in full first (into a
//   RowSpool, memory flat whatever the size of the table), and only then do
//   its clear and write run, in one short local transaction. A routine that
//   writes its tables together (oneTransaction) reads all of them before it
//   writes any.
// - The clear and the write of a table run in that one transaction (with its
//   child tables when the routine writes them together), so a failed write
//   leaves the previous rows and a clear can never be skipped while the write
//   goes ahead; only the batched write commits part of a table.
// - A head-office read that fails, at the start or half way, never clears or
//   deletes a local row: nothing is written from a read that did not end. An
//   empty head-office result does what the table's OnEmpty says.
// - A count line counts every head-office row read, whether the write went
//   through or not.
// - A failed clear writes the table's clearFailureLine, or no step-log line of
//   the routine's own when it has none (the batch runner has reported it).
// - A step-log line that cannot be written never stops a refresh.
// - Every failure leaves its reason in LastError, except a read error that the
//   routine reports through the error dialog instead.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "refresh/RefreshBuilders.h"

namespace platform {
class Row;
}

namespace refresh {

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

// One refresh routine: its log texts, its update flag and its tables. Tables
// are refreshed in order and the routine stops at the first failure.
struct RefreshRoutine {
  QString name{};  // the entry routine, e.g. systs_HQ_SysTxTp
  QString windowTitle{}, windowDone{};
  QString stepTitle{}, stepDone{};
  QString core::Globals::*flag = nullptr;  // set to "Y" on success
  std::vector<TableRefresh> tables{};
  // true: all tables in one local transaction (a main table with its child
  // tables); false: each table committed on its own.
  bool oneTransaction = false;
};

// Runs a refresh routine; true when every table was written. The head-office
// connection (core::gData) and the local one (core::tData) must be open.
bool RunRefresh(const RefreshRoutine& routine);

// The statements of a table as the engine builds them, through the dialect of
// the connection that runs them.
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
  bool write(const platform::Row& row, LocalBatch& batch);
  // The statements of one row as text (a blob copy's INSERT with the empty
  // value and its UPDATE with ":imgBlob"); throws like write().
  QStringList statements(const platform::Row& row);

  const QStringList& columns() const { return columns_.names; }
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

}  // namespace refresh
