// Times the stock item refresh on the embedded backend: 1,000 items at the
// head office, each with one STKMaster row, 3 prices, 2 alternate barcodes,
// 2 alternate suppliers and 1 associated item, refreshed one item at a time
// through systs_HQ_STKMaster (all head-office rows read first, then the item
// replaced in one local transaction). Compared with the same work the plainest
// fast way through the SQLite C library: per item the same head-office reads
// into memory, then the same deletes and inserts, of the same values, as
// prepared statements in one transaction; on the same files, both with the
// indexes the schema build gives these tables; the two in turn. Also shown for
// reference: the same items as STKMST triggers through the trigger engine
// (which adds the queue read and each row's write-back at the head office).
// Prints min and median and the ratios; the goal is within 3x. Then the peak
// memory that refreshing half the items and all of them adds, each after one
// untimed refresh of all (the first refresh after the comparison allocates what
// later ones reuse).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "platform/Database.h"
#include "refresh/StockRefreshes.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"

#include "BenchService.h"
#include "BenchSupport.h"

namespace {

constexpr int kItems = 1000;
constexpr int kRuns = 3;

const char* const kTables[] = {"STKMaster",      "STKPrice",         "STKKitMaster",
                               "STKMstSplitCodes", "STKMstSizes",    "STKAltBarcodes",
                               "STKAltSuppliers", "STKAltStockCodes", "STKMstAssItems",
                               "STKSerialMst",   "SvrTrig",          "SYSControl"};

void Exec(sqlite3* db, const QString& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::printf("%s\n%s\n", error, qPrintable(sql));
    sqlite3_free(error);
  }
}

sqlite3* OpenWithTables(const QString& file, bool headOffice) {
  sqlite3* db = nullptr;
  sqlite3_open(file.toUtf8().constData(), &db);
  Exec(db, u"PRAGMA journal_mode=WAL"_qs);
  const schema::SchemaDialect& schema = schema::SchemaDialect::For(platform::SQLiteDialect());
  for (const char* name : kTables)
    Exec(db, schema.createNewTable(QString::fromLatin1(name), *schema::FindTable(name)));
  for (const schema::IndexDef& index : schema::IndexList())
    for (const char* name : kTables)
      if (index.table == name)
        Exec(db, schema.createIndex(schema::Text(index.table), schema::Text(index.name),
                                    schema::Text(index.columns)));
  if (headOffice)
    Exec(db, schema.addColumn(u"SvrTrig"_qs, u"SAPRetnCode"_qs,
                              schema.addedColumnDeclaration(u"nvarchar"_qs, u"20"_qs, {})));
  return db;
}

// One head-office row of a table: every column of the catalogue filled (text
// with a short value, numbers with 1.5), the keys and `more` as given.
void InsertFilled(sqlite3* db, const char* table, const std::vector<std::pair<QString, QString>>& values) {
  const schema::TableDef& def = *schema::FindTable(table);
  QStringList names, literals;
  for (const schema::ColumnDef& c : def.columns) {
    const QString name = QString::fromLatin1(c.name.data(), qsizetype(c.name.size()));
    QString value = c.kind.starts_with("int") ? u"2"_qs : c.kind.starts_with("float") ? u"1.5"_qs
                                                                                        : u"N"_qs;
    for (const auto& [column, given] : values)
      if (column == name) value = given;
    names.append(u'[' + name + u']');
    literals.append(u'\'' + value + u'\'');
  }
  Exec(db, u"INSERT INTO [%1] (%2) VALUES (%3)"_qs.arg(QLatin1String(table), names.join(u','),
                                                      literals.join(u',')));
}

QString StockCode(int i) { return u"S%1"_qs.arg(i, 5, 10, QLatin1Char('0')); }

void FillHeadOffice(sqlite3* hq) {
  Exec(hq, u"BEGIN"_qs);
  for (int i = 0; i < kItems; ++i) {
    const QString stock = StockCode(i);
    const std::vector<std::pair<QString, QString>> key{
        {u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"StockCode"_qs, stock}, {u"LinkCode"_qs, stock}};
    auto with = [&](const QString& column, const QString& value) {
      auto values = key;
      values.push_back({column, value});
      return values;
    };
    InsertFilled(hq, "STKMaster", with(u"Description1"_qs, u"Item "_qs + stock));
    for (const char* price : {"P1", "P2", "P3"}) InsertFilled(hq, "STKPrice", with(u"PriceCode"_qs, QLatin1String(price)));
    for (int b = 0; b < 2; ++b) InsertFilled(hq, "STKAltBarcodes", with(u"Barcode"_qs, stock + QString::number(b)));
    for (int s = 0; s < 2; ++s) InsertFilled(hq, "STKAltSuppliers", with(u"Account"_qs, u"SUP"_qs + QString::number(s)));
    InsertFilled(hq, "STKMstAssItems", with(u"AssStockCode"_qs, StockCode((i + 1) % kItems)));
  }
  Exec(hq, u"COMMIT"_qs);
}

// A work folder with both databases connected as a service cycle connects them.
struct Workplace {
  QTemporaryDir dir;
  Workplace() {
    core::ServiceSettingsRec& s = BenchSettings(dir.path());
    core::TillContextRec& tc = core::G().TillContext;
    tc.CO = s.CO = u"01"_qs;
    tc.Branch = s.Branch = u"001"_qs;
    tc.StockShareBranch = u"001"_qs;
    tc.TillNo = s.TillNo = u"1"_qs;
    sqlite3* hq = OpenWithTables(dir.filePath(u"headoffice.db"_qs), true);
    FillHeadOffice(hq);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTables(dir.filePath(u"till.db"_qs), false));
    ConnectBothDatabases();
  }
  ~Workplace() { CloseBothDatabases(); }
};

// Refreshes the first `count` items.
bool RefreshAll(int count = kItems) {
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    core::G().CurrentHQTrig.TxTp = u"STKMST"_qs;
    core::G().CurrentHQTrig.StockCode = StockCode(i);
    ok = refresh::systs_HQ_STKMaster() && ok;
  }
  core::ClearLog();
  return ok;
}

void QueueTriggers() {
  QStringList statements;
  for (int i = 0; i < kItems; ++i)
    statements.append(u"INSERT INTO SvrTrig (Status, CO, Branch, TxTp, SubAccount, StockCode, Text3) "
                      "VALUES ('0', '01', '001', 'OTLSVR', 'STKMST', '%1', '1')"_qs.arg(StockCode(i)));
  QString error;
  Require(core::gData.Korvane.execBatch(statements, &error), "execBatch");
}

// One table of an item for the plain limit: its delete and its head-office
// read, each with a "?" for each key value, and its INSERT.
struct TableStatements {
  std::string clear, read, insert;
  std::vector<std::string> keys;
};

std::string Utf8(const QString& s) { return s.toStdString(); }

// The statements of the refresh, one list of tables per item.
std::vector<std::vector<TableStatements>> LimitStatements() {
  const platform::Dialect& d = platform::SQLiteDialect();
  std::vector<std::vector<TableStatements>> items;
  for (int i = 0; i < kItems; ++i) {
    const QString stock = StockCode(i);
    core::G().CurrentHQTrig.StockCode = stock;
    std::vector<TableStatements> tables;
    for (const rows::TableRefresh& table : refresh::StockItemTables(stock, stock)) {
      const QString name = table.target;
      const bool written = name == u"STKMaster"_qs || name == u"STKPrice"_qs ||
                           name == u"STKAltBarcodes"_qs || name == u"STKAltSuppliers"_qs ||
                           name == u"STKAltStockCodes"_qs || name == u"STKMstAssItems"_qs;
      if (!written) continue;
      QString where = rows::KeyTermsText(table.clearKeys, d);
      TableStatements t;
      for (const rows::KeyTerm& term : table.clearKeys) {
        const QString value = rows::ValueText(term.value);
        where.replace(d.quote(value), u"?"_qs);
        t.keys.push_back(Utf8(value));
      }
      const rows::RowWriter writer(table, d);
      t.clear = Utf8(u"DELETE FROM "_qs + name + u" WHERE "_qs + where);
      t.read = Utf8(u"SELECT "_qs + rows::ColumnListText(writer.columns(), d) + u" FROM "_qs +
                    name + u" WHERE "_qs + where);
      t.insert = Utf8(rows::InsertBuilder(name, writer.columns(), d).prepared());
      tables.push_back(t);
    }
    items.push_back(tables);
  }
  return items;
}

// The refresh the plainest fast way: per item every table's head-office rows
// read into memory, then the deletes and inserts in one transaction; each
// statement prepared once.
void RunLimit(const QString& hqFile, const QString& tillFile,
              const std::vector<std::vector<TableStatements>>& items) {
  sqlite3* hq = nullptr;
  sqlite3* till = nullptr;
  sqlite3_open(hqFile.toUtf8().constData(), &hq);
  sqlite3_open(tillFile.toUtf8().constData(), &till);
  std::vector<std::pair<std::string, sqlite3_stmt*>> prepared;
  const auto statement = [&](sqlite3* db, const std::string& sql) {
    for (const auto& p : prepared)
      if (p.first == sql) return p.second;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    prepared.emplace_back(sql, s);
    return s;
  };
  const auto bindKeys = [](sqlite3_stmt* s, const std::vector<std::string>& keys) {
    for (size_t k = 0; k < keys.size(); ++k)
      sqlite3_bind_text(s, int(k + 1), keys[k].data(), int(keys[k].size()), SQLITE_STATIC);
  };
  std::vector<std::vector<std::vector<std::string>>> rows;  // per table, per row, per column
  for (const std::vector<TableStatements>& item : items) {
    rows.assign(item.size(), {});
    for (size_t t = 0; t < item.size(); ++t) {
      sqlite3_stmt* read = statement(hq, item[t].read);  // only reads go to the head office
      bindKeys(read, item[t].keys);
      while (sqlite3_step(read) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(read); ++c) {
          const unsigned char* text = sqlite3_column_text(read, c);
          row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows[t].push_back(std::move(row));
      }
      sqlite3_reset(read);
    }
    sqlite3_exec(till, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t t = 0; t < item.size(); ++t) {
      sqlite3_stmt* clear = statement(till, item[t].clear);
      bindKeys(clear, item[t].keys);
      sqlite3_step(clear);
      sqlite3_reset(clear);
    }
    for (size_t t = 0; t < item.size(); ++t) {
      if (rows[t].empty()) continue;
      sqlite3_stmt* insert = statement(till, item[t].insert);
      for (const std::vector<std::string>& row : rows[t]) {
        for (size_t c = 0; c < row.size(); ++c)
          sqlite3_bind_text(insert, int(c + 1), row[c].data(), int(row[c].size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
    }
    sqlite3_exec(till, "COMMIT", nullptr, nullptr, nullptr);
  }
  for (const auto& p : prepared) sqlite3_finalize(p.second);
  sqlite3_close(till);
  sqlite3_close(hq);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);

  Workplace place;
  if (!RefreshAll()) std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
  const double triggers = Best(kRuns, [] {
    QueueTriggers();
    return Millis([] {
      for (int i = 0; i < kItems / core::kHQQueueLimit; ++i) core::ctl_HQ_ReadTriggers();
      core::ClearLog();
    });
  });
  QString error;
  platform::Row row;
  bool found = false;
  Require(core::gData.Korvane.queryFirst(u"SELECT COUNT(*) FROM SvrTrig WHERE Status <> '9'"_qs,
                                         &row, &found, &error),
          "queryFirst");
  if (row.integer(row.columns().fieldName(0)) != 0) std::printf("some triggers were not processed\n");

  const std::vector<std::vector<TableStatements>> items = LimitStatements();
  const Comparison c = Alternate(
      5, [] { core::ClearLog(); }, [] { RefreshAll(); },
      [&] {
        RunLimit(place.dir.filePath(u"headoffice.db"_qs), place.dir.filePath(u"till.db"_qs), items);
      });
  char title[160];
  std::snprintf(title, sizeof title,
                "stock item refresh, %d items of 1 STKMaster row, 3 prices, 2 barcodes, "
                "2 suppliers, 1 associated item",
                kItems);
  PrintComparison(title, c, 3.0);
  std::printf("  as STKMST triggers through the trigger engine: %.1f ms (best of %d), %.2fx the "
              "limit's min\n",
              triggers, kRuns, triggers / c.limit.minWall());
  RefreshAll();
  const long small = PeakAddedKb([] { RefreshAll(kItems / 2); });
  const long large = PeakAddedKb([] { RefreshAll(); });
  std::printf("peak memory added by the refresh: %ld kB at %d items, %ld kB at %d\n", small,
              kItems / 2, large, kItems);
  core::SetDialogService(nullptr);
  return 0;
}
