// The full reloads: the till's whole copy of a family of head-office tables
// replaced at once, for the refresh groups and the new-till set-up. The stock
// master with its prices, serial numbers and child tables; the contract prices
// and the variant and combo promotions current today; the stock properties;
// every debtor of the debtor share branch with its contacts, deals from today
// on, department and stock prices. Each entry routine takes no arguments,
// returns true when the family was replaced and leaves the reason of a failure
// in LastError.
//
// Every reload is all or nothing: the head-office rows are read (or, for the
// stock master's big tables, staged for the copy through the link) before
// anything local changes, and the clear and every write run in one local
// transaction, so a reload that fails anywhere leaves the family as it was.
#pragma once

#include <QStringList>

#include "platform/Dialect.h"

namespace refresh {

[[nodiscard]] bool systs_HQ_STKMastFull();
[[nodiscard]] bool systs_HQ_STKCpr_FULL();
[[nodiscard]] bool systs_HQ_STKVarProm_Full();
[[nodiscard]] bool systs_HQ_STKCombo_Full();
[[nodiscard]] bool systs_HQ_STKProperty();
[[nodiscard]] bool systs_HQ_DEBMaster_Full();

// The statements of the reloads in a dialect, for the statement checks: the
// head-office reads, the clears and the copies through the link or, in a mixed
// pair, their reads (the row inserts are the RowWriter's of each table).
QStringList StockMasterReloadStatements(const platform::Dialect& dialect);
QStringList PromotionReloadStatements(const platform::Dialect& dialect);
QStringList DebtorReloadStatements(const platform::Dialect& dialect);

}  // namespace refresh
