// The steps that the uploads of a till's work share: keyed reads of the local
// database and of the head office, the INSERT that copies a local row to the
// head-office table of the same name, and the run of one head-office batch.
//
// Invariants: every value reaching SQL is quoted by the dialect of the
// connection that runs the statement; a read never writes and opens no
// transaction, so no local write transaction is ever open while the program
// waits on the head office; a failed step leaves its reason in LastError.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/Database.h"
#include "platform/Dialect.h"
#include "upload/LocalRequests.h"

namespace upload {

// "SELECT {what} FROM {table}", WITH (NOLOCK) on SQL Server unless `dirtyRead`
// is false, then the terms (TermsText) on a line of their own.
QString MatchRead(const platform::Dialect& d, const QString& table, const Terms& terms,
                  const QString& what = QStringLiteral("*"), bool dirtyRead = true);
// MatchRead for a check of what the head office holds: it reads committed rows
// only, since its answer may decide that nothing is written, and a row seen
// uncommitted may yet be rolled back.
QString HeldRead(const platform::Dialect& d, const QString& table, const Terms& terms,
                 const QString& what = QStringLiteral("RecID"));

// Reads every row of `sql` on the local (head-office) connection. False with
// LastError = `failure` followed by the database's text.
[[nodiscard]] bool ReadLocal(const QString& sql, platform::Rows* rows, const QString& failure);
[[nodiscard]] bool ReadHeadOffice(const QString& sql, platform::Rows* rows, const QString& failure);
// Whether the head-office read `sql` finds a row. False when the read fails,
// with LastError "SQL Error Reading Head Office: {table} : " and the text.
[[nodiscard]] bool HeldAtHeadOffice(const QString& sql, const QString& table, bool* held);

// The INSERT of a local row into the head-office table of the same name: every
// column of the table as the schema build leaves it but RecID and `excluded`, in
// the table's order, each from the same-named column of the row and written by
// its kind (text as read, whole and decimal numbers as their text). Throws
// platform::DbError when the row lacks one of the columns.
QString CopyInsert(const platform::Dialect& d, const QString& table, const QStringList& excluded,
                   const platform::Row& row);
// The columns that CopyInsert names, and the row's values as it writes them
// (converted, unquoted).
QStringList CopyColumns(const QString& table, const QStringList& excluded);
QStringList CopyValues(const QString& table, const QStringList& excluded, const platform::Row& row);

// Whether each value fits the head-office column it is written to, by the
// column's width in the catalogue: a server that keeps widths refuses the
// whole statement for a value longer than its column, so a value that does
// not fit fails its row before anything is written, the same on every
// backend. A head-office table that the catalogue lacks is measured by the
// catalogue table it is laid out as, `layout` (ORDHeader as DOCHeader). False
// with LastError "Too long for {table}.{column} (at most {width} characters):
// [{value}]" for the first that does not fit.
[[nodiscard]] bool FitsColumns(const QString& table, const Terms& values,
                               const QString& layout = QString());

// Appends the notification row that SvrHQTrigRec holds to `statements`, built
// in the head office's dialect. False with LastError = the builder's
// ErrorText when the row does not build.
[[nodiscard]] bool AddNotification(QStringList* statements);

// Runs the statements at the head office as one transaction (batch 1 and the
// head-office runner); false with the runner's text in LastError.
[[nodiscard]] bool RunAtHeadOffice(const QStringList& statements);

}  // namespace upload
