// The SQL Server form of every statement the stock refreshes build: the
// head-office reads, the deletes and the row writes of the stock item and its
// child tables (keys with and without a link code), the price row, and the
// price-change audit's read and write.
#include <QSqlField>

#include "platform/Database.h"
#include "refresh/StockRefreshes.h"
#include "tsql/TsqlShapes.h"

namespace {

using namespace refresh;
using namespace rows;

// The shapes of one table: a head-office row holding every written column,
// each with a value that needs quoting.
QStringList TableShapes(const TableRefresh& table) {
  const platform::Dialect& d = platform::SqlServerDialect();
  RowWriter writer(table, d);
  QSqlRecord columns;
  for (const QString& name : writer.columns()) columns.append(QSqlField(name, QMetaType(QMetaType::QString)));
  QStringList shapes{ReadStatement(table, d)};
  shapes += ClearStatements(table, d);
  shapes += writer.statements(platform::Row(columns, QVariantList(columns.count(), u"O'Brien"_qs)));
  return shapes;
}

}  // namespace

TSQL_SHAPES(StockRefreshes) {
  core::SvrTrigRec& trig = core::G().CurrentHQTrig;
  trig.StockCode = u"O'B"_qs;
  trig.PriceCode = u"P'1"_qs;
  QStringList shapes;
  for (const TableRefresh& table : StockItemTables(u"O'B"_qs, u"L'1"_qs)) shapes += TableShapes(table);
  for (const QString& link : {u"L'1"_qs, u" "_qs}) {
    trig.LinkCode = link;
    for (bool (*entry)() : {systs_HQ_STKBinLoc, systs_HQ_STKAltBarcodes, systs_HQ_STKAltSuppliers,
                            systs_HQ_STKAltStockCodes, systs_HQ_STKMstAssItems, systs_HQ_STKPrice})
      for (const TableRefresh& table :
           (entry == systs_HQ_STKPrice ? StockPriceRoutine() : StockChildRoutine(entry)).tables)
        shapes += TableShapes(table);
  }
  const platform::Dialect& d = platform::SqlServerDialect();
  shapes.append(PriceChangesQuery(d, u"2025/04/06"_qs));
  shapes += TableShapes(PriceChangesTable());
  return shapes;
}
