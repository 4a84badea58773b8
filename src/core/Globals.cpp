// Program-wide state and text helpers. See Globals.h.
#include "core/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/WindowLog.h"
#include "platform/Clock.h"
#include "platform/MachineIdentity.h"
#include "platform/PrivateFile.h"

namespace core {

// Each statement is followed by " ;" and lines are joined by CRLF, with none after the last line.
// For example, {"A","B"} gives "A ;\r\nB ;". An empty list gives an empty text.
QString SqlBatch::textOf(const QStringList& statements) {
  QStringList lines;
  lines.reserve(statements.size());
  for (const QString& s : statements) lines.append(s + u" ;"_qs);
  return lines.join(u"\r\n"_qs);
}

// Clearing prepared_ together with handing over the statements leaves both lists empty. This
// restores the rule of one prepared entry per statement for the next add.
QStringList SqlBatch::take() {
  prepared_.clear();
  QStringList out;
  out.swap(statements_);
  return out;
}

// prepared_ must be swapped out before take() runs, because take() clears prepared_. In the other
// order the caller would receive an empty vector. Whatever the caller's vector held is dropped
// first.
QStringList SqlBatch::takeWithPrepared(std::vector<Prepared>* prepared) {
  prepared->clear();
  prepared->swap(prepared_);
  return take();
}

namespace {
// The single program-wide state that G() returns; ResetGlobals replaces it whole.
Globals globals;
// Null until SetCursorHandler installs one; until then SetCursorMode only processes pending
// events.
CursorHandler cursorHandler = nullptr;
}  // namespace

Globals& G() { return globals; }

// Assigning a fresh Globals puts every field back to its default, SecretValues and both batches
// included. ScopedSecretValues' clamp at zero keeps a scope that outlives the reset from resizing
// below empty.
void ResetGlobals() {
  globals = Globals();
  ResetLog();
}

// The values are set before the folder check, so a false return still leaves names, version and
// path filled. The path is made absolute and given a trailing "/" so later paths are AppPath plus
// a bare name: "work" under "/srv" becomes "/srv/work/".
bool SetStartValues(const QString& workFolder, const QString& exeName, QString* error) {
  TillContextRec& tc = globals.TillContext;
  QString folder = QDir(workFolder).absolutePath();
  if (!folder.endsWith(u'/')) folder += u'/';
  tc.AppPath = folder;
  tc.ExeName = exeName;
  tc.PCName = platform::GetPCName();
  tc.ProgramVersion = platform::GetProgramVersion();
  globals.ServiceSettings.HQDBConnector = u"SQLOLEDB.1"_qs;
  tc.StepLogFile.clear();
  globals.SQLMemo1.clear();
  globals.SQLMemo2.clear();
  // The work folder itself is never made: a mistyped path would become one.
  if (!QFileInfo(folder).isDir()) {
    *error = u"The work folder %1 does not exist"_qs.arg(folder.chopped(1));
    return false;
  }
  return true;
}

bool InitGlobals(const QString& workFolder, const QString& exeName, QString* error,
                 bool* noSpace) {
  // Cleared first, so after any false return it reads true only for a disk-full failure.
  if (noSpace) *noSpace = false;
  if (!SetStartValues(workFolder, exeName, error)) return false;
  const QString& folder = globals.TillContext.AppPath;
  // Folders are made in this order and the loop stops at the first failure, leaving the later ones
  // unmade. create_directory reports no error for a folder that already exists, so a rerun passes.
  for (const char* sub : {"TEMP", "SQL", "LOGS", "PDF", "Help"}) {
    const QString path = folder + QString::fromLatin1(sub);
    std::error_code failed;
    std::filesystem::create_directory(QFile::encodeName(path).toStdString(), failed);
    // Disk full is told apart from other failures. Its reason comes from WriteFailureReason on the
    // folder's parent, and *noSpace lets the caller act on it.
    if (failed == std::errc::no_space_on_device) {
      if (noSpace) *noSpace = true;
      *error = u"The folder %1 cannot be made: %2"_qs.arg(
          path, platform::WriteFailureReason(QFileInfo(path).absolutePath(), failed.value()));
      return false;
    }
    // Any other failure, such as a refused permission, is named with the system's own message
    // text.
    if (failed) {
      *error = u"The folder %1 cannot be made (%2)"_qs.arg(
          path, QString::fromLocal8Bit(failed.message().c_str()));
      return false;
    }
  }
  return true;
}

namespace {
// "aaaa<s>bb<s>cc" with zero-padded numbers of non-negative parts, each at
// least as wide as asked; digit by digit, as every log line and write-back
// takes one and the general formatters cost far more.
QString ThreeNumbers(int a, int aDigits, char separator, int b, int c) {
  char16_t text[40];
  qsizetype size = 0;
  // Digits are written least significant first into reversed, then copied back in order. The
  // do-while always emits one digit and goes on while width or value remains. Width 2 turns 7 into
  // "07" but 2024 stays "2024", never cut.
  const auto put = [&](int value, int digits) {
    char16_t reversed[12];
    int n = 0;
    do {
      reversed[n++] = char16_t(u'0' + value % 10);
      value /= 10;
    } while (--digits > 0 || value > 0);
    while (n > 0) text[size++] = reversed[--n];
  };
  put(a, aDigits);
  text[size++] = char16_t(separator);
  put(b, 2);
  text[size++] = char16_t(separator);
  put(c, 2);
  // Only the first size units of the buffer are copied into the string; no terminator is needed.
  return QString(reinterpret_cast<const QChar*>(text), size);
}
}  // namespace

// addDays handles month and year ends; an offset of -1 on the first of a month gives the last day
// of the month before.
QString GetDateStr(int daysOffset) {
  const QDate d = platform::CurrentClock().now().date().addDays(daysOffset);
  return ThreeNumbers(d.year(), 4, '/', d.month(), d.day());
}

// Hours come in 24-hour form, so the text is always "hh:mm:ss".
QString GetTimeStr() {
  const QTime t = platform::CurrentClock().now().time();
  return ThreeNumbers(t.hour(), 2, ':', t.minute(), t.second());
}

// It relies on the fixed positions of the "yyyy/mm/dd" form: the first four units, the two after
// the first separator and the last two. "yyyy/mm/dd" becomes "yyyymmdd".
QString DateToYMD(const QString& date) {
  return date.left(4) + date.mid(5, 2) + date.right(2);
}

// Never truncates: a text at or past length comes back unchanged, and "7" padded with '0' to 2
// gives "07".
QString PadLeft(const QString& text, QChar pad, int length) {
  return text.size() >= length ? text : QString(length - text.size(), pad) + text;
}

// No brackets are added, and an empty list gives an empty text.
QString QuotedList(const QStringList& values, const platform::Dialect& dialect) {
  QStringList quoted;
  for (const QString& v : values) quoted.append(dialect.quote(v));
  return quoted.join(u", "_qs);
}

void ClearSQL() { globals.SQLMemo1.clear(); }
void ClearSQL2() { globals.SQLMemo2.clear(); }

// The mode is compared exactly, so "new" appends. The result is always true.
static bool AddTo(SqlBatch& batch, const QString& statement, const QString& mode) {
  if (mode == u"NEW"_qs) batch.clear();
  batch.add(statement);
  return true;
}

bool AddSQL(const QString& statement, const QString& mode) {
  return AddTo(globals.SQLMemo1, statement, mode);
}

bool AddSQL2(const QString& statement, const QString& mode) {
  return AddTo(globals.SQLMemo2, statement, mode);
}

// The trailing ")" closes the VALUES list, so the caller writes the earlier values and a comma
// before it. The order is date, time, user, machine.
QString AuditValues(const platform::Dialect& d) {
  const TillContextRec& tc = globals.TillContext;
  return d.quote(GetDateStr(0)) + u',' + d.quote(GetTimeStr()) + u',' + d.quote(tc.ServiceUser) +
         u',' + d.quote(tc.PCName) + u')';
}

// The caller adds the comma before this clause when other SET items precede it.
QString AuditSetClause(const platform::Dialect& d) {
  const TillContextRec& tc = globals.TillContext;
  return u"DTODATE  = "_qs + d.quote(GetDateStr(0)) + u",DTOTIME  = "_qs + d.quote(GetTimeStr()) +
         u",DTOUSER  = "_qs + d.quote(tc.ServiceUser) + u",DTOMACID = "_qs + d.quote(tc.PCName);
}

void SetCursorHandler(CursorHandler handler) { cursorHandler = handler; }

// Upper-casing lets "busy" reach the handler as "BUSY". An unknown mode is dropped, but pending
// events are processed in every case.
void SetCursorMode(const QString& mode) {
  const QString m = mode.toUpper();
  for (const char* known : {"RESET", "BUSY", "HAND", "SQL"}) {
    if (m == QLatin1String(known)) {
      if (cursorHandler) cursorHandler(m);
      break;
    }
  }
  platform::ProcessPendingEvents();
}

// Hours do not wrap at 24. For 90061: 90061/3600=25, 90061/60-1500=1 and 90061%60=1, giving
// "25:01:01". Zero and negative inputs give "00:00:00".
QString SecondsToHMS(int seconds) {
  if (seconds <= 0) return u"00:00:00"_qs;
  const int hours = seconds / 3600;
  const int minutes = seconds / 60 - hours * 60;
  const auto two = [](int n) { return PadLeft(QString::number(n), u'0', 2); };
  return two(hours) + u':' + two(minutes) + u':' + two(seconds % 60);
}

// Hours are the text before the first colon, minutes the two units after it, seconds the last two.
// "1:02:03" gives 3600+120+3=3723. A blank text gives 0.
int HMSToSeconds(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0;
  const auto number = [&t](const QString& part) {
    bool ok = false;
    const int n = part.toInt(&ok);
    // toInt accepts a leading sign, so "-" and "+" are refused explicitly.
    if (!ok || part.isEmpty() || part.contains(u'-') || part.contains(u'+'))
      throw ConversionError(u"'%1' is not a valid time"_qs.arg(t));
    return n;
  };
  const int colon = t.indexOf(u':');
  if (colon < 0) throw ConversionError(u"'%1' is not a valid time"_qs.arg(t));
  return number(t.left(colon)) * 3600 + number(t.mid(colon + 1, 2)) * 60 + number(t.right(2));
}

// Zero, infinities and NaN all give "0".
QString FloatToText(double value) {
  if (value == 0 || !std::isfinite(value)) return u"0"_qs;
  char buf[40];
  // The general form with 15 significant digits is the text wanted whenever it
  // has no exponent: from 0.0001 up to 15 integer digits, the values of every
  // day. Copies of whole tables convert one float per row, so this path counts.
  const auto general = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  // The general form keeps at most 15 significant digits and drops trailing zeros. When it chose
  // no exponent it is the answer as it stands, so 0.1 gives "0.1".
  if (general.ec == std::errc() && std::find(buf, general.ptr, 'e') == general.ptr)
    return QString::fromLatin1(buf, qsizetype(general.ptr - buf));
  // The digits are rebuilt from the leading digit and the 14 after the point, trailing zeros
  // removed, with the exponent read after 'e'. 0.000012 yields digits "12" and exponent -5.
  std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde±XX: 15 digits
  QString s = QString::fromLatin1(buf);
  const bool negative = s.startsWith(u'-');
  if (negative) s.remove(0, 1);
  const int ePos = s.indexOf(u'e');
  const int exponent = s.mid(ePos + 1).toInt();
  QString digits = s.left(1) + s.mid(2, ePos - 2);
  while (digits.size() > 1 && digits.endsWith(u'0')) digits.chop(1);

  QString out;
  const double magnitude = std::fabs(value);
  // These keep exponent form with an upper-case E and an unpadded exponent: 1.5e20 gives "1.5E20"
  // and 1e-6 gives "1E-6".
  if (magnitude < 0.00001 || exponent >= 15) {
    out = digits.left(1);
    if (digits.size() > 1) out += u'.' + digits.mid(1);
    out += u'E' + QString::number(exponent);
  } else if (exponent >= 0) {
    QString intPart = digits.left(exponent + 1);
    intPart += QString(exponent + 1 - intPart.size(), u'0');
    const QString frac = digits.mid(exponent + 1);
    out = frac.isEmpty() ? intPart : intPart + u'.' + frac;
  } else {
    // Exponent -5 with a magnitude of at least 0.00001 lands here. 0.000012 gives "0." plus four
    // zeros plus "12", which is "0.000012".
    out = u"0."_qs + QString(-exponent - 1, u'0') + digits;
  }
  return negative ? u'-' + out : out;
}

// Only base-10 text within 32 bits passes after trimming. LastError quotes the text untrimmed, as
// the row carried it.
bool WholeNumber(const QString& text, const QString& what, int* value) {
  bool ok = false;
  *value = text.trimmed().toInt(&ok);
  if (ok) return true;
  G().LastError = u"Invalid "_qs + what + u" (not a whole number): ["_qs + text + u']';
  return false;
}

bool DecimalNumber(const QString& text, const QString& what, double* value) {
  // The C locale fixes "." as the separator whatever the machine's settings, and
  // RejectGroupSeparator refuses "1,000". The finite check refuses infinities and NaN even where
  // the text parses to one.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  *value = c.toDouble(text.trimmed(), &ok);
  if (ok && std::isfinite(*value)) return true;
  G().LastError = u"Invalid "_qs + what + u" (not a number): ["_qs + text + u']';
  return false;
}

// Surrounding blanks and letter case are ignored, so " sqlite " counts.
bool IsSQLiteConnector(const QString& provider) {
  return provider.trimmed().compare(u"SQLITE"_qs, Qt::CaseInsensitive) == 0;
}

// A relative path is joined to AppPath, whose trailing "/" supplies the separator.
QString SQLiteFilePath(const QString& dataSource) {
  const QString path = dataSource.trimmed();
  return QFileInfo(path).isAbsolute() ? path : globals.TillContext.AppPath + path;
}

namespace {
// True when an ODBC attribute value must be braced to be read back whole: a
// ";" would end it, a leading "{" would open braces, and a leading blank may be
// trimmed.
bool NeedsBraces(const QString& value) {
  // The isEmpty check guards front() on an empty value.
  return value.contains(u';') || value.startsWith(u'{') ||
         (!value.isEmpty() && value.front().isSpace());
}

// An ODBC attribute value, braced only where it must be and otherwise as it
// stands, so that the driver reads back what the settings hold (FreeTDS 1.3
// copies a braced value as it stands, "}}" included).
QString OdbcValue(const QString& value) {
  // The value goes inside the braces as it stands; closing braces in it are not doubled.
  return NeedsBraces(value) ? u'{' + value + u'}' : value;
}
}  // namespace

// False exactly for a value that needs braces and holds "};". A value that needs no braces passes
// whatever it holds.
bool OdbcCarries(const QString& value) { return !(NeedsBraces(value) && value.contains(u"};"_qs)); }

QString BuildConnectionString(const QString& provider, const QString& dataSource,
                              const QString& initialCatalog, const QString& userId,
                              const QString& password) {
  // SQLite has no connection string: the file path is returned, and catalog, user and password go
  // unused.
  if (IsSQLiteConnector(provider)) return SQLiteFilePath(dataSource);
  const ServiceSettingsRec& s = globals.ServiceSettings;
  // The application name lets a server's administrator tell our sessions apart
  // (FreeTDS takes the last of a key: one in the settings' options wins).
  QString text = u"DRIVER="_qs + OdbcValue(s.OdbcDriver.trimmed()) + u';' + u"SERVER="_qs +
                 OdbcValue(dataSource.trimmed()) + u';' + u"DATABASE="_qs +
                 OdbcValue(initialCatalog.trimmed()) + u';' + u"UID="_qs +
                 OdbcValue(userId.trimmed()) + u';' + u"PWD="_qs + OdbcValue(password) +
                 u";APP=tillserver;"_qs;
  // The options follow APP, so any key they repeat comes later. A missing final ";" is added.
  const QString options = s.OdbcOptions.trimmed();
  if (!options.isEmpty()) text += options.endsWith(u';') ? options : options + u';';
  return text;
}

// A blank name writes nothing and throws nothing. Any mode other than exactly "N" appends, and the
// file must already exist.
void WriteLogFile(const QString& fileName, const QString& mode, const QString& text) {
  if (fileName.trimmed().isEmpty()) return;
  QFile file(fileName);
  const bool fresh = mode == u"N"_qs;
  if (!fresh && !file.exists())
    throw std::runtime_error(("Step log file not found: " + fileName).toStdString());
  if (!file.open(fresh ? (QIODevice::WriteOnly | QIODevice::Truncate)
                       : (QIODevice::WriteOnly | QIODevice::Append)))
    throw std::runtime_error(("Cannot open step log file: " + fileName).toStdString());
  // The text is masked before writing, and the line ends in CRLF, encoded as UTF-8. A short write
  // throws.
  const QByteArray line =
      (GetDateStr(0) + u" ["_qs + GetTimeStr() + u"] - "_qs + HideSecrets(text) + u"\r\n"_qs).toUtf8();
  if (file.write(line) != line.size())
    throw std::runtime_error(("Cannot write step log file: " + fileName).toStdString());
}

// Passwords of at least four characters are replaced in every bare occurrence, inside literals
// too.
QString HideSecrets(QString text) {
  const ServiceSettingsRec& s = globals.ServiceSettings;
  for (const QString& secret : {s.LocalPswd, s.HQPswd}) {
    // Very short passwords would mask ordinary words; statements mask their own
    // password literals whatever the length (see the data modules).
    if (secret.size() >= 4) text.replace(secret, u"*****"_qs);
  }
  // For each value, the quoted forms of both dialects go first, so a literal, even one built from
  // pieces, becomes a quoted mask whole. The doubled-quote form catches the value inside a longer
  // literal. The bare value goes last.
  for (const QString& value : globals.SecretValues) {
    if (value.size() < 4) continue;
    // A statement carries the value as a literal: its quotes doubled, or, for
    // a value one literal cannot hold, a concatenation of pieces.
    for (const platform::Backend backend : {platform::Backend::SqlServer, platform::Backend::SQLite}) {
      const platform::Dialect& dialect = platform::DialectFor(backend);
      text.replace(dialect.quote(value), dialect.quote(u"*****"_qs));
    }
    if (value.contains(u'\''))
      text.replace(QString(value).replace(u'\'', u"''"_qs), u"*****"_qs);
    text.replace(value, u"*****"_qs);
  }
  return text;
}

// Blank values are neither added nor counted, so added_ counts exactly what this object appended.
ScopedSecretValues::ScopedSecretValues(const QStringList& values) {
  for (const QString& value : values) {
    if (value.trimmed().isEmpty()) continue;
    globals.SecretValues.append(value);
    ++added_;
  }
}

// Removes the last added_ entries. These are this object's own only when scopes end in reverse
// order of their creation. The clamp covers a list emptied meanwhile, for example by ResetGlobals.
ScopedSecretValues::~ScopedSecretValues() {
  const qsizetype keep = std::max<qsizetype>(0, globals.SecretValues.size() - added_);
  globals.SecretValues.resize(keep);
}

// relativePath is appended straight to AppPath, and the text is masked before it is written. Any
// failure, whether creating or writing, ends in one log line and a normal return.
void SaveTextFile(const QString& relativePath, const QString& text) {
  const QString path = globals.TillContext.AppPath + relativePath;
  QFile file;
  QString error;
  if (platform::CreatePrivate(file, path, &error)) {
    const QByteArray bytes = HideSecrets(text).toUtf8();
    if (platform::WriteAll(file, bytes.constData(), bytes.size())) return;
    error = file.errorString();
  }
  // The failure that the file was to keep has been reported; a missing copy of
  // its text is the operator's to know, not a reason to stop.
  WriteLog(u"Cannot write the file %1: %2"_qs, {path, error});
}

namespace {
// Shared by SpoolFileTemplate and ClearTemporaryFiles, so the cleanup matches exactly the names
// that are made.
const QString kSpoolPrefix = u"TillSpool-"_qs;

QString WorkTemp() { return globals.TillContext.AppPath + u"TEMP"_qs; }

// The system's temporary folder is used while there is no work folder or its TEMP is missing, for
// example before InitGlobals.
QString TempFolder() {
  return globals.TillContext.AppPath.isEmpty() || !QFileInfo(WorkTemp()).isDir()
             ? QDir::tempPath()
             : WorkTemp();
}
}  // namespace

// "XXXXXX" is the placeholder that QTemporaryFile replaces to make each name unique.
QString SpoolFileTemplate() { return TempFolder() + u'/' + kSpoolPrefix + u"XXXXXX"_qs; }

QString BatchSpoolPath() { return globals.TillContext.AppPath + u"TEMP/SQLBatch.DAT"_qs; }

// Empty before a work folder is set, so the caller can tell there is nowhere to keep outcomes.
QString KeptOutcomesPath() {
  const QString& folder = globals.TillContext.AppPath;
  return folder.isEmpty() ? QString() : folder + u"tillserver.outcomes"_qs;
}

// Does nothing without a work folder, so the system's temporary folder, which spool files may use
// then, is never swept. Hidden files with the prefix are removed too.
void ClearTemporaryFiles() {
  if (globals.TillContext.AppPath.isEmpty()) return;
  QFile::remove(BatchSpoolPath());
  QDir temp(WorkTemp());
  for (const QString& name : temp.entryList({kSpoolPrefix + u'*'}, QDir::Files | QDir::Hidden))
    temp.remove(name);
}

}  // namespace core
