// A spool of head-office rows. See RowSpool.h.
#include "refresh/RowSpool.h"

#include <QDataStream>
#include <QDir>

namespace refresh {

RowSpool::RowSpool(int memoryRows) : memoryRows_(memoryRows) {}
RowSpool::~RowSpool() = default;

// Resetting file_ destroys the QTemporaryFile, which removes its file by default. The spool then
// holds no rows, no columns and no file.
void RowSpool::clear() {
  count_ = 0;
  columns_ = QSqlRecord();
  memory_.clear();
  file_.reset();
}

// Moves the rows held in memory to a new temporary file; later rows follow them.
bool RowSpool::spill(QString* error) {
  // QTemporaryFile replaces the XXXXXX with a unique suffix when the file is opened.
  file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/tillserver-spool-XXXXXX"_qs);
  if (!file_->open()) {
    if (error) *error = u"Cannot create a spool file: "_qs + file_->errorString();
    return false;
  }
  QDataStream out(file_.get());
  for (const QVariantList& values : memory_) out << values;
  memory_.clear();
  // shrink_to_fit releases the vector's capacity as well as its rows, so a large table's memory is
  // returned once it is on disk.
  memory_.shrink_to_fit();
  return out.status() == QDataStream::Ok;
}

bool RowSpool::read(platform::Database& db, const QString& sql, QString* error) {
  // Clearing first makes a reused spool start empty, with count_ at 0, so the first row sets the
  // columns again.
  clear();
  QString spoolError;
  std::unique_ptr<QDataStream> out;
  const auto onRow = [&](const platform::Row& row) {
    // The columns come from the first row only; forEach pairs every later row's values with them.
    if (count_ == 0) columns_ = row.columns();
    ++count_;
    if (!file_) {
      memory_.push_back(row.values());
      // With memoryRows_ 1000, rows 1 to 1000 stay in memory. Row 1001 makes the size 1001, which
      // exceeds 1000, so all 1001 rows are spilled and later rows go straight to the file. With 0,
      // the first row spills.
      if (qsizetype(memory_.size()) <= memoryRows_) return true;
      if (!spill(&spoolError)) return false;
      out = std::make_unique<QDataStream>(file_.get());
      return true;
    }
    *out << row.values();
    if (out->status() == QDataStream::Ok) return true;
    spoolError = u"Cannot write the spool file: "_qs + file_->errorString();
    return false;
  };
  const bool readOk = db.forEachRow(sql, onRow, error);
  // The flush is needed because forEach reads the file through a separate QFile opened by name.
  if (readOk && spoolError.isEmpty() && file_ && !file_->flush())
    spoolError = u"Cannot write the spool file: "_qs + file_->errorString();
  if (!readOk || !spoolError.isEmpty()) {
    if (readOk && error) *error = spoolError;
    // After any failure the spool is cleared, so forEach never sees the rows of an unfinished
    // read.
    clear();
    return false;
  }
  return true;
}

bool RowSpool::forEach(const std::function<bool(const platform::Row&)>& onRow,
                       QString* error) const {
  if (!file_) {
    for (const QVariantList& values : memory_)
      if (!onRow(platform::Row(columns_, values))) return false;
    return true;
  }
  QFile in(file_->fileName());
  if (!in.open(QIODevice::ReadOnly)) {
    if (error) *error = u"Cannot read the spool file: "_qs + in.errorString();
    return false;
  }
  QDataStream stream(&in);
  // count_ includes both spilled and streamed rows, so exactly that many lists are read back.
  for (qint64 i = 0; i < count_; ++i) {
    QVariantList values;
    stream >> values;
    if (stream.status() != QDataStream::Ok) {
      if (error) *error = u"Cannot read the spool file: "_qs + in.fileName();
      return false;
    }
    // A false from onRow stops the walk, and forEach returns false without setting error.
    if (!onRow(platform::Row(columns_, std::move(values)))) return false;
  }
  return true;
}

}  // namespace refresh
