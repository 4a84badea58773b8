// The debtor requests of the tills: "DEBCRL" brings a debtor's credit limit
// from the head office (the whole debtor when the till does not have it),
// "DEBBAL" the debtor's aged balance of the current accounting period. Both
// read DEBMaster or DEBBalance at the head office and write only locally.
//
// Invariants: the head-office rows are read first, then written in one short
// local transaction of upserts, so a request handled twice leaves the till as
// if handled once; a head office without the row, or a failed read, writes
// nothing. A debtor and a balance are each read, matched and written under one
// branch, the debtor share branch, under which the till and the head office
// keep every debtor table.
#pragma once

#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Dialect.h"

namespace upload {

// Entry of "DEBCRL", keyed by the trigger's CO and Account and the debtor
// share branch.
[[nodiscard]] bool systs_LOCAL_DEBCreditLimit();
// Entry of "DEBBAL", keyed by the trigger's CO and Account, the debtor share
// branch and the current period.
[[nodiscard]] bool systs_LOCAL_DEBBalance();

// The local dispatch entries of this family.
core::DispatchTable DebtorRequestDispatch();

// The columns of a debtor that "DEBCRL" inserts, in the order written.
QStringList DebtorInsertColumns();

// One of each statement of these requests for the current local trigger, in
// the dialect given (for the T-SQL check).
QStringList DebtorRequestStatementShapes(const platform::Dialect& dialect);

}  // namespace upload
