// The two halves of a hand-written refresh: read the head-office rows first,
// then clear and write locally in one short transaction. Routines that do not
// fit the refresh engine's descriptors are written on these.
//
// Invariants: nothing local is touched until the head-office read has ended;
// the statements and the rows of one WriteRows call commit together or not at
// all.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "rows/RowSpool.h"
#include "rows/RowWriter.h"

namespace rows {

// Reads `sql` on the head-office connection into `rows`. False when the read
// fails, with LastError = `readError` followed by the driver's text.
[[nodiscard]] bool ReadHeadOffice(const QString& sql, RowSpool& rows, const QString& readError);

// In one local transaction: `statements` in order, then every row of `rows`
// written by the column rule of `table` (insert or upsert). False with
// LastError from the batch runner when anything fails; nothing is then written.
// `maxRows` >= 0 writes only the first rows. *cleared, when given, tells
// whether `statements` went through, so that a failed clear can be told from
// a failed write.
[[nodiscard]] bool WriteLocal(const QStringList& statements, const RowSpool& rows,
                              const TableRefresh& table, qint64 maxRows = -1,
                              bool* cleared = nullptr);

// Whether the rows of `table` go several to a statement (InsertGroups) where
// AddRows writes them without `afterRow`: plain inserts, where the local
// connection sends each statement to a server, so the transaction does not
// wait a round trip for every row.
bool InsertsInGroups(const TableRefresh& table);

// Adds every row of `rows` to the open run of `batch`, each written by the
// column rule of `table`, or several to a statement (InsertsInGroups);
// `afterRow`, when given, runs after each row. False when the run
// failed or the spool could not be read back (LastError says so). Throws
// platform::DbError when a row lacks a column that the write names.
[[nodiscard]] bool AddRows(const RowSpool& rows, const TableRefresh& table, LocalBatch& batch,
                           const std::function<void()>& afterRow = {});

// The statements that empty the tables, in order, inside the transaction that
// refills them (Dialect::truncateTable).
QStringList Truncations(const QStringList& tables, const platform::Dialect& dialect);

// Runs `statements` in one local transaction; false with LastError from the
// batch runner.
[[nodiscard]] bool RunLocal(const QStringList& statements);

// The head-office read of `table` (its source, filtered by its filter terms).
QString HeadOfficeRead(const TableRefresh& table);

// A line of the step log of the till being set up; an empty text writes none.
// Failing to write it never fails a refresh: the reason goes to the window log
// instead. Mode "N" starts the file anew (the set-up's first line).
void StepLog(const QString& text, const QString& mode = u"Y"_qs);

}  // namespace rows
