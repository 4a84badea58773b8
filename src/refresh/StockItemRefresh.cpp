// The stock item refresh (STKMST): one stock code's STKMaster rows, one per
// link code, each with the child tables that its flags call for. Written by
// hand on the refresh blocks: the child tables of each head-office row are
// keyed by that row, which no single descriptor can say.
//
// Invariants:
// - Every head-office row of the item (its STKMaster rows and the child rows
//   of each) is read before any local row is touched; a failed read changes
//   nothing locally.
// - The item is replaced in one local transaction: every delete first, then
//   each STKMaster row followed by its child rows. A failed write leaves the
//   item as it was.
// - A child table whose flag is not "Y" (or "K") is neither deleted nor
//   written; its local rows stay.
// - A row is written once: the kit, keyed by the stock code alone, is read for
//   the first kit row only, and an alternate stock code that links two link
//   codes of the item is written from the item's own rows only.
#include <QStringList>

#include "core/DataModules.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "refresh/StockRefreshes.h"
#include "rows/LocalBatch.h"

namespace refresh {

using namespace rows;

namespace {

using core::G;
using core::TillContextRec;

// Which columns of a child row are written from the till's keys instead of
// the head-office row's.
enum class Keys {
  AsRead,
  TillCompany,        // CO and Branch
  TillCompanyAndRow,  // CO, Branch and the STKMaster row's StockCode and LinkCode
};

struct ChildTable {
  QString table;
  QString flagColumn{};  // the STKMaster column that calls the table; "" = every row
  QString flagValue{};
  QString readFailure{};  // LastError after a failed read; "" = kReadFailureLine
  QStringList excluded{};
  Keys keys = Keys::AsRead;
  bool keyedByLink = true;  // false: by the stock code alone
};

// Texts hold {type} and {stock} (CurrentHQTrig), {rowStock} and {rowLink}
// (the STKMaster row), {table} and {error}.
const QString kReadFailureLine =
    u"[{type}] SQL Error Reading {table} : {rowStock}/{rowLink}\r{error}"_qs;

// In writing order.
const ChildTable kChildren[] = {
    {.table = u"STKPrice"_qs,
     .readFailure = u"ERROR Reading STKPrice - [{rowStock}] Link [{rowLink}]"_qs},
    {.table = u"STKKitMaster"_qs,
     .flagColumn = u"StockType"_qs,
     .flagValue = u"K"_qs,
     .readFailure = u"ERROR Reading STKKitMaster - [{rowStock}]"_qs,
     .keys = Keys::TillCompany,
     .keyedByLink = false},
    {.table = u"STKMstSizes"_qs,
     .flagColumn = u"SizeItem"_qs,
     .flagValue = u"Y"_qs,
     .readFailure = u"ERROR Reading STKMstSizes - [{stock}]"_qs},
    {.table = u"STKMstSplitCodes"_qs,
     .flagColumn = u"SplitCodeItem"_qs,
     .flagValue = u"Y"_qs,
     .readFailure = u"ERROR Reading STKMstSplitCodes - [{rowStock}] Link[{rowLink}]"_qs,
     .keys = Keys::TillCompanyAndRow},
    {.table = u"STKSerialMst"_qs,
     .flagColumn = u"SerialTrack"_qs,
     .flagValue = u"Y"_qs,
     .excluded = {u"GRVTime"_qs, u"DEBTxTp"_qs}},
    {.table = u"STKAltBarcodes"_qs},
    {.table = u"STKAltSuppliers"_qs},
    {.table = u"STKAltStockCodes"_qs},
    {.table = u"STKMstAssItems"_qs, .excluded = {u"AssQty"_qs}},
};

const QString kAltStockCodes = u"STKAltStockCodes"_qs;

KeyTerm Company() { return {u"[CO]"_qs, FromContext(&TillContextRec::CO)}; }
KeyTerm StockBranch() { return {u"[Branch]"_qs, FromContext(&TillContextRec::StockShareBranch)}; }

TableRefresh MasterTable() {
  const std::vector<KeyTerm> keys{Company(), StockBranch(),
                                  {u"[StockCode]"_qs, FromTrigger(&core::SvrTrigRec::StockCode)}};
  return {.source = u"STKMaster"_qs,
          .target = u"STKMaster"_qs,
          .filter = keys,
          .dirtyRead = true,
          .clear = Clear::DeleteByKey,
          .clearKeys = keys,
          .excluded = {u"IntegrationFlags"_qs}};
}

// One read of a child table for the key of an STKMaster row: by the item's
// own columns, or (reverse) by the columns that name it as alternate.
TableRefresh ChildRead(const ChildTable& child, const QString& rowStock, const QString& rowLink,
                       bool reverse) {
  const QString prefix = reverse ? u"Alt"_qs : QString();
  std::vector<KeyTerm> keys{Company(), StockBranch(),
                            {u"["_qs + prefix + u"StockCode]"_qs, Literal(rowStock)}};
  if (child.keyedByLink) keys.push_back({u"["_qs + prefix + u"LinkCode]"_qs, Literal(rowLink)});
  TableRefresh table{.source = child.table,
                     .target = child.table,
                     .filter = keys,
                     .dirtyRead = true,
                     .clear = Clear::DeleteByKey,
                     .clearKeys = keys,
                     .excluded = child.excluded};
  if (child.keys != Keys::AsRead) {
    table.overrides = {{u"CO"_qs, FromContext(&TillContextRec::CO)},
                       {u"Branch"_qs, FromContext(&TillContextRec::StockShareBranch)}};
  }
  if (child.keys == Keys::TillCompanyAndRow) {
    table.overrides.push_back({u"StockCode"_qs, Literal(rowStock)});
    table.overrides.push_back({u"LinkCode"_qs, Literal(rowLink)});
  }
  return table;
}

std::vector<TableRefresh> ChildReads(const ChildTable& child, const QString& rowStock,
                                     const QString& rowLink) {
  std::vector<TableRefresh> reads{ChildRead(child, rowStock, rowLink, false)};
  if (child.table == kAltStockCodes) reads.push_back(ChildRead(child, rowStock, rowLink, true));
  return reads;
}

bool Called(const ChildTable& child, const platform::Row& row) {
  return child.flagColumn.isEmpty() || row.text(child.flagColumn).trimmed() == child.flagValue;
}

// The rows of one child read, waiting to be written.
struct ChildRows {
  TableRefresh table;
  bool reverse = false;
  platform::Rows rows;
};

struct ItemRow {
  platform::Row row;
  std::vector<ChildRows> children;
};

// The head-office rows of the item, or why they could not be read.
class ItemReader {
 public:
  // Reads the child rows that every STKMaster row calls for, in order.
  bool read(const platform::Rows& masterRows, std::vector<ItemRow>* items) {
    bool kitRead = false;
    for (const platform::Row& row : masterRows) {
      ItemRow item{row, {}};
      const QString rowStock = row.text(u"StockCode"_qs);
      const QString rowLink = row.text(u"LinkCode"_qs);
      for (const ChildTable& child : kChildren) {
        if (!Called(child, row)) continue;
        if (!child.keyedByLink) {
          if (kitRead) continue;
          kitRead = true;
        }
        bool reverse = false;
        for (TableRefresh& table : ChildReads(child, rowStock, rowLink)) {
          ChildRows read{std::move(table), reverse, {}};
          QString error;
          if (!core::gData.Korvane.query(ReadStatement(read.table, core::gData.Korvane.dialect()),
                                         &read.rows, &error)) {
            reportReadFailure(child, rowStock, rowLink, error);
            return false;
          }
          item.children.push_back(std::move(read));
          reverse = true;
        }
      }
      items->push_back(std::move(item));
    }
    return true;
  }

 private:
  static void reportReadFailure(const ChildTable& child, const QString& rowStock,
                                const QString& rowLink, const QString& error) {
    const core::SvrTrigRec& trig = G().CurrentHQTrig;
    const auto fill = [&](const QString& text) {
      return FillText(text, {{u"type"_qs, core::ShownEscaped(trig.TxTp)},
                             {u"stock"_qs, core::ShownEscaped(trig.StockCode)},
                             {u"rowStock"_qs, core::ShownEscaped(rowStock)},
                             {u"rowLink"_qs, core::ShownEscaped(rowLink)},
                             {u"table"_qs, child.table},
                             {u"error"_qs, error}});
    };
    // The tables without a text of their own report in the window log and
    // leave LastError as it is.
    if (child.readFailure.isEmpty()) core::WriteLog(core::ShownEscaped(fill(kReadFailureLine)));
    else G().LastError = fill(child.readFailure);
  }
};

bool SameKey(const platform::Row& a, const platform::Row& b) {
  return a.text(u"StockCode"_qs).compare(b.text(u"StockCode"_qs), Qt::CaseInsensitive) == 0 &&
         a.text(u"LinkCode"_qs).compare(b.text(u"LinkCode"_qs), Qt::CaseInsensitive) == 0;
}

// A row that names the item as alternate and is one of the item's own rows
// too (it links two link codes of the item): written from the own rows.
bool WrittenAsOwnRow(const platform::Row& row, const std::vector<ItemRow>& items) {
  for (const ItemRow& item : items)
    if (SameKey(row, item.row)) return true;
  return false;
}

// Replaces the item in one local transaction.
bool WriteItem(const TableRefresh& master, const std::vector<ItemRow>& items) {
  const platform::Dialect& local = core::tData.KorvaneTILL.dialect();
  LocalBatch batch;
  bool ok = batch.addClear(ClearStatements(master, local));
  for (const ItemRow& item : items)
    for (const ChildRows& child : item.children)
      ok = ok && batch.addClear(ClearStatements(child.table, local));
  RowWriter masterWriter(master, local);
  for (const ItemRow& item : items) {
    ok = ok && masterWriter.write(item.row, batch);
    for (const ChildRows& child : item.children) {
      if (!ok || child.rows.empty()) continue;
      RowWriter writer(child.table, local);
      for (const platform::Row& row : child.rows) {
        if (child.reverse && WrittenAsOwnRow(row, items)) continue;
        if (!(ok = writer.write(row, batch))) break;
      }
    }
  }
  if (!ok) {
    batch.rollback();
    return false;
  }
  return batch.commit();
}

bool ReplaceItem() {
  core::Globals& g = G();
  const QString notFound = u"Stock Master Record NOT FOUND : ["_qs + g.TillContext.CO + u"] - "_qs +
                           g.TillContext.StockShareBranch;
  // No trigger has named an item yet (the stock refresh driver before the
  // first head-office trigger): nothing to read and nothing to delete.
  if (g.CurrentHQTrig.StockCode.trimmed().isEmpty()) {
    g.LastError = notFound;
    return false;
  }
  const TableRefresh master = MasterTable();
  platform::Rows masterRows;
  QString error;
  if (!core::gData.Korvane.query(
          ReadStatement(master, core::gData.Korvane.dialect()) + u" ORDER BY [StockType] DESC"_qs,
          &masterRows, &error)) {
    g.LastError = u"SQL Error reading Table: STKMaster :-\r"_qs + error;
    return false;
  }
  if (masterRows.empty()) {
    // The head office no longer has the item: its STKMaster rows go, the
    // child rows stay.
    LocalBatch batch;
    if (!batch.addClear(ClearStatements(master, core::tData.KorvaneTILL.dialect())) ||
        !batch.commit())
      return false;
    g.LastError = notFound;
    return false;
  }
  std::vector<ItemRow> items;
  if (!ItemReader().read(masterRows, &items)) return false;
  try {
    return WriteItem(master, items);
  } catch (const platform::DbError& e) {
    // A write that names a column the head-office rows lack; the batch has
    // rolled back.
    g.LastError = e.message();
    return false;
  }
}

}  // namespace

std::vector<TableRefresh> StockItemTables(const QString& rowStockCode,
                                          const QString& rowLinkCode) {
  std::vector<TableRefresh> tables{MasterTable()};
  for (const ChildTable& child : kChildren)
    for (TableRefresh& table : ChildReads(child, rowStockCode, rowLinkCode))
      tables.push_back(std::move(table));
  return tables;
}

bool systs_HQ_STKMaster() {
  core::Globals& g = G();
  g.LastError.clear();
  const QStringList keys{g.CurrentHQTrig.TxTp, g.CurrentHQTrig.StockCode};
  core::WriteLog(u"[%1]  Stock Code: %2"_qs, keys);
  if (!ReplaceItem()) return false;
  core::WriteLog(u"[%1]  Stock Code: %2 ...DONE"_qs, keys);
  return true;
}

}  // namespace refresh
