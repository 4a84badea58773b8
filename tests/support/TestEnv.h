// The fixture of every database test: a temporary work folder holding a local
// till database (till.db) and a head-office database (headoffice.db), fresh
// program-wide state, a dialog recorder and a clock that the test moves.
#pragma once

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <ostream>
#include <vector>

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"
#include "core/WindowLog.h"
#include "platform/Clock.h"
#include "platform/Database.h"

struct sqlite3;

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace testsupport {

class RecordingDialogs final : public core::DialogService {
 public:
  void showSystemError(const core::SystemError& error) override { errors.push_back(error); }
  bool showSystemPrompt(const QString& title, const QString& message) override {
    prompts.push_back({title, message});
    return promptAnswer;
  }
  void showMessage(const QString& text) override { messages.push_back(text); }

  std::vector<core::SystemError> errors;
  std::vector<std::pair<QString, QString>> prompts;
  std::vector<QString> messages;
  bool promptAnswer = false;
};

class FakeClock final : public platform::Clock {
 public:
  QDateTime now() const override { return current; }
  void sleepOneSecond() override {
    current = current.addSecs(1);
    ++sleeps;
    if (onSleep) onSleep();
  }
  // A statement's wait for another connection's lock takes no real time.
  void sleepMilliseconds(int ms) override {
    current = current.addMSecs(ms);
    lockWaitMs += ms;
    if (onLockWait) onLockWait();
  }
  QDateTime current{QDate(2025, 7, 5), QTime(10, 0, 0)};
  int sleeps = 0;
  qint64 lockWaitMs = 0;  // time spent waiting for locks, in all
  std::function<void()> onSleep, onLockWait;
};

class TillTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the local database through the data module (with the linked head office).
  void connectLocal();
  // Opens the head-office database through the data module.
  void connectHQ();
  void execLocal(const QString& sql);
  void execHQ(const QString& sql);
  // The first column of the first row of a query, as text.
  QString scalarLocal(const QString& sql);
  QString scalarHQ(const QString& sql);
  QString path(const QString& relative) const { return dir.filePath(relative); }
  QString readFile(const QString& relative) const;

  QTemporaryDir dir;
  RecordingDialogs dialogs;
  FakeClock clock;
};

// A second writer at work on a database file: a connection of its own that
// holds the file's write lock (BEGIN IMMEDIATE) until release() or its end.
// `readersToo` holds the whole file (BEGIN EXCLUSIVE), which on a file with a
// rollback journal keeps readers out as well.
class WriteLock {
 public:
  explicit WriteLock(const QString& file, bool readersToo = false);
  ~WriteLock() { release(); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  void release();

 private:
  ::sqlite3* db_ = nullptr;
};

// Runs an action once, at the first log line that holds `text`, while it lives:
// something that happens in the middle of a queue (a lock let go, a link lost).
class LogWatch final : public core::LogView {
 public:
  LogWatch(QString text, std::function<void()> action);
  ~LogWatch() override;
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;
  void logLineAdded(const QString& line) override;
  void logCleared() override {}

 private:
  QString text_;
  std::function<void()> action_;
};

// Takes Qt's messages that hold `text` while it lives, so that what a test
// provokes on purpose never reaches standard error; every other message goes
// on to the handler before it (through the catches around it, when it is
// inside others).
class QtMessageCatch {
 public:
  explicit QtMessageCatch(QString text);
  ~QtMessageCatch();
  QtMessageCatch(const QtMessageCatch&) = delete;
  QtMessageCatch& operator=(const QtMessageCatch&) = delete;
  int caught() const { return caught_; }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

  QString text_;
  int caught_ = 0;
  QtMessageHandler previous_;
  QtMessageCatch* outer_;
};

// A small filesystem of the test's own (a tmpfs with the mount `options`,
// "size=64k") mounted on the folder `folder`, which is made first, until it
// goes: a disk that fills at once. Where none can be mounted, mounted() is
// false and why() says so, for the test to skip.
class SmallDisk {
 public:
  SmallDisk(const QString& folder, const char* options);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  QByteArray folder_;
  bool mounted_ = false;
  std::string why_;
};

// What a window shown on the offscreen platform says on standard error.
inline const QString kOffscreenSizeHints = u"does not support propagateSizeHints()"_qs;

// The journal mode of a database file ("wal", "delete", ...), read without
// changing it.
QString JournalMode(const QString& file);

// Writes the embedded default settings as `file`, as the example settings file
// holds it (a program run refuses a settings file that does not exist).
void WriteDefaultSettings(const QString& file);

// Runs one statement on a connection and fails the test when it fails.
void Exec(platform::Database& db, const QString& sql);
QString Scalar(platform::Database& db, const QString& sql);
// The SQLite library's handle of a connection, when Qt's driver uses the
// library this program is linked with (the distribution's does); else nullptr.
::sqlite3* SqliteHandle(platform::Database& db);
// How SQLite runs a statement: the detail lines of its EXPLAIN QUERY PLAN.
QStringList QueryPlan(platform::Database& db, const QString& sql);

}  // namespace testsupport
