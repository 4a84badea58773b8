// Times the upload of point-of-sale documents to the head office on the
// embedded backend: 1,000 documents of one header, 10 lines and 2 payments,
// each through POSDocs_Upload (local reads, the head-office checks, the batch
// of header, lines, payments and notification row in one head-office
// transaction), against the plain SQLite limit of the same inserts (the rows
// the upload wrote, column for column) through prepared statements with one
// transaction per document (the SQLite C library). For reference: the same
// rows as INSERT texts through the program's own connection, one batch per
// document, which shows what the connection layer costs apart from the upload.
// Prints documents per second and the ratios; the goal is within 3x of the
// plain limit. Every side waits for a disk flush at each commit, so a busy
// disk moves the figures: the runs are taken in turn and the best of each kept.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/WindowLog.h"
#include "platform/Database.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "upload/DocumentUploads.h"

#include "BenchSupport.h"

namespace {

constexpr int kRuns = 5;
constexpr int kDocuments = 1000;
constexpr int kLines = 10;
constexpr int kPayments = 2;

QString Text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

const char* const kTables[] = {"DOCHeader", "DOCDetails", "DOCPayments", "SVRHQTrig"};

void Run(platform::Database& db, const QStringList& statements) {
  QString error;
  if (!db.execBatch(statements, &error)) std::printf("statement failed: %s\n", qPrintable(error));
}

// The document tables in their current layout with the indexes the schema
// build gives them. The head office indexes them alike and, as a head office
// that receives every branch's documents does, also indexes its headers by the
// branch they came from (the upload looks a document up by its source branch);
// it also has the notification table, which has the trigger table's columns.
// The plain limit writes into the same head-office tables.
QStringList CreateTables(bool headOffice) {
  const schema::SchemaDialect& s = schema::SchemaDialect::For(platform::SQLiteDialect());
  QStringList statements;
  for (const char* table : {"DOCHeader", "DOCDetails", "DOCPayments"})
    statements.append(s.createNewTable(QString::fromLatin1(table), *schema::FindTable(table)));
  for (const schema::IndexDef& index : schema::IndexList())
    for (const char* table : {"DOCHeader", "DOCDetails", "DOCPayments"})
      if (index.table == table)
        statements.append(
            s.createIndex(QString::fromLatin1(table), Text(index.name), Text(index.columns)));
  if (headOffice) {
    statements.append(s.createIndex(u"DOCHeader"_qs, u"DOCHeader_bySource"_qs,
                                    u"[CO], [SourceBranch], [TxTp], [DocNo]"_qs));
    statements.append(s.createNewTable(u"SVRHQTrig"_qs, *schema::FindTable("SvrTrig")));
  }
  return statements;
}

// A till's documents: headers, lines and payments with the values a sale has.
QStringList LocalDocuments() {
  const platform::Dialect& d = platform::SQLiteDialect();
  QStringList statements;
  for (int i = 0; i < kDocuments; ++i) {
    const QString doc = u"C%1"_qs.arg(i, 6, 10, QChar(u'0'));
    const QString keys =
        u"'01', '001', 'POSCSH', 'T1', "_qs + d.quote(doc) + u", 'CASH', '2025/07/05'"_qs;
    statements.append(
        u"INSERT INTO DOCHeader (CO, Branch, TxTp, TillNo, DocNo, Account, TranDate, "
        "SourceBranch, TranTime, Name, TotalExcl, TotalVAT, TotalIncl, Cash, CreditCards, "
        "DTODate, DTOTime, DTOUser, DetailLines) VALUES ("_qs +
        keys +
        u", '001', '10:00:00', 'Cash customer', 100.5, 15.075, 115.575, 50, 65.575, "
        "'2025/07/05', '10:00:01', 'CASHIER1', 10)"_qs);
    for (int l = 1; l <= kLines; ++l)
      statements.append(
          u"INSERT INTO DOCDetails (CO, Branch, TxTp, TillNo, DocNo, Account, TranDate, "
          "LineNo, StockCode, Description1, Quantity, PriceExcl, PriceIncl, LineVAT, "
          "LineTotalExcl, LineTotalIncl, VATCode, VATRate, CostExcl, Wh, BarCode) VALUES ("_qs +
          keys +
          u", %1, 'STK%1', 'Stock item number %1', %1, 10.05, 11.5575, 1.5075, "
          "10.05, 11.5575, '1', 15, 7.25, '01', '600123450%1')"_qs.arg(l));
    for (int p = 1; p <= kPayments; ++p)
      statements.append(
          u"INSERT INTO DOCPayments (CO, Branch, TxTp, TillNo, DocNo, Account, TranDate, "
          "LineNo, PayCode, Amount, CardNo, CardType, AuthCode, CCTerminalID, CCRRN) VALUES ("_qs +
          keys +
          u", %1, '0%1', %2, '411111******1111', 'VISA', 'A12345', 'TERM01', "
          "'RRN000123')"_qs.arg(p)
              .arg(p == 1 ? u"50"_qs : u"65.575"_qs));
  }
  return statements;
}

// A work folder with the till's documents and an empty head office, both
// connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  Workplace() {
    core::ResetGlobals();
    core::InitGlobals(dir.path(), u"tillserver"_qs);
    core::ServiceSettingsRec& s = core::G().ServiceSettings;
    core::ApplyEmbeddedDefaults(s);
    core::TillContextRec& tc = core::G().TillContext;
    tc.CO = u"01"_qs;
    tc.Branch = u"001"_qs;
    tc.TillNo = u"T1"_qs;
    tc.ServiceUser = u"OTSSERVICE"_qs;
    for (const auto& [file, headOffice] : {std::pair{"till.db", false}, {"headoffice.db", true}}) {
      platform::Database db;
      platform::ConnectionConfig config;
      config.sqliteFile = dir.filePath(QString::fromLatin1(file));
      QString error;
      db.open(config, &error);
      Run(db, CreateTables(headOffice));
      if (!headOffice) Run(db, LocalDocuments());
    }
    core::tData.ConnectDB_TIL();
    core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd);
  }
  ~Workplace() {
    core::tData.KorvaneTILL.close();
    core::gData.Korvane.close();
  }
};

// The rows of one head-office table as the upload wrote them, every column
// but RecID as text, in the order written.
struct TableRows {
  std::string insert;  // the prepared INSERT of those columns
  std::vector<std::vector<std::string>> rows;
};

TableRows ReadWritten(platform::Database& db, const char* table) {
  TableRows out;
  platform::Rows columns;
  QString error;
  db.query(u"SELECT name FROM pragma_table_info('%1') WHERE name <> 'RecID'"_qs.arg(
               QString::fromLatin1(table)),
           &columns, &error);
  QStringList names, marks;
  for (const platform::Row& c : columns) {
    names.append(u'[' + c.text(u"name"_qs) + u']');
    marks.append(u"?"_qs);
  }
  out.insert = (u"INSERT INTO "_qs + QString::fromLatin1(table) + u" ("_qs + names.join(u", "_qs) +
                u") VALUES ("_qs + marks.join(u", "_qs) + u')')
                   .toStdString();
  db.forEachRow(
      u"SELECT "_qs + names.join(u", "_qs) + u" FROM "_qs + QString::fromLatin1(table) +
          u" ORDER BY RecID"_qs,
      [&](const platform::Row& row) {
        std::vector<std::string> values;
        for (int i = 0; i < names.size(); ++i) values.push_back(row.at(i).toString().toStdString());
        out.rows.push_back(std::move(values));
        return true;
      },
      &error);
  return out;
}

// The plain limit: the same rows, one prepared statement per table, bound and
// stepped, one transaction per document.
double InsertPrepared(const QString& file, const std::vector<TableRows>& tables) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  for (const QString& sql : CreateTables(true))
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
  std::vector<sqlite3_stmt*> inserts(tables.size());
  for (std::size_t t = 0; t < tables.size(); ++t)
    sqlite3_prepare_v2(db, tables[t].insert.c_str(), -1, &inserts[t], nullptr);
  const int perDocument[] = {1, kLines, kPayments, 1};
  auto insert = [&](std::size_t t, const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c)
      sqlite3_bind_text(inserts[t], int(c) + 1, row[c].data(), int(row[c].size()), SQLITE_STATIC);
    if (sqlite3_step(inserts[t]) != SQLITE_DONE)
      std::printf("insert failed: %s\n", sqlite3_errmsg(db));
    sqlite3_reset(inserts[t]);
  };
  const double ms = Millis([&] {
    for (int d = 0; d < kDocuments; ++d) {
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (std::size_t t = 0; t < tables.size(); ++t)
        for (int r = 0; r < perDocument[t]; ++r)
          insert(t, tables[t].rows[std::size_t(d * perDocument[t] + r)]);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  });
  for (sqlite3_stmt* s : inserts) sqlite3_finalize(s);
  sqlite3_close(db);
  return ms;
}

// For reference: the same rows as one INSERT text each (the form SQL Server is
// sent), run through the program's connection as one batch per document.
double InsertTexts(const QString& file, const std::vector<TableRows>& tables) {
  platform::Database db;
  platform::ConnectionConfig config;
  config.sqliteFile = file;
  QString error;
  db.open(config, &error);
  Run(db, CreateTables(true));
  const platform::Dialect& d = db.dialect();
  const int perDocument[] = {1, kLines, kPayments, 1};
  std::vector<QStringList> batches(kDocuments);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const QString insert = QString::fromStdString(tables[t].insert);
    const QString head = insert.left(insert.indexOf(u"VALUES ("_qs) + 8);
    for (int doc = 0; doc < kDocuments; ++doc)
      for (int r = 0; r < perDocument[t]; ++r) {
        QStringList values;
        for (const std::string& v : tables[t].rows[std::size_t(doc * perDocument[t] + r)])
          values.append(d.quote(QString::fromStdString(v)));
        batches[std::size_t(doc)].append(head + values.join(u',') + u')');
      }
  }
  return Millis([&] {
    for (const QStringList& batch : batches) Run(db, batch);
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);

  // The three are run in turn, so that a slow spell of the disk falls on all.
  std::vector<TableRows> written;
  QTemporaryDir dir;
  double upload = 1e300, limit = 1e300, texts = 1e300;
  for (int run = 0; run < kRuns; ++run) {
    {
      Workplace place;
      int failed = 0;
      upload = std::min(upload, Millis([&] {
        for (int i = 0; i < kDocuments; ++i) {
          core::ClearLog();
          core::SvrTrigRec& trig = core::G().CurrentLocalTrig;
          trig.CO = u"01"_qs;
          trig.Branch = u"001"_qs;
          trig.TxTp = u"POSCSH"_qs;
          trig.DocNo = u"C%1"_qs.arg(i, 6, 10, QChar(u'0'));
          if (!upload::POSDocs_Upload() && failed++ == 0)
            std::printf("upload failed: %s\n", qPrintable(core::G().LastError));
        }
      }));
      if (written.empty())
        for (const char* table : kTables) written.push_back(ReadWritten(core::gData.Korvane, table));
    }
    limit = std::min(limit, InsertPrepared(dir.filePath(u"limit%1.db"_qs.arg(run)), written));
    texts = std::min(texts, InsertTexts(dir.filePath(u"texts%1.db"_qs.arg(run)), written));
  }

  const auto perSecond = [](double ms) { return kDocuments / (ms / 1000.0); };
  std::printf("upload of %d POS documents of %d lines and %d payments (best of %d)\n", kDocuments,
              kLines, kPayments, kRuns);
  std::printf("  POSDocs_Upload                      %8.1f ms  %8.0f documents/s\n", upload,
              perSecond(upload));
  std::printf(
      "  plain SQLite prepared inserts       %8.1f ms  %8.0f documents/s  ratio %.2fx (goal 3x)\n",
      limit, perSecond(limit), upload / limit);
  std::printf("  the same as INSERT texts            %8.1f ms  %8.0f documents/s  ratio %.2fx\n",
              texts, perSecond(texts), upload / texts);
  core::SetDialogService(nullptr);
  return 0;
}
