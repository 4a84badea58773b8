// The streaming local batch. See LocalBatch.h.
//
// A spool record is: the INSERT number (-1 for a statement text), the number
// of texts, then each text as its length and its UTF-16 code units, all in the
// machine's byte order (the file never leaves the run that wrote it).
#include "rows/LocalBatch.h"

#include <QBuffer>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "platform/PrivateFile.h"

namespace rows {
namespace {

constexpr int kStatementText = -1;
// A run's spool up to this size stays in memory; past it, the spool file
// takes each block of this size.
constexpr std::size_t kSpoolBufferBytes = 1024 * 1024;

platform::Database& Local() { return core::tData.KorvaneTILL; }

// The spool is a std::string: its append is a plain copy, where a
// QByteArray's goes through a general insert for each of a row's many pieces.
void AppendNumber(std::string& out, qint32 n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

bool ReadNumber(QIODevice& in, qint32* n) {
  return in.read(reinterpret_cast<char*>(n), sizeof *n) == sizeof *n;
}

bool ReadText(QIODevice& in, QString* text) {
  qint32 size = 0;
  if (!ReadNumber(in, &size) || size < 0) return false;
  *text = QString(size, Qt::Uninitialized);
  const qint64 bytes = qint64(size) * qint64(sizeof(char16_t));
  return in.read(reinterpret_cast<char*>(text->data()), bytes) == bytes;
}

// Reads the next spool record; false at the end of the spool.
bool ReadRecord(QIODevice& in, qint32* insert, QStringList* texts) {
  qint32 count = 0;
  if (!ReadNumber(in, insert) || !ReadNumber(in, &count) || count < 0) return false;
  texts->resize(count);
  for (QString& text : *texts)
    if (!ReadText(in, &text)) return false;
  return true;
}

}  // namespace

LocalBatch::LocalBatch() = default;

LocalBatch::~LocalBatch() { rollback(); }

bool LocalBatch::begin() {
  core::G().LastError.clear();
  open_ = true;
  failed_ = false;
  spooling_ = true;
  QString error;
  if (Local().begin(&error)) return true;
  fail(error);
  return false;
}

bool LocalBatch::startStatement() { return (open_ || begin()) && !failed_; }

bool LocalBatch::finishStatement(bool ran, const QString& error) {
  if (ran) return true;
  Local().rollback();
  fail(error);
  return false;
}

bool LocalBatch::run(const QString& statement, const QString& shown) {
  if (!startStatement()) return false;
  spool(kStatementText, {shown});
  QString error;
  return finishStatement(Local().exec(statement, &error), error);
}

bool LocalBatch::add(const QString& statement) { return run(statement, statement); }

bool LocalBatch::add(const QStringList& statements) { return add(statements, statements); }

bool LocalBatch::add(const QStringList& statements, const QStringList& shown) {
  for (qsizetype i = 0; i < statements.size(); ++i)
    if (!run(statements[i], shown.value(i))) return false;
  return true;
}

bool LocalBatch::addClear(const QStringList& statements) {
  for (const QString& statement : statements) {
    if (!Local().preparesNatively()) {
      if (!add(statement)) return false;
      continue;
    }
    if (!startStatement()) return false;
    spool(kStatementText, {statement});
    QString error;
    if (!finishStatement(Local().execPrepared(statement, {}, &error), error)) return false;
  }
  return true;
}

bool LocalBatch::addInsert(const InsertBuilder& insert, const QStringList& values) {
  if (!startStatement()) return false;
  // Spooled as values in either form, so that the saved text of a failed run
  // shows the row with its secret columns masked where they stand; a failure
  // of this statement hides their values in its messages too.
  spool(insertNumber(insert), values);
  const core::ScopedSecretValues secrets(insert.secretValues(values));
  QString error;
  const bool ran = Local().preparesNatively()
                       ? Local().execPrepared(insert.prepared(), values, &error)
                       : Local().exec(insert.text(values), &error);
  return finishStatement(ran, error);
}

bool LocalBatch::addBlobRow(const InsertBuilder& insert, const QStringList& values,
                            int blobColumn, const QByteArray& bytes, const QString& update) {
  if (!Local().preparesNatively()) {
    if (!add(insert.text(values, blobColumn))) return false;
    if (bytes.isEmpty()) return true;
    if (!startStatement()) return false;
    spool(kStatementText, {update});
    QString error;
    return finishStatement(Local().execWithBlob(update, u":imgBlob"_qs, bytes, &error), error);
  }
  if (!startStatement()) return false;
  spool(insertNumber(insert), values);
  QString error;
  return finishStatement(Local().execPrepared(insert.prepared(), values, &error, blobColumn, bytes),
                         error);
}

void LocalBatch::hide(const QString& value) {
  if (!value.isEmpty() && !hidden_.contains(value)) hidden_.append(value);
}

// A server's message with the run's secret values masked by the program's own
// rule (HideSecrets): those long enough not to mask ordinary words.
QString LocalBatch::masked(const QString& serverMessage) const {
  const core::ScopedSecretValues secrets(hidden_);
  return core::HideSecrets(serverMessage);
}

int LocalBatch::insertNumber(const InsertBuilder& insert) {
  // Rows of one table come one after another: look from the latest shape back.
  for (int i = int(inserts_.size()) - 1; i >= 0; --i)
    if (inserts_[i].prepared() == insert.prepared()) return i;
  inserts_.push_back(insert);
  return int(inserts_.size()) - 1;
}

void LocalBatch::spool(int insert, const QStringList& texts) {
  if (!spooling_) return;
  AppendNumber(spoolBuffer_, insert);
  AppendNumber(spoolBuffer_, qint32(texts.size()));
  for (const QString& text : texts) {
    AppendNumber(spoolBuffer_, qint32(text.size()));
    spoolBuffer_.append(reinterpret_cast<const char*>(text.constData()),
                        std::size_t(text.size()) * sizeof(char16_t));
  }
  if (spoolBuffer_.size() >= kSpoolBufferBytes) spill();
}

void LocalBatch::spill() {
  // Without a spool file the batch still runs; only the text of a failure is lost.
  if (!spool_.isOpen()) {
    spooling_ = platform::CreatePrivate(spool_, core::BatchSpoolPath());
    if (spooling_) platform::DropName(spool_);
  }
  spooling_ = spooling_ &&
              platform::WriteAll(spool_, spoolBuffer_.data(), qint64(spoolBuffer_.size()));
  spoolBuffer_.clear();  // keeps the allocation
}

// Writes the statements of the spooled run as text to TEMP/SQLError.TXT.
void LocalBatch::saveFailedRun() {
  QByteArray heldBytes = QByteArray::fromRawData(spoolBuffer_.data(), qsizetype(spoolBuffer_.size()));
  QBuffer held(&heldBytes);
  QIODevice* in = &held;
  if (spool_.isOpen()) {
    spill();
    in = &spool_;
  }
  const bool readable = in == &held ? held.open(QIODevice::ReadOnly) : spool_.seek(0);
  QFile saved;
  if (spooling_ && readable &&
      platform::CreatePrivate(saved, core::G().TillContext.AppPath + u"TEMP/SQLError.TXT"_qs)) {
    qint32 insert = 0;
    QStringList texts;
    while (ReadRecord(*in, &insert, &texts)) {
      const QString statement = insert == kStatementText ? texts.value(0)
                                                         : inserts_.at(insert).shownText(texts);
      saved.write((core::HideSecrets(statement) + u" ;\r\n"_qs).toUtf8());
    }
  }
  spooling_ = false;
}

bool LocalBatch::commit() {
  if (!open_) return true;
  bool ok = !failed_;
  QString error;
  if (ok && !Local().commit(&error)) {  // a failed commit has rolled back
    fail(error);
    ok = false;
  }
  endRun();
  return ok;
}

void LocalBatch::rollback() {
  if (!open_) return;
  if (!failed_) Local().rollback();
  endRun();
}

void LocalBatch::fail(const QString& serverError) {
  const QString error = masked(serverError);
  failed_ = true;
  saveFailedRun();
  core::ShowDatabaseError(Local(), u"900001"_qs, u"SQL Error on Command : \r"_qs + error,
                          u"DataTIL"_qs, u"til_ExecSQL"_qs);
  core::G().LastError = core::HideSecrets(u"Error Executing SQL Command : \r"_qs + error);
}

void LocalBatch::endRun() {
  open_ = false;
  inserts_.clear();
  hidden_.clear();
  spoolBuffer_.clear();
  spoolBuffer_.shrink_to_fit();
  if (spool_.isOpen()) {
    spool_.close();
    QFile::remove(spool_.fileName());  // where the system kept its name
  }
}

}  // namespace rows
