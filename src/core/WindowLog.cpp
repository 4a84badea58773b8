// The window log. See WindowLog.h.
#include "core/WindowLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/Globals.h"
#include "platform/Clock.h"
#include "platform/PrivateFile.h"

namespace core {

QString LogFilePath() { return G().TillContext.AppPath + u"LOGS/OTSLogs.TXT"_qs; }

namespace {

QStringList lines;
LogView* view = nullptr;
bool saveFailing = false;  // the last save failed, and standard error was told

QString Stamp() { return u'[' + GetDateStr(0).right(5) + u'-' + GetTimeStr() + u"]  "_qs; }

}  // namespace

void WriteStampedToStderr(const QString& text) {
  std::fprintf(stderr, "%s\n", (Stamp() + text).toLocal8Bit().constData());
}

namespace {

void Append(const QString& text) {
  const QString entry = Stamp() + HideSecrets(text);
  lines.append(entry);
  if (view) view->logLineAdded(entry);
}

// Saves the log, then empties it when `thenEmpty`, or throws when it cannot be
// saved. The first failure of a streak (a full disk fails every save until
// space is freed) is said on standard error and as a line of the log; a save
// that succeeds ends the streak.
void SaveLog(bool thenEmpty) {
  QFile file(LogFilePath());
  const QByteArray text = (lines.join(u"\r\n"_qs) + u"\r\n"_qs).toUtf8();
  const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                     platform::WriteAll(file, text.constData(), text.size());
  if (thenEmpty) ClearLog();
  if (saved) {
    saveFailing = false;
    return;
  }
  const QString failure = u"Cannot write the log file %1: %2"_qs.arg(LogFilePath(), file.errorString());
  if (!saveFailing) {
    const QString said = u"ERROR : "_qs + failure + u" (said once until a save succeeds)"_qs;
    WriteStampedToStderr(said);
    Append(ShownEscaped(said));
  }
  saveFailing = true;
  throw std::runtime_error(failure.toStdString());
}

// Appends an entry, first saving and emptying a log that holds more than
// the limit.
void AddEntry(const QString& text) {
  if (lines.size() > kLogLineLimit) {
    // The log is emptied even when it cannot be saved: a log that kept
    // growing past the limit would fail every later entry and stop the service.
    try {
      SaveLog(true);
    } catch (const std::exception&) {
      // said by the save, once per streak
    }
  }
  Append(text);
}

const char* QtMessageKind(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "critical";
    case QtFatalMsg: return "fatal";
  }
  return "message";
}

void LogQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  static bool logging = false;  // a message raised while one is logged goes to stderr
  const QString category = QString::fromLatin1(context.category ? context.category : "default");
  const QString text = u"Qt %1%2: %3"_qs.arg(
      QLatin1StringView(QtMessageKind(type)),
      category == u"default"_qs ? QString() : u" ("_qs + category + u')', ShownEscaped(message));
  const QCoreApplication* application = QCoreApplication::instance();
  const bool mainThread = application && QThread::currentThread() == application->thread();
  if (mainThread && view && !logging && type != QtFatalMsg) {
    logging = true;
    AddEntry(text);
    logging = false;
    return;
  }
  // No view shows the log (before the service has one, after it has gone), or
  // the program is about to end, or another thread of Qt's speaks (the
  // program's state is the main thread's): a stamped line on standard error.
  WriteStampedToStderr(mainThread ? HideSecrets(text) : text);
}

}  // namespace


void WriteLog(const QString& text) {
  if (text == u"WRITELOG"_qs) {
    SaveLog(false);
    return;
  }
  AddEntry(text);
  platform::ProcessPendingEvents();
}

QtMessagesToLog::QtMessagesToLog() : previous_(qInstallMessageHandler(LogQtMessage)) {}

QtMessagesToLog::~QtMessagesToLog() { qInstallMessageHandler(previous_); }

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

void ResetLog() {
  ClearLog();
  saveFailing = false;
}

void SetLogView(LogView* v) { view = v; }

}  // namespace core
