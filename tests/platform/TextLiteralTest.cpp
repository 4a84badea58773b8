// Text as the dialects quote it: read back by SQL Server's own rules, every
// value is the one quoted; a value that one literal carries stays one literal.
#include <gtest/gtest.h>

#include "platform/Dialect.h"
#include "rows/SqlBuilders.h"
#include "support/TsqlText.h"
#include "tsql/TsqlShapes.h"

namespace {

const QChar kNul(0);

// Values that one literal would not carry to SQL Server as they are, and
// others that it carries, with what sits next to them.
std::vector<QString> HardValues() {
  const QString run3000(3000, u'x');
  return {
      u"a\\\nb"_qs,
      u"a\\\r\nb"_qs,
      u"\\\n"_qs,
      u"two\\\\\n\\\\\r\nbreaks\\\n\\\n"_qs,
      u"lone CR\\\rkept"_qs,
      u"end\\"_qs,
      u"\\"_qs,
      u"quote after\\'"_qs,
      run3000 + kNul + run3000,
      kNul + run3000 + u"\\\n"_qs + run3000,
      QString(kNul),
      u"a\\"_qs + kNul + u"\nb"_qs,
      u"\uFEFFx"_qs,
      u"O'Brien''s ''"_qs,
      QString(9000, u'y'),
      u"\U0001F600 caf\u00e9 \U0001D11E"_qs,
      u"\x01\x02\t\x1b[2J\x7f\r\n\n\r"_qs,
      u""_qs,
  };
}

// What one literal carries as it is on SQL Server: no NUL, no backslash
// before a line break.
bool OneLiteralCarries(const QString& value) {
  return !value.contains(kNul) && !value.contains(u"\\\n"_qs) && !value.contains(u"\\\r"_qs);
}

TEST(TextLiterals, EverySqlServerLiteralReadsBackAsTheValue) {
  const platform::Dialect& d = platform::SqlServerDialect();
  for (const QString& v : HardValues()) {
    SCOPED_TRACE(v.left(40).toUtf8().toHex().toStdString());
    const QString quoted = d.quote(v);
    EXPECT_EQ(testsupport::TsqlText(quoted), v);
    QString appended = u"VALUES ("_qs;
    d.appendQuoted(appended, v);
    EXPECT_EQ(appended, u"VALUES ("_qs + quoted);
    if (OneLiteralCarries(v)) {
      EXPECT_EQ(quoted, u"N'"_qs + QString(v).replace(u"'"_qs, u"''"_qs) + u'\'');
    }
  }
  // A concatenation keeps to what it needs: its first literal made a max type,
  // the others left as they are.
  EXPECT_EQ(d.quote(u"a\\\nb"_qs), u"(CAST(N'a\\' AS nvarchar(max)) + N'\nb')"_qs);
  EXPECT_EQ(d.quote(u"a"_qs + kNul + u"b'"_qs), u"(CAST(N'a' AS nvarchar(max)) + NCHAR(0) + N'b''')"_qs);
}

// The reader applies the server's rules: quoting that only doubles the quotes
// loses a continued line, and a concatenation of no max type is cut.
TEST(TextLiterals, TheServersRulesLoseWhatPlainQuotingSends) {
  EXPECT_EQ(testsupport::TsqlText(u"N'a\\\nb'"_qs), u"ab"_qs);
  EXPECT_EQ(testsupport::TsqlText(u"N'a\\\r\nb\\\rc\\'"_qs), u"ab\\\rc\\"_qs);
  const QString run3000(3000, u'x');
  EXPECT_EQ(testsupport::TsqlText(u"(N'%1' + NCHAR(0) + N'%1')"_qs.arg(run3000)).size(), 4000);
  EXPECT_EQ(testsupport::TsqlText(u"N'%1' + N'%1'"_qs.arg(run3000 + run3000)).size(), 12000);
}

// A multi-row INSERT of hard values stores each of them, whichever way the
// rows fall.
TEST(TextLiterals, AMultiRowInsertStoresEveryValue) {
  const std::vector<QString> hard = HardValues();
  const QStringList values(hard.begin(), hard.end());
  const rows::InsertBuilder insert(u"T"_qs, {u"a"_qs, u"b"_qs}, platform::SqlServerDialect());
  const QStringList even = values.mid(0, values.size() / 2 * 2);
  std::vector<QStringList> expected;
  for (qsizetype i = 0; i < even.size(); i += 2) expected.push_back(even.mid(i, 2));
  EXPECT_EQ(testsupport::TsqlInsertRows(insert.text(even)), expected);
}

// The SQLite forms are as they were: SQLite reads no line continuation and
// cuts no concatenation.
TEST(TextLiterals, SQLiteLiteralsKeepTheirForm) {
  const platform::Dialect& d = platform::SQLiteDialect();
  EXPECT_EQ(d.quote(u"a\\\nb'"_qs), u"'a\\\nb'''"_qs);
  EXPECT_EQ(d.quote(u"a"_qs + kNul + u"b"_qs), u"('a' || char(0) || 'b')"_qs);
}

}  // namespace

TSQL_SHAPES(quoted_text) {
  const platform::Dialect& d = platform::SqlServerDialect();
  QStringList statements;
  for (const QString& v : HardValues())
    statements.append(u"UPDATE SysControl SET LocalTxTp = %1 WHERE PCName = %1"_qs.arg(d.quote(v)));
  const std::vector<QString> hard = HardValues();
  const rows::InsertBuilder insert(u"T"_qs, {u"a"_qs}, d);
  statements.append(insert.text(QStringList(hard.begin(), hard.end())));
  return statements;
}
