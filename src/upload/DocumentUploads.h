// The uploads of a till's documents: the point-of-sale documents (cash sales
// and refunds, account sales and returns) with their lines and payments, and
// the debtor payments with their payment rows. Each reads the document from
// the local database, ends with success without writing anything when the
// head office already holds it, and otherwise writes it with one notification
// row at the head office in one head-office transaction.
//
// Invariants: local rows are never changed; the head office receives the whole
// document or nothing; a document found at the head office is never written
// again, so a trigger handled twice (its write-back lost) doubles nothing; the
// card data of the payments never reaches a log line, a dialog or an error
// file in the clear; a failed build leaves no statement in batch 1.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "core/TriggerEngine.h"
#include "platform/Dialect.h"

namespace upload {

// POSCSH, POSCSR, POSASL, POSART: the document of CurrentLocalTrig (company,
// source branch, type, number). True when the document is at the head office
// (uploaded now or found there); false with the reason in LastError.
[[nodiscard]] bool POSDocs_Upload();

// DEBPMT, DEBPMR: the payment document of CurrentLocalTrig's type, account and
// number under this system's company and debtor share branch. True and false
// as above.
[[nodiscard]] bool systs_LOCAL_Payments();

// Column and value pairs that a read matches, in order.
using DocumentKeys = std::vector<std::pair<QString, QString>>;

// "SELECT {columns} FROM {table}" (unlocked; every column when none are
// named), then " WHERE [c] = v" and each further "   AND [c] = v" on a line
// of its own: the uploads' reads of a document's local rows.
QString DocumentRead(const platform::Dialect& d, const QString& table, const DocumentKeys& keys,
                     const QStringList& columns = {});
// The head-office check of a document or a debtor payment, as the uploads ask
// it: "SELECT [RecID] FROM DOCHeader" with the keys as above (with `marks`, a
// "?" in place of each value: the prepared form), reading committed rows only.
QString DocumentCheck(const platform::Dialect& d, const DocumentKeys& keys, bool marks = false);

// The local dispatch entries of this family.
core::DispatchTable DocumentUploadDispatch();

// The local trigger types whose DocNo names a document of the till, as this
// family's entries list them: point-of-sale documents (a header with lines)
// and debtor payments (a header with payment rows).
const QStringList& PosDocumentTypes();
const QStringList& DebtorPaymentTypes();

}  // namespace upload
