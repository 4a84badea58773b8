// The recording connection. See RecordingServer.h.
#include "support/RecordingServer.h"

#include <QStringList>
#include <algorithm>

#include "schema/SchemaDialect.h"

namespace testsupport {

namespace {

// A piece built in both forms: open, the SQL Server text, separator, the
// SQLite text, close. Pieces nest (a quoted value inside an upsert).
constexpr char16_t kOpen = u'\uE000', kSeparator = u'\uE001', kClose = u'\uE002';

// Equal texts pass through without marks, so only differing text is marked; Both("a", "b") gives
// open, a, separator, b, close, which RecordedForm turns into "a" on side 0 and "b" on side 1.
QString Both(const QString& sqlServer, const QString& sqlite) {
  if (sqlServer == sqlite) return sqlServer;
  return kOpen + sqlServer + kSeparator + sqlite + kClose;
}

// Lists of different lengths pair up in order; the shorter one is padded with
// empty statements (not run on that side).
QStringList BothLists(const QStringList& sqlServer, const QStringList& sqlite) {
  QStringList out;
  for (qsizetype i = 0; i < std::max(sqlServer.size(), sqlite.size()); ++i)
    out.append(Both(sqlServer.value(i), sqlite.value(i)));
  return out;
}

const platform::Dialect& SS() { return platform::SqlServerDialect(); }
const platform::Dialect& SL() { return platform::SQLiteDialect(); }

// Reports the SQL Server backend, so callers take their SQL Server paths, while each text it
// builds holds both forms, one from each real dialect.
class BothDialect final : public platform::Dialect {
 public:
  platform::Backend backend() const override { return platform::Backend::SqlServer; }
  QString quote(const QString& v) const override { return Both(SS().quote(v), SL().quote(v)); }
  QString nolock() const override { return Both(SS().nolock(), SL().nolock()); }
  QString top(int n) const override { return Both(SS().top(n), SL().top(n)); }
  QString limit(int n) const override { return Both(SS().limit(n), SL().limit(n)); }
  QString dbo() const override { return Both(SS().dbo(), SL().dbo()); }
  QStringList truncateTable(const QString& t) const override {
    return BothLists(SS().truncateTable(t), SL().truncateTable(t));
  }
  QString linkedTable(const QString& s, const QString& t) const override {
    return Both(SS().linkedTable(s, t), SL().linkedTable(s, t));
  }
  QStringList linkServer(const LinkedServer& s) const override {
    return BothLists(SS().linkServer(s), SL().linkServer(s));
  }
  // The stage, copy and drop lists are each paired separately.
  LinkedCopy linkedCopy(const QString& server, const QString& table, const QString& columns,
                        const QString& where) const override {
    const LinkedCopy ss = SS().linkedCopy(server, table, columns, where);
    const LinkedCopy sl = SL().linkedCopy(server, table, columns, where);
    return {BothLists(ss.stage, sl.stage), BothLists(ss.copy, sl.copy), BothLists(ss.drop, sl.drop)};
  }
  QStringList upsert(const QString& table, const QString& where, const QString& setItems,
                     const QString& columns, const QString& values, bool dirtyRead) const override {
    return BothLists(SS().upsert(table, where, setItems, columns, values, dirtyRead),
                     SL().upsert(table, where, setItems, columns, values, dirtyRead));
  }
  QString updateAliased(const QString& t, const QString& a, const QString& s,
                        const QString& w) const override {
    return Both(SS().updateAliased(t, a, s, w), SL().updateAliased(t, a, s, w));
  }
  QString deleteBlock(const QString& t, const QString& w, int n) const override {
    return Both(SS().deleteBlock(t, w, n), SL().deleteBlock(t, w, n));
  }
  QString equalsLeavingIndexChoice(const QString& c, const QString& t) const override {
    return Both(SS().equalsLeavingIndexChoice(c, t), SL().equalsLeavingIndexChoice(c, t));
  }
  QString quoteName(const QString& n) const override {
    return Both(SS().quoteName(n), SL().quoteName(n));
  }
  QString countingRows(const QString& s) const override {
    return Both(SS().countingRows(s), SL().countingRows(s));
  }
  QString linkRightsQuery() const override {
    return Both(SS().linkRightsQuery(), SL().linkRightsQuery());
  }
  QString collationQuery() const override {
    return Both(SS().collationQuery(), SL().collationQuery());
  }
  QString columnCollationQuery(const QStringList& t, const QString& c) const override {
    return Both(SS().columnCollationQuery(t, c), SL().columnCollationQuery(t, c));
  }
  QString databaseIdentityQuery() const override {
    return Both(SS().databaseIdentityQuery(), SL().databaseIdentityQuery());
  }
  QString exclusiveUseQuery() const override {
    return Both(SS().exclusiveUseQuery(), SL().exclusiveUseQuery());
  }
  QStringList connectStatements(int lockWaitMs) const override {
    return BothLists(SS().connectStatements(lockWaitMs), SL().connectStatements(lockWaitMs));
  }
};

const schema::SchemaDialect& SSS() { return schema::SchemaDialect::For(SS()); }
const schema::SchemaDialect& SLS() { return schema::SchemaDialect::For(SL()); }

// Same pairing for the schema statements: each query or statement holds the SQL Server and SQLite
// forms of the same call.
class BothSchema final : public schema::SchemaDialect {
 public:
  QString tableExistsQuery(const QString& t) const override {
    return Both(SSS().tableExistsQuery(t), SLS().tableExistsQuery(t));
  }
  QString columnsQuery(const QString& t) const override {
    return Both(SSS().columnsQuery(t), SLS().columnsQuery(t));
  }
  QString defaultConstraintQuery(const QString& t, const QString& c) const override {
    return Both(SSS().defaultConstraintQuery(t, c), SLS().defaultConstraintQuery(t, c));
  }
  QString indexExistsQuery(const QString& i) const override {
    return Both(SSS().indexExistsQuery(i), SLS().indexExistsQuery(i));
  }
  QString droppableIndexQuery(const QString& t, const QString& i) const override {
    return Both(SSS().droppableIndexQuery(t, i), SLS().droppableIndexQuery(t, i));
  }
  QString columnIndexesQuery(const QString& t, const QString& c) const override {
    return Both(SSS().columnIndexesQuery(t, c), SLS().columnIndexesQuery(t, c));
  }
  // The work runs on SQLite, which keeps no widths; the SQL Server width
  // changes are checked as registered shapes.
  bool keepsColumnWidths() const override { return SLS().keepsColumnWidths(); }
  // Like column widths, locking follows SQLite, the side that actually runs.
  bool locksWholeDatabase() const override { return SLS().locksWholeDatabase(); }
  QString syncLevelQuery() const override {
    return Both(SSS().syncLevelQuery(), SLS().syncLevelQuery());
  }
  QString setSyncLevel(const QString& l) const override {
    return Both(SSS().setSyncLevel(l), SLS().setSyncLevel(l));
  }
  QString buildSyncLevel() const override {
    return Both(SSS().buildSyncLevel(), SLS().buildSyncLevel());
  }
  QString createTable(const QString& n, const schema::TableDef& t) const override {
    return Both(SSS().createTable(n, t), SLS().createTable(n, t));
  }
  QString createNewTable(const QString& n, const schema::TableDef& t) const override {
    return Both(SSS().createNewTable(n, t), SLS().createNewTable(n, t));
  }
  QString addPrimaryKey(const QString& t) const override {
    return Both(SSS().addPrimaryKey(t), SLS().addPrimaryKey(t));
  }
  QString dropTable(const QString& t) const override {
    return Both(SSS().dropTable(t), SLS().dropTable(t));
  }
  QString addColumn(const QString& t, const QString& c, const QString& d) const override {
    return Both(SSS().addColumn(t, c, d), SLS().addColumn(t, c, d));
  }
  QString alterColumn(const QString& t, const QString& c, const QString& d) const override {
    return Both(SSS().alterColumn(t, c, d), SLS().alterColumn(t, c, d));
  }
  QString dropConstraint(const QString& t, const QString& c) const override {
    return Both(SSS().dropConstraint(t, c), SLS().dropConstraint(t, c));
  }
  QString dropColumn(const QString& t, const QString& c) const override {
    return Both(SSS().dropColumn(t, c), SLS().dropColumn(t, c));
  }
  QString createIndex(const QString& t, const QString& i, const QString& c) const override {
    return Both(SSS().createIndex(t, i, c), SLS().createIndex(t, i, c));
  }
  QString dropIndex(const QString& t, const QString& i) const override {
    return Both(SSS().dropIndex(t, i), SLS().dropIndex(t, i));
  }
  QString columnDeclaration(const QString& k) const override {
    return Both(SSS().columnDeclaration(k), SLS().columnDeclaration(k));
  }
  QString addedColumnDeclaration(const QString& t, const QString& s,
                                 const QString& d) const override {
    return Both(SSS().addedColumnDeclaration(t, s, d), SLS().addedColumnDeclaration(t, s, d));
  }
};

// Program-lifetime instances; RecordingServer registers kBothSchema as the schema dialect of kBoth
// while it exists.
const BothDialect kBoth;
const BothSchema kBothSchema;

// Nothing but blanks and statement ends: nothing to run.
bool Blank(const QString& text) {
  for (QChar c : text)
    if (!c.isSpace() && c != u';') return false;
  return true;
}

}  // namespace

// Copies plain characters, and at each open mark finds its matching close by counting nested opens
// and noting the separator at depth 0, then recurses into the chosen side; for A, open, x, open,
// p, separator, q, close, separator, y, close, side 0 gives "Axp" and side 1 gives "Ay".
QString RecordedForm(const QString& text, int side) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != kOpen) {
      out += text[i];
      continue;
    }
    int depth = 0;
    qsizetype separator = -1, close = text.size();
    for (qsizetype j = i + 1; j < text.size(); ++j) {
      const QChar c = text[j];
      if (c == kOpen) {
        ++depth;
      } else if (c == kClose) {
        // The depth is compared before it is decremented, so only a close at depth 0 ends this
        // piece; inner closes just step the depth back.
        if (depth-- == 0) {
          close = j;
          break;
        }
      } else if (c == kSeparator && depth == 0) {
        separator = j;
      }
    }
    out += side == 0 ? RecordedForm(text.mid(i + 1, separator - i - 1), side)
                     : RecordedForm(text.mid(separator + 1, close - separator - 1), side);
    // Moves past the whole piece; the loop's increment then steps past its close mark.
    i = close;
  }
  return out;
}

// Installs this object as the statement tap and registers the paired schema dialect; the
// destructor clears both, so they last exactly as long as this object.
RecordingServer::RecordingServer() {
  platform::SetStatementTap(this);
  schema::SchemaDialect::Register(kBoth, &kBothSchema);
}

RecordingServer::~RecordingServer() {
  platform::SetStatementTap(nullptr);
  schema::SchemaDialect::Register(kBoth, nullptr);
}

void RecordingServer::answer(const QString& sqlServerStart, const QString& sqliteQuery) {
  // Answers are checked in the order added, so an earlier prefix wins over a later one.
  answers_.emplace_back(sqlServerStart, sqliteQuery);
}

// The backend asked for is ignored; every connection gets the paired dialect.
const platform::Dialect& RecordingServer::dialect(platform::Backend) const { return kBoth; }

// While paused, the SQLite form runs without checking answers; otherwise a registered prefix of
// the SQL Server form swaps in its canned SQLite query, and a blank SQLite form, such as padding
// from BothLists, gives an empty string.
QString RecordingServer::toRun(const QString& sql) {
  if (paused) return RecordedForm(sql, 1);
  const QString sqlServer = RecordedForm(sql, 0);
  for (const auto& [start, query] : answers_)
    if (sqlServer.startsWith(start)) return query;
  const QString sqlite = RecordedForm(sql, 1);
  return Blank(sqlite) ? QString() : sqlite;
}

// Records the SQL Server form with how it was sent, skipping blank forms and everything sent while
// paused.
void RecordingServer::sent(const QString& sql, const platform::SentStatement& how) {
  if (paused) return;
  const QString sqlServer = RecordedForm(sql, 0);
  if (!Blank(sqlServer)) statements.push_back({sqlServer, how});
}

}  // namespace testsupport
