// The streaming local batch. See LocalBatch.h.
#include "refresh/LocalBatch.h"

#include "core/DataModules.h"
#include "core/Dialogs.h"
#include "core/Globals.h"

namespace refresh {
namespace {

platform::Database& Local() { return core::tData.KorvaneTILL; }

QString SpoolPath() { return core::G().TillContext.AppPath + u"TEMP/SQLBatch.TXT"_qs; }

}  // namespace

LocalBatch::LocalBatch() = default;

LocalBatch::~LocalBatch() { rollback(); }

// Each run starts with failed_ cleared and the spool truncated. If the transaction cannot begin,
// open_ stays true with failed_ set, so every later add fails at once.
bool LocalBatch::begin() {
  core::G().LastError.clear();
  open_ = true;
  failed_ = false;
  // Without a spool the batch still runs; only the text of a failure is lost.
  spool_.setFileName(SpoolPath());
  (void)spool_.open(QIODevice::WriteOnly | QIODevice::Truncate);
  QString error;
  if (Local().begin(&error)) return true;
  fail(error);
  return false;
}

// Opens the run lazily on the first statement. Each statement is written to the spool, with
// secrets hidden, before it runs. A failed statement rolls the transaction back here.
bool LocalBatch::add(const QString& statement) {
  if (!open_ && !begin()) return false;
  if (failed_) return false;
  if (spool_.isOpen()) spool_.write((core::HideSecrets(statement) + u" ;\r\n"_qs).toUtf8());
  QString error;
  if (Local().exec(statement, &error)) return true;
  Local().rollback();
  fail(error);
  return false;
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
  // When failed_ is set, the transaction was already rolled back by add or never began, so it is
  // not rolled back a second time.
  if (!failed_) Local().rollback();
  endRun();
}

// The spool is kept as SQLError.TXT, replacing any earlier one, so the statements up to the
// failing one remain on disk.
void LocalBatch::fail(const QString& error) {
  failed_ = true;
  if (spool_.isOpen()) {
    spool_.close();
    const QString saved = core::G().TillContext.AppPath + u"TEMP/SQLError.TXT"_qs;
    QFile::remove(saved);
    spool_.rename(saved);
  }
  core::ShowSystemError(u"900001"_qs, u"SQL Error on Command : \r"_qs + error, u"DataTIL"_qs,
                        u"til_ExecSQL"_qs);
  core::G().LastError = core::HideSecrets(u"Error Executing SQL Command : \r"_qs + error);
}

// After a clean commit or rollback the spool is deleted.
void LocalBatch::endRun() {
  open_ = false;
  if (spool_.isOpen()) {
    spool_.close();
    spool_.remove();
  }
}

}  // namespace refresh
