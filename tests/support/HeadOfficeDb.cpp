// Till and head-office test databases from the catalogue. See HeadOfficeDb.h.
#include "support/HeadOfficeDb.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "schema/Catalogue.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

struct Column {
  QString name, kind;  // kind as the catalogue writes it
};

// The SQLite declaration of a catalogue kind: text compares without regard to
// case, numbers are NOT NULL DEFAULT 0, a kind written out in full stands as it is.
QString Declaration(QString kind) {
  if (kind.contains(u' ')) return kind;
  kind.remove(u"(max)"_qs);
  const QString type = kind.section(u'(', 0, 0);
  if (type == u"image"_qs) return u"BLOB"_qs;
  if (type == u"float"_qs || type == u"int"_qs) return kind + u" NOT NULL DEFAULT 0"_qs;
  if (type == u"sql_variant"_qs) return kind;
  return kind + u" COLLATE NOCASE"_qs;
}

QString CreateTable(const QString& name, const QString& recIdName, const std::vector<Column>& columns) {
  QStringList items{u"[%1] INTEGER CONSTRAINT [%2_idx00] PRIMARY KEY AUTOINCREMENT"_qs.arg(recIdName, name)};
  for (const Column& c : columns) items.append(u"[%1] %2"_qs.arg(c.name, Declaration(c.kind)));
  return u"CREATE TABLE [%1] (%2)"_qs.arg(name, items.join(u", "_qs));
}

// A catalogue table's columns in creation order, with the columns that the
// column changes add to it appended (a new database has all others already).
std::vector<Column> CurrentColumns(const schema::TableDef& table) {
  std::vector<Column> columns;
  auto has = [&columns](const QString& name) {
    for (const Column& c : columns)
      if (c.name.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  for (const schema::ColumnDef& c : table.columns) columns.push_back({Text(c.name), Text(c.kind)});
  for (const schema::ColumnChange& change : schema::ColumnChanges()) {
    if (change.action != schema::ColumnChange::Action::Add) continue;
    if (Text(change.table).compare(Text(table.name), Qt::CaseInsensitive) != 0) continue;
    if (has(Text(change.column))) continue;
    const QString size = Text(change.size);
    columns.push_back({Text(change.column),
                       Text(change.type) + (size.isEmpty() ? QString() : u'(' + size + u')')});
  }
  return columns;
}

const schema::TableDef& CatalogueTable(const char* name) {
  const schema::TableDef* table = schema::FindTable(name);
  if (!table) throw std::runtime_error(std::string("no catalogue table ") + name);
  return *table;
}

std::vector<Column> Without(std::vector<Column> columns, const QString& name) {
  std::erase_if(columns, [&name](const Column& c) { return c.name == name; });
  return columns;
}

void OpenFile(platform::Database& db, const QString& file) {
  platform::ConnectionConfig config;
  config.sqliteFile = file;
  QString error;
  if (!db.open(config, &error)) throw std::runtime_error(error.toStdString());
}

void RunAll(platform::Database& db, const QStringList& statements) {
  QString error;
  if (!db.execBatch(statements, &error)) throw std::runtime_error(error.toStdString());
}

// The head office's own tables. Where the head office keeps a till table's
// layout under another name, the layout is taken from the catalogue; the other
// tables hold the columns that the system reads and writes in them.
QStringList HeadOfficeOnlyTables() {
  const std::vector<Column> svrTrig = CurrentColumns(CatalogueTable("SvrTrig"));
  std::vector<Column> reports{{u"CO"_qs, u"nvarchar(10)"_qs}};
  for (const Column& c : Without(CurrentColumns(CatalogueTable("SysRepTemplates")), u"Suite"_qs))
    reports.push_back(c);
  const Column co{u"CO"_qs, u"nvarchar(10)"_qs}, branch{u"Branch"_qs, u"nvarchar(10)"_qs};
  const Column wksNo{u"WKSNo"_qs, u"nvarchar(15)"_qs}, account{u"ONLAccount"_qs, u"nvarchar(10)"_qs};
  const Column tranDate{u"TranDate"_qs, u"nvarchar(10)"_qs};
  auto floats = [](std::vector<Column> columns, std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names) columns.push_back({QString::fromUtf16(n), u"float"_qs});
    return columns;
  };
  const std::vector<Column> jobHeader = floats(
      {co, branch, wksNo, account, tranDate, {u"Name"_qs, u"nvarchar(50)"_qs},
       {u"Address1"_qs, u"nvarchar(40)"_qs}, {u"Address2"_qs, u"nvarchar(40)"_qs},
       {u"Address3"_qs, u"nvarchar(40)"_qs}, {u"Address4"_qs, u"nvarchar(40)"_qs},
       {u"Contact"_qs, u"nvarchar(20)"_qs}, {u"Telephone"_qs, u"nvarchar(40)"_qs},
       {u"DeliveryMethod"_qs, u"nvarchar(10)"_qs}, {u"DeliveryDate"_qs, u"nvarchar(10)"_qs},
       {u"Status"_qs, u"nvarchar(2)"_qs}},
      {u"TotalVAT", u"TotalExcl", u"TotalIncl"});
  const std::vector<Column> jobLines = floats(
      {co, branch, wksNo, account, tranDate, {u"LineNo"_qs, u"int"_qs},
       {u"StockCode"_qs, u"nvarchar(25)"_qs}, {u"LinkCode"_qs, u"nvarchar(25)"_qs},
       {u"Description1"_qs, u"nvarchar(50)"_qs}, {u"Description2"_qs, u"nvarchar(50)"_qs},
       {u"VATCode"_qs, u"nvarchar(2)"_qs}},
      {u"PriceExcl", u"PriceIncl", u"LineVAT", u"LineTotalExcl", u"LineTotalIncl", u"LinkQty",
       u"VATRate", u"CostExcl", u"CostIncl", u"TotalCostExcl", u"TotalCostIncl", u"Profit",
       u"Quantity"});
  const std::vector<Column> balance{co, branch, {u"StockCode"_qs, u"nvarchar(25)"_qs},
                                    {u"WH"_qs, u"nvarchar(5)"_qs}, {u"Onhand"_qs, u"float"_qs}};
  return {
      u"ALTER TABLE [SvrTrig] ADD COLUMN [SAPRetnCode] nvarchar(20) COLLATE NOCASE"_qs,
      u"ALTER TABLE [POSTillMaster] ADD COLUMN [OffLineTill] nvarchar(1) COLLATE NOCASE"_qs,
      CreateTable(u"SVRHQTrig"_qs, u"RecID"_qs, Without(svrTrig, u"RetryCnt"_qs)),
      CreateTable(u"ORDHeader"_qs, u"RecID"_qs, CurrentColumns(CatalogueTable("DOCHeader"))),
      CreateTable(u"ORDDetails"_qs, u"RecID"_qs, CurrentColumns(CatalogueTable("DOCDetails"))),
      CreateTable(u"WKSOrdHdr"_qs, u"RecID"_qs, jobHeader),
      CreateTable(u"WKSOrdDetl"_qs, u"RecID"_qs, jobLines),
      CreateTable(u"STKBalance"_qs, u"RecID"_qs, balance),
      CreateTable(u"SysReports"_qs, u"RecID"_qs, reports),
  };
}

}  // namespace

void CreateTillTables(platform::Database& db) {
  QStringList statements;
  for (const schema::TableDef& table : schema::TableCatalogue())
    statements.append(CreateTable(Text(table.name), Text(table.recIdName), CurrentColumns(table)));
  RunAll(db, statements);
}

void CreateHeadOfficeTables(platform::Database& db) {
  CreateTillTables(db);
  RunAll(db, HeadOfficeOnlyTables());
}

void MakeHeadOfficeFile(const QString& file) {
  if (QFile::exists(file)) throw std::runtime_error((file + u" exists already"_qs).toStdString());
  platform::Database db;
  OpenFile(db, file);
  CreateHeadOfficeTables(db);
}

QString MakeSampleDatabases(const QString& folder) {
  core::TillContextRec& tc = core::G().TillContext;
  tc.CO = u"01"_qs;
  tc.Branch = u"001"_qs;
  tc.TillNo = u"1"_qs;
  QDir().mkpath(folder);
  const QString hqFile = QDir(folder).filePath(u"headoffice.db"_qs);
  const QString tillFile = QDir(folder).filePath(u"till.db"_qs);
  QString report;

  MakeHeadOfficeFile(hqFile);
  {
    platform::Database hq;
    OpenFile(hq, hqFile);
    AddCompany(hq, tc.CO, u"Sample Trading"_qs);
    AddBranch(hq, tc.CO, tc.Branch, u"Main Street"_qs);
    AddTill(hq, tc.CO, tc.Branch, tc.TillNo, {{u"Name"_qs, u"Till 1"_qs}, {u"OffLineTill"_qs, u"Y"_qs}});
    AddStockItem(hq, tc.CO, tc.Branch, u"A100"_qs, u"Tea, 250 g"_qs);
    AddStockItem(hq, tc.CO, tc.Branch, u"A200"_qs, u"Coffee, 500 g"_qs);
    AddDebtor(hq, tc.CO, tc.Branch, u"D001"_qs, u"Corner Cafe"_qs);
    InsertRow(hq, u"STKBalance"_qs, {{u"CO"_qs, tc.CO}, {u"Branch"_qs, tc.Branch},
                                     {u"StockCode"_qs, u"A100"_qs}, {u"WH"_qs, u"01"_qs},
                                     {u"Onhand"_qs, u"12"_qs}});
    QueueHQTrigger(hq, u"SYSCOM"_qs);
    QueueHQTrigger(hq, u"STKMST"_qs, {.StockCode = u"A100"_qs});
    QueueHQTrigger(hq, u"DEBMST"_qs, {.Account = u"D001"_qs});
    QueueHQTrigger(hq, u"SYSTXT"_qs);
    report += hqFile + u": company 01, branch 001, till 1, 4 head-office triggers\n"_qs;
  }
  if (!QFile::exists(tillFile)) {
    platform::Database till;
    OpenFile(till, tillFile);
    CreateTillTables(till);
    QueueLocalTrigger(till, u"STKBAL"_qs, {.StockCode = u"A100"_qs});
    QueueLocalTrigger(till, u"POSCSH"_qs, {.DocNo = u"C0001"_qs});
    report += tillFile + u": 2 local triggers\n"_qs;
  }
  return report;
}

void HeadOfficeTest::SetUp() {
  TillTest::SetUp();
  if (HasFatalFailure()) return;
  MakeHeadOfficeFile(path(u"headoffice.db"_qs));  // before the local connection attaches it
  connectLocal();
  if (HasFatalFailure()) return;
  CreateTillTables(local());
  connectHQ();
}

}  // namespace testsupport
