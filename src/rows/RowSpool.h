// A spool of head-office rows: the rows of one query read in full before any
// local write begins, so that no local write transaction stays open while the
// program waits on the head office.
//
// Invariants: memory holds at most `memoryRows` rows and about `memoryBytes`
// of values; past either every row goes to a temporary file, so memory stays
// flat whatever the size of the result. The file is readable by its owner
// only and loses its name once open, so it goes with the spool or the process. Values keep their type (text, number, blob, NULL)
// exactly as the driver gave them. A read that fails, at the start or half
// way, leaves the spool empty, so nothing can be written from a partial read.
#pragma once

#include <QSqlRecord>
#include <QString>
#include <QTemporaryFile>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Database.h"

namespace rows {

class RowSpool {
 public:
  explicit RowSpool(int memoryRows = 5000, qint64 memoryBytes = 4 << 20);
  ~RowSpool();
  RowSpool(const RowSpool&) = delete;
  RowSpool& operator=(const RowSpool&) = delete;

  // Reads every row of `sql` on `db` into the spool, replacing what it held.
  // False with the reason in *error when the read (or the spool file) fails.
  [[nodiscard]] bool read(platform::Database& db, const QString& sql, QString* error);
  // Reads every row of `sql` after the rows held, which must come from a query
  // of the same columns (the same table). A failed read leaves the spool empty.
  [[nodiscard]] bool append(platform::Database& db, const QString& sql, QString* error);

  qint64 count() const { return count_; }
  bool isEmpty() const { return count_ == 0; }
  // True when the rows went to the temporary file.
  bool spilled() const { return file_ != nullptr; }

  // Calls `onRow` for each row in the order read, until it answers
  // platform::Walk::Stop. False, with the reason in *error, only when the
  // spool file cannot be read.
  [[nodiscard]] bool forEach(const platform::RowWalk& onRow, QString* error) const;

  // Where a row lies in the spool, so that a walk can start from it again.
  struct Place {
    qint64 row = 0;
    qint64 offset = 0;  // of its record in the spool file
  };
  // Calls `onValue` with each row's value of `column` and the row's place, in
  // the order read, decoding nothing else of the row, until it answers
  // platform::Walk::Stop. False, with the reason in *error, when the rows
  // have no such column or the spool file cannot be read.
  [[nodiscard]] bool forEachValue(
      const QString& column,
      const std::function<platform::Walk(const QVariant&, const Place&)>& onValue,
      QString* error) const;
  // As forEach for the `count` rows from `from` on (a place that a walk of this
  // spool handed out).
  [[nodiscard]] bool forEachFrom(const Place& from, qint64 count, const platform::RowWalk& onRow,
                                 QString* error) const;

 private:
  [[nodiscard]] bool spill(std::string& buffer, QString* error);
  // Adds one row to the write buffer, writing the buffer out when it is full.
  [[nodiscard]] bool writeRow(const QVariantList& values, std::string& buffer);
  // Writes the buffer to the spool file and empties it; false with the
  // system's reason in the file's errorString() when it will not go.
  [[nodiscard]] bool flush(std::string& buffer);
  void clear();
  [[nodiscard]] bool readRows(platform::Database& db, const QString& sql, QString* error);
  // Calls `onValues` with the first `decoded` values of `count` rows from
  // `from` on.
  [[nodiscard]] bool walk(const Place& from, qint64 count, int decoded,
                          const std::function<platform::Walk(QVariantList&&, const Place&)>& onValues,
                          QString* error) const;

  int memoryRows_;
  qint64 memoryBytes_;
  qint64 heldBytes_ = 0;  // about what the rows in memory take
  qint64 count_ = 0;
  QSqlRecord columns_;
  std::vector<QVariantList> memory_;
  std::unique_ptr<QTemporaryFile> file_;
};

}  // namespace rows
