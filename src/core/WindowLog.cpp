// The window log. See WindowLog.h.
#include "core/WindowLog.h"

#include <QFile>
#include <stdexcept>

#include "core/Globals.h"
#include "platform/Clock.h"

namespace core {

QString LogFilePath() { return G().TillContext.AppPath + u"LOGS/OTSLogs.TXT"_qs; }

namespace {

QStringList lines;
LogView* view = nullptr;

void SaveLog() {
  QFile file(LogFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error(("Cannot write the log file " + LogFilePath()).toStdString());
  file.write((lines.join(u"\r\n"_qs) + u"\r\n"_qs).toUtf8());
}

void Append(const QString& text) {
  const QString entry =
      u'[' + GetDateStr(0).right(5) + u'-' + GetTimeStr() + u"]  "_qs + HideSecrets(text);
  lines.append(entry);
  if (view) view->logLineAdded(entry);
}

}  // namespace

void WriteLog(const QString& text) {
  if (text == u"WRITELOG"_qs) {
    SaveLog();
    return;
  }
  if (lines.size() > kLogLineLimit) {
    // The log is emptied even when it cannot be saved: a log that kept
    // growing past the limit would fail every later entry and stop the service.
    QString failure;
    try {
      SaveLog();
    } catch (const std::exception& e) {
      failure = u"ERROR : "_qs + QString::fromLocal8Bit(e.what());
    }
    ClearLog();
    if (!failure.isEmpty()) Append(failure);
  }
  Append(text);
  platform::ProcessPendingEvents();
}

const QStringList& LogLines() { return lines; }

void ClearLog() {
  lines.clear();
  if (view) view->logCleared();
}

void SetLogView(LogView* v) { view = v; }

}  // namespace core
