// Copies of head-office tables into local tables through the link, for the
// full reloads: the rows go from database to database and never pass through
// the program.
//
// Invariants:
// - The copies join the one local transaction of a reload, so they commit
//   with its clear and its other writes or not at all.
// - That transaction never reaches the head office on SQL Server: the rows are
//   staged over the linked server into work tables first, outside any local
//   transaction, and the transaction copies them from there. A distributed
//   transaction is never needed. On SQLite the attached head-office file is
//   read inside the transaction.
// - Every access to the link of a reload goes through this block: stage()
//   makes it (on SQLite the head-office file is attached before the local
//   transaction begins, since it cannot be attached inside one), the
//   destructor, after the transaction has ended, releases it and drops the
//   work tables. A LinkedCopies therefore outlives the batch it copies into.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "rows/SqlBuilders.h"

namespace rows {

class LocalBatch;

// One local table filled from the head-office table of the same name.
struct LinkedTable {
  QString table;             // as the catalogue spells it
  QStringList excluded{};    // local columns left to their default (RecID always)
  std::vector<KeyTerm> filter{};  // the head-office rows copied
};

// The statements of one copy, in the dialect given (see Dialect::linkedCopy).
platform::Dialect::LinkedCopy LinkedCopyStatements(const LinkedTable& table,
                                                   const platform::Dialect& dialect);

class LinkedCopies {
 public:
  explicit LinkedCopies(std::vector<LinkedTable> tables);
  ~LinkedCopies();
  LinkedCopies(const LinkedCopies&) = delete;
  LinkedCopies& operator=(const LinkedCopies&) = delete;

  // Readies every copy before the local transaction begins: stages the rows
  // where the backend needs it and makes the link. False with LastError when
  // the link fails; nothing local has changed then.
  [[nodiscard]] bool stage();
  // Adds the copy of table `i` (in the order given) to the open run of the
  // batch; false when the run failed.
  [[nodiscard]] bool copy(size_t i, LocalBatch& batch) const;

 private:
  std::vector<LinkedTable> tables_;
  std::vector<platform::Dialect::LinkedCopy> statements_;
  bool staged_ = false;
};

}  // namespace rows
