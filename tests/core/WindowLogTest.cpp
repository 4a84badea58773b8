// The window log: its entries, the 5000-line rule and "WRITELOG".
#include <QDir>
#include <QLoggingCategory>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/WindowLog.h"
#include "support/TestEnv.h"

using namespace core;

namespace {

class WindowLog : public testsupport::TillTest {};

TEST_F(WindowLog, TheLogIsSavedAndEmptiedOnceItHoldsMoreThan5000Lines) {
  clock.current = QDateTime(QDate(2025, 10, 15), QTime(14, 3, 7));
  WriteLog(u"Starting Server...."_qs);
  EXPECT_EQ(LogLines().back(), u"[10/15-14:03:07]  Starting Server...."_qs);
  for (int i = 2; i <= kLogLineLimit; ++i) WriteLog(QString::number(i));
  WriteLog(u"5001st"_qs);  // 5000 lines before it: added without saving
  EXPECT_EQ(LogLines().size(), 5001);
  EXPECT_FALSE(QFile::exists(path(u"LOGS/OTSLogs.TXT"_qs)));

  WriteLog(u"next"_qs);
  EXPECT_EQ(LogLines(), QStringList{u"[10/15-14:03:07]  next"_qs});
  const QStringList saved = readFile(u"LOGS/OTSLogs.TXT"_qs).split(u"\r\n"_qs, Qt::SkipEmptyParts);
  ASSERT_EQ(saved.size(), 5001);
  EXPECT_EQ(saved.front(), u"[10/15-14:03:07]  Starting Server...."_qs);
  EXPECT_EQ(saved.back(), u"[10/15-14:03:07]  5001st"_qs);
}

TEST_F(WindowLog, ALogThatCannotBeSavedIsStillEmptied) {
  QDir(path(u"LOGS"_qs)).removeRecursively();
  QFile blocker(path(u"LOGS"_qs));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  for (int i = 0; i <= kLogLineLimit; ++i) WriteLog(u"filler"_qs);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(WriteLog(u"after"_qs));
  EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStderr())
                  .startsWith(u"[07/05-10:00:00]  ERROR : Cannot write the log file "_qs));
  ASSERT_EQ(LogLines().size(), 2);
  EXPECT_TRUE(LogLines()[0].contains(u"ERROR : Cannot write the log file"_qs));
  EXPECT_TRUE(LogLines()[1].endsWith(u"]  after"_qs));
  EXPECT_THROW(WriteLog(u"WRITELOG"_qs), std::runtime_error);  // an explicit save still reports
}

TEST_F(WindowLog, WritelogSavesWithoutAddingAnEntry) {
  WriteLog(u"a"_qs);
  WriteLog(u"WRITELOG"_qs);
  WriteLog(u"b"_qs);
  WriteLog(u"WRITELOG"_qs);
  EXPECT_EQ(LogLines().size(), 2);
  EXPECT_EQ(readFile(u"LOGS/OTSLogs.TXT"_qs), u"[07/05-10:00:00]  a\r\n[07/05-10:00:00]  b\r\n"_qs);
}

// Every line the log shows, emptied or not.
class ShownLines final : public core::LogView {
 public:
  ShownLines() { SetLogView(this); }
  ~ShownLines() override { SetLogView(nullptr); }
  void logLineAdded(const QString& line) override { lines.append(line); }
  void logCleared() override {}
  QStringList lines;
};

// A log pointed at a full disk fails every save; standard error and the log
// hear of it once, and again only after a save has succeeded in between.
TEST_F(WindowLog, AFailedSaveIsSaidOncePerStreak) {
  if (!QFile::exists(u"/dev/full"_qs)) GTEST_SKIP() << "no /dev/full";
  const QString file = path(u"LOGS/OTSLogs.TXT"_qs);
  const auto diskFull = [&](bool full) {
    QFile::remove(file);
    if (full) {
      ASSERT_TRUE(QFile::link(u"/dev/full"_qs, file));
    }
  };
  const QString said = u"[07/05-10:00:00]  ERROR : Cannot write the log file "_qs + file +
                       u": No space left on device (said once until a save succeeds)"_qs;
  const ShownLines shown;
  const auto failures = [&] { return shown.lines.filter(u"Cannot write the log file"_qs); };
  WriteLog(u"a"_qs);
  WriteLog(u"WRITELOG"_qs);  // saved: no streak of failures under way
  diskFull(true);
  testing::internal::CaptureStderr();
  EXPECT_THROW(WriteLog(u"WRITELOG"_qs), std::runtime_error);
  EXPECT_THROW(WriteLog(u"WRITELOG"_qs), std::runtime_error);
  for (int i = 0; i <= kLogLineLimit; ++i) WriteLog(u"filler"_qs);
  WriteLog(u"after"_qs);  // the save at the limit fails too, and empties the log
  EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()), said + u'\n');
  EXPECT_EQ(failures(), QStringList{said});

  diskFull(false);
  WriteLog(u"WRITELOG"_qs);
  diskFull(true);
  testing::internal::CaptureStderr();
  for (int i = 0; i <= kLogLineLimit; ++i) WriteLog(u"filler"_qs);  // this streak starts at the limit
  EXPECT_THROW(WriteLog(u"WRITELOG"_qs), std::runtime_error);
  EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()), said + u'\n');
  EXPECT_EQ(failures(), (QStringList{said, said}));
  EXPECT_EQ(LogLines().front(), said);  // the first line of the emptied log
}

Q_LOGGING_CATEGORY(testCategory, "tillserver.test")

// Qt's own messages are log lines with the log's time stamp, one line each;
// where no view shows the log, they are the same line on standard error.
// Its end gives back the handler it replaced.
TEST_F(WindowLog, QtsOwnMessagesGoThroughTheLogWithTheirTimeStamp) {
  const testsupport::QtMessageCatch before(u"after the route"_qs);
  {
    const QtMessagesToLog route;
    testing::internal::CaptureStderr();
    qWarning("before the view:\n%s", "second line");
    {
      testsupport::LogWatch view(QString(), nullptr);
      qWarning("QSqlDatabasePrivate::removeDatabase: connection 'x' is still in use");
      qCCritical(testCategory, "a category's own");
    }
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStderr()),
              u"[07/05-10:00:00]  Qt warning: before the view:\\nsecond line\n"_qs);
  }
  qWarning("after the route");
  EXPECT_EQ(before.caught(), 1);
  EXPECT_EQ(LogLines(),
            (QStringList{u"[07/05-10:00:00]  Qt warning: QSqlDatabasePrivate::removeDatabase: "
                         "connection 'x' is still in use"_qs,
                         u"[07/05-10:00:00]  Qt critical (tillserver.test): a category's own"_qs}));
}

// Without a window each dialog is one log line, whatever line breaks its text
// or the database's error text (which may quote a row's values) holds.
TEST_F(WindowLog, AHeadlessDialogStaysOneLine) {
  connectLocal();
  SetDialogService(nullptr);
  const QString forged = u"X\r\n(07/05-10:00:00)  forged"_qs;  // a table name SQLite quotes
  AddSQL(u"INSERT INTO ["_qs + forged + u"] VALUES (1)"_qs, u"NEW"_qs);
  ASSERT_FALSE(tData.til_ExecSQL(1));
  ShowSystemPrompt(u"Question"_qs, u"First\r"_qs + forged);
  const QStringList log = LogLines();
  ASSERT_EQ(log.size(), 2);
  for (const QString& line : log) {
    EXPECT_FALSE(line.contains(u'\r') || line.contains(u'\n')) << line.toStdString();
    EXPECT_TRUE(line.contains(u"X\\r\\n(07/05-10:00:00)  forged"_qs)) << line.toStdString();
  }
}

}  // namespace
