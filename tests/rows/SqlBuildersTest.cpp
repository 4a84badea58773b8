// The building blocks of the refreshes: value conversion, the INSERT and upsert
// shapes, and the one-pass text filler.
#include <gtest/gtest.h>

#include <QDateTime>

#include "platform/Database.h"
#include "rows/SqlBuilders.h"

namespace rows {
namespace {

struct ConversionCase {
  QVariant value;
  ValueKind kind;
  const char* expected;
};

TEST(RefreshBuilders, ConvertsValuesByColumnKind) {
  const ConversionCase cases[] = {
      {QVariant(), ValueKind::Text, ""},
      {QVariant(), ValueKind::Int, "0"},
      {QVariant(), ValueKind::Float, "0"},
      {QVariant(u"  O'Brien  "_qs), ValueKind::Text, "  O'Brien  "},  // untrimmed, unquoted
      {QVariant(qlonglong(100000)), ValueKind::Int, "100000"},
      {QVariant(-7), ValueKind::Int, "-7"},
      {QVariant(12.5), ValueKind::Float, "12.5"},
      {QVariant(100.0), ValueKind::Float, "100"},
      {QVariant(0.125), ValueKind::Float, "0.125"},
      {QVariant(0.000001), ValueKind::Float, "1E-6"},
      // Dates and times as the program writes them, never Qt's ISO text.
      {QVariant(QDate(2025, 7, 5)), ValueKind::Text, "2025/07/05"},
      {QVariant(QTime(9, 5, 7)), ValueKind::Text, "09:05:07"},
      {QVariant(QDateTime(QDate(2025, 7, 5), QTime(0, 0))), ValueKind::Text, "2025/07/05"},
      {QVariant(QDateTime(QDate(2025, 7, 5), QTime(10, 0, 0, 500))), ValueKind::Text,
       "2025/07/05 10:00:00"},
      {QVariant(QMetaType(QMetaType::QDateTime)), ValueKind::Text, ""},
  };
  for (const ConversionCase& c : cases)
    EXPECT_EQ(ConvertValue(c.value, c.kind).toStdString(), c.expected) << c.value.toString().toStdString();
}

TEST(RefreshBuilders, ADateTheDriverCouldNotReadFailsTheRow) {
  EXPECT_THROW(ConvertValue(QVariant(QDate(2025, 2, 30)), ValueKind::Text), platform::DbError);
}

TEST(RefreshBuilders, KindsFollowTheCatalogueDeclaration) {
  EXPECT_EQ(KindOfDeclaration("int"), ValueKind::Int);
  EXPECT_EQ(KindOfDeclaration("int DEFAULT 0"), ValueKind::Int);
  EXPECT_EQ(KindOfDeclaration("float DEFAULT 0"), ValueKind::Float);
  EXPECT_EQ(KindOfDeclaration("nvarchar(10)"), ValueKind::Text);
  EXPECT_EQ(KindOfDeclaration("ntext"), ValueKind::Text);
}

TEST(RefreshBuilders, InsertHasTheBracketedColumnsAndTheValuesWithoutBlanks) {
  const platform::Dialect& d = platform::SqlServerDialect();
  const QString head = InsertHead(u"SYSTxTp"_qs, {u"ModCode"_qs, u"TxTp"_qs, u"DefSeqNo"_qs}, d);
  EXPECT_EQ(InsertStatement(head, {d.quote(u"POS"_qs), d.quote(u"it's"_qs), d.quote(u"3"_qs)}),
            u"INSERT INTO SYSTxTp ( [ModCode], [TxTp], [DefSeqNo] ) VALUES ( N'POS',N'it''s',N'3')"_qs);
}

// Several rows go in one statement, each a bracketed list; a secret column is
// masked, and the binary column written empty, in every row.
TEST(RefreshBuilders, InsertOfSeveralRowsTreatsEachRowAlike) {
  const InsertBuilder insert(u"SYSUser"_qs, {u"UserCode"_qs, u"UserPswd"_qs, u"Photo"_qs},
                             platform::SqlServerDialect());
  const QStringList rows{u"ann"_qs, u"pw1"_qs, u""_qs, u"o'b"_qs, u""_qs, u""_qs, u"cy"_qs, u"pw3"_qs, u""_qs};
  const QString head = u"INSERT INTO SYSUser ( [UserCode], [UserPswd], [Photo] ) VALUES "_qs;
  EXPECT_EQ(insert.text(rows, 2),
            head + u"( N'ann',N'pw1',''),( N'o''b',N'',''),( N'cy',N'pw3','')"_qs);
  EXPECT_EQ(insert.secretValues(rows), (QStringList{u"pw1"_qs, u"pw3"_qs}));
  EXPECT_EQ(insert.shownText(rows),
            head + u"( N'ann',N'*****',N''),( N'o''b',N'',N''),( N'cy',N'*****',N'')"_qs);
  EXPECT_EQ(insert.text(rows.mid(0, 3)), head + u"( N'ann',N'pw1',N'')"_qs);
}

// Values that are not whole rows would shift every later value into the wrong
// column: the builder refuses them rather than build such a statement.
TEST(RefreshBuilders, InsertTakesWholeRowsOnly) {
  const InsertBuilder insert(u"T"_qs, {u"A"_qs, u"B"_qs}, platform::SqlServerDialect());
  EXPECT_EQ(insert.prepared(), u"INSERT INTO T ( [A], [B] ) VALUES ( ?,?)"_qs);
  for (const QStringList& values : {QStringList{}, QStringList{u"a"_qs},
                                    QStringList{u"a"_qs, u"b"_qs, u"c"_qs}})
    EXPECT_THROW((void)insert.text(values), platform::DbError) << values.size() << " values";
}

// The rows of a multi-row INSERT are handed on in groups of 1,000 rows at most
// and about 256k characters of text, the last group too; a row wider than that
// goes alone.
TEST(RefreshBuilders, InsertGroupsKeepWithinTheRowAndTextLimits) {
  const InsertBuilder insert(u"T"_qs, {u"A"_qs, u"B"_qs}, platform::SqlServerDialect());
  const auto groupsOf = [&](qsizetype rows, qsizetype width) {
    std::vector<qsizetype> sizes;  // the rows of each group
    InsertGroups groups([&](const QStringList& values) {
      if (values.size() > 2) {
        EXPECT_LE(insert.text(values).size(), 256 * 1024 + 64) << values.size() / 2 << " rows";
      }
      sizes.push_back(values.size() / 2);
      return true;
    });
    for (qsizetype i = 0; i < rows; ++i)
      EXPECT_TRUE(groups.add({QString::number(i), QString(width, u'x')}));
    EXPECT_TRUE(groups.finish());
    return sizes;
  };
  using Sizes = std::vector<qsizetype>;
  EXPECT_EQ(groupsOf(2500, 1), (Sizes{1000, 1000, 500}));
  EXPECT_EQ(groupsOf(1000, 1), Sizes{1000});
  EXPECT_EQ(groupsOf(1001, 1), (Sizes{1000, 1}));
  EXPECT_EQ(groupsOf(0, 1), Sizes{});
  EXPECT_EQ(groupsOf(5, 100 * 1024), (Sizes{2, 2, 1}));  // a third row would pass 256k
  EXPECT_EQ(groupsOf(2, 300 * 1024).size(), 2u);  // each alone, though over the cap

  // A group that cannot be sent stops the rows.
  InsertGroups refused([](const QStringList&) { return false; });
  bool added = true;
  for (int i = 0; i < 1001 && added; ++i) added = refused.add({u"a"_qs, u"b"_qs});
  EXPECT_FALSE(added);
}

TEST(RefreshBuilders, UpsertGoesThroughTheDialect) {
  const QStringList sqlServer = UpsertStatements(platform::SqlServerDialect(), u"T"_qs,
                                                 u"K = N'1'"_qs, {u"K"_qs, u"V"_qs}, {u"N'1'"_qs, u"N'x'"_qs});
  ASSERT_EQ(sqlServer.size(), 1);
  EXPECT_EQ(sqlServer[0], u"IF EXISTS ( SELECT RECID FROM T WITH (NOLOCK) WHERE K = N'1' ) "
                          "UPDATE T SET [K] = N'1', [V] = N'x' WHERE K = N'1' "
                          "ELSE INSERT INTO T ( [K], [V] ) VALUES ( N'1',N'x' )"_qs);
  EXPECT_EQ(UpsertStatements(platform::SQLiteDialect(), u"T"_qs, u"K = '1'"_qs, {u"K"_qs}, {u"'1'"_qs}).size(), 2);
}

TEST(RefreshBuilders, FillTextReplacesPlaceholdersOnce) {
  EXPECT_EQ(FillText(u"Processing {type} : SysCompany"_qs, {{u"type"_qs, QString()}}),
            u"Processing  : SysCompany"_qs);
  // A value that looks like a placeholder is not filled again; unknown names stay.
  EXPECT_EQ(FillText(u"[{company}] - {branch} {other}"_qs,
                     {{u"company"_qs, u"{branch}"_qs}, {u"branch"_qs, u"001"_qs}}),
            u"[{branch}] - 001 {other}"_qs);
}

}  // namespace
}  // namespace rows
