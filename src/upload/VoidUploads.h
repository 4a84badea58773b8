// The voids of a document (POSVDS): the lines voided while it was rung up,
// a header and its lines, copied so that the head office holds exactly the
// till's voids of that document.
//
// Invariants: the local header and lines are read first; only then does the
// head office drop its copy of the document's voids and take the local one, in
// one head-office transaction, so a failed read or insert leaves the head
// office's copy as it was, and the same voids sent twice leave one copy.
// Local rows are never changed.
#pragma once

#include <QString>
#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Database.h"
#include "platform/Dialect.h"

namespace upload {

[[nodiscard]] bool systs_LOCAL_POSVoids();  // POSVDS

// The document whose voids are sent: its company, branch, type and number.
struct VoidsKeys {
  QString co{}, branch{}, type{}, docNo{};
};

// The local read of the header (POSVoidsHdr) or the lines (POSVoidsDet).
QString VoidsRead(const platform::Dialect& d, const QString& table, const VoidsKeys& k);
// The head-office delete of the document's voids, then the inserts of the
// header and of each line.
QStringList VoidsReplaceStatements(const platform::Dialect& d, const VoidsKeys& k,
                                   const platform::Row& header, const platform::Rows& lines);

// The local dispatch entries of this family.
core::DispatchTable VoidsDispatch();

}  // namespace upload
