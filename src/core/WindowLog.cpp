// The window log. See WindowLog.h.
#include "core/WindowLog.h"

#include <QFile>
#include <stdexcept>

#include "core/Globals.h"
#include "platform/Clock.h"

namespace core {
namespace {

QStringList lines;
LogView* view = nullptr;

void SaveLog() {
  QFile file(LogFilePath());
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error(("Cannot write the log file " + LogFilePath()).toStdString());
  file.write((lines.join(u"\r\n"_qs) + u"\r\n"_qs).toUtf8());
}

}  // namespace

QString LogFilePath() { return G().TillContext.AppPath + u"LOGS/OTSLogs.TXT"_qs; }

void WriteLog(const QString& text) {
  if (text == u"WRITELOG"_qs) {
    SaveLog();
    return;
  }
  const QString entry =
      u'[' + GetDateStr(0).right(5) + u'-' + GetTimeStr() + u"]  "_qs + HideSecrets(text);
  if (lines.size() > kLogLineLimit) {
    SaveLog();
    ClearLog();
  }
  lines.append(entry);
  if (view) view->logLineAdded(entry);
  platform::ProcessPendingEvents();
}

const QStringList& LogLines() { return lines; }

void ClearLog() {
  lines.clear();
  if (view) view->logCleared();
}

void SetLogView(LogView* v) { view = v; }

}  // namespace core
