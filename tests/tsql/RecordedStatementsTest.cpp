// The statements the program really sends to a SQL Server: a start-up on a new
// and on an old till database and cycles with one trigger of every handled
// type run on SQLite through the recording connection, which keeps the SQL
// Server form of each statement and how it was sent. The till holds the work
// that each local type uploads, the head office a document of each kind a till
// imports and a row of every table on the triggers' keys (images not empty),
// the promotion and deal keys are numbers, and the stock refresh groups run the
// full stock reload with its staged copy; the reload groups, and then the
// new-till set-up, run in cycles of their own after the work they would
// spoil. Every handled type must end "9" having sent a write, so every kind
// of statement a branch sends is among them. Every statement must
// run forward-only with all its results read, use no SQLite-only form and no
// TRUNCATE, compare no number column with text that is not a number, write or
// compare no text longer than its column (SQLite stores it, a SQL Server
// refuses the statement), and parse with both T-SQL parsers. Under the
// recording no statement is prepared, so every value is a literal of its text.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <tuple>

#include "core/Settings.h"
#include "core/TriggerEngine.h"
#include "core/WindowLog.h"
#include "dispatch/DispatchTables.h"
#include "platform/SettingsStore.h"
#include "schema/Catalogue.h"
#include "schema/SchemaDialect.h"
#include "service/Service.h"
#include "support/HeadOfficeDb.h"
#include "support/RecordingServer.h"
#include "support/RowBuilders.h"
#include "support/TillWork.h"
#include "tsql/TsqlShapes.h"

namespace testsupport {
namespace {

// The int and float columns of every table of a database, by table name in
// lower case.
QMap<QString, QSet<QString>> NumberColumns(platform::Database& db) {
  platform::Rows rows;
  QString error;
  EXPECT_TRUE(db.query(u"SELECT lower(m.name) AS t, lower(p.name) AS c FROM sqlite_master m, "
                       "pragma_table_info(m.name) p WHERE m.type = 'table' AND "
                       "(upper(p.type) LIKE 'INT%' OR upper(p.type) LIKE 'FLOAT%')"_qs,
                       &rows, &error))
      << error.toStdString();
  QMap<QString, QSet<QString>> columns;
  for (const platform::Row& r : rows) columns[r.text(u"t"_qs)].insert(r.text(u"c"_qs));
  return columns;
}

// The declared width of every text column of every table of a database (the
// catalogue's, as the tables were built from it), by table and column name in
// lower case.
QMap<QString, QMap<QString, int>> TextWidths(platform::Database& db) {
  platform::Rows rows;
  QString error;
  EXPECT_TRUE(db.query(u"SELECT lower(m.name) AS t, lower(p.name) AS c, p.type AS k FROM "
                       "sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'"_qs,
                       &rows, &error))
      << error.toStdString();
  QMap<QString, QMap<QString, int>> widths;
  for (const platform::Row& r : rows)
    if (const int width = schema::DeclaredWidth(r.text(u"k"_qs).toStdString()); width > 0)
      widths[r.text(u"t"_qs)][r.text(u"c"_qs)] = width;
  return widths;
}

// The text literals of a statement that stand where a column is compared or
// written: "column = 'text'" (SET items and conditions) and the values of an
// INSERT ... VALUES, each with its column in lower case; the table it writes
// (INSERT INTO, UPDATE), if any, and the tables it names.
struct StatementLiterals {
  QString written;
  QStringList tables;
  std::vector<std::pair<QString, QString>> literals;  // column, text
};
StatementLiterals LiteralsOf(const QString& sql) {
  static const QRegularExpression written(
      uR"(\b(?:INTO|UPDATE)\s+(?:[\w\[\]]+\.)*\[?(\w+)\]?)"_qs,
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression table(
      uR"(\b(?:FROM|JOIN|INTO|UPDATE)\s+(?:[\w\[\]]+\.)*\[?(\w+)\]?)"_qs,
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression compared(
      uR"((?:\w+\.)?\[?(\w+)\]?\s*(?:=|<>|<=|>=|<|>)\s*N?'((?:[^']|'')*)')"_qs);
  static const QRegularExpression insert(
      uR"(\bINSERT INTO\s+[\w\[\].]+\s*\(([^)]*)\)\s*VALUES\s*\()"_qs,
      QRegularExpression::CaseInsensitiveOption);
  StatementLiterals out;
  if (const auto m = written.match(sql); m.hasMatch()) out.written = m.captured(1).toLower();
  for (auto m = table.globalMatch(sql); m.hasNext();)
    out.tables.append(m.next().captured(1).toLower());
  auto add = [&](QString column, const QString& literal) {
    column = column.remove(u'[').remove(u']').trimmed().toLower();
    out.literals.emplace_back(column, QString(literal).replace(u"''"_qs, u"'"_qs));
  };
  for (auto m = compared.globalMatch(sql); m.hasNext();) {
    const auto c = m.next();
    add(c.captured(1), c.captured(2));
  }
  // The values of an INSERT, split at the commas outside quotes and brackets.
  if (const auto m = insert.match(sql); m.hasMatch()) {
    const QStringList columns = m.captured(1).split(u',');
    QStringList values{QString()};
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = m.capturedEnd(); i < sql.size() && depth >= 0; ++i) {
      const QChar ch = sql[i];
      if (ch == u'\'') quoted = !quoted;
      else if (!quoted && ch == u'(') ++depth;
      else if (!quoted && ch == u')' && --depth < 0) break;
      else if (!quoted && depth == 0 && ch == u',') {
        values.append(QString());
        continue;
      }
      values.last() += ch;
    }
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
      const QString v = values[i].trimmed();
      if ((v.startsWith(u"N'"_qs) || v.startsWith(u'\'')) && v.endsWith(u'\''))
        add(columns[i], v.mid(v.indexOf(u'\'') + 1).chopped(1));
    }
  }
  return out;
}

// The literals of a statement that stand where a number column of one of the
// tables it names is compared or written, as "column 'text'", for those that
// hold no number.
QStringList TextInNumberColumns(const QString& sql, const QMap<QString, QSet<QString>>& numbers) {
  static const QRegularExpression number(uR"(^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$)"_qs);
  const StatementLiterals s = LiteralsOf(sql);
  QSet<QString> numeric;
  for (const QString& t : s.tables) numeric += numbers.value(t);
  QStringList found;
  for (const auto& [column, literal] : s.literals)
    if (numeric.contains(column) && !number.match(literal).hasMatch())
      found.append(column + u" '"_qs + literal + u"'"_qs);
  return found;
}

// The literals of a statement longer than their column, as "table.column(width)
// 'text'": a server that keeps widths refuses such a statement. A column is
// that of the table the statement writes when it has one of that name, else
// the widest of that name among the tables it names.
QStringList TooLongForColumns(const QString& sql, const QMap<QString, QMap<QString, int>>& widths) {
  const StatementLiterals s = LiteralsOf(sql);
  QStringList found;
  for (const auto& [column, literal] : s.literals) {
    QString table = s.written;
    int width = widths.value(table).value(column);
    if (width == 0)  // no column of the table written: the widest of that name
      for (const QString& t : s.tables)
        if (const int w = widths.value(t).value(column); w > width)
          std::tie(table, width) = std::pair(t, w);
    if (width > 0 && literal.size() > width)
      found.append(u"%1.%2(%3) '%4'"_qs.arg(table, column, QString::number(width), literal));
  }
  return found;
}

// The writes that each handled row sent, on either connection, by "hq RecID"
// or "local RecID": the writing statements from its queue's read, or from the
// outcome of the row before, up to its own outcome (which is not counted), but
// the engine's own flags (SysControl).
QMap<QString, int> WritesByRow(const std::vector<RecordedStatement>& statements, size_t from,
                               const QString& hqConnection) {
  static const QRegularExpression outcome(uR"(^UPDATE SVRTrig SET .* WHERE RECID = N'(\d+)'$)"_qs,
                                          QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression queueRead(uR"(^SELECT (TOP \(?\d+\)? )?\* FROM SVRTrig\b)"_qs);
  static const QRegularExpression write(
      uR"(^(SET NOCOUNT ON;\s*)?(INSERT|UPDATE|DELETE|MERGE|IF EXISTS|IF NOT EXISTS)\b)"_qs);
  static const QRegularExpression engineFlags(uR"(\bSysControl\b)"_qs);
  QMap<QString, int> writes;
  int count = 0;
  for (size_t i = from; i < statements.size(); ++i) {
    const RecordedStatement& s = statements[i];
    if (const auto m = outcome.match(s.sql); m.hasMatch()) {
      writes[(s.how.connection == hqConnection ? u"hq "_qs : u"local "_qs) + m.captured(1)] = count;
      count = 0;
    } else if (queueRead.match(s.sql).hasMatch()) {
      count = 0;
    } else {
      count += write.match(s.sql).hasMatch() && !s.sql.contains(engineFlags);
    }
  }
  return writes;
}

class RecordedStatements : public TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    core::G().TillContext.TillNo = u"1"_qs;  // the till of the embedded settings
    MakeSampleDatabases(path(u"headoffice.db"_qs), path(u"till.db"_qs));
    QFile::remove(path(u"till.db"_qs));  // the first start-up builds it anew
  }

  // The settings file: the embedded default with the till database named.
  void writeSettings(const QString& tillFile) {
    std::vector<std::pair<QString, QString>> values;
    for (const core::SettingKey& k : core::SettingKeys()) {
      const QString key = QString::fromLatin1(k.key);
      values.emplace_back(key, key == u"LocalDatabase/Host"_qs
                                   ? tillFile
                                   : QString::fromLatin1(k.embeddedDefault));
    }
    QFile::remove(path(u"tillserver.ini"_qs));
    QString error;
    ASSERT_TRUE(platform::SettingsStore(path(u"tillserver.ini"_qs)).create(values, &error));
  }

  std::unique_ptr<core::TillService> startUp(const QString& tillFile) {
    writeSettings(tillFile);
    auto service = std::make_unique<core::TillService>(
        core::ServiceOptions{path(u"tillserver.ini"_qs), u"kvnOTS.exe"_qs, false});
    EXPECT_TRUE(service->StartUp());
    return service;
  }

  // A till database as an older program left it: every table with its
  // creation columns only, a detail column since dropped, an obsolete table,
  // and no index.
  void makeOldTillDatabase(const QString& file) {
    platform::Database old;
    OpenSQLiteFile(old, file);
    const schema::SchemaDialect& lite = schema::SchemaDialect::For(platform::SQLiteDialect());
    for (const schema::TableDef& t : schema::TableCatalogue())
      Exec(old, lite.createTable(schema::Text(t.name), t));
    Exec(old, u"ALTER TABLE DOCDetails ADD COLUMN LicenseNo TEXT"_qs);
    Exec(old, u"CREATE TABLE "_qs + schema::Text(schema::DroppedTables().front()) +
                  u" (RecID INTEGER PRIMARY KEY)"_qs);
  }

  // One head-office trigger of every type the head-office table handles, and
  // one local trigger of every type the local table handles (every stock
  // refresh group), keyed on the sample's rows and on the till's work.
  void queueOneTriggerOfEveryType() {
    platform::Database hq, till;
    OpenSQLiteFile(hq, path(u"headoffice.db"_qs));
    OpenSQLiteFile(till, path(u"till.db"_qs));
    Exec(till, u"INSERT INTO SysCompany (CO, COName) VALUES ('01', 'Sample Trading')"_qs);
    Exec(till, u"INSERT INTO SysBranch (CO, Branch, BRName) VALUES ('01', '001', 'Main Street')"_qs);
    Exec(till, u"INSERT INTO SYSAP (CO, AP, FromDate, ToDate, APOpen, APActive) "
               "VALUES ('01', 7, '2025/07/01', '2025/07/31', 'Y', 'Y')"_qs);
    // The documents a till may import: an order, a quote, a job card and an invoice.
    for (const QString& type : {u"DEBSOR"_qs, u"DEBQOT"_qs}) {
      const Values keys{{u"CO"_qs, u"01"_qs},     {u"Branch"_qs, u"001"_qs},
                        {u"SourceBranch"_qs, u"001"_qs}, {u"TxTp"_qs, type},
                        {u"DocNo"_qs, u"C0001"_qs}, {u"Account"_qs, u"D001"_qs}};
      InsertRow(hq, u"ORDHeader"_qs, keys);
      InsertRow(hq, u"ORDDetails"_qs,
                Plus(keys, {{u"LineNo"_qs, u"1"_qs}, {u"StockCode"_qs, u"A100"_qs},
                            {u"LinkCode"_qs, u"A100"_qs}}));
    }
    const Values job{{u"CO"_qs, u"01"_qs}, {u"Branch"_qs, u"001"_qs}, {u"WKSNo"_qs, u"C0001"_qs}};
    InsertRow(hq, u"WKSOrdHdr"_qs, Plus(job, {{u"ONLAccount"_qs, u"D001"_qs}}));
    InsertRow(hq, u"WKSOrdDetl"_qs,
              Plus(job, {{u"LineNo"_qs, u"1"_qs}, {u"StockCode"_qs, u"A100"_qs},
                         {u"LinkCode"_qs, u"A100"_qs}}));
    AddDocument(hq, {.type = u"POSCSH"_qs, .number = u"C0001"_qs, .lines = 1,
                     .line = {{u"SourceBranch"_qs, u"001"_qs}}});
    // A row in every head-office table that lacks one, on the same keys, so
    // that each handler finds rows to copy and sends its writes too.
    const QMap<QString, QString> keyValues{
        {u"co"_qs, u"01"_qs},         {u"branch"_qs, u"001"_qs}, {u"stockcode"_qs, u"A100"_qs},
        {u"account"_qs, u"D001"_qs}, {u"docno"_qs, u"C0001"_qs}, {u"tillno"_qs, u"1"_qs},
        {u"varpromno"_qs, u"42"_qs}, {u"combono"_qs, u"42"_qs},  {u"dealno"_qs, u"42"_qs},
        {u"taxcode"_qs, u"01"_qs},   {u"defusergroup"_qs, u"OTL"_qs}, {u"usergroup"_qs, u"OTL"_qs},
        {u"usercode"_qs, u"D001"_qs}, {u"voucherno"_qs, u"C0001"_qs}, {u"cprno"_qs, u"C0001"_qs},
        {u"linkcode"_qs, u"A100"_qs}, {u"pricecode"_qs, u"01"_qs},  {u"shstk"_qs, u"001"_qs},
        {u"shdeb"_qs, u"001"_qs}};
    for (const schema::TableDef& t : schema::TableCatalogue()) {
      const QString table = schema::Text(t.name);
      if (Scalar(hq, u"SELECT COUNT(*) FROM "_qs + table) != u"0"_qs) continue;
      QStringList columns, values;
      for (const schema::ColumnDef& c : t.columns) {
        const QString column = schema::Text(c.name);
        if (!keyValues.contains(column.toLower()) || columns.contains(column, Qt::CaseInsensitive))
          continue;
        columns.append(column);
        values.append(u'\'' + keyValues.value(column.toLower()) + u'\'');
      }
      Exec(hq, columns.isEmpty()
                   ? u"INSERT INTO %1 DEFAULT VALUES"_qs.arg(table)
                   : u"INSERT INTO %1 (%2) VALUES (%3)"_qs.arg(table, columns.join(u", "_qs),
                                                             values.join(u", "_qs)));
    }
    // An unused voucher for the voucher reload, the debtor's balance in the
    // till's period (its SYSAP row above), and a price change of this day.
    Exec(hq, u"UPDATE POSVouchers SET Status = 'U'"_qs);
    Exec(hq, u"UPDATE DEBBalance SET AP = 7"_qs);
    Exec(hq, u"INSERT INTO SysAudit (CO, Branch, StockCode, LinkCode, FormCode, DTODate, OldValue, "
             "NewValue) SELECT CO, Branch, StockCode, LinkCode, 'STKPRC', '%1', '8.5', '9' "
             "FROM STKMaster WHERE StockCode = 'A100'"_qs.arg(core::GetDateStr(0)));
    // A report template of the report that the template trigger names.
    Exec(hq, u"INSERT INTO SysReports (CO, ModCode, RepName) VALUES ('01', 'A100', 'A100')"_qs);
    // Images that are not empty, so that their bytes are sent too.
    platform::Rows images;
    QString error;
    ASSERT_TRUE(hq.query(u"SELECT m.name AS t, p.name AS c FROM sqlite_master m, "
                         "pragma_table_info(m.name) p "
                         "WHERE m.type = 'table' AND p.type = 'BLOB'"_qs,
                         &images, &error))
        << error.toStdString();
    for (const platform::Row& image : images)
      Exec(hq, u"UPDATE %1 SET %2 = X'89504E470D0A1A0A'"_qs.arg(image.text(u"t"_qs),
                                                               image.text(u"c"_qs)));
    const TriggerFields keys{.StockCode = u"A100"_qs, .LinkCode = u"A100"_qs,
                             .PriceCode = u"01"_qs, .Account = u"D001"_qs, .DocNo = u"C0001"_qs};
    // Promotions and deals by number, as the head office sends them.
    const TriggerFields promotion{.DocNo = u"42"_qs};
    const TriggerFields deal{.StockCode = u"A100"_qs, .LinkCode = u"A100"_qs,
                             .Account = u"D001"_qs, .DocNo = u"42"_qs};
    const QMap<QString, TriggerFields> hqKeys{
        {u"STKVXA"_qs, promotion}, {u"STKVXD"_qs, promotion}, {u"STKCXA"_qs, promotion},
        {u"STKCXD"_qs, promotion}, {u"DEBDLB"_qs, {.Account = u"42"_qs}},
        {u"DEBDLA"_qs, deal},      {u"DEBDLU"_qs, deal},      {u"DEBDLD"_qs, deal}};
    // A request by a type that asks for work again (the entry names its prefix).
    for (const core::DispatchEntry& e : core::HQDispatchTable())
      for (const QString& code : e.codes) {
        const QString type = code == u"REQ"_qs ? u"REQCSH"_qs : code;
        hqTypes.insert(QueueHQTrigger(hq, type, hqKeys.value(type, keys)), type);
      }
    // And each of those again with a number that is none.
    for (auto it = hqKeys.cbegin(); it != hqKeys.cend(); ++it) {
      TriggerFields fields = it.value();
      (it.key() == u"DEBDLB"_qs ? fields.Account : fields.DocNo) = u"4x"_qs;
      notANumber.insert(QueueHQTrigger(hq, it.key(), fields), it.key());
    }
    const QMap<QString, TriggerFields> work = addTillWork(till);
    // The status of the imported order that a till document used.
    const QMap<QString, TriggerFields> localKeys{
        {u"IMPUPD"_qs, {.StockCode = u"POSCSH"_qs, .LinkCode = u"C1"_qs, .Account = u"DEBSOR"_qs,
                        .DocNo = u"C0001"_qs}}};
    uploadTypes = work.keys();
    for (const core::DispatchEntry& e : core::LocalDispatchTable())
      for (const QString& code : e.codes) {
        const QStringList types = code == u"SETST"_qs
            ? QStringList{u"SETSTM"_qs, u"SETSTD"_qs, u"SETSTX"_qs, u"SETSTP"_qs, u"SETSTF"_qs}
            : QStringList{code};
        for (const QString& type : types) {
          const TriggerFields fields = work.value(type, localKeys.value(type, keys));
          if (const int cycle = CycleOf(type); cycle > 0)
            laterCycles[cycle - 1].emplace_back(type, fields);
          else
            localTypes.insert(QueueLocalTrigger(till, type, fields), type);
        }
      }
  }

  // The cycle after the first in which a local type runs, 0 for the first: the
  // reload groups empty local tables that the uploads read (the till history,
  // the vouchers), and the new-till set-up also reloads the till context, so
  // each comes after the work it would spoil.
  static int CycleOf(const QString& type) {
    if (type == u"OTLNEW"_qs) return 2;
    return type.startsWith(u"SET"_qs) ? 1 : 0;
  }

  // Queues the local triggers of a later cycle (1 or 2).
  void queueLaterCycle(int cycle) {
    platform::Database till;
    OpenSQLiteFile(till, path(u"till.db"_qs));
    for (const auto& [type, fields] : laterCycles[cycle - 1])
      localTypes.insert(QueueLocalTrigger(till, type, fields), type);
  }

  // The till's own work that each upload type sends, and the trigger fields
  // that name it, by type: documents, debtor payments, a till opened, closed
  // and its key reprinted, a pickup brought and deleted, voids, payouts and a
  // voucher sold and paid.
  static QMap<QString, TriggerFields> addTillWork(platform::Database& till) {
    QMap<QString, TriggerFields> fields;
    const Doc docs[] = {{.type = u"POSCSH"_qs, .number = u"C1"_qs},
                        {.type = u"POSCSR"_qs, .number = u"R1"_qs},
                        {.type = u"POSASL"_qs, .number = u"A1"_qs, .account = u"D001"_qs},
                        {.type = u"POSART"_qs, .number = u"T1"_qs, .account = u"D001"_qs},
                        {.type = u"DEBPMT"_qs, .number = u"P1"_qs, .account = u"D001"_qs,
                         .lines = 0, .payments = 2},
                        {.type = u"DEBPMR"_qs, .number = u"P2"_qs, .account = u"D001"_qs,
                         .lines = 0, .payments = 0}};
    for (const Doc& doc : docs) {
      AddDocument(till, doc);
      fields[doc.type] = {.Account = doc.account, .DocNo = doc.number};
    }
    fields[u"POSTLO"_qs] = {.StockCode = u"43"_qs, .LinkCode = u"KEY-9"_qs,
                            .Description1 = u"O'Hara"_qs, .Account = u"3"_qs, .DocNo = u"150.75"_qs};
    AddHistory(till, u"42"_qs);
    fields[u"POSTLC"_qs] = {.StockCode = u"42"_qs, .Account = u"3"_qs, .DocNo = u"80.5"_qs,
                            .Text2 = u"2025/07/04     18:30:15"_qs};
    fields[u"POSTLU"_qs] = {.StockCode = u"7"_qs, .DocNo = u"KEY-2"_qs};
    AddPickup(till, {{u"TillNo"_qs, u"9"_qs}, {u"CashupNo"_qs, u"42"_qs},
                     {u"PickUpDate"_qs, u"2025/07/05"_qs}, {u"PickUpTime"_qs, u"11:00:00"_qs}});
    // The pickup reaches the head office under the till number the till wrote
    // on it (9), which its deletion names.
    fields[u"POSPUP"_qs] = {.StockCode = u"42"_qs, .Account = u"3"_qs, .Text1 = u"2025/07/05"_qs,
                            .Text2 = u"11:00:00"_qs};
    fields[u"POSPUD"_qs] = fields[u"POSPUP"_qs];
    fields[u"POSPUD"_qs].Account = u"9"_qs;
    AddVoids(till, u"POSCSH"_qs, u"C77"_qs, 2);
    fields[u"POSVDS"_qs] = {.DocNo = u"C77"_qs, .Text2 = u"POSCSH"_qs};
    for (const QString& type : {u"POSDSB"_qs, u"POSDBP"_qs, u"POSDSR"_qs}) {
      AddPayout(till, type, type + u"1"_qs);
      fields[type] = {.DocNo = type + u"1"_qs};
    }
    AddVoucher(till, u"V100"_qs);
    fields[u"POSVCA"_qs] = {.DocNo = u"V100"_qs};
    fields[u"POSVCU"_qs] = {.StockCode = u"4"_qs, .DocNo = u"V100"_qs, .Text1 = u"POSCSH"_qs,
                            .Text2 = u"C9"_qs, .Text3 = u"2025/07/06"_qs};
    return fields;
  }

  QMap<int, QString> hqTypes, localTypes;  // RecID -> type
  QMap<int, QString> notANumber;           // RecID -> type of a key that is no number
  QStringList uploadTypes;                 // the local types whose work the till holds
  std::vector<std::pair<QString, TriggerFields>> laterCycles[2];  // type, fields
};

TEST_F(RecordedStatements, EveryStatementSentRunsForwardOnlyAndParsesAsTransactSql) {
  std::vector<RecordedStatement> sent;
  {
    RecordingServer server;
    auto service = startUp(u"till.db"_qs);  // a new database
    server.paused = true;
    queueOneTriggerOfEveryType();
    server.paused = false;
    const size_t cycleStart = server.statements.size();
    service->MainTimerTimer();  // one cycle
    for (int cycle : {1, 2}) {   // and those that come after it
      server.paused = true;
      queueLaterCycle(cycle);
      server.paused = false;
      service->MainTimerTimer();
    }
    server.paused = true;
    platform::Database hq, till;
    OpenSQLiteFile(hq, path(u"headoffice.db"_qs));
    OpenSQLiteFile(till, path(u"till.db"_qs));
    // A key that is no number failed its row before anything was sent with it.
    for (auto it = notANumber.cbegin(); it != notANumber.cend(); ++it)
      EXPECT_EQ(Scalar(hq, u"SELECT Status || ' ' || ReturnMsg FROM SvrTrig WHERE RecID = "_qs +
                               QString::number(it.key())),
                u"2 Invalid "_qs +
                    (it.value().startsWith(u"DEB"_qs) ? u"DealNo"_qs
                     : it.value().startsWith(u"STKV"_qs) ? u"VarPromNo"_qs : u"ComboNo"_qs) +
                    u" (not a whole number): [4x]"_qs)
          << it.value().toStdString();
    // Every handled type ended "9" having sent a write.
    const QMap<QString, int> rowWrites =
        WritesByRow(server.statements, cycleStart, core::gData.Korvane.connectionName());
    QStringList unwritten;
    auto noteUnwritten = [&](platform::Database& db, const QString& side,
                             const QMap<int, QString>& types) {
      for (auto it = types.cbegin(); it != types.cend(); ++it) {
        const QString outcome = Scalar(db, u"SELECT Status || ' ' || ReturnMsg FROM SvrTrig "
                                           "WHERE RecID = "_qs + QString::number(it.key()));
        const int sentWrites = rowWrites.value(side + u' ' + QString::number(it.key()));
        if (!outcome.startsWith(u"9 "_qs) || sentWrites == 0)
          unwritten.append(u"%1 %2: %3 (%4 writes)"_qs.arg(side, it.value(), outcome)
                               .arg(sentWrites));
      }
    };
    noteUnwritten(hq, u"hq"_qs, hqTypes);
    noteUnwritten(till, u"local"_qs, localTypes);
    EXPECT_EQ(unwritten.join(u"\n"_qs).toStdString(), "");
    // Each upload sent its work: its writes, as "type: count" in the order handled.
    QStringList writes;
    for (auto it = localTypes.cbegin(); it != localTypes.cend(); ++it)
      if (uploadTypes.contains(it.value()))
        writes.append(it.value() + u": "_qs +
                      QString::number(rowWrites.value(u"local "_qs + QString::number(it.key()))));
    EXPECT_EQ(writes.join(u", "_qs).toStdString(),
              "POSTLO: 3, POSTLC: 3, POSTLU: 1, POSPUP: 2, POSPUD: 2, POSCSH: 5, POSCSR: 5, "
              "POSASL: 5, POSART: 5, DEBPMT: 4, DEBPMR: 2, POSVCA: 2, POSVCU: 2, POSDSB: 2, "
              "POSDBP: 2, POSDSR: 2, POSVDS: 5");
    service.reset();
    makeOldTillDatabase(path(u"old.db"_qs));
    server.paused = false;
    service = startUp(u"old.db"_qs);  // an old database
    sent = server.statements;
  }
  ASSERT_GT(sent.size(), 500u);
  platform::Database hqFile, tillFile;
  OpenSQLiteFile(hqFile, path(u"headoffice.db"_qs));
  OpenSQLiteFile(tillFile, path(u"till.db"_qs));
  const auto hqNumbers = NumberColumns(hqFile), tillNumbers = NumberColumns(tillFile);
  const auto hqWidths = TextWidths(hqFile), tillWidths = TextWidths(tillFile);
  const QString hqConnection = core::gData.Korvane.connectionName();

  std::vector<NamedStatement> distinct;
  QSet<QString> seen;
  int counted = 0;
  int heldChecks = 0;
  for (const RecordedStatement& s : sent) {
    // The uploads' checks of what the head office holds decide whether
    // anything is written: they read committed rows only.
    static const QRegularExpression heldCheck(u"^SELECT \\[?RecID\\b|\\bIF EXISTS\\b"_qs,
                                              QRegularExpression::CaseInsensitiveOption);
    if (s.how.connection == core::gData.Korvane.connectionName() && s.sql.contains(heldCheck)) {
      ++heldChecks;
      EXPECT_FALSE(s.sql.contains(u"NOLOCK"_qs, Qt::CaseInsensitive)) << s.sql.toStdString();
    }
    EXPECT_TRUE(s.how.forwardOnly) << s.sql.toStdString();
    // Every result read; a statement that failed (the version record of a new
    // database, read before its table is built) reported its error instead.
    EXPECT_TRUE(s.how.drained || !s.how.ok) << s.sql.toStdString();
    // A statement whose rows are counted reports the count itself, so that a
    // server default of NOCOUNT cannot hide it (the start-up purge).
    if (s.how.countsRows) {
      ++counted;
      EXPECT_TRUE(s.sql.startsWith(u"SET NOCOUNT ON;\r\n"_qs) &&
                  s.sql.endsWith(u";\r\nSELECT RowsAffected = @@ROWCOUNT;"_qs))
          << s.sql.toStdString();
    }
    // No text that is not a number meets a number column.
    const bool atHeadOffice = s.how.connection == hqConnection;
    EXPECT_EQ(TextInNumberColumns(s.sql, atHeadOffice ? hqNumbers : tillNumbers), QStringList())
        << s.sql.toStdString();
    // Every text fits its column.
    EXPECT_EQ(TooLongForColumns(s.sql, atHeadOffice ? hqWidths : tillWidths), QStringList())
        << s.sql.toStdString();
    // No clear takes the schema lock that would stop the tills' readers.
    EXPECT_FALSE(s.sql.contains(u"TRUNCATE"_qs, Qt::CaseInsensitive)) << s.sql.toStdString();
    // No SQLite form may reach a SQL Server.
    for (const char* sqliteOnly : {"sqlite_", "pragma", " LIMIT ", "ATTACH ", "AUTOINCREMENT",
                                   "COLLATE NOCASE", "rowid", "BEGIN IMMEDIATE"})
      EXPECT_FALSE(s.sql.contains(QLatin1String(sqliteOnly), Qt::CaseInsensitive))
          << sqliteOnly << " in " << s.sql.toStdString();
    if (!seen.contains(s.sql)) {
      seen.insert(s.sql);
      distinct.push_back({u"sent #%1"_qs.arg(distinct.size() + 1), s.sql});
    }
  }
  EXPECT_GE(counted, 2);  // the purge of each start-up
  // The check of number columns sees text where a number belongs.
  EXPECT_EQ(TextInNumberColumns(u"DELETE FROM STKComboHdr WHERE [ComboNo] = N'4x'"_qs, tillNumbers),
            QStringList{u"combono '4x'"_qs});
  EXPECT_EQ(TextInNumberColumns(u"INSERT INTO DEBDeals ( [CO], [DealNo] ) VALUES ( N'0,1',N'4x')"_qs,
                                tillNumbers),
            QStringList{u"dealno '4x'"_qs});
  // The check of widths sees a value longer than its column, in the table written.
  EXPECT_EQ(TooLongForColumns(u"UPDATE POSVouchers SET [PaidTillNo] = N'123456' WHERE "
                              "CO = N'01'"_qs, hqWidths),
            QStringList{u"posvouchers.paidtillno(5) '123456'"_qs});
  EXPECT_EQ(TooLongForColumns(u"INSERT INTO POSTillAudit ( [CO], [TillNo] ) VALUES ( N'0,1', "
                              "N'12''456')"_qs, hqWidths),
            QStringList{u"postillaudit.tillno(5) '12'456'"_qs});
  // The stock reload's copy went through work tables of the till database.
  for (const char* table : {"STKMaster", "STKPrice", "STKSerialMst"})
    EXPECT_TRUE(seen.contains(u"IF OBJECT_ID(N'[%1_LinkStage]', N'U') IS NOT NULL DROP TABLE "
                              "[%1_LinkStage]"_qs.arg(QLatin1String(table))))
        << table;
  EXPECT_GT(heldChecks, 0);  // those that the cycle's rows reach
  // The bytes of every kind of image were sent.
  QStringList imageUpdates;
  for (const QString& sql : seen)
    if (sql.contains(u":imgBlob"_qs)) imageUpdates.append(sql.section(u' ', 1, 1));
  imageUpdates.sort();
  EXPECT_EQ(imageUpdates.join(u", "_qs), u"STKPromoImages, SYSRepImages, SysRepTemplates"_qs);
  QString output;
  EXPECT_EQ(RunTsqlCheck(distinct, path(u"sent.json"_qs), &output), 0) << output.toStdString();
  std::printf("%zu statements sent, %zu distinct\n%s", sent.size(), distinct.size(),
              qPrintable(output.section(u"\n"_qs, -8)));
}

}  // namespace
}  // namespace testsupport
