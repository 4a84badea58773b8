// Till and head-office test databases from the catalogue. See HeadOfficeDb.h.
#include "support/HeadOfficeDb.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "core/TriggerEngine.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "support/RowBuilders.h"

namespace testsupport {
namespace {

using schema::ColumnDef;
using schema::TableDef;

// Copies the view's bytes as Latin-1 with an explicit length, so a view that is not
// null-terminated still converts correctly.
QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Every statement here comes from the SQLite schema dialect, matching the SQLite files that
// OpenSQLiteFile opens.
const schema::SchemaDialect& Schema() { return schema::SchemaDialect::For(platform::SQLiteDialect()); }

// Throws instead of returning null, so a misspelt catalogue name stops the build with its name in
// the message.
const TableDef& CatalogueTable(std::string_view name) {
  const TableDef* table = schema::FindTable(name);
  if (!table) throw std::runtime_error("no catalogue table " + std::string(name));
  return *table;
}

// The statement that creates a catalogue table's current layout under `name`,
// as a new database holds it after the schema build.
QString CreateCurrentTable(const TableDef& table, const QString& name) {
  return Schema().createNewTable(name, table);
}

// A table of its own name with the columns given.
QString CreateTable(const char* name, std::span<const ColumnDef> columns) {
  // Wraps the bare column list in a TableDef keyed on RecID, so the dialect renders it with the
  // same key column as the catalogue tables.
  return Schema().createTable(QString::fromLatin1(name), TableDef{name, "RecID", columns});
}

// Copies the columns in order, dropping each one whose name equals `name` exactly; a name that is
// not there leaves all columns.
std::vector<ColumnDef> Without(std::span<const ColumnDef> columns, std::string_view name) {
  std::vector<ColumnDef> kept;
  for (const ColumnDef& c : columns)
    if (c.name != name) kept.push_back(c);
  return kept;
}

// The job cards and stock balances hold the columns that the system reads.
constexpr ColumnDef kJobCardHeader[] = {
    {"CO", "nvarchar(10)"},        {"Branch", "nvarchar(10)"},     {"WKSNo", "nvarchar(15)"},
    {"ONLAccount", "nvarchar(10)"}, {"TranDate", "nvarchar(10)"},  {"Name", "nvarchar(50)"},
    {"Address1", "nvarchar(40)"},  {"Address2", "nvarchar(40)"},   {"Address3", "nvarchar(40)"},
    {"Address4", "nvarchar(40)"},  {"Contact", "nvarchar(20)"},    {"Telephone", "nvarchar(40)"},
    {"TotalVAT", "float"},         {"TotalExcl", "float"},         {"TotalIncl", "float"},
    {"DeliveryMethod", "nvarchar(10)"}, {"DeliveryDate", "nvarchar(10)"}, {"Status", "nvarchar(2)"},
};
// One entry per job-card line.
constexpr ColumnDef kJobCardLines[] = {
    {"CO", "nvarchar(10)"},          {"Branch", "nvarchar(10)"},       {"WKSNo", "nvarchar(15)"},
    {"ONLAccount", "nvarchar(10)"},  {"TranDate", "nvarchar(10)"},     {"LineNo", "int"},
    {"StockCode", "nvarchar(25)"},   {"LinkCode", "nvarchar(25)"},     {"Description1", "nvarchar(50)"},
    {"Description2", "nvarchar(50)"}, {"VATCode", "nvarchar(2)"},      {"VATRate", "float"},
    {"PriceExcl", "float"},          {"PriceIncl", "float"},           {"LineVAT", "float"},
    {"LineTotalExcl", "float"},      {"LineTotalIncl", "float"},       {"LinkQty", "float"},
    {"CostExcl", "float"},           {"CostIncl", "float"},            {"TotalCostExcl", "float"},
    {"TotalCostIncl", "float"},      {"Profit", "float"},              {"Quantity", "float"},
};
constexpr ColumnDef kStockBalance[] = {
    {"CO", "nvarchar(10)"}, {"Branch", "nvarchar(10)"}, {"StockCode", "nvarchar(25)"},
    {"WH", "nvarchar(5)"},  {"Onhand", "float"},
};

// The head office's own tables and columns. Where it keeps a till table's
// layout (orders as documents, notifications as triggers, reports as templates
// with a company in place of the suite), the layout comes from the catalogue.
QStringList HeadOfficeOnlyTables() {
  // SVRHQTrig copies SvrTrig's columns without RetryCnt.
  const TableDef& svrTrig = CatalogueTable("SvrTrig");
  // SysReports puts CO first, then the SysRepTemplates columns without Suite; after the RecID key,
  // that gives RecID, CO and the remaining template columns in order.
  std::vector<ColumnDef> reports{{"CO", "nvarchar(10)"}};
  for (const ColumnDef& c : Without(CatalogueTable("SysRepTemplates").columns, "Suite")) reports.push_back(c);
  const QString text = u"nvarchar"_qs;
  // The two ALTERs need SvrTrig and POSTillMaster to exist, so this list only runs after the till
  // tables, as CreateHeadOfficeTables orders it.
  QStringList statements{
      Schema().addColumn(u"SvrTrig"_qs, u"SAPRetnCode"_qs, Schema().addedColumnDeclaration(text, u"20"_qs, {})),
      Schema().addColumn(u"POSTillMaster"_qs, u"OffLineTill"_qs,
                         Schema().addedColumnDeclaration(text, u"1"_qs, {})),
      CreateTable("SVRHQTrig", Without(svrTrig.columns, "RetryCnt")),
      CreateTable("WKSOrdHdr", kJobCardHeader),
      CreateTable("WKSOrdDetl", kJobCardLines),
      CreateTable("STKBalance", kStockBalance),
      CreateTable("SysReports", reports),
      core::HQQueueIndex(platform::SQLiteDialect()),
  };
  // ORDHeader and ORDDetails take the current DOCHeader and DOCDetails layouts under their own
  // names.
  statements += CreateCurrentTable(CatalogueTable("DOCHeader"), u"ORDHeader"_qs);
  statements += CreateCurrentTable(CatalogueTable("DOCDetails"), u"ORDDetails"_qs);
  return statements;
}

// A failed batch throws its error text, so the caller (a fixture SetUp or the sample builder)
// stops at the first failure.
void RunAll(platform::Database& db, const QStringList& statements) {
  QString error;
  if (!db.execBatch(statements, &error)) throw std::runtime_error(error.toStdString());
}

}  // namespace

// Only the SQLite file is set on the config; a failed open throws with the connection's error
// text.
void OpenSQLiteFile(platform::Database& db, const QString& file) {
  platform::ConnectionConfig config;
  config.sqliteFile = file;
  QString error;
  if (!db.open(config, &error)) throw std::runtime_error(error.toStdString());
}

void CreateTillTables(platform::Database& db) {
  QStringList statements;
  // One CREATE per catalogue table, all sent as a single batch.
  for (const TableDef& table : schema::TableCatalogue()) statements += CreateCurrentTable(table, Text(table.name));
  RunAll(db, statements);
}

void CreateHeadOfficeTables(platform::Database& db) {
  // The till tables come first because the head-office statements alter two of them.
  CreateTillTables(db);
  RunAll(db, HeadOfficeOnlyTables());
}

void MakeHeadOfficeFile(const QString& file) {
  // Refuses an existing file, so an earlier head office is never rebuilt; a second sample build
  // throws here.
  if (QFile::exists(file)) throw std::runtime_error((file + u" exists already"_qs).toStdString());
  platform::Database db;
  OpenSQLiteFile(db, file);
  CreateHeadOfficeTables(db);
}

QString MakeSampleDatabases(const QString& folder) {
  // Sets the program-wide till context to company 01, branch 001, till 1; the head-office rows
  // below pass these same values.
  core::TillContextRec& tc = core::G().TillContext;
  tc.CO = u"01"_qs;
  tc.Branch = u"001"_qs;
  tc.TillNo = u"1"_qs;
  // mkpath also creates missing parent folders and succeeds when the folder already exists.
  QDir().mkpath(folder);
  const QString hqFile = QDir(folder).filePath(u"headoffice.db"_qs);
  const QString tillFile = QDir(folder).filePath(u"till.db"_qs);
  QString report;

  // Throws before anything else is written when headoffice.db already exists, so till.db is then
  // left untouched too.
  MakeHeadOfficeFile(hqFile);
  {
    // The head-office connection lives only inside this block and is gone before the till file is
    // built.
    platform::Database hq;
    OpenSQLiteFile(hq, hqFile);
    AddCompany(hq, tc.CO, u"Sample Trading"_qs);
    AddBranch(hq, tc.CO, tc.Branch, u"Main Street"_qs);
    AddTill(hq, tc.CO, tc.Branch, tc.TillNo, {{u"Name"_qs, u"Till 1"_qs}, {u"OffLineTill"_qs, u"Y"_qs}});
    AddStockItem(hq, tc.CO, tc.Branch, u"A100"_qs, u"Tea, 250 g"_qs);
    AddStockItem(hq, tc.CO, tc.Branch, u"A200"_qs, u"Coffee, 500 g"_qs);
    AddDebtor(hq, tc.CO, tc.Branch, u"D001"_qs, u"Corner Cafe"_qs);
    InsertRow(hq, u"STKBalance"_qs, {{u"CO"_qs, tc.CO}, {u"Branch"_qs, tc.Branch},
                                     {u"StockCode"_qs, u"A100"_qs}, {u"WH"_qs, u"01"_qs},
                                     {u"Onhand"_qs, u"12"_qs}});
    // Four triggers are queued, matching the count the report gives.
    QueueHQTrigger(hq, u"SYSCOM"_qs);
    QueueHQTrigger(hq, u"STKMST"_qs, {.StockCode = u"A100"_qs});
    QueueHQTrigger(hq, u"DEBMST"_qs, {.Account = u"D001"_qs});
    QueueHQTrigger(hq, u"SYSTXT"_qs);
    report += hqFile + u": company 01, branch 001, till 1, 4 head-office triggers\n"_qs;
  }
  // Unlike the head office, an existing till.db is kept without error and the report simply leaves
  // out its line.
  if (!QFile::exists(tillFile)) {
    platform::Database till;
    OpenSQLiteFile(till, tillFile);
    CreateTillTables(till);
    QueueLocalTrigger(till, u"STKBAL"_qs, {.StockCode = u"A100"_qs});
    QueueLocalTrigger(till, u"POSCSH"_qs, {.DocNo = u"C0001"_qs});
    report += tillFile + u": 2 local triggers\n"_qs;
  }
  return report;
}

// Each step returns early on a fatal failure of the one before it, so a failed base setup builds
// no files.
void HeadOfficeTest::SetUp() {
  TillTest::SetUp();
  if (HasFatalFailure()) return;
  MakeHeadOfficeFile(path(u"headoffice.db"_qs));  // before the local connection attaches it
  connectLocal();
  if (HasFatalFailure()) return;
  // The till tables are built on the local connection only after it is open, and the head-office
  // connection comes last.
  CreateTillTables(local());
  connectHQ();
}

}  // namespace testsupport
