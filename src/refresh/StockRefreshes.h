// The stock refreshes: one stock item with all its child tables, one child
// table of an item (alternate barcodes, suppliers and stock codes, associated
// items), the bin locations of the stock share branch, one selling price and
// the list of recent price changes. Each entry routine takes no arguments,
// reads its keys from CurrentHQTrig whoever calls it (the head-office dispatch
// table, the stock refresh driver, the new-till set-up), returns true when the
// local rows were rewritten and leaves the reason of a failure in LastError.
//
// Every routine reads the head-office rows it needs before it writes a local
// row, and replaces the local rows in one local transaction: a failed read
// deletes nothing, a failed write leaves the rows as they were.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/TriggerEngine.h"
#include "refresh/RefreshEngine.h"

namespace refresh {

// STKMST: every STKMaster row of the trigger's stock code (one per link code)
// with its prices, kit, sizes, split codes, serial numbers, alternate barcodes,
// suppliers, alternate stock codes (both directions) and associated items.
[[nodiscard]] bool systs_HQ_STKMaster();

// STKBIN, STKABA, STKASA, STKAST, STKASS.
[[nodiscard]] bool systs_HQ_STKBinLoc();
[[nodiscard]] bool systs_HQ_STKAltBarcodes();
[[nodiscard]] bool systs_HQ_STKAltSuppliers();
[[nodiscard]] bool systs_HQ_STKAltStockCodes();
[[nodiscard]] bool systs_HQ_STKMstAssItems();

// STKSPA: one STKPrice row (stock code, link code, price code), then the
// price-change audit; a failed audit fails the row, the new price kept.
[[nodiscard]] bool systs_HQ_STKPrice();
// Rebuilds SYSAudit from the head office's price changes of the last 2160
// hours (by date), items of stock type "P" left out, in one transaction; a
// head office without changes leaves SYSAudit as it is. False when the read
// or the rebuild fails; SYSAudit then keeps its rows.
[[nodiscard]] bool systs_HQ_STKPriceChanges();

// The head-office dispatch entries of this family.
core::DispatchTable StockRefreshDispatch();

// The descriptors of the child-table and price routines as they stand for the
// current CurrentHQTrig and TillContext (their key terms and audit stamps
// depend on both).
RefreshRoutine StockChildRoutine(bool (*entry)());
RefreshRoutine StockPriceRoutine();

// The tables of the stock item refresh for one head-office STKMaster row's
// key, in writing order: STKMaster (keyed by CurrentHQTrig.StockCode), then
// each child table, the alternate stock codes twice (the item's own rows, then
// the rows that name it as alternate). Filter and clear keys are the same.
std::vector<rows::TableRefresh> StockItemTables(const QString& rowStockCode, const QString& rowLinkCode);

// The head office's price changes since a date (YYYY/MM/DD), grouped by item,
// link code and old and new price, items of stock type "P" left out.
QString PriceChangesQuery(const platform::Dialect& dialect, const QString& since);
// The SYSAudit row written for each of those changes.
rows::TableRefresh PriceChangesTable();

}  // namespace refresh
