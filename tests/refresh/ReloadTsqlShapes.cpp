// The SQL Server form of every statement the full reloads, the new-till
// set-up's numbering and the copies through the link build: the head-office
// reads, the clears, the staged copies and the row writes of every table.
#include <QSqlField>

#include "platform/Database.h"
#include "refresh/FullReloads.h"
#include "refresh/NewTillSetup.h"
#include "refresh/RefreshEngine.h"
#include "tsql/TsqlShapes.h"

namespace {

using namespace refresh;
using namespace rows;

// The INSERT of a row holding a value that needs quoting in every column.
QString RowInsert(const QString& table, const QStringList& excluded = {}) {
  const TableRefresh target{.target = table, .excluded = excluded};
  RowWriter writer(target, platform::SqlServerDialect());
  QSqlRecord columns;
  for (const QString& name : writer.columns()) columns.append(QSqlField(name, QMetaType(QMetaType::QString)));
  return writer.statements(platform::Row(columns, QVariantList(columns.count(), u"O'Brien"_qs))).join(u' ');
}

// The INSERT of three such rows in one statement, as a SQL Server till takes
// a reload's rows.
QString RowsInsert(const QString& table) {
  const TableRefresh target{.target = table};
  RowWriter writer(target, platform::SqlServerDialect());
  return writer.insert().text(QStringList(writer.columns().size() * 3, u"O'Brien"_qs));
}

}  // namespace

TSQL_SHAPES(FullReloads) {
  core::TillContextRec& tc = core::G().TillContext;
  tc.StockShareBranch = u"S'1"_qs;
  tc.DebtorShareBranch = u"D'1"_qs;
  const platform::Dialect& d = platform::SqlServerDialect();
  QStringList shapes = StockMasterReloadStatements(d) + PromotionReloadStatements(d) +
                       DebtorReloadStatements(d);
  for (const char* table :
       {"STKAltBarcodes", "STKAltSuppliers", "STKKitMaster", "STKMstSplitCodes", "STKAltStockCodes",
        "STKCprHdr", "STKCprDet", "STKCprDeb", "STKCPRGroup", "STKCPRSupplier", "STKCPRVIPCats",
        "STKVarPromDet", "STKVarPromDeb", "STKComboHdr", "STKComboDet", "STKProperty", "DEBContacts",
        "DEBDeals", "DEBDeptPrice", "DEBStockPrice"})
    shapes.append(RowInsert(QString::fromLatin1(table)));
  shapes.append(RowInsert(u"STKMstAssItems"_qs, {u"AssQty"_qs}));
  shapes.append(RowInsert(u"STKVarPromHdr"_qs, {u"OnlineRange"_qs}));
  shapes.append(RowInsert(u"DEBMaster"_qs, {u"InterCO"_qs}));
  shapes.append(RowsInsert(u"STKPrice"_qs));
  shapes.append(NumberedTypesQuery(d));
  shapes.append(systs_LOCAL_Setup_SysNumbers_SQL(u"P'S"_qs, u"POSCSH"_qs, 100000, d));
  return shapes;
}
