// Times the upload of point-of-sale documents to the head office on the
// embedded backend: 1,000 documents of one header, 10 lines and 2 payments,
// each through POSDocs_Upload (local reads, the head-office checks, the batch
// of header, lines, payments and notification row in one head-office
// transaction), against the same work the plainest fast way through the SQLite
// C library, each statement prepared once: per document the three local reads
// (header, lines, payments) and the two head-office checks (is the document
// there; the header's duplicate check), then the same inserts (the rows the
// upload wrote, column for column) in one transaction. Both sides run on a
// fresh pair of the same files, in turn; prints min and median and the ratios;
// the goal is within 3x. Then the peak memory that an upload adds, at two
// numbers of documents.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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
#include "upload/DocRecords.h"
#include "upload/DocumentUploads.h"

#include "BenchService.h"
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

// A till's `count` documents: headers, lines and payments with the values a
// sale has.
QStringList LocalDocuments(int count) {
  const platform::Dialect& d = platform::SQLiteDialect();
  QStringList statements;
  for (int i = 0; i < count; ++i) {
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

// A work folder with the till's `documents` and an empty head office, both
// connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  explicit Workplace(int documents = kDocuments) {
    BenchSettings(dir.path());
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
      Require(db.open(config, &error), "open");
      Run(db, CreateTables(headOffice));
      if (!headOffice) Run(db, LocalDocuments(documents));
    }
    ConnectBothDatabases();
  }
  ~Workplace() { CloseBothDatabases(); }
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
  Require(db.query(u"SELECT name FROM pragma_table_info('%1') WHERE name <> 'RecID'"_qs.arg(
                       QString::fromLatin1(table)),
                   &columns, &error),
          "query");
  QStringList names, marks;
  for (const platform::Row& c : columns) {
    names.append(u'[' + c.text(u"name"_qs) + u']');
    marks.append(u"?"_qs);
  }
  out.insert = (u"INSERT INTO "_qs + QString::fromLatin1(table) + u" ("_qs + names.join(u", "_qs) +
                u") VALUES ("_qs + marks.join(u", "_qs) + u')')
                   .toStdString();
  Require(db.forEachRow(
              u"SELECT "_qs + names.join(u", "_qs) + u" FROM "_qs + QString::fromLatin1(table) +
                  u" ORDER BY RecID"_qs,
              [&](const platform::Row& row) {
                std::vector<std::string> values;
                for (int i = 0; i < names.size(); ++i)
                  values.push_back(row.at(i).toString().toStdString());
                out.rows.push_back(std::move(values));
                return platform::Walk::Next;
              },
              &error),
          "forEachRow");
  return out;
}

sqlite3_stmt* Prepare(sqlite3* db, const QString& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
    std::printf("prepare failed: %s\n%s\n", sqlite3_errmsg(db), qPrintable(sql));
  return statement;
}

// Binds the texts in order, steps through every row (reading each column) and
// resets; the number of rows.
int ReadAll(sqlite3_stmt* read, const std::vector<std::string>& keys) {
  for (std::size_t k = 0; k < keys.size(); ++k)
    sqlite3_bind_text(read, int(k) + 1, keys[k].data(), int(keys[k].size()), SQLITE_STATIC);
  int rows = 0;
  std::string sink;
  while (sqlite3_step(read) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(read); ++c) {
      const unsigned char* text = sqlite3_column_text(read, c);
      if (text) sink.assign(reinterpret_cast<const char*>(text));
    }
  }
  sqlite3_reset(read);
  return rows;
}

// The upload the plainest fast way: the reads and checks of each document,
// then its rows (as the upload wrote them) in one transaction.
void PlainUpload(const QString& tillFile, const QString& hqFile,
                 const std::vector<TableRows>& tables) {
  sqlite3* till = nullptr;
  sqlite3* hq = nullptr;
  sqlite3_open(tillFile.toUtf8().constData(), &till);
  sqlite3_open(hqFile.toUtf8().constData(), &hq);
  const auto columns = [](const upload::DocLayout& layout) {
    QStringList quoted;
    for (const QString& name : layout.names()) quoted.append(u'[' + name + u']');
    return quoted.join(u", "_qs);
  };
  const QString rowKeys = u" WHERE CO = ? AND Branch = ? AND TxTp = ? AND DocNo = ?"_qs;
  sqlite3_stmt* readHeader =
      Prepare(till, u"SELECT "_qs + columns(upload::DocHeaderLayout()) +
                        u" FROM DOCHeader WHERE CO = ? AND Branch = ? AND SourceBranch = ? AND "
                        "TxTp = ? AND DocNo = ?"_qs);
  sqlite3_stmt* readLines =
      Prepare(till, u"SELECT "_qs + columns(upload::DocDetailsLayout()) + u" FROM DOCDetails"_qs +
                        rowKeys);
  sqlite3_stmt* readPayments =
      Prepare(till, u"SELECT "_qs + columns(upload::DocPaymentsLayout()) +
                        u" FROM DOCPayments"_qs + rowKeys);
  sqlite3_stmt* held = Prepare(
      hq, u"SELECT * FROM DOCHeader WHERE CO = ? AND SourceBranch = ? AND TxTp = ? AND DocNo = ?"_qs);
  sqlite3_stmt* duplicate = Prepare(hq, u"SELECT RECID FROM DOCHeader"_qs + rowKeys);
  std::vector<sqlite3_stmt*> inserts(tables.size());
  for (std::size_t t = 0; t < tables.size(); ++t)
    inserts[t] = Prepare(hq, QString::fromStdString(tables[t].insert));
  const int perDocument[] = {1, kLines, kPayments, 1};
  auto insert = [&](std::size_t t, const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c)
      sqlite3_bind_text(inserts[t], int(c) + 1, row[c].data(), int(row[c].size()), SQLITE_STATIC);
    if (sqlite3_step(inserts[t]) != SQLITE_DONE)
      std::printf("insert failed: %s\n", sqlite3_errmsg(hq));
    sqlite3_reset(inserts[t]);
  };
  for (int d = 0; d < kDocuments; ++d) {
    const std::string doc = QString(u"C%1"_qs.arg(d, 6, 10, QChar(u'0'))).toStdString();
    ReadAll(readHeader, {"01", "001", "001", "POSCSH", doc});
    ReadAll(readLines, {"01", "001", "POSCSH", doc});
    ReadAll(readPayments, {"01", "001", "POSCSH", doc});
    if (ReadAll(held, {"01", "001", "POSCSH", doc}) != 0) continue;
    ReadAll(duplicate, {"01", "001", "POSCSH", doc});
    sqlite3_exec(hq, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (std::size_t t = 0; t < tables.size(); ++t)
      for (int r = 0; r < perDocument[t]; ++r)
        insert(t, tables[t].rows[std::size_t(d * perDocument[t] + r)]);
    sqlite3_exec(hq, "COMMIT", nullptr, nullptr, nullptr);
  }
  for (sqlite3_stmt* s : inserts) sqlite3_finalize(s);
  for (sqlite3_stmt* s : {readHeader, readLines, readPayments, held, duplicate}) sqlite3_finalize(s);
  sqlite3_close(hq);
  sqlite3_close(till);
}

// Uploads the first `count` documents through the upload itself.
void UploadDocuments(int count) {
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    core::ClearLog();
    core::SvrTrigRec& trig = core::G().CurrentLocalTrig;
    trig.CO = u"01"_qs;
    trig.Branch = u"001"_qs;
    trig.TxTp = u"POSCSH"_qs;
    trig.DocNo = u"C%1"_qs.arg(i, 6, 10, QChar(u'0'));
    if (!upload::POSDocs_Upload() && failed++ == 0)
      std::printf("upload failed: %s\n", qPrintable(core::G().LastError));
  }
}

// The peak memory that uploading `count` documents adds.
long UploadPeakKb(int count) {
  Workplace place(count);
  return PeakAddedKb([count] { UploadDocuments(count); });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);

  std::vector<TableRows> written;
  std::unique_ptr<Workplace> place;
  const Comparison c = Alternate(
      kRuns, [&] { place.reset(), place = std::make_unique<Workplace>(); },
      [&] {
        UploadDocuments(kDocuments);
        if (written.empty())  // the program runs first: its rows are the limit's
          for (const char* table : kTables) written.push_back(ReadWritten(core::gData.Korvane, table));
      },
      [&] {
        PlainUpload(place->dir.filePath(u"till.db"_qs), place->dir.filePath(u"headoffice.db"_qs),
                    written);
      });
  place.reset();
  char title[120];
  std::snprintf(title, sizeof title, "upload of %d POS documents of %d lines and %d payments",
                kDocuments, kLines, kPayments);
  PrintComparison(title, c, 3.0);
  const long small = UploadPeakKb(kDocuments), large = UploadPeakKb(4 * kDocuments);
  std::printf("peak memory added by the upload: %ld kB at %d documents, %ld kB at %d\n", small,
              kDocuments, large, 4 * kDocuments);
  core::SetDialogService(nullptr);
  return 0;
}
