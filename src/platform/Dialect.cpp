// SQL Server and SQLite forms of the statements that differ between them.
#include "platform/Dialect.h"

#include <QRegularExpression>

#include <algorithm>

namespace platform {

namespace {

// The value in single quotes with its quotes doubled, behind the prefix. Built
// in one allocation: every value of every row of a refresh passes through here.
void AppendRun(QString& out, QStringView value, QStringView prefix) {
  out += prefix;
  out += u'\'';
  qsizetype from = 0;
  for (qsizetype q = value.indexOf(u'\''); q >= 0; q = value.indexOf(u'\'', q + 1)) {
    out += value.mid(from, q + 1 - from);
    out += u'\'';
    from = q + 1;
  }
  out += value.mid(from);
  out += u'\'';
}

// How a backend writes a text literal: its prefix, and what begins the next
// literal of a concatenation, straight after the last one or after a NUL
// character put in by an expression (a literal cannot hold one: the statement
// text would end there). A value that one literal cannot carry is written as
// a concatenation of literals in brackets:
// - `continues`: the server takes a backslash before a line break (LF or
//   CR LF) inside a literal for a line continuation and drops both, so a
//   literal ends after such a backslash and the break begins the next one
//   (before a lone CR too, which costs nothing);
// - `wideOpen` and `wideClose` make the first literal of a concatenation a type
//   that no length cuts: the server cuts a concatenation of shorter types at
//   4,000 characters.
struct TextLiteral {
  QStringView prefix, next, nulNext;
  bool continues;
  QStringView wideOpen, wideClose;
};

// Where the literal of `value` that begins at `from` must end: at the next
// NUL, or after the next backslash that a line break follows where the server
// reads a line continuation; the value's size when one literal carries the rest.
// It reads no further than that end, so a value of many literals is quoted in
// one pass, in time in proportion to its length.
qsizetype LiteralEnd(QStringView value, qsizetype from, const TextLiteral& form) {
  const qsizetype size = value.size();
  for (qsizetype i = from; i < size; ++i) {
    const char16_t c = value[i].unicode();
    if (c == 0) return i;
    if (c == u'\\' && form.continues && i + 1 < size &&
        (value[i + 1] == u'\n' || value[i + 1] == u'\r'))
      return i + 1;
  }
  return size;
}

// Appends to a text through a pointer, growing it in large steps: a
// concatenation may be of a great many short literals, and a QString append
// for each part would cost more than the literal itself.
class Appender {
 public:
  explicit Appender(QString& out) : out_(out), at_(out.size()) {}
  ~Appender() { out_.truncate(at_); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  void add(QStringView text) {
    char16_t* to = room(text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), to);
    at_ += text.size();
  }
  // `text` with its single quotes doubled.
  void addDoubled(QStringView text) {
    char16_t* const start = room(2 * text.size());
    char16_t* to = start;
    for (const QChar c : text) {
      *to++ = c.unicode();
      if (c == u'\'') *to++ = u'\'';
    }
    at_ += to - start;
  }

 private:
  char16_t* room(qsizetype chars) {
    if (at_ + chars > out_.size()) out_.resize(std::max(at_ + chars, 2 * out_.size()));
    return reinterpret_cast<char16_t*>(out_.data()) + at_;
  }

  QString& out_;
  qsizetype at_;  // where the next character goes
};

// Appends the literal of `value`, or the concatenation that carries every
// character of it.
void AppendText(QString& out, QStringView value, const TextLiteral& form) {
  qsizetype end = LiteralEnd(value, 0, form);
  if (end == value.size()) {
    AppendRun(out, value, form.prefix);
    return;
  }
  Appender text(out);
  text.add(u"(");
  text.add(form.wideOpen);
  text.add(form.prefix);
  text.add(u"'");
  text.addDoubled(value.first(end));
  text.add(u"'");
  text.add(form.wideClose);
  while (end < value.size()) {
    const bool nul = value[end] == QChar(0);
    const qsizetype from = nul ? end + 1 : end;
    text.add(nul ? form.nulNext : form.next);
    end = LiteralEnd(value, from, form);
    text.addDoubled(value.sliced(from, end - from));
    text.add(u"'");
  }
  text.add(u")");
}

QString QuoteText(const QString& value, const TextLiteral& form) {
  QString out;
  out.reserve(form.prefix.size() + value.size() + value.count(u'\'') + 2);
  AppendText(out, value, form);
  return out;
}

constexpr TextLiteral kSqlServerText{u"N", u" + N'", u" + NCHAR(0) + N'", true, u"CAST(",
                                     u" AS nvarchar(max))"};
constexpr TextLiteral kSQLiteText{u"", u" || '", u" || char(0) || '", false, {}, {}};

class SqlServer final : public Dialect {
 public:
  Backend backend() const override { return Backend::SqlServer; }
  QString quote(const QString& value) const override { return QuoteText(value, kSqlServerText); }
  void appendQuoted(QString& out, const QString& value) const override {
    AppendText(out, value, kSqlServerText);
  }
  QString quoteName(const QString& name) const override {
    QString inner = name;
    inner.replace(u"]"_qs, u"]]"_qs);
    return u'[' + inner + u']';
  }
  QString nolock() const override { return u" WITH (NOLOCK)"_qs; }
  QString top(int n) const override { return u"TOP(%1) "_qs.arg(n); }
  QString limit(int) const override { return {}; }
  QString dbo() const override { return u"[dbo]."_qs; }
  QStringList truncateTable(const QString& table) const override {
    return {u"DELETE FROM [dbo]."_qs + quoteName(table)};
  }
  QString linkedTable(const QString& server, const QString& table) const override {
    return quoteName(server) + u'.' + quoteName(server) + u".dbo."_qs + quoteName(table);
  }
  QStringList linkServer(const LinkedServer& s) const override {
    const QString x = quoteName(s.name);
    return {
        u"IF EXISTS(SELECT * FROM sys.servers WHERE name = %1) EXEC master.dbo.sp_dropserver "
        "@server=%2, @droplogins='droplogins';"_qs.arg(quote(s.name), x),
        u"EXEC master.dbo.sp_addlinkedserver @server=%1, @srvproduct='', @provider=%2, "
        "@datasrc=%3, @catalog=%1 ;"_qs.arg(x, quote(s.provider), quoteName(s.dataSource)),
        // A procedure's parameters are constants or variables, never an
        // expression, which the split form of a text is: the texts go
        // through variables.
        u"DECLARE @locallogin nvarchar(max) = %2, @rmtuser nvarchar(max) = %3, "
        "@rmtpassword nvarchar(max) = %4; EXEC master.dbo.sp_addlinkedsrvlogin "
        "@rmtsrvname=%1, @useself='False', @locallogin=@locallogin, @rmtuser=@rmtuser, "
        "@rmtpassword=@rmtpassword;"_qs.arg(
            x, s.localLogin.isEmpty() ? u"NULL"_qs : quote(s.localLogin), quote(s.user),
            quote(s.password)),
        u"EXEC master.dbo.sp_serveroption @server=%1, @optname='rpc', @optvalue='true';"_qs.arg(x),
        u"EXEC master.dbo.sp_serveroption @server=%1, @optname='rpc out', @optvalue='true';"_qs.arg(x),
    };
  }
  LinkedCopy linkedCopy(const QString& server, const QString& table, const QString& columns,
                        const QString& where) const override {
    // The work table goes by its bare name: the statement that makes it
    // (SELECT ... INTO) and the ones that use it then name the same table.
    const QString stage = quoteName(table + u"_LinkStage"_qs);
    const QString drop = u"IF OBJECT_ID(%1, N'U') IS NOT NULL DROP TABLE %2"_qs.arg(quote(stage), stage);
    return {.stage = {drop,
                      u"SELECT TOP(0) %1 INTO %2 FROM [dbo].%3"_qs.arg(columns, stage, quoteName(table)),
                      u"INSERT INTO %1 ( %2 ) SELECT %2 FROM %3 WHERE %4"_qs.arg(
                          stage, columns, linkedTable(server, table), where)},
            .copy = {u"INSERT INTO %1 ( %2 ) SELECT %2 FROM %3"_qs.arg(table, columns, stage)},
            .drop = {drop}};
  }
  QStringList upsert(const QString& table, const QString& where, const QString& setItems,
                     const QString& columns, const QString& values, bool dirtyRead) const override {
    const QString checked = dirtyRead ? table + nolock() : table;
    return {u"IF EXISTS ( SELECT RECID FROM %6 WHERE %2 ) UPDATE %1 SET %3 WHERE %2 "
            "ELSE INSERT INTO %1 ( %4 ) VALUES ( %5 )"_qs
                .arg(table, where, setItems, columns, values, checked)};
  }
  QString updateAliased(const QString& table, const QString& alias, const QString& setItems,
                        const QString& where) const override {
    return u"UPDATE %2 SET %3 FROM %1 %2 WHERE %4"_qs.arg(table, alias, setItems, where);
  }
  QString deleteBlock(const QString& table, const QString& where,
                      int blockSize) const override {
    return u"DELETE TOP(%1) FROM %2 WHERE %3"_qs.arg(QString::number(blockSize), table, where);
  }
  QString equalsLeavingIndexChoice(const QString& column, const QString& text) const override {
    return column + u" = "_qs + quote(text);
  }
  QString countingRows(const QString& statement) const override {
    QString body = statement.trimmed();
    if (body.endsWith(u';')) body = body.chopped(1).trimmed();
    return u"SET NOCOUNT ON;\r\n"_qs + body + u";\r\nSELECT RowsAffected = @@ROWCOUNT;"_qs;
  }
  QString linkRightsQuery() const override {
    return u"SELECT SUSER_SNAME() AS LoginName, "
           "HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY LINKED SERVER') AS LinkedServerRight, "
           "HAS_PERMS_BY_NAME(NULL, NULL, 'ALTER ANY LOGIN') AS LoginRight"_qs;
  }
  QString collationQuery() const override {
    return u"SELECT DB_NAME() AS DatabaseName, CONVERT(nvarchar(128), "
           "DATABASEPROPERTYEX(DB_NAME(), 'Collation')) AS DatabaseCollation, "
           "(SELECT is_read_committed_snapshot_on FROM sys.databases WHERE database_id = DB_ID()) "
           "AS ReadCommittedSnapshot"_qs;
  }
  QString columnCollationQuery(const QStringList& tables, const QString& column) const override {
    QStringList rows;
    for (const QString& table : tables)
      rows.append(u"SELECT COALESCE((SELECT collation_name FROM sys.columns WHERE object_id = "
                  "OBJECT_ID(%1) AND name = %2), CONVERT(nvarchar(128), "
                  "DATABASEPROPERTYEX(DB_NAME(), 'Collation'))) AS ColumnCollation"_qs.arg(
                      quote(table), quote(column)));
    return rows.join(u" UNION ALL "_qs);
  }
  QString databaseStateQuery(const QString& database) const override {
    const QString named = u"FROM sys.databases WHERE name = "_qs + quote(database);
    return u"SELECT HAS_PERMS_BY_NAME(NULL, NULL, 'VIEW ANY DATABASE') AS SeesEvery, "
           "(SELECT state_desc %1) AS State, (SELECT user_access_desc %1) AS Access"_qs.arg(named);
  }
  QString databaseIdentityQuery() const override {
    return u"SELECT CONVERT(nvarchar(128), SERVERPROPERTY('ServerName')) AS ServerName, "
           "DB_NAME() AS DatabaseName"_qs;
  }
  QString exclusiveUseQuery() const override {
    // Run as a batch of its own, so that its settings end with it and only
    // its one row answers (the procedure's own counts stay unsent).
    return u"EXEC(N'SET NOCOUNT ON; DECLARE @Granted int; EXEC @Granted = sp_getapplock "
           "@Resource = N''tillserver'', @LockMode = ''Exclusive'', @LockOwner = ''Session'', "
           "@LockTimeout = 0; SELECT @Granted AS Granted')"_qs;
  }
  QStringList connectStatements(int lockWaitMs) const override {
    return {u"SET LOCK_TIMEOUT "_qs + QString::number(lockWaitMs)};
  }
};

class SQLite final : public Dialect {
 public:
  Backend backend() const override { return Backend::SQLite; }
  QString quote(const QString& value) const override { return QuoteText(value, kSQLiteText); }
  void appendQuoted(QString& out, const QString& value) const override {
    AppendText(out, value, kSQLiteText);
  }
  QString quoteName(const QString& name) const override {
    if (!name.contains(u']')) return u'[' + name + u']';
    QString inner = name;
    inner.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + inner + u'"';
  }
  QString nolock() const override { return {}; }
  QString top(int) const override { return {}; }
  QString limit(int n) const override { return u" LIMIT %1"_qs.arg(n); }
  QString dbo() const override { return {}; }
  QStringList truncateTable(const QString& table) const override {
    // Every table of ours has an AUTOINCREMENT key, so sqlite_sequence exists.
    return {u"DELETE FROM "_qs + quoteName(table),
            u"DELETE FROM sqlite_sequence WHERE name = "_qs + quote(table) + u" COLLATE NOCASE"_qs};
  }
  QString linkedTable(const QString& server, const QString& table) const override {
    return quoteName(server) + u'.' + quoteName(table);
  }
  QStringList linkServer(const LinkedServer&) const override {
    return {};  // the connection attaches the file around each statement that reads it
  }
  LinkedCopy linkedCopy(const QString& server, const QString& table, const QString& columns,
                        const QString& where) const override {
    return {.stage = {},
            .copy = {u"INSERT INTO %1 ( %2 ) SELECT %2 FROM %3 WHERE %4"_qs.arg(
                table, columns, linkedTable(server, table), where)},
            .drop = {}};
  }
  QStringList upsert(const QString& table, const QString& where, const QString& setItems,
                     const QString& columns, const QString& values, bool) const override {
    return {u"UPDATE %1 SET %3 WHERE %2"_qs.arg(table, where, setItems),
            u"INSERT INTO %1 ( %3 ) SELECT %4 WHERE NOT EXISTS ( SELECT 1 FROM %1 WHERE %2 )"_qs
                .arg(table, where, columns, values)};
  }
  QString updateAliased(const QString& table, const QString& alias, const QString& setItems,
                        const QString& where) const override {
    return u"UPDATE %1 AS %2 SET %3 WHERE %4"_qs.arg(table, alias, setItems, where);
  }
  QString deleteBlock(const QString& table, const QString& where,
                      int blockSize) const override {
    return u"DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 WHERE %2 LIMIT %3)"_qs.arg(
        table, where, QString::number(blockSize));
  }
  bool growsDeleteBlocks() const override { return true; }
  QString equalsLeavingIndexChoice(const QString& column, const QString& text) const override {
    return u'+' + column + u" = "_qs + quote(text);
  }
  QString countingRows(const QString& statement) const override { return statement; }
  QString linkRightsQuery() const override { return {}; }
  QString collationQuery() const override { return {}; }
  QString columnCollationQuery(const QStringList&, const QString&) const override { return {}; }
  QStringList connectStatements(int) const override { return {}; }
};

}  // namespace

bool IsCaseSensitiveCollation(const QString& collation) {
  static const QRegularExpression sensitive(u"(^|_)(CS|BIN2?)(_|$)"_qs,
                                            QRegularExpression::CaseInsensitiveOption);
  return sensitive.match(collation).hasMatch();
}

const Dialect& SqlServerDialect() {
  static const SqlServer d;
  return d;
}

const Dialect& SQLiteDialect() {
  static const SQLite d;
  return d;
}

const Dialect& DialectFor(Backend backend) {
  return backend == Backend::SqlServer ? SqlServerDialect() : SQLiteDialect();
}

}  // namespace platform
