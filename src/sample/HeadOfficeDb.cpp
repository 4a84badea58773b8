// Till and head-office databases from the catalogue. See HeadOfficeDb.h.
#include "sample/HeadOfficeDb.h"

#include <QDate>
#include <QFile>
#include <QSet>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "core/DataModules.h"
#include "core/TriggerEngine.h"
#include "platform/Clock.h"
#include "platform/SingleInstance.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "sample/FileInMaking.h"
#include "sample/RowBuilders.h"

namespace sample {
namespace {

using schema::ColumnDef;
using schema::TableDef;

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

const schema::SchemaDialect& Schema() { return schema::SchemaDialect::For(platform::SQLiteDialect()); }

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
  return Schema().createTable(QString::fromLatin1(name), TableDef{name, "RecID", columns});
}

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
  const TableDef& svrTrig = CatalogueTable("SvrTrig");
  std::vector<ColumnDef> reports{{"CO", "nvarchar(10)"}};
  for (const ColumnDef& c : Without(CatalogueTable("SysRepTemplates").columns, "Suite")) reports.push_back(c);
  const QString text = u"nvarchar"_qs;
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
  statements += CreateCurrentTable(CatalogueTable("DOCHeader"), u"ORDHeader"_qs);
  statements += CreateCurrentTable(CatalogueTable("DOCDetails"), u"ORDDetails"_qs);
  return statements;
}

void RunAll(platform::Database& db, const QStringList& statements) {
  QString error;
  if (!db.execBatch(statements, &error)) throw std::runtime_error(error.toStdString());
}

// The accounting periods of this year and the next, one a month, open.
void AddPeriods(platform::Database& db, const QString& co) {
  const int year = platform::CurrentClock().now().date().year();
  for (int n = 0; n < 24; ++n) {
    const QDate from(year + n / 12, n % 12 + 1, 1);
    InsertRow(db, u"SYSAP"_qs, {{u"CO"_qs, co}, {u"AP"_qs, QString::number(n % 12 + 1)},
                                {u"FromDate"_qs, from.toString(u"yyyy/MM/dd"_qs)},
                                {u"ToDate"_qs, from.addMonths(1).addDays(-1).toString(u"yyyy/MM/dd"_qs)},
                                {u"APOpen"_qs, u"Y"_qs}, {u"APActive"_qs, u"Y"_qs}});
  }
}

// Tables whose rows the program writes about itself at every start or cycle,
// whatever the till holds: rows there tell of no till's work.
bool IsProgramOwnTable(const QString& table) {
  return table.compare(u"SYSVersions"_qs, Qt::CaseInsensitive) == 0 ||
         table.compare(u"SYSControl"_qs, Qt::CaseInsensitive) == 0;
}

// The names of the till's tables, SQLite's own aside.
QStringList TablesOf(platform::Database& till) {
  platform::Rows rows;
  QString error;
  if (!till.query(u"SELECT name FROM main.sqlite_master WHERE type = 'table' AND "
                  "name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY name"_qs,
                  &rows, &error))
    throw std::runtime_error(error.toStdString());
  QStringList names;
  for (const platform::Row& row : rows) names.append(row.text(u"name"_qs));
  return names;
}

// The first of the till's `tables`, its own tables aside, that holds a row; ""
// when none does.
QString TableWithTillData(platform::Database& till, const QStringList& tables) {
  for (const QString& table : tables) {
    if (IsProgramOwnTable(table)) continue;
    platform::Row row;
    bool found = false;
    QString error;
    if (!till.queryFirst(u"SELECT 1 AS one FROM "_qs + till.dialect().quoteName(table) +
                             u" LIMIT 1"_qs,
                         &row, &found, &error))
      throw std::runtime_error(error.toStdString());
    if (found) return table;
  }
  return {};
}

// True when the till file exists and holds a till's data.
bool TillHoldsData(const QString& tillFile) {
  if (!QFile::exists(tillFile)) return false;
  platform::Database till;
  OpenSQLiteFile(till, tillFile);
  return !TableWithTillData(till, TablesOf(till)).isEmpty();
}

// The statements that create the catalogue's tables, those named in `present`
// (in lower case) aside.
QStringList TillTableStatements(const QSet<QString>& present = {}) {
  QStringList statements;
  for (const TableDef& table : schema::TableCatalogue())
    if (!present.contains(Text(table.name).toLower()))
      statements += CreateCurrentTable(table, Text(table.name));
  return statements;
}

// The statements that create the catalogue tables that the till's `tables`
// lack: all of them in a new file, none in one that the schema build has made.
QStringList MissingTillTables(const QStringList& tables) {
  QSet<QString> present;
  for (const QString& table : tables) present.insert(table.toLower());
  return TillTableStatements(present);
}

void Exec(platform::Database& db, const QString& statement) {
  QString error;
  if (!db.exec(statement, &error)) throw std::runtime_error(error.toStdString());
}

// The sample's till work: the company, branch and periods of a till that has
// been set up, and a cash sale with its upload and a stock balance request
// queued.
void AddSampleTillWork(platform::Database& till) {
  const core::TillContextRec& tc = core::G().TillContext;
  AddCompany(till, tc.CO, u"Sample Trading"_qs);
  AddBranch(till, tc.CO, tc.Branch, u"Main Street"_qs);
  AddPeriods(till, tc.CO);
  // A cash sale of two lines paid in cash, waiting for its upload.
  const Values sale{{u"CO"_qs, tc.CO}, {u"Branch"_qs, tc.Branch}, {u"TxTp"_qs, u"POSCSH"_qs},
                    {u"TillNo"_qs, tc.TillNo}, {u"DocNo"_qs, u"C0001"_qs},
                    {u"Account"_qs, u"CASH"_qs}, {u"TranDate"_qs, core::GetDateStr(0)}};
  auto With = [](Values values, const Values& more) {
    values.insert(values.end(), more.begin(), more.end());
    return values;
  };
  InsertRow(till, u"DOCHeader"_qs,
            With(sale, {{u"SourceBranch"_qs, tc.Branch}, {u"TotalIncl"_qs, u"23.5"_qs}}));
  for (const auto& [line, code, price] : {std::tuple{u"1"_qs, u"A100"_qs, u"8.5"_qs},
                                          std::tuple{u"2"_qs, u"A200"_qs, u"15"_qs}})
    InsertRow(till, u"DOCDetails"_qs,
              With(sale, {{u"LineNo"_qs, line}, {u"StockCode"_qs, code}, {u"Quantity"_qs, u"1"_qs},
                          {u"PriceIncl"_qs, price}, {u"LineTotalIncl"_qs, price}}));
  InsertRow(till, u"DOCPayments"_qs,
            With(sale, {{u"LineNo"_qs, u"1"_qs}, {u"PayCode"_qs, u"01"_qs}, {u"Amount"_qs, u"23.5"_qs}}));
  QueueLocalTrigger(till, u"STKBAL"_qs, {.StockCode = u"A100"_qs});
  QueueLocalTrigger(till, u"POSCSH"_qs, {.DocNo = u"C0001"_qs});
}

// Holds the till database `file` as a till server holds it; throws
// SampleRefused, with the line that refuses a till server's start on it, when
// another till server holds it.
void HoldTill(platform::DatabaseFileLock& lock, const QString& file) {
  QString error;
  switch (lock.take(file, &error)) {
    case platform::DatabaseFileLock::Result::Taken:
      return;
    case platform::DatabaseFileLock::Result::InUse: {
      QString line = core::HeldByAnotherLine();
      line.front() = line.front().toLower();
      throw SampleRefused(line);
    }
    default:
      throw std::runtime_error(error.toStdString());
  }
}

// A moment at which a test ends the run as a kill or a power cut would: when
// the environment's TILLSERVER_TEST_KILL_AT names `step`.
void KillPoint(const char* step) {
#ifdef Q_OS_UNIX
  if (qEnvironmentVariable("TILLSERVER_TEST_KILL_AT") == QLatin1StringView(step)) std::raise(SIGKILL);
#else
  (void)step;
#endif
}

}  // namespace

void OpenSQLiteFile(platform::Database& db, const QString& file) {
  platform::ConnectionConfig config;
  config.sqliteFile = file;
  QString error;
  if (!db.open(config, &error)) throw std::runtime_error(error.toStdString());
}

void CreateTillTables(platform::Database& db) { RunAll(db, TillTableStatements()); }

void CreateHeadOfficeTables(platform::Database& db) {
  CreateTillTables(db);
  RunAll(db, HeadOfficeOnlyTables());
}

void MakeHeadOfficeFile(const QString& file) {
  if (QFile::exists(file)) throw std::runtime_error((file + u" exists already"_qs).toStdString());
  platform::Database db;
  OpenSQLiteFile(db, file);
  CreateHeadOfficeTables(db);
}

QStringList ClearUnfinishedSample(const QString& hqFile, const QString& tillFile) {
  QStringList removed;
  for (const QString& leftover : LeftoversBeside(hqFile)) {
    // Its run died after the head office went in place and before the till's
    // work did: the till holds none.
    if (IsInPlace(leftover, hqFile) && !TillHoldsData(tillFile)) {
      RemoveDatabaseFile(hqFile);
      removed << hqFile;
    }
    RemoveDatabaseFile(leftover);
    removed << leftover;
  }
  for (const QString& leftover : LeftoversBeside(tillFile)) {
    RemoveDatabaseFile(leftover);
    removed << leftover;
  }
  return removed;
}

QString MakeSampleDatabases(const QString& hqFile, const QString& tillFile) {
  const core::TillContextRec& tc = core::G().TillContext;
  QString report;

  // Both files are made aside and go in place whole: the head office first,
  // its making name kept as a mark, then the till's work is committed, or a
  // new till goes in place. That is the moment the sample is made: of a run
  // that dies before it, the next run removes the head office with its mark
  // (ClearUnfinishedSample).
  const bool tillExisted = QFile::exists(tillFile);
  std::optional<FileInMaking> newTill;
  if (!tillExisted) newTill.emplace(tillFile);
  // The till is held as a till server holds it, from before it is looked at
  // until the sample is made: a till that another till server works on, empty
  // or not, is never filled, and none begins on it meanwhile. A new till is
  // held on its file in making, which goes in place as the same file.
  // Declared before the connection, so that it goes after it (see
  // DatabaseFileLock).
  platform::DatabaseFileLock tillLock;
  HoldTill(tillLock, newTill ? newTill->path() : tillFile);
  // The till is looked at, and written, in one transaction: a till whose work
  // begins meanwhile is never taken for an empty one.
  platform::Database till;
  OpenSQLiteFile(till, newTill ? newTill->path() : tillFile);
  platform::Transaction tillWork(till);
  QString error;
  if (!tillWork.begin(&error)) throw std::runtime_error(error.toStdString());
  const QStringList tables = TablesOf(till);
  if (const QString table = TableWithTillData(till, tables); !table.isEmpty())
    throw SampleRefused(
        u"the till database %1 holds a till's data already (%2 has rows), and the sample's "
        "head office would not match it; make the sample in a work folder of its own, or move "
        "%1 away first"_qs.arg(tillFile, table));

  FileInMaking newHQ(hqFile);
  {
    platform::Database hq;
    OpenSQLiteFile(hq, newHQ.path());
    CreateHeadOfficeTables(hq);
    KillPoint("head office tables");
    AddCompany(hq, tc.CO, u"Sample Trading"_qs);
    AddBranch(hq, tc.CO, tc.Branch, u"Main Street"_qs);
    AddPeriods(hq, tc.CO);
    AddTill(hq, tc.CO, tc.Branch, tc.TillNo, {{u"Name"_qs, tc.TillName}, {u"OffLineTill"_qs, u"Y"_qs}});
    AddStockItem(hq, tc.CO, tc.Branch, u"A100"_qs, u"Tea, 250 g"_qs);
    AddStockItem(hq, tc.CO, tc.Branch, u"A200"_qs, u"Coffee, 500 g"_qs);
    AddDebtor(hq, tc.CO, tc.Branch, u"D001"_qs, u"Corner Cafe"_qs);
    InsertRow(hq, u"STKBalance"_qs, {{u"CO"_qs, tc.CO}, {u"Branch"_qs, tc.Branch},
                                     {u"StockCode"_qs, u"A100"_qs}, {u"WH"_qs, u"01"_qs},
                                     {u"Onhand"_qs, u"12"_qs}});
    for (const auto& [type, description] : {std::pair{u"POSCSH"_qs, u"Cash Sale"_qs},
                                            std::pair{u"POSPAY"_qs, u"Debtor Payment"_qs}})
      InsertRow(hq, u"SysTxTp"_qs, {{u"ModCode"_qs, u"POS"_qs}, {u"TxTp"_qs, type},
                                    {u"TxTpDesc"_qs, description}});
    QueueHQTrigger(hq, u"SYSCOM"_qs);
    QueueHQTrigger(hq, u"STKMST"_qs, {.StockCode = u"A100"_qs});
    QueueHQTrigger(hq, u"DEBMST"_qs, {.Account = u"D001"_qs});
    QueueHQTrigger(hq, u"SYSTXT"_qs);
    report += u"the sample head office %1 (company %2, branch %3, till %4; 4 triggers)"_qs.arg(
        hqFile, tc.CO, tc.Branch, tc.TillNo);
  }
  for (const QString& statement : MissingTillTables(tables)) Exec(till, statement);
  AddSampleTillWork(till);
  KillPoint("till work");
  newHQ.putInPlace();
  KillPoint("head office in place");
  if (!tillWork.commit(&error)) throw std::runtime_error(error.toStdString());
  if (newTill) {
    till.close();
    newTill->putInPlace();
  }
  KillPoint("till in place");
  newHQ.done();
  if (newTill) newTill->done();
  report += tillExisted ? u" and the sample till work in the till database %1, which held none "
                          "(2 triggers)"_qs.arg(tillFile)
                        : u" and the sample till %1 (2 triggers)"_qs.arg(tillFile);
  return report;
}

}  // namespace sample
