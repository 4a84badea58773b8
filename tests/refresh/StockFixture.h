// The fixture of the stock refresh tests: the pair of test databases with a
// stock share branch ("000") other than the till's own branch, so that every
// key shows which of the two it was built from, and helpers for item rows.
#pragma once

#include <functional>

#include "refresh/RefreshFixture.h"
#include "support/RowBuilders.h"

namespace testsupport {

class StockTest : public RefreshTest {
 protected:
  void SetUp() override;

  // The key columns of an item row of company 01 and the stock share branch,
  // then the further values.
  static Values Item(const QString& stockCode, const QString& linkCode, const Values& more = {});
  void hqRow(const QString& table, const Values& values) { InsertRow(hq(), table, values); }
  void localRow(const QString& table, const Values& values) { InsertRow(local(), table, values); }

  // The first column of every row of a local query, joined with ", ".
  QString listLocal(const QString& sql);

  // Queues a head-office trigger of the type and handles the queue; true when
  // the row ended processed. *message gets the row's return message.
  bool triggered(const QString& type, TriggerFields fields, QString* message = nullptr);
};

// The fixture of the full stock master reload's tests: its nine tables, each
// with the column that tells its rows apart in a test.
class StockReloadTest : public StockTest {
 protected:
  static inline const std::pair<QString, QString> kReloadTables[] = {
      {u"STKMaster"_qs, u"Description1"_qs},        {u"STKPrice"_qs, u"PriceCode"_qs},
      {u"STKAltBarcodes"_qs, u"Barcode"_qs},        {u"STKAltSuppliers"_qs, u"Account"_qs},
      {u"STKKitMaster"_qs, u"KitStockCode"_qs},     {u"STKMstSplitCodes"_qs, u"Description1"_qs},
      {u"STKAltStockCodes"_qs, u"AltStockCode"_qs}, {u"STKMstAssItems"_qs, u"AssStockCode"_qs},
      {u"STKSerialMst"_qs, u"SerialNo"_qs}};

  // The row of item `code` in one of those tables, its column marked with
  // `mark`; the STKMaster row has the status given.
  static Values itemRow(const QString& table, const QString& column, const QString& code,
                        const QString& status, const QString& mark);
  // One stock item with a row in every table, each marked with `mark`.
  void addItem(platform::Database& db, const QString& code, const QString& status,
               const QString& mark);
  // Every table's local marks, one table a line.
  QString marks();
  // Runs the full reload, calling `look` while it writes the alternate
  // barcodes: after the clear and the copy of the items, inside its
  // transaction. The reload's outcome.
  static bool reloadLookingMidway(const std::function<void()>& look);
};

}  // namespace testsupport
