// The refresh test fixture. See RefreshFixture.h.
#include "refresh/RefreshFixture.h"

#include "core/WindowLog.h"
#include "schema/Catalogue.h"

namespace testsupport {

QString CatalogueTableDdl(const QString& table, bool headOffice) {
  const schema::TableDef* def = schema::FindTable(table.toStdString());
  if (!def) return u"-- no catalogue table "_qs + table;
  QStringList columns{u"[RecID] INTEGER PRIMARY KEY AUTOINCREMENT"_qs};
  for (const schema::ColumnDef& c : def->columns) {
    const QString kind = QString::fromLatin1(c.kind.data(), qsizetype(c.kind.size()));
    QString declaration;
    if (kind.startsWith(u"int"_qs) || kind.startsWith(u"float"_qs))
      declaration = kind.section(u' ', 0, 0) + (headOffice ? QString() : u" DEFAULT 0 NOT NULL"_qs);
    else if (kind == u"image"_qs)
      declaration = u"BLOB"_qs;
    else
      declaration = kind + u" COLLATE NOCASE"_qs;
    columns.append(u'[' + QString::fromLatin1(c.name.data(), qsizetype(c.name.size())) + u"] "_qs +
                   declaration);
  }
  return u"CREATE TABLE ["_qs + table + u"] ( "_qs + columns.join(u", "_qs) + u" )"_qs;
}

void RefreshTest::SetUp() {
  TillTest::SetUp();
  connectLocal();
  connectHQ();
}

void RefreshTest::createTables(const QStringList& tables) {
  for (const QString& t : tables) {
    execLocal(CatalogueTableDdl(t, false));
    execHQ(CatalogueTableDdl(t, true));
  }
}

void RefreshTest::rejectLocalRows(const QString& table, const QString& column,
                                  const QString& value) {
  execLocal(u"CREATE TRIGGER reject_%1 BEFORE INSERT ON [%1] WHEN NEW.[%2] = '%3' "
            "BEGIN SELECT RAISE(ABORT, 'value does not fit'); END"_qs.arg(table, column, value));
}

int RefreshTest::countLocal(const QString& table, const QString& where) {
  return scalarLocal(u"SELECT COUNT(*) FROM ["_qs + table + u']' +
                     (where.isEmpty() ? QString() : u" WHERE "_qs + where))
      .toInt();
}

QStringList RefreshTest::logTexts() const {
  QStringList texts;
  for (const QString& line : core::LogLines()) texts.append(line.mid(line.indexOf(u"]  "_qs) + 3));
  return texts;
}

}  // namespace testsupport
