// The row writer. See RowWriter.h.
#include "rows/RowWriter.h"

#include <QHash>

#include "platform/Database.h"
#include "rows/LocalBatch.h"
#include "schema/Catalogue.h"

namespace rows {
namespace {

// The length is passed, so the view needs no terminating null.
QString Latin1(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Case-insensitive, first match, -1 when absent; the constructor checks that every upsert and blob
// key is a written column, so the key lookups in blobUpdate and upsert find one.
qsizetype IndexOf(const QStringList& names, const QString& name) {
  for (qsizetype i = 0; i < names.size(); ++i)
    if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

QString ReadStatement(const TableRefresh& table, const platform::Dialect& dialect) {
  // The dialect's nolock text goes straight after the source name; with no filter terms the read
  // is just "SELECT * FROM " and the source.
  QString sql = u"SELECT * FROM "_qs + table.source + (table.dirtyRead ? dialect.nolock() : QString());
  if (!table.filter.empty()) sql += u" WHERE "_qs + KeyTermsText(table.filter, dialect);
  return sql;
}

QStringList ClearStatements(const TableRefresh& table, const platform::Dialect& dialect) {
  // A non-empty clearTable is cleared in place of the target.
  const QString name = table.clearTable.isEmpty() ? table.target : table.clearTable;
  switch (table.clear) {
    case Clear::None:
      return {};
    case Clear::Truncate:
      return dialect.truncateTable(name);
    case Clear::DeleteByKey:
      return {u"DELETE FROM "_qs + name + u" WHERE "_qs + KeyTermsText(table.clearKeys, dialect)};
  }
  // Reached only by a Clear value outside the cases above.
  return {};
}

namespace {

// A catalogue table as the schema build leaves it: its creation columns, then
// the columns that the column changes add, each with its kind. Worked out once
// per table, as every refresh of the table writes through it.
struct Layout {
  QStringList names;
  std::vector<ValueKind> kinds;
};

// Kept by the definition's address for the life of the process, so a table's layout is built on
// its first refresh only.
const Layout& LayoutOf(const schema::TableDef& def) {
  static QHash<const schema::TableDef*, Layout> layouts;
  if (const auto kept = layouts.constFind(&def); kept != layouts.constEnd()) return *kept;
  Layout layout;
  const auto add = [&layout](std::string_view name, std::string_view kind) {
    layout.names.append(Latin1(name));
    layout.kinds.push_back(KindOfDeclaration(kind));
  };
  for (const schema::ColumnDef& column : def.columns) add(column.name, column.kind);
  // The added columns follow the creation columns, in the order AdditionsToNewTable gives them.
  for (const schema::ColumnChange& added : schema::AdditionsToNewTable(def))
    add(added.column, added.type);
  return *layouts.insert(&def, std::move(layout));
}

}  // namespace

// Excluded names match case-insensitively, but overrides and cuts match the catalogue name
// exactly; a column with no override takes its value from the row column of the same name, and one
// with no cut gets 0, meaning no cut.
RowWriter::Columns RowWriter::ColumnRule(const TableRefresh& table) {
  const schema::TableDef* def = schema::FindTable(table.target.toStdString());
  if (!def) throw platform::DbError(u"Table not in the catalogue: "_qs + table.target);
  const Layout& layout = LayoutOf(*def);
  Columns columns;
  for (qsizetype i = 0; i < layout.names.size(); ++i) {
    const QString& name = layout.names[i];
    if (table.excluded.contains(name, Qt::CaseInsensitive)) continue;
    columns.names.append(name);
    columns.kinds.push_back(layout.kinds[i]);
    const auto overridden = std::find_if(table.overrides.begin(), table.overrides.end(),
                                         [&](const auto& o) { return o.first == name; });
    columns.sources.push_back(overridden == table.overrides.end() ? FromRow(name)
                                                                  : overridden->second);
    const auto cut = std::find_if(table.cutTo.begin(), table.cutTo.end(),
                                  [&](const auto& c) { return c.first == name; });
    columns.cutTo.push_back(cut == table.cutTo.end() ? 0 : cut->second);
  }
  return columns;
}

RowWriter::RowWriter(const TableRefresh& table, const platform::Dialect& dialect)
    : table_(table),
      dialect_(dialect),
      columns_(ColumnRule(table)),
      insert_(table.target, columns_.names, dialect) {
  for (const QString& key : table.upsertKeys + table.blobKeys)
    if (!columns_.names.contains(key, Qt::CaseInsensitive))
      throw platform::DbError(u"Key is not a written column: "_qs + key);
  if (table.write == Write::BlobCopy) {
    blobIndex_ = int(IndexOf(columns_.names, table.blobColumn));
    if (blobIndex_ < 0 || table.blobKeys.isEmpty())
      throw platform::DbError(u"Blob copy without its column or keys: "_qs + table.target);
  }
}

QStringList RowWriter::values(const platform::Row& row) {
  // The row positions are found from the first row only and reused, so every later row must have
  // its columns in the same order; sources that are not row columns keep -1 and take their fixed
  // text.
  if (rowIndex_.empty()) {
    for (const Value& source : columns_.sources) {
      int index = -1;
      if (source.from == Value::From::Row) {
        index = row.indexOf(source.text);
        if (index < 0)
          throw platform::DbError(u"Column not found in query result: "_qs + source.text);
      }
      rowIndex_.push_back(index);
    }
  }
  QStringList converted;
  converted.reserve(columns_.names.size());
  for (qsizetype i = 0; i < columns_.names.size(); ++i) {
    // The blob column's place holds an empty text; its bytes go separately (see write).
    if (i == blobIndex_) {
      converted.append(QString(u""_qs));
      continue;
    }
    const QVariant value = rowIndex_[i] >= 0 ? row.at(rowIndex_[i])
                                             : QVariant(ValueText(columns_.sources[i]));
    converted.append(ConvertValue(value, columns_.kinds[i]));
    // A cut of 10 on a converted value of 14 characters keeps its first 10; the cut applies after
    // conversion.
    if (columns_.cutTo[i] > 0) converted.back().truncate(columns_.cutTo[i]);
  }
  return converted;
}

// The row just inserted is the newest of its key, so two head-office rows
// that share a key each keep their own bytes.
QString RowWriter::blobUpdate(const QStringList& values) const {
  QStringList where;
  for (const QString& key : table_.blobKeys)
    where.append(key + u" = "_qs + dialect_.quote(values[IndexOf(columns_.names, key)]));
  // The table was found in the catalogue when the writer was built, so the lookup succeeds here.
  const QString recId = Latin1(schema::FindTable(table_.target.toStdString())->recIdName);
  // For target T, blob column Img, key Code and record id R: UPDATE T SET Img (quoted) = :imgBlob
  // WHERE R = (SELECT MAX(R) FROM T WHERE Code = its quoted value).
  return u"UPDATE "_qs + table_.target + u" SET "_qs + dialect_.quoteName(table_.blobColumn) +
         u" = :imgBlob WHERE "_qs + recId + u" = (SELECT MAX("_qs + recId + u") FROM "_qs +
         table_.target + u" WHERE "_qs + where.join(u" AND "_qs) + u')';
}

QStringList RowWriter::statements(const platform::Row& row) {
  const QStringList v = values(row);
  // The text forms of what write() runs: a blob copy gives the INSERT with the blob column's empty
  // value, then the UPDATE that carries the bytes.
  if (table_.write == Write::Insert) return {insert_.text(v)};
  if (table_.write == Write::BlobCopy) return {insert_.text(v, blobIndex_), blobUpdate(v)};
  return upsert(v);
}

QStringList RowWriter::upsert(QStringList quoted) const {
  // Takes the values by copy and quotes each one, so the same converted values can also give the
  // masked form.
  for (QString& v : quoted) v = dialect_.quote(v);
  QStringList where;
  for (const QString& key : table_.upsertKeys)
    where.append(key + u" = "_qs + quoted[IndexOf(columns_.names, key)]);
  return UpsertStatements(dialect_, table_.target, where.join(u" AND "_qs), columns_.names,
                          quoted, table_.updateColumns);
}

bool RowWriter::write(const platform::Row& row, LocalBatch& batch) {
  const QStringList v = values(row);
  // Unlike statements(), this hands the batch the builder and the unquoted values, so the batch
  // may bind them in a prepared form.
  if (table_.write == Write::Insert) return batch.addInsert(insert_, v);
  if (table_.write == Write::BlobCopy) {
    // A NULL gives no bytes: the row keeps the empty value, like an empty image.
    const QByteArray bytes = rowIndex_[blobIndex_] >= 0 ? row.at(rowIndex_[blobIndex_]).toByteArray()
                                                        : QByteArray();
    return batch.addBlobRow(insert_, v, blobIndex_, bytes, blobUpdate(v));
  }
  // An upsert runs as text: a failed run's saved text shows it with its secret
  // values masked where they stand, and its messages hide them for the whole run.
  if (!insert_.hasSecrets()) return batch.add(upsert(v));
  // Each secret is hidden before the statements run, so a server message from this or any later
  // statement of the run masks it.
  for (const QString& secret : insert_.secretValues(v)) batch.hide(secret);
  // The second list is the same upsert built from the masked values; a failed run saves that text
  // in place of the real one.
  return batch.add(upsert(v), upsert(insert_.shownValues(v)));
}

}  // namespace rows
