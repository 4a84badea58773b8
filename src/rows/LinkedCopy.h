// Copies of head-office tables into local tables for the full reloads: where
// the local database links the head office (both on one backend), through the
// link, so the rows go from database to database and never pass through the
// program. A mixed pair has no link: the rows are read from the head-office
// connection (core::HeadOfficeLinked) under its committed reads, then a SQLite
// till takes them from a spool file of its own, a SQL Server till as INSERTs
// of many rows each.
//
// Invariants:
// - The copies join the one local transaction of a reload, so they commit
//   with its clear and its other writes or not at all.
// - That transaction never reaches the head office: on SQL Server the rows are
//   staged over the linked server into work tables first, outside any local
//   transaction, and the transaction copies them from there (a distributed
//   transaction is never needed); in a mixed pair every row is read before it
//   begins. Only on SQLite, where the head office is a file, is the attached
//   file read inside the transaction.
// - A SQLite till in a mixed pair writes each table with one INSERT ... SELECT
//   from a SQLite spool file (TEMP/TillSpool-*, its owner's alone), filled on
//   a connection of its own before the transaction and attached read-only to
//   the till's connection for it alone, so the till's write lock is held as
//   long as in the all-SQLite pair and no lock on one file stops work on the
//   other. The file goes once the copies end; the next start removes one that
//   a killed run left.
// - Every access to the head office of a reload's copies goes through this
//   block: stage() makes it (on SQLite the head-office or spool file is
//   attached before the local transaction begins, since it cannot be attached
//   inside one), the destructor, after the transaction has ended, releases the
//   link and drops the work tables or the spool. A LinkedCopies therefore
//   outlives the batch it copies into.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "rows/SqlBuilders.h"

namespace rows {

class LocalBatch;
class RowSpool;
class SpoolFile;

// One local table filled from the head-office table of the same name.
struct LinkedTable {
  QString table;             // as the catalogue spells it
  QStringList excluded{};    // local columns left to their default (RecID always)
  std::vector<KeyTerm> filter{};  // the head-office rows copied
};

// The statements of one copy, in the dialect given (see Dialect::linkedCopy).
platform::Dialect::LinkedCopy LinkedCopyStatements(const LinkedTable& table,
                                                   const platform::Dialect& dialect);
// The head-office read of one copy in a mixed pair, in the head office's
// dialect: the copied columns of the filtered rows, read committed (a dirty
// read that meets a page being moved can give a row twice or miss it).
QString LinkedTableRead(const LinkedTable& table, const platform::Dialect& dialect);

class LinkedCopies {
 public:
  explicit LinkedCopies(std::vector<LinkedTable> tables);
  ~LinkedCopies();
  LinkedCopies(const LinkedCopies&) = delete;
  LinkedCopies& operator=(const LinkedCopies&) = delete;

  // Readies every copy before the local transaction begins: stages the rows
  // where the backend needs it and makes the link, or, in a mixed pair, reads
  // every table's rows from the head office (into the spool file for a SQLite
  // till, attached then). False with LastError when the link or a read
  // fails; nothing local has changed then.
  [[nodiscard]] bool stage();
  // Adds the copy of table `i` (in the order given) to the open run of the
  // batch; false when the run failed. With a SQL Server till in a mixed pair,
  // throws platform::DbError when a row lacks a column that the copy names.
  [[nodiscard]] bool copy(size_t i, LocalBatch& batch) const;

 private:
  std::vector<LinkedTable> tables_;
  const bool linked_;
  std::vector<platform::Dialect::LinkedCopy> statements_;  // through the link
  std::vector<std::unique_ptr<RowSpool>> rows_;            // without one, a SQL Server till
  std::unique_ptr<SpoolFile> spool_;                       // without one, a SQLite till
  bool staged_ = false;

  [[nodiscard]] bool stageInSpoolFile();
};

}  // namespace rows
