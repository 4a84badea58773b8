// The stock refresh test fixture. See StockFixture.h.
#include "refresh/StockFixture.h"

#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "refresh/FullReloads.h"

namespace testsupport {

// Set after the base SetUp, so every stock refresh reads branch 000, the branch Item() rows are
// built with.
void StockTest::SetUp() {
  RefreshTest::SetUp();
  core::G().TillContext.StockShareBranch = u"000"_qs;
}

// Key columns come first and more is appended after them. A column named in more that is already a
// key column appears twice in the list.
Values StockTest::Item(const QString& stockCode, const QString& linkCode, const Values& more) {
  Values values{{u"CO"_qs, u"01"_qs},
                {u"Branch"_qs, u"000"_qs},
                {u"StockCode"_qs, stockCode},
                {u"LinkCode"_qs, linkCode}};
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

// A failed query becomes a test failure rather than an early return. A NULL first column shows as
// the text NULL, so it differs from an empty string.
QString StockTest::listLocal(const QString& sql) {
  platform::Rows rows;
  QString error;
  EXPECT_TRUE(local().query(sql, &rows, &error)) << error.toStdString();
  QStringList texts;
  for (const platform::Row& row : rows) texts.append(row.at(0).isNull() ? u"NULL"_qs : row.at(0).toString());
  return texts.join(u", "_qs);
}

Values StockReloadTest::itemRow(const QString& table, const QString& column, const QString& code,
                               const QString& status, const QString& mark) {
  // STKKitMaster rows are keyed by stock code alone and get no link code; every other table gets
  // link code L1, and only STKMaster takes the status.
  Values values = table == u"STKKitMaster"_qs
                      ? Values{{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"000"_qs}, {u"StockCode"_qs, code}}
                      : Item(code, u"L1"_qs);
  values.emplace_back(column, mark);
  if (table == u"STKMaster"_qs) values.emplace_back(u"Status"_qs, status);
  return values;
}

void StockReloadTest::addItem(platform::Database& db, const QString& code, const QString& status,
                              const QString& mark) {
  // One row in each reload table, all with the same code and mark.
  for (const auto& [table, column] : kReloadTables) InsertRow(db, table, itemRow(table, column, code, status, mark));
}

// A log view installed for the reload calls look on the line that announces the alternate barcode
// write, not on its DONE line. The view lives on this stack frame, so it is removed before
// returning to keep later log lines from reaching it.
bool StockReloadTest::reloadLookingMidway(const std::function<void()>& look) {
  struct MidReload final : core::LogView {
    std::function<void()> look;
    void logLineAdded(const QString& line) override {
      if (line.contains(u"Writing STKAltBarCodes ("_qs) && !line.endsWith(u"...DONE"_qs)) look();
    }
    void logCleared() override {}
  } view;
  view.look = look;
  core::SetLogView(&view);
  const bool reloaded = refresh::systs_HQ_STKMastFull();
  core::SetLogView(nullptr);
  return reloaded;
}

QString StockReloadTest::marks() {
  QStringList lines;
  for (const auto& [table, column] : kReloadTables)
    lines.append(table + u": "_qs + listLocal(u"SELECT "_qs + column + u" FROM "_qs + table + u" ORDER BY RecID"_qs));
  return lines.join(u'\n');
}

// Queues the trigger, runs one read pass of the engine, then reads the trigger row back. Any
// status other than "9" (processed) or "2" (failed) is a test failure, and only "9" returns true.
bool StockTest::triggered(const QString& type, TriggerFields fields, QString* message) {
  const int id = QueueHQTrigger(hq(), type, std::move(fields));
  core::ctl_HQ_ReadTriggers();
  const platform::Row row = ReadTrigger(hq(), id);
  const QString status = row.text(u"Status"_qs);
  EXPECT_TRUE(status == u"9"_qs || status == u"2"_qs) << type.toStdString() << " ended " << status.toStdString();
  if (message) *message = row.text(u"ReturnMsg"_qs);
  return status == u"9"_qs;
}

}  // namespace testsupport
