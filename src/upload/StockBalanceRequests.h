// The stock balance requests of the tills: "STKBLA" refills the local
// STKTempBal with every head-office balance of the trigger's company and
// branch, "STKBAL" updates or inserts the balances of one stock code, one row
// per warehouse. Both read STKBalance at the head office and write only
// locally; the keys are the trigger's own CO, Branch and StockCode.
//
// Invariants: the head-office rows are read in full first (the branch's
// balances through a row spool, so memory stays flat), then written in one
// short local transaction; the clear and the refill of "STKBLA" are that one
// transaction, so a failed write leaves the earlier rows and never doubles
// them; a head office without rows, or a failed read, writes nothing.
#pragma once

#include <QStringList>

#include "core/TriggerEngine.h"
#include "platform/Dialect.h"

namespace upload {

// Entry of "STKBLA": every balance of the branch.
[[nodiscard]] bool systs_LOCAL_STKBalFull();
// Entry of "STKBAL": the balances of the trigger's stock code.
[[nodiscard]] bool systs_LOCAL_STKBalance();

// The local dispatch entries of this family.
core::DispatchTable StockBalanceDispatch();

// One of each statement of these requests for the current local trigger, in
// the dialect given (for the T-SQL check).
QStringList StockBalanceStatementShapes(const platform::Dialect& dialect);

}  // namespace upload
