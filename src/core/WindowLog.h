// The visible log of the service: one line per entry, saved to LOGS/OTSLogs.TXT
// under the work folder when it passes 5000 lines and on the text "WRITELOG".
// The window (or standard output when headless) observes it through LogView.
#pragma once

#include <QString>
#include <QStringList>

namespace core {

class LogView {
 public:
  virtual ~LogView() = default;
  virtual void logLineAdded(const QString& line) = 0;
  virtual void logCleared() = 0;
};

// Adds "[MM/DD-HH:MM:SS]  text" to the log, or saves the log on "WRITELOG".
void WriteLog(const QString& text);

const QStringList& LogLines();
void ClearLog();
QString LogFilePath();
// The observer of the log (nullptr for none); the caller keeps ownership.
void SetLogView(LogView* view);

inline constexpr int kLogLineLimit = 5000;

}  // namespace core
