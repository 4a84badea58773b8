// The connection class: reading by column name, batches, SQLite settings.
#include <QDir>
#include <QScopeGuard>
#include <QSqlField>
#include <sqlite3.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <functional>
#include <thread>

#include "support/HeadOfficeDb.h"
#include "support/RecordingServer.h"
#include "support/TestEnv.h"
#include "tsql/TsqlShapes.h"

using platform::Database;
using platform::DbError;
using platform::Row;
using platform::Walk;

namespace {

class DatabaseTest : public testsupport::TillTest {
 protected:
  void SetUp() override {
    TillTest::SetUp();
    platform::ConnectionConfig config;
    config.sqliteFile = path(u"t.db"_qs);
    QString error;
    ASSERT_TRUE(db.open(config, &error)) << error.toStdString();
    testsupport::Exec(db, u"CREATE TABLE T (Name TEXT COLLATE NOCASE, Qty REAL, Note TEXT)"_qs);
    testsupport::Exec(db, u"INSERT INTO T VALUES ('Apple', 2.5, NULL)"_qs);
  }
  Database db;
};

TEST_F(DatabaseTest, ColumnsAreReadByNameAndAMissingOneIsAnError) {
  platform::Rows rows;
  QString error;
  ASSERT_TRUE(db.query(u"SELECT * FROM T WHERE Name = 'APPLE'"_qs, &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text(u"name"_qs), u"Apple"_qs);
  EXPECT_DOUBLE_EQ(rows[0].number(u"Qty"_qs), 2.5);
  EXPECT_EQ(rows[0].text(u"Note"_qs), QString());
  EXPECT_EQ(rows[0].integer(u"Note"_qs), 0);
  EXPECT_THROW(rows[0].text(u"Price"_qs), DbError);
}

TEST_F(DatabaseTest, BatchIsAllOrNothing) {
  QString error;
  EXPECT_FALSE(db.execBatch({u"INSERT INTO T VALUES ('Pear', 1, '')"_qs, u"INSERT INTO Nope VALUES (1)"_qs},
                            &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM T"_qs), u"1"_qs);
  EXPECT_TRUE(db.execBatch({u"INSERT INTO T VALUES ('Pear', 1, '')"_qs}, &error));
  EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM T"_qs), u"2"_qs);
}

// A statement that reports its own count (the SQL Server form ends with
// SELECT RowsAffected = @@ROWCOUNT, whatever the server's NOCOUNT default) is
// believed over the driver; one that reports nothing is counted by the driver.
TEST_F(DatabaseTest, RowsChangedAreTheCountAStatementReportsElseTheDriversCount) {
  testsupport::Exec(db, u"INSERT INTO T VALUES ('Pear', 1, ''), ('Plum', 1, '')"_qs);
  struct Case {
    QStringList statements;
    qint64 expected;
  };
  const Case cases[] = {
      {{u"UPDATE T SET Qty = 3 WHERE Qty = 1"_qs}, 2},
      {{u"SELECT 5000 AS RowsAffected"_qs}, 5000},
      {{u"SELECT 0 AS RowsAffected"_qs}, 0},
      {{u"DELETE FROM T WHERE Name = 'Pear'"_qs, u"SELECT 7 AS RowsAffected"_qs}, 8},
  };
  for (const Case& c : cases) {
    qint64 changed = -1;
    QString error;
    ASSERT_TRUE(db.execBatch(c.statements, &error, &changed)) << error.toStdString();
    EXPECT_EQ(changed, c.expected) << c.statements.join(u" / "_qs).toStdString();
  }
}

TEST_F(DatabaseTest, DatesAndTimesReadAsTheProgramsText) {
  QSqlRecord columns;
  columns.append(QSqlField(u"D"_qs, QMetaType(QMetaType::QDateTime)));
  const Row row(columns, {QVariant(QDateTime(QDate(2025, 7, 5), QTime(10, 0)))});
  EXPECT_EQ(row.text(u"D"_qs), u"2025/07/05 10:00:00"_qs);
  const Row null(columns, {QVariant(QMetaType(QMetaType::QDateTime))});
  EXPECT_EQ(null.text(u"D"_qs), QString());
}

TEST_F(DatabaseTest, WriteAheadLogAndBlobs) {
  EXPECT_EQ(testsupport::Scalar(db, u"PRAGMA journal_mode"_qs), u"wal"_qs);
  testsupport::Exec(db, u"CREATE TABLE B (Img BLOB)"_qs);
  const QByteArray bytes("\x00\x01\xff image", 10);
  QString error;
  ASSERT_TRUE(db.execWithBlob(u"INSERT INTO B VALUES (:imgBlob)"_qs, u":imgBlob"_qs, bytes, &error))
      << error.toStdString();
  Row row;
  bool found = false;
  ASSERT_TRUE(db.queryFirst(u"SELECT Img FROM B"_qs, &row, &found, &error));
  EXPECT_EQ(row.value(u"Img"_qs).toByteArray(), bytes);
}

// A prepared statement runs inside the connection's transaction, stores its
// bound texts as the same literals would, and fails with the same words.
TEST_F(DatabaseTest, PreparedStatementsShareTheTransactionAndTheErrorTexts) {
  const QString insert = u"INSERT INTO T VALUES (?, ?, ?)"_qs;
  ASSERT_TRUE(db.preparesNatively());  // the distribution's driver shares our SQLite
  QString error;
  ASSERT_TRUE(db.begin(&error));
  ASSERT_TRUE(db.execPrepared(insert, {u"it's"_qs, u"1.5"_qs, QString()}, &error))
      << error.toStdString();
  db.rollback();
  EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM T"_qs), u"1"_qs);
  ASSERT_TRUE(db.begin(&error));
  ASSERT_TRUE(db.execPrepared(insert, {u"it's"_qs, u"1.5"_qs, QString()}, &error));
  ASSERT_TRUE(db.commit(&error));
  EXPECT_EQ(testsupport::Scalar(db, u"SELECT typeof(Qty) || quote(Name) || quote(Note) FROM T "
                                    "WHERE Name <> 'Apple'"_qs),
            u"real'it''s'''"_qs);

  testsupport::Exec(db, u"CREATE TRIGGER R BEFORE INSERT ON T WHEN NEW.Name = 'BAD' "
                        "BEGIN SELECT RAISE(ABORT, 'value does not fit'); END"_qs);
  QString textError, preparedError;
  EXPECT_FALSE(db.exec(u"INSERT INTO T VALUES ('BAD', 1, '')"_qs, &textError));
  EXPECT_FALSE(db.execPrepared(insert, {u"BAD"_qs, u"1"_qs, QString()}, &preparedError));
  EXPECT_EQ(preparedError, textError);
  EXPECT_FALSE(db.exec(u"INSERT INTO Missing VALUES ('x')"_qs, &textError));
  EXPECT_FALSE(db.execPrepared(u"INSERT INTO Missing VALUES (?)"_qs, {u"x"_qs}, &preparedError));
  EXPECT_EQ(preparedError, textError);
}

// A read given with its prepared form finds what its text form finds, values
// of the same types, for every kind of key; its statement is kept and run
// again; a failure reads the same.
TEST_F(DatabaseTest, PreparedReadsFindWhatTheirTextFinds) {
  const QChar nul(0);
  testsupport::Exec(db, u"INSERT INTO T VALUES ('it''s', 1, 'q'), ('café 😀', 2, 'u'), "
                        "('', 3, 'blank'), ('a' || char(0) || 'b', 4, 'nul')"_qs);
  const platform::Dialect& d = db.dialect();
  const QString keys[] = {u"APPLE"_qs, u"it's"_qs, u"café 😀"_qs, QString(),
                          u"a"_qs + nul + u"b"_qs, u"none"_qs};
  const QString prepared = u"SELECT * FROM T WHERE Name = ?"_qs;
  for (const QString& key : keys) {
    platform::Rows byText, byPrepared;
    QString error;
    const QString text = u"SELECT * FROM T WHERE Name = "_qs + d.quote(key);
    ASSERT_TRUE(db.query(text, &byText, &error)) << error.toStdString();
    ASSERT_TRUE(db.query(text, prepared, {key}, &byPrepared, &error)) << error.toStdString();
    ASSERT_EQ(byPrepared.size(), byText.size()) << key.toStdString();
    for (std::size_t i = 0; i < byText.size(); ++i)
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(byPrepared[i].at(c), byText[i].at(c)) << key.toStdString();
        EXPECT_EQ(byPrepared[i].at(c).metaType(), byText[i].at(c).metaType());
      }
    platform::Row first;
    bool found = false;
    ASSERT_TRUE(db.queryFirst(text, prepared, {key}, &first, &found, &error));
    EXPECT_EQ(found, !byText.empty());
  }
  QString textError, preparedError;
  platform::Rows rows;
  EXPECT_FALSE(db.query(u"SELECT Nope FROM T WHERE Name = 'x'"_qs, &rows, &textError));
  EXPECT_FALSE(db.query(u"SELECT Nope FROM T WHERE Name = 'x'"_qs,
                        u"SELECT Nope FROM T WHERE Name = ?"_qs, {u"x"_qs}, &rows, &preparedError));
  EXPECT_EQ(preparedError, textError);
}

// Prepared statements are kept after their transaction ends, reset: they hold
// no lock, block no change of the table, and run on the table as it then is.
TEST_F(DatabaseTest, KeptStatementsOutliveTheirTransactionAndFollowTheTable) {
  const QString insert = u"INSERT INTO T (Name, Qty) VALUES (?, ?)"_qs;
  const QString read = u"SELECT Qty FROM T WHERE Name = ?"_qs;
  QString error;
  platform::Rows rows;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(db.begin(&error));
    ASSERT_TRUE(db.execPrepared(insert, {u"Pear"_qs, u"7"_qs}, &error)) << error.toStdString();
    ASSERT_TRUE(db.commit(&error));
    ASSERT_TRUE(db.query(u"SELECT Qty FROM T WHERE Name = 'Pear'"_qs, read, {u"Pear"_qs}, &rows,
                         &error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0].number(u"Qty"_qs), 7.0);
    // Another connection may write the file between the runs.
    Database other;
    platform::ConnectionConfig config;
    config.sqliteFile = path(u"t.db"_qs);
    ASSERT_TRUE(other.open(config, &error));
    EXPECT_TRUE(other.exec(u"INSERT INTO T (Name) VALUES ('Other')"_qs, &error))
        << error.toStdString();
    // The table is made anew, with its columns in another order.
    EXPECT_TRUE(db.exec(u"DROP TABLE T"_qs, &error)) << error.toStdString();
    testsupport::Exec(db, u"CREATE TABLE T (Note TEXT, Qty REAL, Name TEXT COLLATE NOCASE)"_qs);
  }
}

// A quoted value reaches the database whole, whatever characters it holds: a
// NUL would otherwise end the statement text where it stands.
TEST_F(DatabaseTest, QuotedTextCarriesEveryCharacter) {
  const QChar nul(0);
  const QString values[] = {
      QString(nul),
      QString(nul) + u"lead"_qs,
      u"trail"_qs + nul,
      u"a"_qs + nul + nul + u"'b'"_qs + nul + u"c"_qs,
      u"line\r\nbreak\ttab\x1b[2J"_qs,
      u"caf\u00e9 \U0001F600"_qs,
      u"\uFEFFlead"_qs,
      u"back\\\nslash\\"_qs,
  };
  const platform::Dialect& d = db.dialect();
  for (const QString& v : values) {
    SCOPED_TRACE(v.toUtf8().toHex().toStdString());
    testsupport::Exec(db, u"DELETE FROM T"_qs);
    testsupport::Exec(db, u"INSERT INTO T (Name, Note) VALUES (%1, %1)"_qs.arg(d.quote(v)));
    platform::Rows rows;
    QString error;
    ASSERT_TRUE(db.query(u"SELECT Name, length(CAST(Note AS BLOB)) AS n FROM T WHERE Note = "_qs + d.quote(v), &rows,
                         &error))
        << error.toStdString();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text(u"Name"_qs), v);
    EXPECT_EQ(rows[0].integer(u"n"_qs), v.toUtf8().size());  // every byte stored
    // Appended to a statement, a value is written as quote() writes it.
    for (const platform::Dialect* dialect : {&d, &platform::SqlServerDialect()}) {
      QString statement = u"VALUES ("_qs;
      dialect->appendQuoted(statement, v);
      EXPECT_EQ(statement, u"VALUES ("_qs + dialect->quote(v));
    }
  }
  EXPECT_EQ(platform::SqlServerDialect().quote(u"a"_qs + nul + u"b'"_qs),
            u"(CAST(N'a' AS nvarchar(max)) + NCHAR(0) + N'b''')"_qs);
}

// A file that must exist is opened or refused in one step: while another
// program keeps renaming it away and back, an open never leaves an empty file
// of its own behind (the renamer, which never overwrites, would then find its
// way back taken).
TEST_F(DatabaseTest, AFileThatMustExistIsNeverCreatedWhileItIsRenamed) {
  const QString file = path(u"hq.db"_qs), away = path(u"hq-moving.db"_qs);
  {
    Database hq;
    testsupport::OpenSQLiteFile(hq, file);
    testsupport::Exec(hq, u"CREATE TABLE T (a)"_qs);
  }
  std::atomic<bool> stop{false}, collided{false};
  const QByteArray from = QFile::encodeName(file), to = QFile::encodeName(away);
  const auto move = [](const QByteArray& a, const QByteArray& b) {
    return renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0;
  };
  std::thread renamer([&] {
    while (!stop && !collided)
      if (!move(from, to) || !move(to, from)) collided = true;
  });
  platform::ConnectionConfig config;
  config.sqliteFile = file;
  config.mustExist = true;
  for (int i = 0; i < 5000 && !collided; ++i) {
    Database hq;
    QString error;
    (void)hq.open(config, &error);  // opened or refused, both fine
  }
  stop = true;
  renamer.join();
  EXPECT_FALSE(collided);
  EXPECT_NE(QFile::exists(file), QFile::exists(away));
}

// SQLite opens no file whose path is longer than it takes (its journal's
// name and its write-ahead log's need 8 bytes more than the file's): such a
// path is named as too long, one at the limit opens.
TEST_F(DatabaseTest, APathTooLongForSQLiteIsNamed) {
  const qsizetype longest = sqlite3_vfs_find(nullptr)->mxPathname - 8;
  // Folders of 100 bytes, then a file name that makes up the length.
  const auto pathOf = [&](qsizetype length) {
    QString folder = dir.path();
    while (QFile::encodeName(folder).size() + 1 + 100 + 1 + 10 <= length)
      folder += u'/' + QString(100, u'f');
    EXPECT_TRUE(QDir().mkpath(folder));
    const qsizetype rest = length - QFile::encodeName(folder).size() - 1;
    return folder + u'/' + QString(rest, u'd');
  };
  for (const qsizetype length : {longest, longest + 1}) {
    SCOPED_TRACE(length);
    const QString file = pathOf(length);
    ASSERT_EQ(QFile::encodeName(file).size(), length);
    platform::ConnectionConfig config;
    config.sqliteFile = file;
    Database db;
    QString error;
    const bool opened = db.open(config, &error);
    EXPECT_EQ(opened, length == longest) << error.toStdString();
    if (!opened) {
      EXPECT_EQ(error, u"the path is too long for SQLite (%1 bytes, of %2 at most): give the "
                       "folder a shorter path: %3"_qs.arg(length).arg(longest).arg(file));
    }
  }
}

// Lets every statement run as built, which sends every read through the Qt
// driver rather than the SQLite library.
class PassThroughTap : public platform::StatementTap {
 public:
  const platform::Dialect& dialect(platform::Backend backend) const override {
    return platform::DialectFor(backend);
  }
  QString toRun(const QString& sql) override { return sql; }
  void sent(const QString&, const platform::SentStatement&) override {}
};

// A text stored with a leading U+FEFF is read with it, whichever way the read
// runs: through the SQLite library, prepared through the Qt driver, or as text
// through the Qt driver. (Decoded as a file would be, it is taken for a
// byte-order mark and dropped.)
TEST_F(DatabaseTest, ALeadingFeffIsReadAsTheCharacterItIs) {
  const QString values[] = {u"\uFEFFx"_qs, u"\uFEFF\uFEFFy"_qs, u"\uFEFF"_qs, u"z\uFEFF"_qs};
  const platform::Dialect& d = db.dialect();
  for (const QString& v : values) {
    SCOPED_TRACE(v.toUtf8().toHex().toStdString());
    testsupport::Exec(db, u"DELETE FROM T"_qs);
    testsupport::Exec(db, u"INSERT INTO T (Name, Note) VALUES (%1, %1)"_qs.arg(d.quote(v)));
    const QString text = u"SELECT Note FROM T WHERE Name = "_qs + d.quote(v);
    platform::Rows native, prepared, driver;
    QString error;
    ASSERT_TRUE(db.query(text, &native, &error)) << error.toStdString();
    ASSERT_TRUE(db.query(text, u"SELECT Note FROM T WHERE Name = ?"_qs, {v}, &prepared, &error))
        << error.toStdString();
    PassThroughTap tap;
    platform::SetStatementTap(&tap);
    const bool ok = db.query(text, &driver, &error);
    platform::SetStatementTap(nullptr);
    ASSERT_TRUE(ok) << error.toStdString();
    for (const platform::Rows* rows : {&native, &prepared, &driver}) {
      ASSERT_EQ(rows->size(), 1u);
      EXPECT_EQ(rows->front().text(u"Note"_qs), v);
    }
  }
}

// A read gives the same column names, column types, values and value types
// whether it runs through the SQLite library or through the Qt driver.
TEST_F(DatabaseTest, ReadsGiveTheDriversRowsWhicheverWayTheyRun) {
  testsupport::Exec(db, u"CREATE TABLE V (i int, j INTEGER, r real, f float, d double, "
                        "n numeric(10,2), b blob, o bool, t nvarchar(20) COLLATE NOCASE, x)"_qs);
  testsupport::Exec(db, u"INSERT INTO V VALUES (1, 9007199254740993, 2.5, 1e300, -0.0, 3, "
                        "x'00ff', 1, 'café' || char(0) || '😀', 'free')"_qs);
  testsupport::Exec(db, u"INSERT INTO V VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
                        "NULL, NULL)"_qs);
  testsupport::Exec(db, u"INSERT INTO V VALUES ('7', 'text', '1.5', 4, x'', '', '', 0, 12, 2.25)"_qs);
  const QString reads[] = {u"SELECT * FROM V"_qs, u"SELECT t AS \"Quoted\", i + 1, 'k', NULL FROM V"_qs,
                           u"SELECT x FROM V WHERE x IS NULL"_qs};
  for (const QString& sql : reads) {
    SCOPED_TRACE(sql.toStdString());
    platform::Rows native, driver;
    QString error;
    ASSERT_TRUE(db.query(sql, &native, &error)) << error.toStdString();
    PassThroughTap tap;
    platform::SetStatementTap(&tap);
    const bool ok = db.query(sql, &driver, &error);
    platform::SetStatementTap(nullptr);
    ASSERT_TRUE(ok) << error.toStdString();
    ASSERT_EQ(native.size(), driver.size());
    for (size_t r = 0; r < native.size(); ++r) {
      ASSERT_EQ(native[r].columns().count(), driver[r].columns().count());
      for (int c = 0; c < native[r].columns().count(); ++c) {
        SCOPED_TRACE(r * 100 + c);
        const QSqlField a = native[r].columns().field(c), b = driver[r].columns().field(c);
        EXPECT_EQ(a.name(), b.name());
        EXPECT_EQ(a.metaType(), b.metaType());
        EXPECT_EQ(a.tableName(), b.tableName());
        EXPECT_EQ(native[r].at(c).metaType(), driver[r].at(c).metaType());
        EXPECT_EQ(native[r].at(c).isNull(), driver[r].at(c).isNull());
        EXPECT_EQ(native[r].at(c), driver[r].at(c));
      }
    }
  }
  // And fails with the same words, at the start or half way.
  for (const QString& sql : {u"SELECT * FROM V WHERE"_qs, u"SELECT * FROM Missing"_qs,
                             u"SELECT abs(-9223372036854775807 - i) FROM V"_qs}) {
    SCOPED_TRACE(sql.toStdString());
    platform::Rows rows;
    QString nativeError, driverError;
    EXPECT_FALSE(db.query(sql, &rows, &nativeError));
    PassThroughTap tap;
    platform::SetStatementTap(&tap);
    EXPECT_FALSE(db.query(sql, &rows, &driverError));
    platform::SetStatementTap(nullptr);
    EXPECT_EQ(nativeError, driverError);
    EXPECT_FALSE(nativeError.isEmpty());
  }
}

// A statement that meets another connection's lock waits for it on the
// program's clock, at most the busy timeout; failing then, it tells the lock
// from a fault of its own.
TEST_F(DatabaseTest, LockOfAnotherConnectionIsWaitedForUpToTheBusyTimeout) {
  if (!testsupport::SqliteHandle(db)) GTEST_SKIP() << "the driver's own busy timeout waits";
  Database patient;
  platform::ConnectionConfig config;
  config.sqliteFile = path(u"t.db"_qs);
  config.busyTimeoutMs = 2500;
  QString error;
  ASSERT_TRUE(patient.open(config, &error)) << error.toStdString();
  const QString insert = u"INSERT INTO T VALUES ('Pear', 1, '')"_qs;
  auto writer = std::make_unique<testsupport::WriteLock>(path(u"t.db"_qs));

  EXPECT_FALSE(patient.execBatch({insert}, &error));
  EXPECT_TRUE(error.contains(u"database is locked"_qs)) << error.toStdString();
  EXPECT_EQ(patient.passingFault(), platform::PassingFault::Busy);
  EXPECT_EQ(clock.lockWaitMs, 2500);

  // The writer finishes while the statement waits: it goes on at once.
  clock.lockWaitMs = 0;
  clock.onLockWait = [&] {
    if (clock.lockWaitMs >= 1000) writer->release();
  };
  patient.clearPassingFault();
  EXPECT_TRUE(patient.execBatch({insert}, &error)) << error.toStdString();
  EXPECT_EQ(patient.passingFault(), platform::PassingFault::None);
  EXPECT_GE(clock.lockWaitMs, 1000);
  EXPECT_LE(clock.lockWaitMs, 1100);

  // Faults of the statement's own are not passing.
  for (const QString& own : {u"INSERT INTO Nope VALUES (1)"_qs, u"INSERT INTO T VALUES ("_qs}) {
    EXPECT_FALSE(patient.exec(own, &error));
    EXPECT_EQ(patient.passingFault(), platform::PassingFault::None) << own.toStdString();
  }
  patient.close();
  EXPECT_FALSE(patient.exec(insert, &error));
  EXPECT_EQ(patient.passingFault(), platform::PassingFault::ConnectionLost);
}

// A database file that cannot grow (its page limit reached, as a full disk
// stops it) fails a write as no space, a passing fault: through QtSql, through
// the library's own kept statements and in a batch alike, on any connection.
// Once it may grow again the same write goes through.
TEST_F(DatabaseTest, AFileThatCannotGrowIsNoSpaceLeft) {
  const QString page = testsupport::Scalar(db, u"PRAGMA page_count"_qs);
  testsupport::Exec(db, u"PRAGMA max_page_count = "_qs + page);
  const QString big = QString(20000, u'x');
  const QString insert = u"INSERT INTO T VALUES ('Pear', 1, '%1')"_qs.arg(big);
  QString error;
  const struct {
    const char* how;
    std::function<bool()> write;
  } cases[] = {
      {"one statement", [&] { return db.exec(insert, &error); }},
      {"a batch", [&] { return db.execBatch({insert}, &error); }},
      {"a kept statement",
       [&] {
         return db.preparesNatively()
                    ? db.execPrepared(u"INSERT INTO T VALUES (?, ?, ?)"_qs,
                                      {u"Pear"_qs, u"1"_qs, big}, &error)
                    : db.exec(insert, &error);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    db.clearPassingFault();
    EXPECT_FALSE(c.write());
    EXPECT_TRUE(error.contains(u"database or disk is full"_qs)) << error.toStdString();
    EXPECT_EQ(db.lastFailureFault(), platform::PassingFault::NoSpace);
    EXPECT_FALSE(db.connectionLost());
  }
  testsupport::Exec(db, u"PRAGMA max_page_count = 1073741823"_qs);
  EXPECT_TRUE(db.exec(insert, &error)) << error.toStdString();
  EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM T"_qs), u"2"_qs);
}

// A stop ends a wait for another connection's lock at once, and every later
// one before it begins: the statement fails as stopped, a passing fault of its
// own (no lock of the database's), and says why it did not wait its time.
TEST_F(DatabaseTest, AStopEndsTheWaitForALockAtOnce) {
  if (!testsupport::SqliteHandle(db)) GTEST_SKIP() << "the driver's own busy timeout waits";
  const auto forget = qScopeGuard([] { platform::ForgetEndAsked(); });
  const QString insert = u"INSERT INTO T VALUES ('Pear', 1, '')"_qs;
  testsupport::WriteLock writer(path(u"t.db"_qs));
  qint64 askedAt = -1;  // the time waited when the stop came
  clock.onLockWait = [&] {
    if (askedAt >= 0 || clock.lockWaitMs < 500) return;
    askedAt = clock.lockWaitMs;
    platform::AskEnd();
  };
  QString error;
  for (const bool before : {true, false}) {
    clock.lockWaitMs = 0;
    db.clearPassingFault();
    EXPECT_FALSE(db.exec(insert, &error));
    EXPECT_EQ(clock.lockWaitMs, before ? askedAt : 0);
    EXPECT_EQ(db.passingFault(), platform::PassingFault::Stopped);
    EXPECT_FALSE(db.connectionLost());  // the till file is still there to write
    EXPECT_TRUE(error.startsWith(u"The program is ending: the wait for the database lock ended: "_qs))
        << error.toStdString();
    EXPECT_TRUE(error.contains(u"database is locked"_qs)) << error.toStdString();
  }
  // Once the stop is forgotten, a lock is waited for again, and a failure says
  // nothing of a stop.
  platform::ForgetEndAsked();
  clock.onLockWait = nullptr;
  clock.lockWaitMs = 0;
  EXPECT_FALSE(db.exec(insert, &error));
  EXPECT_EQ(clock.lockWaitMs, 10000);
  EXPECT_TRUE(error.contains(u"database is locked"_qs)) << error.toStdString();
  EXPECT_FALSE(error.contains(u"The program is ending"_qs)) << error.toStdString();
}

// A row handler that throws (a column the row does not have) leaves nothing
// open: the read's statement ends and the linked file it read is detached, so
// the connection sees what another wrote meanwhile and writes itself, and the
// head office's file (in its own journal mode) takes another's write.
TEST_F(DatabaseTest, AThrowingRowHandlerLeavesNoStatementOpenAndNoFileAttached) {
  const QString hq = path(u"hq.db"_qs);
  platform::ConnectionConfig config;
  config.sqliteFile = hq;
  config.writeAheadLog = false;
  Database owner;
  QString error;
  ASSERT_TRUE(owner.open(config, &error)) << error.toStdString();
  testsupport::Exec(owner, u"CREATE TABLE T (Name TEXT COLLATE NOCASE, Qty REAL, Note TEXT)"_qs);
  owner.close();
  db.setLink(u"HQ"_qs, hq);
  const struct {
    QString file, table;
    bool writeAheadLog;
  } cases[] = {{path(u"t.db"_qs), u"T"_qs, true}, {hq, u"[HQ].[T]"_qs, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table.toStdString());
    config.sqliteFile = c.file;
    config.writeAheadLog = c.writeAheadLog;
    Database other;
    ASSERT_TRUE(other.open(config, &error)) << error.toStdString();
    testsupport::Exec(other, u"INSERT INTO T (Name) VALUES ('First'), ('Second')"_qs);
    const auto missingColumn = [](const Row& row) {
      (void)row.text(u"Missing"_qs);
      return Walk::Next;
    };
    EXPECT_THROW((void)db.forEachRow(u"SELECT * FROM "_qs + c.table, missingColumn, &error), DbError);
    EXPECT_TRUE(other.exec(u"INSERT INTO T (Name) VALUES ('Late')"_qs, &error))
        << error.toStdString();
    EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM "_qs + c.table + u" WHERE Name = 'Late'"_qs),
              u"1"_qs);
    EXPECT_TRUE(db.exec(u"INSERT INTO T (Name) VALUES ('Mine')"_qs, &error)) << error.toStdString();
    EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM pragma_database_list WHERE name = 'HQ'"_qs),
              u"0"_qs);
  }
}

// A read that stops at its first row (the "already uploaded?" check of an
// upload) ends its statement there, however it ran: the file it read, kept in
// a rollback journal as a head office's may be, takes another's write at once.
TEST_F(DatabaseTest, AReadStoppedAtItsFirstRowLeavesTheFileFreeForWriters) {
  const QString hq = path(u"hq.db"_qs);
  platform::ConnectionConfig config;
  config.sqliteFile = hq;
  config.writeAheadLog = false;
  Database reader, writer;
  QString error;
  ASSERT_TRUE(reader.open(config, &error)) << error.toStdString();
  ASSERT_TRUE(writer.open(config, &error)) << error.toStdString();
  ASSERT_EQ(testsupport::JournalMode(hq), u"delete"_qs);
  testsupport::Exec(writer, u"CREATE TABLE Doc (DocNo TEXT COLLATE NOCASE, Line INT)"_qs);
  testsupport::Exec(writer, u"INSERT INTO Doc VALUES ('C1', 1), ('C1', 2), ('C1', 3)"_qs);
  db.setLink(u"HQ"_qs, hq);
  const struct {
    const char* name;
    Database& db;
    QString text, prepared;
  } cases[] = {
      {"prepared", reader, u"SELECT * FROM Doc WHERE DocNo = 'C1'"_qs,
       u"SELECT * FROM Doc WHERE DocNo = ?"_qs},
      {"text", reader, u"SELECT * FROM Doc WHERE DocNo = 'C1'"_qs, QString()},
      {"linked", db, u"SELECT * FROM [HQ].[Doc] WHERE DocNo = 'C1'"_qs,
       u"SELECT * FROM [HQ].[Doc] WHERE DocNo = ?"_qs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Row row;
    bool found = false;
    const bool read = c.prepared.isEmpty()
                          ? c.db.queryFirst(c.text, &row, &found, &error)
                          : c.db.queryFirst(c.text, c.prepared, {u"C1"_qs}, &row, &found, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(found);
    EXPECT_TRUE(writer.exec(u"INSERT INTO Doc VALUES ('C2', 1)"_qs, &error)) << error.toStdString();
  }
}

// The statements a connection holds open: those kept for reuse, and any left behind.
int OpenStatements(sqlite3* handle) {
  int open = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s))
    ++open;
  return open;
}

// A read through the link is not kept (the linked file is attached for it
// alone): each leaves no statement behind, so a service that runs for months
// holds as many as after its first read.
TEST_F(DatabaseTest, LinkedReadsLeaveNoStatementBehind) {
  sqlite3* handle = testsupport::SqliteHandle(db);
  if (!handle) GTEST_SKIP() << "the driver's statements are not the library's";
  const QString hq = path(u"hq.db"_qs);
  {
    Database owner;
    platform::ConnectionConfig config;
    config.sqliteFile = hq;
    QString error;
    ASSERT_TRUE(owner.open(config, &error)) << error.toStdString();
    testsupport::Exec(owner, u"CREATE TABLE Doc (DocNo TEXT, Line INT)"_qs);
    testsupport::Exec(owner, u"INSERT INTO Doc VALUES ('C1', 1), ('C1', 2)"_qs);
  }
  db.setLink(u"HQ"_qs, hq);
  const auto readLinked = [&] {
    platform::Rows rows;
    Row first;
    bool found = false;
    QString error;
    EXPECT_TRUE(db.query(u"SELECT * FROM [HQ].[Doc]"_qs, &rows, &error)) << error.toStdString();
    EXPECT_TRUE(db.queryFirst(u"SELECT * FROM [HQ].[Doc] WHERE DocNo = 'C1'"_qs,
                              u"SELECT * FROM [HQ].[Doc] WHERE DocNo = ?"_qs, {u"C1"_qs}, &first,
                              &found, &error))
        << error.toStdString();
    EXPECT_TRUE(db.execBatch({u"INSERT INTO T (Name) SELECT DocNo FROM [HQ].[Doc]"_qs}, &error))
        << error.toStdString();
  };
  readLinked();
  const int afterFirst = OpenStatements(handle);
  for (int round = 0; round < 20; ++round) readLinked();
  EXPECT_EQ(OpenStatements(handle), afterFirst);
}

// Transactions do not nest: a begin inside an open one is refused, and the
// outer one goes on to its own end. A rollback then leaves neither its rows
// nor its lock, so the tills sharing the file write again.
TEST_F(DatabaseTest, ABeginInsideAnOpenTransactionIsRefusedAndLeavesItAlone) {
  QString error;
  {
    platform::Transaction outer(db);
    ASSERT_TRUE(outer.begin(&error)) << error.toStdString();
    testsupport::Exec(db, u"INSERT INTO T VALUES ('Pear', 1, '')"_qs);
    platform::Transaction inner(db);
    EXPECT_FALSE(inner.begin(&error));
    EXPECT_EQ(error, u"A transaction is already open on this connection"_qs);
    EXPECT_EQ(db.lastFailureFault(), platform::PassingFault::None);
    EXPECT_FALSE(db.execBatch({u"INSERT INTO T VALUES ('Plum', 1, '')"_qs}, &error));
    EXPECT_TRUE(db.inTransaction());
  }  // rolled back by the outer guard
  EXPECT_FALSE(db.inTransaction());
  EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM T"_qs), u"1"_qs);
  Database till;
  platform::ConnectionConfig config;
  config.sqliteFile = path(u"t.db"_qs);
  config.busyTimeoutMs = 100;
  ASSERT_TRUE(till.open(config, &error)) << error.toStdString();
  EXPECT_TRUE(till.exec(u"INSERT INTO T VALUES ('Fig', 1, '')"_qs, &error)) << error.toStdString();
}

// A head-office read inside a local read (a row handler that looks something
// up at the head office) leaves the head-office file attached no longer than
// the outer read: a local write transaction afterwards takes no lock on it,
// and the head office's own writers go on.
TEST_F(DatabaseTest, AHeadOfficeReadInsideALocalReadIsDetachedWhenTheOuterReadEnds) {
  const QString hq = path(u"hq.db"_qs);
  platform::ConnectionConfig config;
  config.sqliteFile = hq;
  config.writeAheadLog = false;
  config.busyTimeoutMs = 100;
  Database headOffice;
  QString error;
  ASSERT_TRUE(headOffice.open(config, &error)) << error.toStdString();
  testsupport::Exec(headOffice, u"CREATE TABLE H (Name TEXT COLLATE NOCASE)"_qs);
  testsupport::Exec(headOffice, u"INSERT INTO H VALUES ('Apple')"_qs);
  db.setLink(u"HQ"_qs, hq);
  const auto lookUp = [&](const Row& row) {
    bool found = false;
    Row held;
    QString lookUpError;
    EXPECT_TRUE(db.queryFirst(u"SELECT * FROM [HQ].[H] WHERE Name = '"_qs + row.text(u"Name"_qs) + u"'"_qs,
                              &held, &found, &lookUpError))
        << lookUpError.toStdString();
    EXPECT_TRUE(found);
    return Walk::Next;
  };
  for (const bool throughTheDriver : {false, true}) {
    SCOPED_TRACE(throughTheDriver ? "through the driver" : "through the SQLite library");
    PassThroughTap tap;
    if (throughTheDriver) platform::SetStatementTap(&tap);
    const bool read = db.forEachRow(u"SELECT * FROM T"_qs, lookUp, &error);
    platform::SetStatementTap(nullptr);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(testsupport::Scalar(db, u"SELECT COUNT(*) FROM pragma_database_list WHERE name = 'HQ'"_qs),
              u"0"_qs);
    platform::Transaction local(db);
    ASSERT_TRUE(local.begin(&error)) << error.toStdString();
    testsupport::Exec(db, u"INSERT INTO T VALUES ('Pear', 1, '')"_qs);
    EXPECT_TRUE(headOffice.exec(u"INSERT INTO H VALUES ('Pear')"_qs, &error)) << error.toStdString();
    EXPECT_TRUE(local.commit(&error)) << error.toStdString();
  }
}

// What a failure's codes say, on each backend.
TEST(PassingFaults, OnlyTheDatabasesOwnSignalsOfLocksAndBrokenLinksCount) {
  using enum platform::PassingFault;
  using platform::Backend;
  const struct {
    Backend backend;
    const char* codes;
    const char* text;
    platform::PassingFault fault;
  } cases[] = {
      {Backend::SQLite, "5", "database is locked", Busy},
      {Backend::SQLite, "6", "database table is locked", None},  // a conflict of its own
      {Backend::SQLite, "517", "", Busy},  // busy, snapshot: an extended code
      {Backend::SQLite, "19", "UNIQUE constraint failed", None},
      {Backend::SQLite, "1", "near \"(\": syntax error", None},
      {Backend::SQLite, "", "", None},
      {Backend::SqlServer, "1222", "Lock request time out period exceeded.", Busy},
      {Backend::SqlServer, "1205;3621", "Transaction was deadlocked, 40001;01000", Busy},
      {Backend::SqlServer, "2627", "Violation of PRIMARY KEY constraint, 23000", None},
      {Backend::SqlServer, "102", "Incorrect syntax near ')'., 42000", None},
      {Backend::SqlServer, "5", "", None},  // SQLite's busy means nothing here
      // Other client libraries' numbers for a broken link are a server's
      // errors through FreeTDS (233: a column that cannot be null); such a
      // library's link failure carries its class 08 SQLSTATE.
      {Backend::SqlServer, "233", "The column 'Name' cannot be null.", None},
      {Backend::SqlServer, "10054", "TCP Provider: connection reset", None},
      {Backend::SqlServer, "10054", "TCP Provider: connection reset, 08S01", ConnectionLost},
      {Backend::SqlServer, "20004", "Read from the server failed", ConnectionLost},
      {Backend::SqlServer, "0", "Communication link failure, 08S01", ConnectionLost},
      {Backend::SqlServer, "1205;0", "deadlocked Communication link failure, 40001;08S01",
       ConnectionLost},
      {Backend::SqlServer, "0", "Timeout expired, HYT00", OutOfTime},
      {Backend::SqlServer, "0", "Connection timeout expired, HYT01", ConnectionLost},
  };
  for (const auto& c : cases) {
    const QSqlError error(u"driver"_qs, QString::fromLatin1(c.text), QSqlError::StatementError,
                          QString::fromLatin1(c.codes));
    EXPECT_EQ(platform::PassingFaultOf(c.backend, error), c.fault) << c.codes << " " << c.text;
  }
}

// Qt's ODBC driver keeps the last record's native number alone: every record
// read from the driver counts, its number and its SQLSTATE.
TEST(PassingFaults, EveryRecordOfTheDriverCounts) {
  using enum platform::PassingFault;
  using platform::Backend;
  const QSqlError timedOut(u"QODBC: Unable to execute statement"_qs,
                           u"[FreeTDS][SQL Server]Timeout expired"_qs, QSqlError::StatementError,
                           u"0"_qs);
  const QSqlError terminated(u"QODBC: Unable to execute statement"_qs,
                             u"[FreeTDS][SQL Server]The statement has been terminated."_qs,
                             QSqlError::StatementError, u"3621"_qs);
  const struct {
    Backend backend;
    const QSqlError& error;
    std::vector<platform::DiagnosticRecord> records;
    platform::PassingFault fault;
  } cases[] = {
      {Backend::SqlServer, timedOut, {}, None},
      {Backend::SqlServer, timedOut, {{u"HYT00"_qs, 0}}, OutOfTime},
      {Backend::SqlServer, timedOut, {{u"01000"_qs, 0}, {u"08S01"_qs, 0}}, ConnectionLost},
      {Backend::SqlServer, terminated, {{u"42000"_qs, 1222}, {u"01000"_qs, 3621}}, Busy},
      {Backend::SqlServer, terminated, {{u"23000"_qs, 2627}, {u"01000"_qs, 3621}}, None},
      {Backend::SQLite, timedOut, {{u"HYT00"_qs, 0}}, None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records.empty() ? 0 : c.records.front().native);
    EXPECT_EQ(platform::PassingFaultOf(c.backend, c.error, c.records), c.fault);
  }
}

// Every connection says at its opening how long a SQL Server statement waits
// for another session's lock: the busy wait, so that a longer lock ends as
// the lock time-out 1222, a passing fault, as SQLite ends it as busy.
TEST_F(DatabaseTest, AServerConnectionWaitsForALockNoLongerThanTheBusyWait) {
  testsupport::RecordingServer server;
  platform::ConnectionConfig config;
  config.sqliteFile = path(u"t.db"_qs);
  Database recorded;
  QString error;
  ASSERT_TRUE(recorded.open(config, &error)) << error.toStdString();
  ASSERT_FALSE(server.statements.empty());
  EXPECT_EQ(server.statements.front().sql, u"SET LOCK_TIMEOUT 10000"_qs);
  EXPECT_TRUE(server.statements.front().how.ok);
  EXPECT_EQ(platform::SqlServerDialect().connectStatements(2500), QStringList{u"SET LOCK_TIMEOUT 2500"_qs});
  EXPECT_TRUE(platform::SQLiteDialect().connectStatements(10000).isEmpty());
}

// A connection whose first statement fails (a server that did not answer it
// in time) is closed with no handle left on it, so QtSql removes it without a
// word on stderr (the test runner fails a test that leaves one), and the same
// connection opens again.
TEST_F(DatabaseTest, AConnectionWhoseFirstStatementFailsLeavesNoHandleBehind) {
  platform::ConnectionConfig config;
  config.sqliteFile = path(u"t.db"_qs);
  Database recorded;
  QString error;
  {
    testsupport::RecordingServer server;
    server.answer(u"SET LOCK_TIMEOUT"_qs, u"SELECT * FROM NoAnswer"_qs);
    EXPECT_FALSE(recorded.open(config, &error));
    EXPECT_TRUE(error.contains(u"NoAnswer"_qs)) << error.toStdString();
    EXPECT_FALSE(recorded.isOpen());
  }
  ASSERT_TRUE(recorded.open(config, &error)) << error.toStdString();
  EXPECT_EQ(testsupport::Scalar(recorded, u"SELECT COUNT(*) FROM T"_qs), u"1"_qs);
}

TEST_F(DatabaseTest, QueryErrorsAreReported) {
  platform::Rows rows;
  QString error;
  EXPECT_FALSE(db.query(u"SELECT * FROM Missing"_qs, &rows, &error));
  EXPECT_TRUE(error.contains(u"Missing"_qs)) << error.toStdString();
  db.close();
  EXPECT_FALSE(db.exec(u"SELECT 1"_qs, &error));
}

}  // namespace

TSQL_SHAPES(quoted_nul) {
  const platform::Dialect& d = platform::SqlServerDialect();
  const QString v = QString(QChar(0)) + u"x'"_qs + QChar(0);
  return {u"UPDATE SysControl SET LocalTxTp = %1 WHERE PCName = %1"_qs.arg(d.quote(v)),
          u"INSERT INTO T ( a, b ) VALUES ( %1, %1 )"_qs.arg(d.quote(v))};
}
