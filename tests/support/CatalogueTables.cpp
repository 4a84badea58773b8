// Catalogue tables for tests. See CatalogueTables.h.
#include "support/CatalogueTables.h"

#include <gtest/gtest.h>

#include "schema/Catalogue.h"
#include "support/TestEnv.h"

namespace testsupport {
namespace {

// Copies the view's bytes as Latin-1 with an explicit length, so a view that is not
// null-terminated still converts correctly.
QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Picks the SQLite type by prefix of the catalogue kind: "int..." gives INTEGER, "float..." REAL,
// "image..." BLOB, and any other kind, such as "nvarchar(10)", case-insensitive TEXT.
QString SQLiteType(const QString& kind) {
  if (kind.startsWith(u"int"_qs)) return u"INTEGER"_qs;
  if (kind.startsWith(u"float"_qs)) return u"REAL"_qs;
  if (kind.startsWith(u"image"_qs)) return u"BLOB"_qs;
  return u"TEXT COLLATE NOCASE"_qs;
}

}  // namespace

void CreateCatalogueTables(platform::Database& db, const QStringList& tables,
                           const QStringList& extraColumns) {
  for (const QString& name : tables) {
    const schema::TableDef* table = schema::FindTable(name.toStdString());
    // ASSERT_NE returns from this function on failure, so the tables named after an unknown one
    // are not created.
    ASSERT_NE(table, nullptr) << "not in the catalogue: " << name.toStdString();
    QStringList columns = {Text(table->recIdName) + u" INTEGER PRIMARY KEY AUTOINCREMENT"_qs};
    for (const schema::ColumnDef& c : table->columns)
      columns << u'[' + Text(c.name) + u"] "_qs + SQLiteType(Text(c.kind));
    columns << extraColumns;
    Exec(db, u"CREATE TABLE [%1] (%2)"_qs.arg(Text(table->name), columns.join(u", "_qs)));
  }
}

}  // namespace testsupport
