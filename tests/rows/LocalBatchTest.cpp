// The local batch as the refreshes use it on SQLite: row INSERTs run through a
// prepared statement must store exactly what their text form stores, and a
// failed run must still save the text of every statement it ran.
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "refresh/RefreshEngine.h"
#include "refresh/RefreshFixture.h"
#include "rows/LocalBatch.h"

namespace testsupport {
namespace {

using namespace refresh;
using namespace rows;

class LocalBatchTest : public RefreshTest {
 protected:
  static RefreshRoutine Routine(const TableRefresh& table) {
    return {.name = u"test"_qs, .tables = {table}};
  }
  // Each local row of the table as SQLite stores it: every written column's
  // storage class and literal, in row order.
  QStringList storedRows(const QString& table, const QStringList& columns) {
    QStringList cells;
    for (const QString& c : columns) cells.append(u"typeof([%1]) || ':' || quote([%1])"_qs.arg(c));
    platform::Rows rows;
    QString error;
    EXPECT_TRUE(local().query(u"SELECT "_qs + cells.join(u" || ' | ' || "_qs) + u" FROM ["_qs +
                                  table + u"] ORDER BY RecID"_qs,
                              &rows, &error))
        << error.toStdString();
    QStringList stored;
    for (const platform::Row& row : rows) stored.append(row.at(0).toString());
    return stored;
  }
};

TEST_F(LocalBatchTest, PreparedInsertsStoreWhatTheirTextsStore) {
  allowNullsAtHeadOffice(u"SYSTax"_qs);
  execHQ(u"INSERT INTO SYSTax (SeqNo, TaxCode, TaxDesc, TaxRate, SARSTaxCode, FromDate) VALUES "
         "(1, 'A', 'O''Brien''s \"tax\" ''', 15, '007', ' padded '), "
         "(2, 'Ü', 'Ærø 日本 😀', 12.5, '', 'x'), "
         "(NULL, NULL, NULL, NULL, NULL, NULL), "
         "(-3, 'B', 'tiny', 0.000001, '1e3', '12'), "
         "(4, 'C', 'a third', 1.0 / 3, '-0', NULL), "
         "(5, 'D', 'large', -1e20, 'NULL', '0x10')"_qs);
  const TableRefresh table{.source = u"SYSTax"_qs, .target = u"SYSTax"_qs};
  ASSERT_TRUE(RunRefresh(Routine(table))) << core::G().LastError.toStdString();
  RowWriter writer(table, local().dialect());
  const QStringList prepared = storedRows(u"SYSTax"_qs, writer.columns());
  ASSERT_EQ(prepared.size(), 6);
  // A NULL is stored as the text form writes it: 0 in a number column, '' in a text one.
  EXPECT_EQ(prepared[2], u"integer:0 | text:'' | text:'' | real:0.0 | text:'' | text:'' | "
                         "text:'' | text:'' | text:''"_qs);

  execLocal(u"DELETE FROM SYSTax"_qs);
  QString error;
  ASSERT_TRUE(hq().forEachRow(
      ReadStatement(table, hq().dialect()),
      [&](const platform::Row& row) {
        for (const QString& statement : writer.statements(row)) execLocal(statement);
        return platform::Walk::Next;
      },
      &error))
      << error.toStdString();
  EXPECT_EQ(storedRows(u"SYSTax"_qs, writer.columns()), prepared);
}

// The run is spooled as values; the saved text is rebuilt from them, from
// memory for a small run and after a large one has gone to its file in several
// pieces. The text is readable by its owner only, and no spool file is left.
TEST_F(LocalBatchTest, AFailedRunSavesEveryStatementUpToTheFailureAsText) {
  core::G().ServiceSettings.LocalPswd = u"hunter22"_qs;
  rejectLocalRows(u"SYSParameter"_qs, u"ParamValue"_qs, u"BAD"_qs);
  for (const int fillerSize : {20, 4000}) {
    SCOPED_TRACE(fillerSize);
    execHQ(u"DELETE FROM SYSParameter"_qs);
    const QString filler = QString(fillerSize, u'f');
    QStringList rows;
    for (int n = 1; n <= 300; ++n) rows.append(u"('01', 'POS', %1, '%2')"_qs.arg(n).arg(filler));
    rows.append(u"('01', 'POS', 301, 'it''s ünï 😀'), ('01', 'POS', 302, 'pw hunter22'), "
                "('01', 'POS', 303, 'BAD'), ('01', 'POS', 304, 'never run')"_qs);
    execHQ(u"INSERT INTO SYSParameter (CO, ModCode, ParamNo, ParamValue) VALUES "_qs +
           rows.join(u", "_qs));

    EXPECT_FALSE(
        RunRefresh(Routine({.source = u"SYSParameter"_qs, .target = u"SYSParameter"_qs})));

    const QString insert = u"INSERT INTO SYSParameter ( [CO], [Branch], [ModCode], [UserCode], "
                           "[ParamNo], [ParamName], [ParamValue], [ParamType] ) VALUES ( "_qs;
    QString expected =
        u"DELETE FROM [SYSParameter] ;\r\n"
        "DELETE FROM sqlite_sequence WHERE name = 'SYSParameter' COLLATE NOCASE ;\r\n"_qs;
    for (int n = 1; n <= 300; ++n)
      expected += insert + u"'01','','POS','','%1','','%2','') ;\r\n"_qs.arg(n).arg(filler);
    expected += insert + u"'01','','POS','','301','','it''s ünï 😀','') ;\r\n"_qs +
                insert + u"'01','','POS','','302','','pw *****','') ;\r\n"_qs +
                insert + u"'01','','POS','','303','','BAD','') ;\r\n"_qs;
    EXPECT_EQ(readFile(u"TEMP/SQLError.TXT"_qs), expected);
    EXPECT_EQ(QFileInfo(path(u"TEMP/SQLError.TXT"_qs)).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(dialogs.errors.back().errorNo, u"900001"_qs);
    EXPECT_EQ(core::G().LastError,
              u"Error Executing SQL Command : \rvalue does not fit Unable to fetch row"_qs);
    EXPECT_EQ(countLocal(u"SYSParameter"_qs), 0);
    EXPECT_TRUE(QDir(path(u"TEMP"_qs)).entryList({u"SQLBatch*"_qs}).isEmpty());
  }
}

#ifdef Q_OS_LINUX
// The permission bits of each file this process holds open under `name`,
// whether the name still stands or has been removed.
QList<int> OpenFileModes(const QString& name) {
  QList<int> modes;
  const QByteArray wanted = QFile::encodeName(name);
  const QDir open(u"/proc/self/fd"_qs);
  for (const QString& fd : open.entryList(QDir::AllEntries | QDir::System | QDir::Hidden)) {
    const QByteArray link = QFile::encodeName(u"/proc/self/fd/"_qs + fd);
    char target[4096];
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    struct stat info {};
    if (size <= 0 || ::stat(link.constData(), &info) != 0) continue;
    const QByteArray held(target, size);
    if (held == wanted || held == wanted + " (deleted)") modes.append(int(info.st_mode & 0777));
  }
  return modes;
}

// While a large run is open its spool is a file in TEMP without a name, that
// its owner alone may read; the run's end closes it.
TEST_F(LocalBatchTest, ALargeRunsSpoolHasNoNameAndNoOtherReaderWhileOpen) {
  const QString spoolFile = QDir(path(u"TEMP"_qs)).canonicalPath() + u"/SQLBatch.DAT"_qs;
  const QString filler(4000, u'f');
  {
    rows::LocalBatch batch;
    for (int n = 1; n <= 300; ++n)
      ASSERT_TRUE(batch.add(u"INSERT INTO SYSParameter (CO, ModCode, ParamNo, ParamValue) "
                            "VALUES ('01', 'POS', %1, '%2')"_qs.arg(n).arg(filler)));
    ASSERT_TRUE(batch.runOpen());
    EXPECT_EQ(QDir(path(u"TEMP"_qs)).entryList(QDir::Files), QStringList());
    EXPECT_EQ(OpenFileModes(spoolFile), QList<int>{0600});
  }
  EXPECT_EQ(OpenFileModes(spoolFile), QList<int>());
  EXPECT_EQ(countLocal(u"SYSParameter"_qs), 0);
}
#endif

}  // namespace
}  // namespace testsupport
