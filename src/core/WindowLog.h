// The visible log of the service: one line per entry, saved to LOGS/OTSLogs.TXT
// under the work folder when it passes 5000 lines and on the text "WRITELOG".
// The window (or standard output when headless) observes it through LogView.
// Qt's own messages come through it too while a QtMessagesToLog lives.
//
// Invariant: text that came from a row reaches an entry only through the
// writer's row-value form or ShownEscaped, with its control characters escaped.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace core {

class LogView {
 public:
  virtual ~LogView() = default;
  virtual void logLineAdded(const QString& line) = 0;
  virtual void logCleared() = 0;
};

// Adds "[MM/DD-HH:MM:SS]  text" to the log, or saves the log on "WRITELOG"
// (throwing std::runtime_error when it cannot be saved). The first failure of
// a streak of failed saves, and that one alone, is said on standard error and
// in the log.
void WriteLog(const QString& text);
// Adds a line of the program's own text `format` with %1, %2, ... filled in one
// pass by `rowValues`, texts that came from a trigger row or the head office.
// Their control characters are shown escaped (see ShownEscaped), so that no
// row can start a line of its own in the log or hide part of one.
void WriteLog(const QString& format, const QStringList& rowValues);

// Row text as a log line shows it: CR as \r, LF as \n, TAB as \t and every
// other control character (the line and paragraph separators too) as \xHH or
// \uHHHH. Text without such characters comes back unchanged.
QString ShownEscaped(const QString& rowText);

// Writes "[MM/DD-HH:MM:SS]  text" on standard error at once; safe from any
// thread, for what must be said while the log's own thread is busy.
void WriteStampedToStderr(const QString& text);

const QStringList& LogLines();
void ClearLog();
// Empties the log and forgets a streak of failed saves (ResetGlobals calls it).
void ResetLog();
QString LogFilePath();
// The observer of the log (nullptr for none); the caller keeps ownership.
void SetLogView(LogView* view);

// While it lives, each of Qt's own messages (a driver's warning) is an entry
// of the log, "Qt warning: " and the message with its control characters
// escaped, when a view shows the log; otherwise, and for a fatal one or one
// from another thread, the same line with its time stamp on standard error.
// Its end gives back the handler it replaced: the entry uses the program's
// static state (the clock, the log), which Qt's messages at exit (a plugin
// unloaded) would otherwise reach after it is destroyed.
class QtMessagesToLog {
 public:
  QtMessagesToLog();
  ~QtMessagesToLog();
  QtMessagesToLog(const QtMessagesToLog&) = delete;
  QtMessagesToLog& operator=(const QtMessagesToLog&) = delete;

 private:
  QtMessageHandler previous_;
};

inline constexpr int kLogLineLimit = 5000;

}  // namespace core
