// Times the stock item refresh on the embedded backend: 1,000 items at the
// head office, each with one STKMaster row, 3 prices, 2 alternate barcodes,
// 2 alternate suppliers and 1 associated item, refreshed one item at a time
// through systs_HQ_STKMaster (all head-office rows read first, then the item
// replaced in one local transaction). Compared with the plain SQLite limit:
// the same deletes and inserts, of the same values, as prepared statements of
// the SQLite C library in one transaction per item. Also shown for reference:
// the same items as STKMST triggers through the trigger engine (which adds the
// queue read and each row's write-back at the head office). Prints items per
// second and the ratios; the goal is within 3x of the plain limit.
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
#include "platform/Database.h"
#include "refresh/StockRefreshes.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"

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
    core::ResetGlobals();
    core::InitGlobals(dir.path(), u"tillserver"_qs);
    core::ServiceSettingsRec& s = core::G().ServiceSettings;
    core::ApplyEmbeddedDefaults(s);
    core::TillContextRec& tc = core::G().TillContext;
    tc.CO = s.CO = u"01"_qs;
    tc.Branch = s.Branch = u"001"_qs;
    tc.StockShareBranch = u"001"_qs;
    tc.TillNo = s.TillNo = u"1"_qs;
    sqlite3* hq = OpenWithTables(dir.filePath(u"headoffice.db"_qs), true);
    FillHeadOffice(hq);
    sqlite3_close(hq);
    sqlite3_close(OpenWithTables(dir.filePath(u"till.db"_qs), false));
    core::tData.ConnectDB_TIL();
    core::gData.ConnectDB_KVN(s.HQDBConnector, s.HQHost, s.HQDBase, s.HQUser, s.HQPswd);
  }
  ~Workplace() {
    core::tData.KorvaneTILL.close();
    core::gData.Korvane.close();
  }
};

bool RefreshAll() {
  bool ok = true;
  for (int i = 0; i < kItems; ++i) {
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
  core::gData.Korvane.execBatch(statements, &error);
}

// One item's statements for the plain limit: the deletes with their key, and
// the inserts with the values of the head-office rows.
struct Statement {
  std::string sql;
  std::vector<std::vector<std::string>> rows;  // one bound row each; a delete has one
};

std::string Utf8(const QString& s) { return s.toStdString(); }

// The same statements as the refresh, read from the head office beforehand.
std::vector<std::vector<Statement>> LimitStatements(sqlite3* hq) {
  const platform::Dialect& d = platform::SQLiteDialect();
  std::vector<std::vector<Statement>> items;
  for (int i = 0; i < kItems; ++i) {
    const QString stock = StockCode(i);
    core::G().CurrentHQTrig.StockCode = stock;
    std::vector<Statement> deletes, inserts;
    for (const rows::TableRefresh& table : refresh::StockItemTables(stock, stock)) {
      const QString name = table.target;
      const bool written = name == u"STKMaster"_qs || name == u"STKPrice"_qs ||
                           name == u"STKAltBarcodes"_qs || name == u"STKAltSuppliers"_qs ||
                           name == u"STKAltStockCodes"_qs || name == u"STKMstAssItems"_qs;
      if (!written) continue;
      QString where = rows::KeyTermsText(table.clearKeys, d);
      QStringList keyValues;
      for (const rows::KeyTerm& term : table.clearKeys) keyValues.append(rows::ValueText(term.value));
      QString placeholders = where;
      for (const QString& v : keyValues) placeholders.replace(d.quote(v), u"?"_qs);
      Statement del{Utf8(u"DELETE FROM "_qs + name + u" WHERE "_qs + placeholders), {}};
      std::vector<std::string> bound;
      for (const QString& v : keyValues) bound.push_back(Utf8(v));
      del.rows.push_back(bound);
      deletes.push_back(del);

      const rows::RowWriter writer(table, d);
      Statement ins{Utf8(rows::InsertBuilder(name, writer.columns(), d).prepared()), {}};
      const QString select = u"SELECT "_qs + rows::ColumnListText(writer.columns(), d) + u" FROM "_qs +
                             name + u" WHERE "_qs + where;
      sqlite3_stmt* read = nullptr;
      sqlite3_prepare_v2(hq, select.toUtf8().constData(), -1, &read, nullptr);
      while (sqlite3_step(read) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(read); ++c) {
          const unsigned char* text = sqlite3_column_text(read, c);
          row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        ins.rows.push_back(row);
      }
      sqlite3_finalize(read);
      if (!ins.rows.empty()) inserts.push_back(ins);
    }
    deletes.insert(deletes.end(), inserts.begin(), inserts.end());
    items.push_back(deletes);
  }
  return items;
}

void RunLimit(sqlite3* db, const std::vector<std::vector<Statement>>& items) {
  std::vector<std::pair<std::string, sqlite3_stmt*>> prepared;
  const auto statement = [&](const std::string& sql) {
    for (const auto& p : prepared)
      if (p.first == sql) return p.second;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
    prepared.emplace_back(sql, s);
    return s;
  };
  for (const std::vector<Statement>& item : items) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Statement& st : item) {
      sqlite3_stmt* s = statement(st.sql);
      for (const std::vector<std::string>& row : st.rows) {
        for (size_t c = 0; c < row.size(); ++c)
          sqlite3_bind_text(s, int(c + 1), row[c].data(), int(row[c].size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
      }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  for (const auto& p : prepared) sqlite3_finalize(p.second);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  core::HeadlessDialogs dialogs;
  core::SetDialogService(&dialogs);

  Workplace place;
  if (!RefreshAll()) std::printf("refresh failed: %s\n", qPrintable(core::G().LastError));
  const double refresh = Best(kRuns, [] { return Millis([] { RefreshAll(); }); });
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
  core::gData.Korvane.queryFirst(u"SELECT COUNT(*) FROM SvrTrig WHERE Status <> '9'"_qs, &row, &found, &error);
  if (row.integer(row.columns().fieldName(0)) != 0) std::printf("some triggers were not processed\n");

  sqlite3* hq = nullptr;
  sqlite3_open(place.dir.filePath(u"headoffice.db"_qs).toUtf8().constData(), &hq);
  const std::vector<std::vector<Statement>> items = LimitStatements(hq);
  sqlite3_close(hq);
  sqlite3* limitDb = OpenWithTables(place.dir.filePath(u"limit.db"_qs), false);
  RunLimit(limitDb, items);  // the items exist, as in the refresh's timed runs
  const double limit = Best(kRuns, [&] { return Millis([&] { RunLimit(limitDb, items); }); });
  sqlite3_close(limitDb);

  const auto perSecond = [](double ms) { return kItems / (ms / 1000.0); };
  std::printf("stock item refresh, %d items of 1 STKMaster row, 3 prices, 2 barcodes, 2 suppliers, "
              "1 associated item (best of %d)\n", kItems, kRuns);
  std::printf("  systs_HQ_STKMaster (read, then one transaction)  %8.1f ms  %8.0f items/s\n", refresh,
              perSecond(refresh));
  std::printf("  plain SQLite prepared deletes and inserts        %8.1f ms  %8.0f items/s  ratio %.2fx (goal 3x)\n",
              limit, perSecond(limit), refresh / limit);
  std::printf("  as STKMST triggers through the trigger engine    %8.1f ms  %8.0f items/s  ratio %.2fx\n",
              triggers, perSecond(triggers), triggers / limit);
  core::SetDialogService(nullptr);
  return 0;
}
