// Payouts: money paid out of a till's drawer. A disbursement (POSDSB, POSDBP)
// or a replenishment (POSDSR) is copied from the local payout row to the head
// office with a notification row; the twins differ only in whether their local
// read takes the dirty-read hint. What the head office holds is read from its
// committed rows only.
//
// Invariants: the head office holds a payout once (found by company, branch,
// till, type, pay date and number); a payout it holds already only has its
// audit columns rewritten with the till's own values and gets no second
// notification row, so a trigger handled again changes nothing. The payout and
// its notification row commit together in one head-office transaction. Local
// rows are never changed.
#pragma once

#include <QString>
#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Database.h"
#include "platform/Dialect.h"

namespace upload {

[[nodiscard]] bool systs_LOCAL_Disbursements();  // POSDSB, POSDBP
[[nodiscard]] bool systs_LOCAL_Replenishment();  // POSDSR

// The local payout of a type and number (`dirtyRead`: the disbursements' hint).
QString PayoutRead(const platform::Dialect& d, const QString& co, const QString& branch,
                   const QString& type, const QString& docNo, bool dirtyRead);
// The head-office read that finds the payout already there (committed rows only).
QString PayoutHeldQuery(const platform::Dialect& d, const platform::Row& payout);
// The payout's write: its audit columns when the head office holds it, the
// whole row when it does not; the check reads committed rows only, so a payout
// seen uncommitted (that may yet be rolled back) is never taken as written.
QStringList PayoutStatements(const platform::Dialect& d, const platform::Row& payout);

// The local dispatch entries of this family.
core::DispatchTable PayoutDispatch();

}  // namespace upload
