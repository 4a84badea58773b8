// Row builders. See RowBuilders.h.
#include "sample/RowBuilders.h"

#include <stdexcept>

namespace sample {
namespace {

// Every failure in these builders ends here, so a caller always gets std::runtime_error carrying
// the database's text, or the table and column at fault.
[[noreturn]] void Fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// Decides which columns a row fills when no value is given: a declared type counts as text when,
// lower-cased, it starts with one of these words, so "NVARCHAR(10)" and "text" match while "float"
// and "int" do not.
bool IsTextType(const QString& declared) {
  const QString t = declared.toLower();
  return t.startsWith(u"nvarchar"_qs) || t.startsWith(u"varchar"_qs) || t.startsWith(u"char"_qs) ||
         t.startsWith(u"ntext"_qs) || t.startsWith(u"text"_qs);
}

// Reads back the rowid of the connection's latest insert, so it must run straight after
// InsertRow's INSERT on the same connection; a query that returns no row also fails.
qint64 LastRecId(platform::Database& db) {
  platform::Row row;
  bool found = false;
  QString error;
  if (!db.queryFirst(u"SELECT last_insert_rowid() AS id"_qs, &row, &found, &error) || !found)
    Fail(error);
  return row.integer(u"id"_qs);
}

}  // namespace

qint64 InsertRow(platform::Database& db, const QString& table, const Values& values) {
  const platform::Dialect& d = db.dialect();
  platform::Rows columns;
  QString error;
  // Reads the table's columns in their declared order; in SQLite an unknown table gives no rows
  // here rather than an error, hence the empty check next.
  if (!db.query(u"SELECT name, type FROM pragma_table_info(%1)"_qs.arg(d.quote(table)), &columns,
                &error))
    Fail(error);
  if (columns.empty()) Fail(u"no table "_qs + table);

  QStringList names, literals;
  // Looks a column up case aside, from the end, so when a name is given twice the later value
  // wins: {{"CO","A"},{"co","B"}} writes "B".
  auto given = [&values](const QString& column) -> const QString* {  // the last value wins
    for (auto it = values.rbegin(); it != values.rend(); ++it)
      if (it->first.compare(column, Qt::CaseInsensitive) == 0) return &it->second;
    return nullptr;
  };
  // Each given name must match some column before anything is written, so a misspelt name fails
  // with the table's name instead of being dropped.
  for (const auto& [name, value] : values) {
    bool known = false;
    for (const platform::Row& c : columns) known |= c.text(u"name"_qs).compare(name, Qt::CaseInsensitive) == 0;
    if (!known) Fail(table + u" has no column "_qs + name);
  }
  // The column list comes from the table, not from `values`, so each column appears once, in table
  // order, even when a name is given twice.
  for (const platform::Row& c : columns) {
    const QString name = c.text(u"name"_qs);
    const QString* value = given(name);
    if (!value && !IsTextType(c.text(u"type"_qs))) continue;  // numbers default to 0
    names.append(db.dialect().quoteName(name));
    // Every value, numbers too, goes in as a quoted literal; SQLite's column affinity stores '8.5'
    // as a number in a float column, and a text column with no value gets ''.
    literals.append(d.quote(value ? *value : QString()));
  }
  const QString sql = u"INSERT INTO %1 ( %2 ) VALUES ( %3 )"_qs.arg(
      db.dialect().quoteName(table), names.join(u", "_qs), literals.join(u", "_qs));
  // The statement is added to the error so the values that failed can be seen.
  if (!db.exec(sql, &error)) Fail(error + u"\n"_qs + sql);
  return LastRecId(db);
}

namespace {

// Names every trigger column explicitly; the create time, user and machine come from the clock and
// till context at this call, while the create date comes from the fields.
qint64 InsertTrigger(platform::Database& db, const QString& txTp, const TriggerFields& f) {
  const core::TillContextRec& tc = core::G().TillContext;
  return InsertRow(db, u"SvrTrig"_qs,
                   {{u"Status"_qs, f.Status},
                    {u"CO"_qs, f.CO},
                    {u"Branch"_qs, f.Branch},
                    {u"TxTp"_qs, txTp},
                    {u"StockCode"_qs, f.StockCode},
                    {u"LinkCode"_qs, f.LinkCode},
                    {u"Description1"_qs, f.Description1},
                    {u"PriceCode"_qs, f.PriceCode},
                    {u"Account"_qs, f.Account},
                    {u"SubAccount"_qs, f.SubAccount},
                    {u"DocNo"_qs, f.DocNo},
                    {u"TillNo"_qs, f.TillNo},
                    {u"Text1"_qs, f.Text1},
                    {u"Text2"_qs, f.Text2},
                    {u"Text3"_qs, f.Text3},
                    {u"CreateDate"_qs, f.CreateDate},
                    {u"CreateTime"_qs, core::GetTimeStr()},
                    {u"CreateUser"_qs, tc.ServiceUser},
                    {u"CreateMacID"_qs, tc.PCName},
                    {u"ReturnMsg"_qs, f.ReturnMsg}});
}

}  // namespace

qint64 QueueLocalTrigger(platform::Database& local, const QString& type, TriggerFields fields) {
  return InsertTrigger(local, type, fields);
}

qint64 QueueHQTrigger(platform::Database& hq, const QString& type, TriggerFields fields) {
  // Head-office rows always carry TxTp "OTLSVR", so the requested type moves to SubAccount,
  // overriding any SubAccount given; an empty Text3 gets the till number.
  fields.SubAccount = type;
  if (fields.Text3.isEmpty()) fields.Text3 = core::G().TillContext.TillNo;
  return InsertTrigger(hq, u"OTLSVR"_qs, fields);
}

platform::Row ReadTrigger(platform::Database& db, qint64 recId) {
  platform::Row row;
  bool found = false;
  QString error;
  if (!db.queryFirst(u"SELECT * FROM SvrTrig WHERE RecID = %1"_qs.arg(recId), &row, &found, &error))
    Fail(error);
  if (!found) Fail(u"no trigger row %1"_qs.arg(recId));
  return row;
}

namespace {

// The extras follow the keys, so with InsertRow's last-value-wins lookup an extra naming a key
// column replaces it: AddTill(db, co, br, "1", {{"TillNo", "2"}}) writes till 2.
Values With(Values keys, const Values& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

}  // namespace

qint64 AddCompany(platform::Database& db, const QString& co, const QString& name, const Values& more) {
  return InsertRow(db, u"SYSCompany"_qs, With({{u"CO"_qs, co}, {u"COName"_qs, name}}, more));
}

qint64 AddBranch(platform::Database& db, const QString& co, const QString& branch, const QString& name,
              const Values& more) {
  return InsertRow(db, u"SYSBranch"_qs,
                   With({{u"CO"_qs, co}, {u"Branch"_qs, branch}, {u"BRName"_qs, name}}, more));
}

qint64 AddTill(platform::Database& db, const QString& co, const QString& branch, const QString& tillNo,
            const Values& more) {
  return InsertRow(db, u"POSTillMaster"_qs,
                   With({{u"CO"_qs, co}, {u"Branch"_qs, branch}, {u"TillNo"_qs, tillNo}}, more));
}

qint64 AddStockItem(platform::Database& db, const QString& co, const QString& branch,
                 const QString& stockCode, const QString& description, const Values& more) {
  return InsertRow(db, u"STKMaster"_qs,
                   With({{u"CO"_qs, co},
                         {u"Branch"_qs, branch},
                         {u"StockCode"_qs, stockCode},
                         {u"LinkCode"_qs, stockCode},
                         {u"Description1"_qs, description}},
                        more));
}

qint64 AddDebtor(platform::Database& db, const QString& co, const QString& branch,
              const QString& account, const QString& name, const Values& more) {
  return InsertRow(db, u"DEBMaster"_qs,
                   With({{u"CO"_qs, co}, {u"Branch"_qs, branch}, {u"Account"_qs, account},
                         {u"Name"_qs, name}},
                        more));
}

}  // namespace sample
