// Text helpers, batches and conversions of the program-wide state.
#include <QFile>

#include "support/TestEnv.h"
#include "tsql/TsqlShapes.h"

using namespace core;
using platform::SQLiteDialect;
using platform::SqlServerDialect;

namespace {

class Helpers : public testsupport::TillTest {};

TEST_F(Helpers, BatchKeepsOrderAndOnlyExactNewEmptiesIt) {
  // Only the exact text "NEW" empties batch 1 before adding; each statement is saved with " ;"
  // appended and statements are joined by CR LF.
  AddSQL(u"DELETE FROM X"_qs, u"NEW"_qs);
  AddSQL(u"INSERT INTO X VALUES ('a')"_qs, QString());
  EXPECT_EQ(G().SQLMemo1.text(), u"DELETE FROM X ;\r\nINSERT INTO X VALUES ('a') ;"_qs);

  AddSQL(u"UPDATE X SET a = 1"_qs, u"new"_qs);  // lower case only appends
  EXPECT_EQ(G().SQLMemo1.statements().size(), 3);
  // AddSQL2 fills the second batch, SQLMemo2, so the count of batch 1 stays at 3. ClearSQL below
  // empties only batch 1.
  AddSQL2(u"DELETE FROM Y"_qs, u"NEW"_qs);
  EXPECT_EQ(G().SQLMemo1.statements().size(), 3);  // batch 2 is separate
  ClearSQL();
  EXPECT_TRUE(G().SQLMemo1.isEmpty());
  EXPECT_FALSE(G().SQLMemo2.isEmpty());
}

// The date is always written as yyyy/MM/dd, whatever the month and year. The cases cross a leap
// February, a year end and a 14-day step back into the previous year.
TEST_F(Helpers, DatesAndTimesAreFixedFormatsAcrossMonthEnds) {
  struct Case { QDate today; int offset; const char* expected; };
  const Case cases[] = {
      {QDate(2025, 3, 1), -1, "2025/02/28"}, {QDate(2024, 3, 1), -1, "2024/02/29"},
      {QDate(2025, 7, 5), 0, "2025/07/05"},  {QDate(2025, 12, 31), 1, "2026/01/01"},
      {QDate(2025, 1, 10), -14, "2024/12/27"},
  };
  for (const Case& c : cases) {
    // The fixture clock is set to 09:05:07 on each case's day, so GetDateStr(offset) counts days
    // from that day.
    clock.current = QDateTime(c.today, QTime(9, 5, 7));
    EXPECT_EQ(GetDateStr(c.offset), QString::fromLatin1(c.expected));
  }
  EXPECT_EQ(GetTimeStr(), u"09:05:07"_qs);
  EXPECT_EQ(DateToYMD(u"2025/07/05"_qs), u"20250705"_qs);
}

TEST_F(Helpers, HoursMinutesSecondsConvertBothWays) {
  EXPECT_EQ(SecondsToHMS(1200), u"00:20:00"_qs);
  // Hours do not wrap at a day: 90061 = 25*3600 + 60 + 1 gives 25:01:01. Negative input is floored
  // to 00:00:00.
  EXPECT_EQ(SecondsToHMS(90061), u"25:01:01"_qs);
  EXPECT_EQ(SecondsToHMS(0), u"00:00:00"_qs);
  EXPECT_EQ(SecondsToHMS(-5), u"00:00:00"_qs);
  // 9*3600 + 5*60 + 7 = 32707. Blank text gives 0, while non-digits or a missing colon throw
  // ConversionError.
  EXPECT_EQ(HMSToSeconds(u"09:05:07"_qs), 32707);
  EXPECT_EQ(HMSToSeconds(u"  "_qs), 0);
  EXPECT_EQ(HMSToSeconds(u"25:01:01"_qs), 90061);
  EXPECT_THROW(HMSToSeconds(u"ab:cd:ef"_qs), ConversionError);
  EXPECT_THROW(HMSToSeconds(u"1200"_qs), ConversionError);
}

TEST_F(Helpers, QuotingDoublesQuotesPerDialect) {
  EXPECT_EQ(SQLiteDialect().quote(u"O'Brien"_qs), u"'O''Brien'"_qs);
  // SQL Server literals carry the N prefix. Both dialects double an embedded single quote.
  EXPECT_EQ(SqlServerDialect().quote(u"O'Brien"_qs), u"N'O''Brien'"_qs);
  EXPECT_EQ(SQLiteDialect().quote(QString()), u"''"_qs);
  EXPECT_EQ(QuotedList({u"STKMST"_qs, u"STKSPA"_qs}, SQLiteDialect()), u"'STKMST', 'STKSPA'"_qs);
  EXPECT_EQ(QuotedList({}, SQLiteDialect()), QString());
  // Each dialect doubles its own closing quote character inside a name, ] for SQL Server and " for
  // SQLite.
  EXPECT_EQ(SqlServerDialect().quoteName(u"a]b"_qs), u"[a]]b]"_qs);
  EXPECT_EQ(SQLiteDialect().quoteName(u"a]b\"c"_qs), u"\"a]b\"\"c\""_qs);
  EXPECT_EQ(SQLiteDialect().quoteName(u"SysTax"_qs), u"[SysTax]"_qs);
  EXPECT_EQ(PadLeft(u"7"_qs, u'0', 2), u"07"_qs);
  EXPECT_EQ(PadLeft(u"123"_qs, u'0', 2), u"123"_qs);
}

TEST_F(Helpers, AuditStampsCarryDateTimeUserAndMachine) {
  G().TillContext.PCName = u"TILL'PC"_qs;
  // The expected stamp relies on the fixture clock reading 2025/07/05 10:00:00. The machine name
  // is quoted like any value, and AuditValues ends with the closing bracket of a VALUES list.
  EXPECT_EQ(AuditValues(SQLiteDialect()), u"'2025/07/05','10:00:00','OTSSERVICE','TILL''PC')"_qs);
  EXPECT_EQ(AuditSetClause(SQLiteDialect()),
            u"DTODATE  = '2025/07/05',DTOTIME  = '10:00:00',DTOUSER  = 'OTSSERVICE',"
            "DTOMACID = 'TILL''PC'"_qs);
}

// The text has at most fifteen significant digits. It switches to E notation below 0.00001 and
// from 1E15 up, so 999999999999999.9 rounds up to 1E15.
TEST_F(Helpers, FloatsAreGeneralDecimalWithFifteenDigits) {
  struct Case { double value; const char* text; };
  const Case cases[] = {
      {0, "0"},           {1, "1"},
      {-2.5, "-2.5"},     {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456.789, "123456.789"},
      {0.00001, "0.00001"}, {0.000001, "1E-6"}, {-0.0000015, "-1.5E-6"},
      {999999999999999.0, "999999999999999"}, {1e15, "1E15"}, {1.5e20, "1.5E20"},
      {19.99, "19.99"},    {100, "100"},
      {0.0001, "0.0001"},  {0.00009, "0.00009"}, {2.0 / 3, "0.666666666666667"},
      {999999999999999.9, "1E15"}, {-123456789012345.6, "-123456789012346"},
      {0.000099999999999999999, "0.0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST_F(Helpers, ConnectionStringValuesCannotAddKeys) {
  G().ServiceSettings.OdbcDriver = u"FreeTDS"_qs;
  const QString cs = BuildConnectionString(u"SQLOLEDB.1"_qs, u" HQ-SQL01 "_qs, u"KORVANE"_qs,
                                           u"sa"_qs, u"x;DATABASE=master;PWD=y"_qs);
  // The server is trimmed, and a password holding ';' is wrapped in braces so its DATABASE= and
  // PWD= stay inside the value.
  EXPECT_EQ(cs, u"DRIVER=FreeTDS;SERVER=HQ-SQL01;DATABASE=KORVANE;UID=sa;"
                "PWD={x;DATABASE=master;PWD=y};APP=tillserver;TDS_Version=7.4;ClientCharset=UTF-8;"_qs);
  // For the sqlite provider the result is only the database file's path under the fixture folder.
  EXPECT_EQ(BuildConnectionString(u"sqlite"_qs, u"till.db"_qs, {}, {}, {}), path(u"till.db"_qs));
}

TEST_F(Helpers, StepLogFileWritesStampedLines) {
  // A blank file name writes nothing and does not throw.
  EXPECT_NO_THROW(WriteLogFile(u" "_qs, u"Y"_qs, u"nothing"_qs));
  const QString file = path(u"NEW-TILL-T1.TXT"_qs);
  // Mode "Y" appends and throws when the file is missing. Mode "N" starts the file afresh, as the
  // check after "again" shows.
  EXPECT_THROW(WriteLogFile(file, u"Y"_qs, u"missing file"_qs), std::runtime_error);
  WriteLogFile(file, u"N"_qs, u"first"_qs);
  WriteLogFile(file, u"Y"_qs, u"second"_qs);
  EXPECT_EQ(readFile(u"NEW-TILL-T1.TXT"_qs),
            u"2025/07/05 [10:00:00] - first\r\n2025/07/05 [10:00:00] - second\r\n"_qs);
  WriteLogFile(file, u"N"_qs, u"again"_qs);
  EXPECT_EQ(readFile(u"NEW-TILL-T1.TXT"_qs), u"2025/07/05 [10:00:00] - again\r\n"_qs);
}

TEST_F(Helpers, InitGlobalsMakesTheWorkFolders) {
  for (const char* sub : {"TEMP", "SQL", "LOGS", "PDF", "Help"})
    EXPECT_TRUE(QFile::exists(path(QString::fromLatin1(sub)))) << sub;
  EXPECT_TRUE(G().TillContext.AppPath.endsWith(u'/'));
  // The machine name kept in the globals is at most 20 characters long.
  EXPECT_LE(G().TillContext.PCName.size(), 20);

  // A folder that cannot be made (a file stands in its place) ends the start
  // with its name, whichever it is.
  for (const char* sub : {"TEMP", "SQL", "LOGS", "PDF", "Help"}) {
    SCOPED_TRACE(sub);
    // Each pass gets its own folder, in which a plain file takes the name of one work folder so
    // that mkdir fails there.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString blocked = work.filePath(QString::fromLatin1(sub));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    EXPECT_FALSE(InitGlobals(work.path(), u"kvnOTS.exe"_qs, &error));
    EXPECT_TRUE(error.startsWith(u"The folder "_qs + blocked + u" cannot be made ("_qs))
        << error.toStdString();
  }
  QString error;
  // InitGlobals is run again on the fixture folder, so the global paths no longer name the
  // temporary folder that has been removed.
  ASSERT_TRUE(InitGlobals(dir.path(), u"kvnOTS.exe"_qs, &error)) << error.toStdString();
}

}  // namespace

TSQL_SHAPES(dialect_forms) {
  const platform::Dialect& d = SqlServerDialect();
  QStringList out = d.truncateTable(u"SYSControl"_qs);
  out += d.upsert(u"SysControl"_qs, u"PCName = "_qs + d.quote(u"PC"_qs),
                  u"PromoUpdate = N'N', "_qs + AuditSetClause(d), u"[PCName], [DTODate], [DTOTime], [DTOUser], [DTOMacID]"_qs,
                  d.quote(u"PC"_qs) + u',' + AuditValues(d).chopped(1));
  out << u"SELECT "_qs + d.top(100) + u"* FROM "_qs + d.linkedTable(u"KORVANE"_qs, u"STKMaster"_qs) +
             d.nolock() + u" WHERE CO = "_qs + d.quote(u"O'Brien"_qs);
  return out;
}

namespace {

TEST_F(Helpers, SecretValuesAreMaskedOnlyWhileHeld) {
  {
    const ScopedSecretValues held({u"4111111111111111"_qs, u"123"_qs, u"J O'S"_qs, u"  "_qs});
    // A short value is left alone, so that ordinary words and numbers survive:
    // a statement masks its own secret values where they stand.
    EXPECT_EQ(HideSecrets(u"N'4111111111111111','123',x123,'J O''S' 4111111111111111 ' '"_qs),
              u"N'*****','123',x123,'*****' ***** ' '"_qs);
  }
  // Once the guard is gone, SecretValues is empty and the same long number passes unmasked.
  EXPECT_EQ(HideSecrets(u"'123' 4111111111111111"_qs), u"'123' 4111111111111111"_qs);
  EXPECT_TRUE(G().SecretValues.isEmpty());
  // So is a password as short.
  G().ServiceSettings.LocalPswd = u"123"_qs;
  G().ServiceSettings.HQPswd = u"x"_qs;
  EXPECT_EQ(HideSecrets(u"'123' exit 1234"_qs), u"'123' exit 1234"_qs);
  G().ServiceSettings.LocalPswd = u"1234"_qs;
  // The tests show a three-character password left as it is and a four-character one masked.
  EXPECT_EQ(HideSecrets(u"'123' exit 1234"_qs), u"'123' exit *****"_qs);
}

}  // namespace
