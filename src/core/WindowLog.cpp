// The window log. See WindowLog.h.
#include "core/WindowLog.h"

#include <QFile>
#include <algorithm>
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
      failure = u"ERROR : "_qs + ShownEscaped(QString::fromLocal8Bit(e.what()));
    }
    ClearLog();
    if (!failure.isEmpty()) Append(failure);
  }
  Append(text);
  platform::ProcessPendingEvents();
}

void WriteLog(const QString& format, const QStringList& rowValues) {
  QString text;
  text.reserve(format.size());
  for (qsizetype i = 0; i < format.size(); ++i) {
    const QChar c = format[i];
    const qsizetype n = i + 1 < format.size() ? format[i + 1].digitValue() : -1;
    if (c == u'%' && n >= 1 && n <= rowValues.size()) {
      text += ShownEscaped(rowValues[n - 1]);
      ++i;
    } else {
      text += c;
    }
  }
  WriteLog(text);
}

QString ShownEscaped(const QString& rowText) {
  const auto escaped = [](QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
  };
  if (std::none_of(rowText.begin(), rowText.end(), escaped)) return rowText;
  QString out;
  out.reserve(rowText.size() + 8);
  for (const QChar c : rowText) {
    if (!escaped(c)) out += c;
    else if (c == u'\r') out += u"\\r"_qs;
    else if (c == u'\n') out += u"\\n"_qs;
    else if (c == u'\t') out += u"\\t"_qs;
    else if (c.unicode() < 0x100) out += u"\\x%1"_qs.arg(uint(c.unicode()), 2, 16, QChar(u'0'));
    else out += u"\\u%1"_qs.arg(uint(c.unicode()), 4, 16, QChar(u'0'));
  }
  return out;
}

const QStringList& LogLines() { return lines; }

void ClearLog() {
  lines.clear();
  if (view) view->logCleared();
}

void SetLogView(LogView* v) { view = v; }

}  // namespace core
