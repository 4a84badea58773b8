// What the till requests answered from the head office share: the frame of a
// request (log lines around a read and a write), key terms from the trigger's
// values, and the INSERT and upsert texts of one local row.
//
// Invariants: a request reads everything it needs at the head office before its
// one local transaction begins; a failed read leaves LastError and writes
// nothing; every value reaches SQL quoted by the dialect or bound as text.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "platform/Dialect.h"

namespace upload {

// Clears LastError, logs `title`, runs `read` and, when it succeeds, `write`;
// logs `done` when both succeed. False when either fails.
[[nodiscard]] bool RunLocalRequest(const QString& title, const QString& done,
                                   const std::function<bool()>& read,
                                   const std::function<bool()>& write);

// "CO = N'01' AND Branch = N'001'": column and value pairs, values quoted.
using Terms = std::vector<std::pair<QString, QString>>;
QString TermsText(const Terms& terms, const platform::Dialect& dialect);

// "SELECT * FROM {table}" with its WHERE terms, one clause a line, as the
// head-office reads of the requests are written.
QString HeadOfficeRead(const platform::Dialect& dialect, const QString& table, const Terms& terms);

// The four audit values (today, now, the service user, the machine name),
// unquoted, in the order of DTODate, DTOTime, DTOUser and DTOMacID.
QStringList AuditFields();
inline const QStringList kAuditColumns{u"DTODate"_qs, u"DTOTime"_qs, u"DTOUser"_qs,
                                       u"DTOMacID"_qs};

// The upsert of one local row: `setItems` (already quoted) for the row that
// `where` finds, else the INSERT of `columns` with `values` (unquoted).
QStringList UpsertRow(const platform::Dialect& dialect, const QString& table, const QString& where,
                      const QString& setItems, const QStringList& columns,
                      const QStringList& values);

}  // namespace upload
