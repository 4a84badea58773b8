// The document record classes. See DocRecords.h.
//
// The layouts are made once from the schema catalogue: a column the code names
// (a cut, a default, an added column) that the catalogue lacks stops the
// program at its first use of the layout rather than writing a document
// without it.
#include "upload/DocRecords.h"

#include <map>
#include <stdexcept>
#include <tuple>
#include <typeindex>
#include <typeinfo>

#include "core/Globals.h"
#include "schema/Catalogue.h"

namespace upload {
namespace {

// Builds the QString from the view's data and size, so the view need not be NUL-terminated; each
// byte becomes one Latin-1 character.
QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Every layout or column fault ends here as std::logic_error, which is what the header promises
// for a column the record lacks.
[[noreturn]] void Fault(const QString& text) { throw std::logic_error(text.toStdString()); }

// The table's columns in catalogue order, each with the kind its declaration maps to and cut 0, so
// nothing is cut until a layout sets it.
std::vector<DocColumn> CatalogueColumns(std::string_view table) {
  const schema::TableDef* def = schema::FindTable(table);
  if (!def) Fault(u"The catalogue has no table "_qs + Text(table));
  std::vector<DocColumn> columns;
  for (const schema::ColumnDef& c : def->columns)
    columns.push_back({Text(c.name), rows::KindOfDeclaration(c.kind), 0});
  return columns;
}

// A column that the column changes add to a table, as its addition declares it.
DocColumn AddedColumn(std::string_view table, std::string_view column) {
  // The first Add change whose table and column match by SameName gives the declaration; with
  // none, the program faults rather than writing the details without the column.
  for (const schema::ColumnChange& change : schema::ColumnChanges())
    if (change.action == schema::ColumnChange::Action::Add &&
        schema::SameName(change.table, table) && schema::SameName(change.column, column))
      return {Text(change.column), rows::KindOfDeclaration(change.type), 0};
  Fault(u"The column changes add no column "_qs + Text(column) + u" to "_qs + Text(table));
}

// Exact, case-sensitive match on the name, first hit wins; callers set `cut` through the returned
// reference, which stays valid only until the vector grows.
DocColumn& Named(std::vector<DocColumn>& columns, const QString& name) {
  for (DocColumn& c : columns)
    if (c.name == name) return c;
  Fault(u"A document record names a column its table lacks: "_qs + name);
}

struct Family {
  const char* code;
  const char* table;
};

// Header families; PLB has only a details table here, so a header or payment with family PLB fails
// with "Invalid".
constexpr Family kHeaderTables[] = {
    {"DOC", "DOCHeader"}, {"ORD", "ORDHeader"}, {"TMP", "TempHeader"}, {"PRK", "POSParkHeader"}};
constexpr Family kDetailsTables[] = {{"DOC", "DOCDetails"},
                                     {"ORD", "ORDDetails"},
                                     {"TMP", "TempDetails"},
                                     {"PRK", "POSParkDetails"},
                                     {"PLB", "POSLBDetail"}};
constexpr Family kPaymentsTables[] = {{"DOC", "DOCPayments"}, {"TMP", "TempPayments"}};

// The table of a family code (exact, case-sensitive), "" when it has none.
template <std::size_t N>
QString TargetTable(const Family (&families)[N], const QString& code) {
  for (const Family& f : families)
    if (code == QLatin1String(f.code)) return QString::fromLatin1(f.table);
  return QString();
}

// The INSERT head of one layout and table for one dialect object, made once.
// A builder quotes its values through the dialect it was made with, so it is
// kept per dialect object (and its type, should a later object take the
// address of one that is gone), never shared by two dialects of one backend.
const rows::InsertBuilder& Builder(const DocLayout& layout, const QString& table,
                                      const platform::Dialect& dialect) {
  using Key = std::tuple<const DocLayout*, QString, const platform::Dialect*, std::type_index>;
  // One builder per layout, table, dialect object and dialect type, kept for the program's life;
  // emplace runs only on the first request for a key, so each builder is made once.
  static std::map<Key, rows::InsertBuilder> builders;
  const Key key{&layout, table, &dialect, std::type_index(typeid(dialect))};
  auto found = builders.find(key);
  if (found == builders.end())
    found = builders.emplace(key, rows::InsertBuilder(table, layout.names(), dialect)).first;
  return found->second;
}

}  // namespace

// Fills names_ in layout order and positions_ from name to index; QHash::insert replaces, so a
// repeated name would map to its last position.
DocLayout::DocLayout(std::vector<DocColumn> columns) : columns_(std::move(columns)) {
  for (const DocColumn& c : columns_) {
    positions_.insert(c.name, int(names_.size()));
    names_.append(c.name);
  }
}

const DocLayout& DocHeaderLayout() {
  // Made on first use: the catalogue columns, then the width cuts below; a cut whose column the
  // catalogue lacks faults through Named.
  static const DocLayout layout = [] {
    std::vector<DocColumn> columns = CatalogueColumns("DOCHeader");
    const std::pair<const char*, int> cuts[] = {{"WH", 5},
                                                {"Details", 250},
                                                {"Notes", 250},
                                                {"DeliveryMethod", 10},
                                                {"UField1", 250},
                                                {"UField2", 250},
                                                {"UField3", 250},
                                                {"UField4", 250},
                                                {"SBO_TimeStamp", 30},
                                                {"DeliveryAddress1", 40},
                                                {"DeliveryAddress2", 40},
                                                {"DeliveryAddress3", 40},
                                                {"DeliveryAddress4", 40},
                                                {"SAPDocNo", 20},
                                                {"CCYSale", 1},
                                                {"RegNo", 20}};
    // Only these sixteen columns are cut; every other header text is written whole, e.g. a
    // 300-character Details keeps its first 250.
    for (const auto& [name, width] : cuts) Named(columns, QString::fromLatin1(name)).cut = width;
    return DocLayout(std::move(columns));
  }();
  return layout;
}

const DocLayout& DocDetailsLayout() {
  static const DocLayout layout = [] {
    // The two added columns go after the catalogue's, so they come last in the INSERT and keep cut
    // 0.
    std::vector<DocColumn> columns = CatalogueColumns("DOCDetails");
    for (const char* added : {"QuilaDiscExcl", "QuilaDiscIncl"})
      columns.push_back(AddedColumn("DOCDetails", added));
    // Texts are cut to their declared width, but for these, written whole.
    const QStringList whole{u"DispatchItem"_qs, u"PORequest"_qs};
    // Each catalogue column except the two named gets the width DeclaredWidth derives from its
    // declaration as its cut.
    for (const schema::ColumnDef& c : schema::FindTable("DOCDetails")->columns)
      if (!whole.contains(Text(c.name)))
        Named(columns, Text(c.name)).cut = schema::DeclaredWidth(c.kind);
    // Only checks that both columns exist: a catalogue without them faults here instead of their
    // being silently left uncut.
    for (const QString& name : whole) Named(columns, name);
    return DocLayout(std::move(columns));
  }();
  return layout;
}

const DocLayout& DocPaymentsLayout() {
  static const DocLayout layout(CatalogueColumns("DOCPayments"));
  return layout;
}

const QStringList& CardDataColumns() {
  // Kept in layout order, so cardData lists values in the order the INSERT names them.
  static const QStringList columns = [] {
    QStringList names;
    for (const QString& name : DocPaymentsLayout().names())
      if (schema::IsSecretColumn("DOCPayments", name.toStdString())) names.append(name);
    return names;
  }();
  return columns;
}

DocRecord::DocRecord(const DocLayout& layout, const platform::Dialect& dialect)
    : layout_(layout), dialect_(dialect), values_(layout.columns().size()) {
  // values_ already has one slot per column; this gives each the empty value of its kind before
  // any set.
  resetColumns();
}

int DocRecord::column(const QString& name) const {
  const int index = layout_.indexOf(name);
  if (index < 0) Fault(u"A document record has no column "_qs + name);
  return index;
}

void DocRecord::resetColumns() {
  // Each slot is typed by its column kind, so text() and number() read a QString, int or double,
  // never an invalid QVariant.
  for (std::size_t i = 0; i < values_.size(); ++i) {
    switch (layout_.columns()[i].kind) {
      case rows::ValueKind::Text:
        values_[i] = QString();
        break;
      case rows::ValueKind::Int:
        values_[i] = 0;
        break;
      case rows::ValueKind::Float:
        values_[i] = 0.0;
        break;
    }
  }
  // errorCode_ and errorMessage_ are left as they were; each GenerateSQL resets them itself.
  docTable_ = u"DOC"_qs;
  returnSQL_.clear();
  preparedSQL_.clear();
  returnValues_.clear();
  shownSQL_.clear();
}

void DocRecord::set(const QString& name, const QVariant& value) { setAt(column(name), value); }

void DocRecord::setAt(std::size_t i, const QVariant& value) {
  switch (layout_.columns()[i].kind) {
    case rows::ValueKind::Text:
      values_[i] = value.isNull() ? QString() : value.toString();
      break;
    case rows::ValueKind::Int:
      // Narrowed through qlonglong to 32 bits: 4294967301 (2^32 + 5) is stored as 5; a text that
      // is not a number gives 0.
      values_[i] = static_cast<qint32>(value.toLongLong());
      break;
    case rows::ValueKind::Float:
      values_[i] = value.toDouble();
      break;
  }
}

QString DocRecord::text(const QString& name) const { return values_[column(name)].toString(); }
double DocRecord::number(const QString& name) const { return values_[column(name)].toDouble(); }

void DocRecord::fillFrom(const platform::Row& row, const QStringList& skipped) {
  const std::vector<DocColumn>& columns = layout_.columns();
  const qsizetype last = qsizetype(columns.size()) - 1;
  // Checks only where the layout's last column stands in the row: for a 40-column layout it must
  // be at position 39, which a row with an extra or missing column before it fails.
  if (row.indexOf(columns.back().name) != last)
    throw platform::DbError(u"A document row does not hold the columns of its record"_qs);
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (!skipped.contains(columns[i].name)) setAt(i, row.at(int(i)));
}

// Records the failure for the caller and answers it joined, e.g. "1 - Company Code is Blank".
QString DocRecord::fail(const QString& code, const QString& message) {
  errorCode_ = code;
  errorMessage_ = message;
  return code + u" - "_qs + message;
}

QString DocRecord::build(const QString& table) {
  const std::vector<DocColumn>& columns = layout_.columns();
  QStringList values;
  values.reserve(qsizetype(columns.size()));
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Every value goes through ConvertValue, then is cut to the column's width when it has one;
    // cut 0 keeps the whole text.
    QString value = rows::ConvertValue(values_[i], columns[i].kind);
    if (columns[i].cut > 0) value.truncate(columns[i].cut);
    values.append(value);
  }
  const rows::InsertBuilder& builder = Builder(layout_, table, dialect_);
  // All four results are replaced together only here, so a failing GenerateSQL returns before this
  // and leaves the last statement in place.
  returnSQL_ = builder.text(values);
  // The masked form is made only when the builder reports secret columns; otherwise shownSQL is
  // empty, as the header documents.
  shownSQL_ = builder.hasSecrets() ? builder.shownText(values) : QString();
  preparedSQL_ = builder.prepared();
  returnValues_ = values;
  return u"0"_qs;
}

// Delegates with the connection's own dialect, so quoting and the duplicate check use one dialect.
TDocHeader::TDocHeader(platform::Database& database) : TDocHeader(database, database.dialect()) {}

TDocHeader::TDocHeader(platform::Database& database, const platform::Dialect& dialect)
    : DocRecord(DocHeaderLayout(), dialect), database_(database) {}

namespace {

// The duplicate check with each value written by `value`.
template <typename Value>
QString DuplicateQuery(const QStringList& keys, Value value) {
  // The four keys in order CO, Branch, TxTp, DocNo; `value` turns each into SQL text, a quoted
  // literal or a "?" placeholder.
  return u"SELECT RECID FROM DOCHeader  WHERE CO = "_qs + value(keys[0]) +
         u" AND Branch = "_qs + value(keys[1]) + u" AND TxTp = "_qs + value(keys[2]) +
         u" AND DocNo = "_qs + value(keys[3]);
}

}  // namespace

QString DocHeaderDuplicateQuery(const platform::Dialect& d, const QString& co,
                                const QString& branch, const QString& type, const QString& docNo) {
  // Each key is quoted by the given dialect, giving the literal form of the check.
  return DuplicateQuery({co, branch, type, docNo}, [&](const QString& v) { return d.quote(v); });
}

void TDocHeader::Prepare() {
  resetColumns();
  set(u"Version"_qs, u"0.0.0.0"_qs);
  set(u"ExportDoc"_qs, u"N"_qs);
  // Set after resetColumns, which does not touch checkDups_; a caller turns the check off after
  // Prepare.
  checkDups_ = u"Y"_qs;
}

QString TDocHeader::GenerateSQL() {
  errorCode_ = u"0"_qs;
  errorMessage_.clear();
  // Checks run in this order and the first failure answers, so a blank CO reports code 1 even if
  // the family is also wrong.
  if (blank(u"CO"_qs)) return fail(u"1"_qs, u"Company Code is Blank"_qs);
  if (blank(u"Branch"_qs)) return fail(u"2"_qs, u"Branch Code is Blank"_qs);
  if (docTable_.trimmed().isEmpty()) return fail(u"3"_qs, u"Document Table Code is Blank"_qs);
  // The family code must match exactly: "doc" finds no table and fails with code 4.
  const QString table = TargetTable(kHeaderTables, docTable_);
  if (table.isEmpty()) return fail(u"4"_qs, u"Document Table Code is Invalid"_qs);

  // Only the "DOC" family is checked; ORD, TMP and PRK headers go straight to build.
  if (checkDups_ == u"Y"_qs && docTable_ == u"DOC"_qs) {
    // Asked as a prepared statement where the connection keeps one: every
    // header of a run shares its parse.
    const platform::Dialect& d = database_.dialect();
    const QStringList keys{text(u"CO"_qs), text(u"Branch"_qs), text(u"TxTp"_qs),
                           text(u"DocNo"_qs)};
    const QString sql = DocHeaderDuplicateQuery(d, keys[0], keys[1], keys[2], keys[3]);
    // The same query with "?" in place of each key; queryFirst gets both forms and the unquoted
    // keys, so it can run either.
    const QString prepared = DuplicateQuery(keys, [](const QString&) { return u"?"_qs; });
    platform::Row row;
    bool found = false;
    QString error;
    // A failed read answers 99 with the server's text; a found row answers 98; neither builds, so
    // ReturnSQL keeps its old value.
    if (!database_.queryFirst(sql, prepared, keys, &row, &found, &error))
      return fail(u"99"_qs, u"SQL Error Reading DOCHEADER. - "_qs + error);
    if (found)
      return fail(u"98"_qs, u"Duplicate Document Found. Doc.No : "_qs + text(u"DocNo"_qs) +
                                u"  ["_qs + text(u"TxTp"_qs) + u"]"_qs);
  }
  return build(table);
}

TDocDetails::TDocDetails(const platform::Dialect& dialect)
    : DocRecord(DocDetailsLayout(), dialect) {}

void TDocDetails::Prepare() {
  resetColumns();
  set(u"DispatchItem"_qs, u"N"_qs);
}

QString TDocDetails::GenerateSQL() {
  errorCode_ = u"0"_qs;
  errorMessage_.clear();
  const QString p = u"[rcDocDetails]-"_qs;
  // The family is checked before the keys, so an unknown family reports 3 even when CO is blank.
  if (docTable_.trimmed().isEmpty()) return fail(u"3"_qs, p + u"Document Table Code is Blank"_qs);
  // A family without a table of its own would give a statement without its
  // head, which the database rejects; it is refused here instead.
  const QString table = TargetTable(kDetailsTables, docTable_);
  if (table.isEmpty()) return fail(u"3"_qs, p + u"Document Table Code is Invalid"_qs);
  if (blank(u"CO"_qs)) return fail(u"1"_qs, p + u"Company Code is Blank"_qs);
  if (blank(u"Branch"_qs)) return fail(u"2"_qs, p + u"Branch Code is Blank"_qs);
  if (blank(u"TxTp"_qs)) return fail(u"3"_qs, p + u"TxTp is Blank"_qs);
  if (blank(u"DocNo"_qs)) return fail(u"4"_qs, p + u"Document Number is Blank"_qs);
  if (blank(u"Account"_qs)) return fail(u"5"_qs, p + u"Account is Blank"_qs);
  return build(table);
}

TDocPayments::TDocPayments(const platform::Dialect& dialect)
    : DocRecord(DocPaymentsLayout(), dialect) {}

void TDocPayments::Prepare() { resetColumns(); }

QString TDocPayments::GenerateSQL() {
  errorCode_ = u"0"_qs;
  errorMessage_.clear();
  const std::pair<const char*, const char*> required[] = {
      {"CO", "Company Code is Blank"},       {"Branch", "Branch Code is Blank"},
      {"TxTp", "Transaction Type is Blank"}, {"TillNo", "Till Number is Blank"},
      {"DocNo", "Document Number is Blank"}, {"PayCode", "Payment Code is Blank"}};
  int code = 0;
  // Codes follow the list: CO is 1, Branch 2 and so on to PayCode 6. fail overwrites the last
  // code, so with blank CO and zero Amount the answer is "7 - The Transaction Amount is Zero".
  for (const auto& [column, message] : required) {
    ++code;
    if (blank(QString::fromLatin1(column)))
      fail(QString::number(code), QString::fromLatin1(message));
  }
  if (number(u"Amount"_qs) == 0) fail(u"7"_qs, u"The Transaction Amount is Zero"_qs);
  // A family without a table of its own would give a statement without its
  // head, which the database rejects; it is refused here instead.
  const QString table = TargetTable(kPaymentsTables, docTable_);
  if (table.isEmpty()) fail(u"8"_qs, u"Document Table Code is Invalid"_qs);
  // Runs before the error test, so a failed payment still leaves today's date in TranDate.
  if (blank(u"TranDate"_qs)) set(u"TranDate"_qs, core::GetDateStr(0));
  // Rebuilt from the stored code and message, since the fail calls above only record without
  // returning.
  if (errorCode_ != u"0"_qs) return errorCode_ + u" - "_qs + errorMessage_;
  return build(table);
}

QStringList TDocPayments::cardData() const {
  QStringList values;
  for (const QString& column : CardDataColumns())
    if (!blank(column)) values.append(text(column));
  return values;
}

}  // namespace upload
