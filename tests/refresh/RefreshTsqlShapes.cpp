// The SQL Server form of every statement the refreshes build: the head-office
// read, the clear and the row write of each settings table, and the
// delete-by-key and upsert forms of the engine.
#include <QSqlField>

#include "platform/Database.h"
#include "refresh/RefreshEngine.h"
#include "refresh/DebtorRefreshes.h"
#include "refresh/PromotionRefreshes.h"
#include "refresh/QuickScanMenus.h"
#include "refresh/ReportImages.h"
#include "refresh/ResendRequests.h"
#include "refresh/SystemRefreshes.h"
#include "refresh/TillMasterRefreshes.h"
#include "refresh/UserProfiles.h"
#include "schema/Catalogue.h"
#include "tsql/TsqlShapes.h"

namespace {

using namespace refresh;
using namespace rows;

// A head-office row holding every catalogue column of the table, each with a
// value that needs quoting.
platform::Row SampleRow(const QString& table) {
  QSqlRecord columns;
  for (const schema::ColumnDef& c : schema::FindTable(table.toStdString())->columns)
    columns.append(QSqlField(QString::fromLatin1(c.name.data(), qsizetype(c.name.size())),
                             QMetaType(QMetaType::QString)));
  return platform::Row(columns, QVariantList(columns.count(), u"O'Brien"_qs));
}

QStringList TableShapes(const TableRefresh& table) {
  const platform::Dialect& d = platform::SqlServerDialect();
  QStringList shapes{ReadStatement(table, d)};
  shapes += ClearStatements(table, d);
  shapes += RowWriter(table, d).statements(SampleRow(table.target));
  return shapes;
}

}  // namespace

TSQL_SHAPES(SystemRefreshes) {
  QStringList shapes;
  for (const RefreshRoutine* routine : SystemRefreshRoutines())
    for (const TableRefresh& table : routine->tables) shapes += TableShapes(table);
  return shapes;
}

TSQL_SHAPES(RefreshEngineVariants) {
  core::G().CurrentHQTrig.LinkCode = u"P'OS"_qs;
  TableRefresh table{.source = u"SYSParameter"_qs,
                     .target = u"SYSParameter"_qs,
                     .filter = {{u"ModCode"_qs, FromTrigger(&core::SvrTrigRec::LinkCode)}},
                     .clear = Clear::DeleteByKey,
                     .clearKeys = {{u"ModCode"_qs, FromTrigger(&core::SvrTrigRec::LinkCode)}},
                     .write = Write::Upsert,
                     .upsertKeys = {u"CO"_qs, u"ModCode"_qs, u"ParamNo"_qs}};
  return TableShapes(table);
}

TSQL_SHAPES(PromotionRefreshes) {
  QStringList shapes;
  for (const HeaderFamily* family : PromotionFamilies()) {
    // An int number column takes a whole number only.
    const QString number = family->integerNumber ? u"42"_qs : u"O'Brien"_qs;
    shapes += HeaderStatements(*family, number, platform::SqlServerDialect());
    shapes += TableShapes({.source = family->headerTable,
                           .target = family->headerTable,
                           .excluded = family->headerExcluded});
    for (const ChildTable& child : family->children)
      shapes += TableShapes({.source = child.table, .target = child.table});
  }
  return shapes;
}

TSQL_SHAPES(TillMasterDebtorAndResend) {
  core::SvrTrigRec& r = core::G().CurrentHQTrig;
  r.DocNo = r.Account = r.StockCode = r.LinkCode = r.CO = r.Branch = u"O'Brien"_qs;
  QStringList shapes;
  for (const TableRefresh& table : TillMasterTables()) shapes += TableShapes(table);
  r.DocNo = r.Account = u"42"_qs;  // deal numbers (an int column) in the debtor deals
  for (const TableRefresh& table : DebtorTables()) shapes += TableShapes(table);
  shapes += DebtorDeletes(platform::SqlServerDialect());
  r.DocNo = r.Account = u"O'Brien"_qs;
  shapes += ResendInsert(u"POSCSH"_qs, platform::SqlServerDialect());
  return shapes;
}

// The blob copies write the row with the empty value, then its bytes through
// ":imgBlob" on the row's key.
TSQL_SHAPES(ImageAndQuickScanRefreshes) {
  core::G().CurrentHQTrig.LinkCode = u"P'OS"_qs;
  core::G().CurrentHQTrig.StockCode = u"Daily"_qs;
  QStringList shapes;
  for (const auto* family : {&ReportImageRoutines(), &QuickScanRoutines()})
    for (const RefreshRoutine* routine : *family)
      for (const TableRefresh& table : routine->tables) shapes += TableShapes(table);
  return shapes;
}

TSQL_SHAPES(UserProfileRefreshes) {
  const platform::Dialect& d = platform::SqlServerDialect();
  QStringList shapes = UserProfileReads(d) + UserProfileClears(d);
  for (const TableRefresh* table : UserProfileWrites())
    shapes += RowWriter(*table, d).statements(SampleRow(table->target));
  return shapes;
}
