// Value conversion and statement builders. See SqlBuilders.h.
#include "rows/SqlBuilders.h"

#include <algorithm>

#include "platform/Database.h"
#include "platform/ValueText.h"
#include "schema/Catalogue.h"

namespace rows {

ValueKind KindOfDeclaration(std::string_view declaration) {
  if (declaration.starts_with("int")) return ValueKind::Int;
  if (declaration.starts_with("float")) return ValueKind::Float;
  return ValueKind::Text;
}

// NULL becomes 0 in an int or float column. Only a text column goes through platform::ValueAsText,
// which also turns dates and times into the program's formats.
QString ConvertValue(const QVariant& value, ValueKind kind) {
  switch (kind) {
    case ValueKind::Int:
      return QString::number(value.isNull() ? 0 : value.toLongLong());
    case ValueKind::Float:
      return core::FloatToText(value.isNull() ? 0.0 : value.toDouble());
    case ValueKind::Text:
      break;
  }
  return platform::ValueAsText(value);
}

// Context and Trigger values are read live from the globals through member pointers, so the text
// is whatever TillContext or CurrentHQTrig holds at the call.
QString ValueText(const Value& value) {
  const core::Globals& g = core::G();
  switch (value.from) {
    case Value::From::Context:
      return g.TillContext.*value.context;
    case Value::From::Trigger:
      return g.CurrentHQTrig.*value.trigger;
    case Value::From::TriggerNumber: {
      int number = 0;
      // The parsed number replaces the raw field text, so spaces or signs around the digits never
      // reach SQL. A failure throws with the LastError left by the failed check.
      if (!core::WholeNumber(g.CurrentHQTrig.*value.trigger, u"key"_qs, &number))
        throw platform::DbError(g.LastError);
      return QString::number(number);
    }
    case Value::From::Literal:
      return value.text;
    case Value::From::Row:
      break;
  }
  // Row values, and any From value not listed above, end here.
  throw platform::DbError(u"A head-office column is not a key value: "_qs + value.text);
}

bool CheckTriggerNumbers(const std::vector<KeyTerm>& terms) {
  int number = 0;
  // Stops at the first term without a whole number. The parsed number is thrown away; only its
  // validity counts.
  for (const KeyTerm& term : terms)
    if (term.value.from == Value::From::TriggerNumber &&
        !core::WholeNumber(core::G().CurrentHQTrig.*term.value.trigger, term.column, &number))
      return false;
  return true;
}

QString KeyTermsText(const std::vector<KeyTerm>& terms, const platform::Dialect& dialect) {
  QStringList parts;
  for (const KeyTerm& term : terms)
    parts.append(term.column + u" = "_qs + dialect.quote(ValueText(term.value)));
  return parts.join(u" AND "_qs);
}

QString ColumnListText(const QStringList& columns, const platform::Dialect& dialect) {
  QStringList quoted;
  quoted.reserve(columns.size());
  for (const QString& c : columns) quoted.append(dialect.quoteName(c));
  return quoted.join(u", "_qs);
}

namespace {

// "INSERT INTO {table} ( {column list} ) VALUES ": what precedes the values of
// the first row, in the one-row head and in a multi-row INSERT alike.
QString InsertInto(const QString& table, const QStringList& columns,
                   const platform::Dialect& dialect) {
  // Ends at "VALUES " without "( ", so text() can open each row itself while InsertHead adds the
  // first "( ".
  return u"INSERT INTO "_qs + table + u" ( "_qs + ColumnListText(columns, dialect) +
         u" ) VALUES "_qs;
}

}  // namespace

QString InsertHead(const QString& table, const QStringList& columns,
                   const platform::Dialect& dialect) {
  return InsertInto(table, columns, dialect) + u"( "_qs;
}

QString InsertStatement(const QString& insertHead, const QStringList& quotedValues) {
  // Room for the head, each value plus its comma, and the closing ")". For head H and values {1,
  // 2} the result is "H1,2)".
  qsizetype size = insertHead.size() + 1;
  for (const QString& v : quotedValues) size += v.size() + 1;
  QString sql;
  sql.reserve(size);
  sql += insertHead;
  for (qsizetype i = 0; i < quotedValues.size(); ++i) {
    if (i > 0) sql += u',';
    sql += quotedValues[i];
  }
  sql += u')';
  return sql;
}

InsertBuilder::InsertBuilder(const QString& table, const QStringList& columns,
                             const platform::Dialect& dialect)
    : dialect_(&dialect),
      columns_(std::max<qsizetype>(columns.size(), 1)),
      head_(InsertInto(table, columns, dialect)),
      prepared_(InsertStatement(head_ + u"( "_qs, QStringList(columns.size(), u"?"_qs))) {
  const std::string name = table.toStdString();
  for (qsizetype i = 0; i < columns.size(); ++i)
    if (schema::IsSecretColumn(name, columns[i].toStdString())) secret_.push_back(i);
}

bool InsertBuilder::isSecret(qsizetype value) const {
  // Maps a position in a multi-row value list back to its column. With 3 columns, position 7 is
  // column 1.
  return std::find(secret_.begin(), secret_.end(), value % columns_) != secret_.end();
}

QStringList InsertBuilder::secretValues(const QStringList& values) const {
  QStringList secrets;
  if (secret_.empty()) return secrets;
  for (qsizetype i = 0; i < values.size(); ++i)
    if (isSecret(i) && !values[i].trimmed().isEmpty()) secrets.append(values[i]);
  return secrets;
}

QStringList InsertBuilder::shownValues(const QStringList& values) const {
  QStringList shown = values;
  if (secret_.empty()) return shown;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (isSecret(i) && !shown[i].trimmed().isEmpty()) shown[i] = u"*****"_qs;
  return shown;
}

QString InsertBuilder::shownText(const QStringList& values) const {
  return text(secret_.empty() ? values : shownValues(values));
}

qsizetype InsertBuilder::RowTextChars(const QStringList& values) {
  qsizetype size = 4;  // "),( "
  // An estimate. Quotes doubled by the dialect are not counted, so a group can run somewhat past
  // kMaxTextChars.
  for (const QString& v : values) size += v.size() + 4;  // N'', and a comma
  return size;
}

QString InsertBuilder::text(const QStringList& values, int binaryColumn) const {
  // A value short or over would shift every later one into the wrong column.
  if (values.isEmpty() || values.size() % columns_ != 0)
    throw platform::DbError(u"An INSERT takes whole rows: %1 values for %2 columns"_qs.arg(
        values.size()).arg(columns_));
  // Written in one piece: room for the head, each value quoted, and a comma.
  QString sql;
  sql.reserve(head_.size() + RowTextChars(values));
  sql += head_;
  for (qsizetype i = 0; i < values.size(); ++i) {
    const qsizetype column = i % columns_;
    // With 2 columns, {a,b,c,d} gives head + "( a,b),( c,d)" with each value quoted.
    if (column == 0) sql += i == 0 ? u"( "_qs : u"),( "_qs;
    else sql += u',';
    // Compared by column index, so the binary column gets '' in every row of a multi-row text.
    if (column == binaryColumn) sql += u"''"_qs;
    else dialect_->appendQuoted(sql, values[i]);
  }
  sql += u')';
  return sql;
}

InsertGroups::InsertGroups(std::function<bool(const QStringList& values)> send)
    : send_(std::move(send)) {}

bool InsertGroups::add(const QStringList& values) {
  const qsizetype chars = InsertBuilder::RowTextChars(values);
  if (rows_ == InsertBuilder::kMaxRows ||
      (rows_ > 0 && chars_ + chars > InsertBuilder::kMaxTextChars)) {
    if (!finish()) return false;
  }
  values_ += values;
  ++rows_;
  chars_ += chars;
  return true;
}

bool InsertGroups::finish() {
  if (rows_ == 0) return true;
  // The gathered rows are dropped even when the send fails; a later add starts a fresh group.
  const bool sent = send_(values_);
  values_.clear();
  rows_ = chars_ = 0;
  return sent;
}

QStringList UpsertStatements(const platform::Dialect& dialect, const QString& table,
                             const QString& where, const QStringList& columns,
                             const QStringList& quotedValues,
                             const QStringList& updateColumns) {
  QStringList setItems;
  for (const QString& name : updateColumns.isEmpty() ? columns : updateColumns) {
    // The name is matched case-insensitively, but the SET uses the spelling from `columns`.
    // quotedValues must line up with `columns` position by position.
    const qsizetype i = columns.indexOf(name, Qt::CaseInsensitive);
    if (i < 0) throw platform::DbError(u"Update column is not a written column: "_qs + name);
    setItems.append(dialect.quoteName(columns[i]) + u" = "_qs + quotedValues[i]);
  }
  return dialect.upsert(table, where, setItems.join(u", "_qs), ColumnListText(columns, dialect),
                        quotedValues.join(u','), true);
}

QString FillText(const QString& text, const std::vector<std::pair<QString, QString>>& values) {
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'{', i);
    // An unmatched "{" ends the scan, and the rest is copied unchanged.
    if (open < 0) break;
    const qsizetype close = text.indexOf(u'}', open);
    if (close < 0) break;
    out += QStringView(text).mid(i, open - i);
    // The name runs from the "{" to the next "}". With a=x, "{a}-{b}" gives "x-{b}".
    const QStringView name = QStringView(text).mid(open + 1, close - open - 1);
    auto found = std::find_if(values.begin(), values.end(),
                              [&](const auto& pair) { return pair.first == name; });
    if (found != values.end()) out += found->second;
    else out += QStringView(text).mid(open, close - open + 1);
    i = close + 1;
  }
  out += QStringView(text).mid(i);
  return out;
}

}  // namespace rows
