// The fixture of the stock refresh tests: the pair of test databases with a
// stock share branch ("000") other than the till's own branch, so that every
// key shows which of the two it was built from, and helpers for item rows.
#pragma once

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

}  // namespace testsupport
