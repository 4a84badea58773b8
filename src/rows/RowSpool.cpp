// A spool of head-office rows. See RowSpool.h.
//
// A spool file record is one row: its length in bytes, then each value as a
// tag and its payload, in the machine's byte order (the file never leaves the
// process that wrote it). Text, whole numbers, floats and blobs are written
// raw, so that walking the rows back, which a refresh does while it holds the
// local write lock, costs little more than walking them in memory; any other
// type goes through QDataStream.
#include "rows/RowSpool.h"

#include <QDataStream>
#include <algorithm>
#include <cstring>

#include "core/DataModules.h"
#include "core/Globals.h"
#include "platform/PrivateFile.h"

namespace rows {
namespace {

// The spool file lies on the till's machine: a write that fails for lack of
// space is that machine's full disk, a fault that passes, and judged as the
// till connection's (the row waits); any other failure is the spool's own.
QString WriteFailure(const QFileDevice& file) {
  const QString text = u"Cannot write the spool file: "_qs + file.errorString();
  return file.error() == QFileDevice::ResourceError
             ? core::tData.KorvaneTILL.noteNoSpace(file.fileName(), text)
             : text;
}

enum Tag : char { kNull, kText, kInteger, kFloat, kBlob, kOther };

constexpr std::size_t kWriteBufferBytes = 256 * 1024;

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads from a record; every read is checked against the record's end.
class RecordReader {
 public:
  explicit RecordReader(const QByteArray& record)
      : at_(record.constData()), end_(at_ + record.size()) {}
  template <typename T>
  bool read(T* value) {
    if (end_ - at_ < qsizetype(sizeof(T))) return false;
    std::memcpy(value, at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  // `bytes` bytes, which stay valid as long as the record.
  const char* take(qint64 bytes) {
    if (bytes < 0 || end_ - at_ < bytes) return nullptr;
    const char* start = at_;
    at_ += bytes;
    return start;
  }

 private:
  const char* at_;
  const char* end_;
};

void AppendValue(std::string& out, const QVariant& value) {
  const int type = value.metaType().id();
  if (value.isNull()) {
    Append(out, char(kNull));
    Append(out, qint32(type));
    return;
  }
  switch (type) {
    case QMetaType::QString: {
      const QString text = value.toString();
      Append(out, char(kText));
      Append(out, qint32(text.size()));
      out.append(reinterpret_cast<const char*>(text.constData()),
                 std::size_t(text.size()) * sizeof(char16_t));
      return;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
      Append(out, char(kInteger));
      Append(out, qint32(type));
      Append(out, value.toLongLong());
      return;
    case QMetaType::Double:
      Append(out, char(kFloat));
      Append(out, value.toDouble());
      return;
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      Append(out, char(kBlob));
      Append(out, qint32(bytes.size()));
      out.append(bytes.constData(), std::size_t(bytes.size()));
      return;
    }
    default: {
      QByteArray streamed;
      QDataStream stream(&streamed, QIODevice::WriteOnly);
      stream << value;
      Append(out, char(kOther));
      Append(out, qint32(streamed.size()));
      out.append(streamed.constData(), std::size_t(streamed.size()));
    }
  }
}

bool ReadValue(RecordReader& in, QVariant* value) {
  char tag = 0;
  qint32 n = 0;
  if (!in.read(&tag)) return false;
  switch (tag) {
    case kNull:
      if (!in.read(&n)) return false;
      *value = QVariant(QMetaType(n));
      return true;
    case kText: {
      if (!in.read(&n)) return false;
      const char* units = in.take(qint64(n) * qint64(sizeof(char16_t)));
      if (!units) return false;
      QString text(n, Qt::Uninitialized);
      std::memcpy(text.data(), units, size_t(n) * sizeof(char16_t));
      *value = std::move(text);
      return true;
    }
    case kInteger: {
      qint64 number = 0;
      if (!in.read(&n) || !in.read(&number)) return false;
      *value = n == QMetaType::Int ? QVariant(int(number)) : QVariant(number);
      return true;
    }
    case kFloat: {
      double number = 0;
      if (!in.read(&number)) return false;
      *value = number;
      return true;
    }
    case kBlob:
    case kOther: {
      if (!in.read(&n)) return false;
      const char* bytes = in.take(n);
      if (!bytes) return false;
      if (tag == kBlob) {
        *value = QByteArray(bytes, n);
        return true;
      }
      QDataStream stream(QByteArray::fromRawData(bytes, n));
      stream >> *value;
      return stream.status() == QDataStream::Ok;
    }
  }
  return false;
}

// About what a row's values take in memory.
qint64 HeldBytes(const QVariantList& values) {
  qint64 bytes = 0;
  for (const QVariant& value : values) {
    bytes += qint64(sizeof(QVariant));
    const int type = value.metaType().id();
    if (type == QMetaType::QString) bytes += value.toString().size() * qint64(sizeof(char16_t));
    else if (type == QMetaType::QByteArray) bytes += value.toByteArray().size();
  }
  return bytes;
}

}  // namespace

RowSpool::RowSpool(int memoryRows, qint64 memoryBytes)
    : memoryRows_(memoryRows), memoryBytes_(memoryBytes) {}
RowSpool::~RowSpool() = default;

void RowSpool::clear() {
  count_ = 0;
  heldBytes_ = 0;
  columns_ = QSqlRecord();
  memory_.clear();
  file_.reset();
}

bool RowSpool::writeRow(const QVariantList& values, std::string& buffer) {
  const std::size_t start = buffer.size();
  Append(buffer, qint32(0));  // the record's length, filled in below
  for (const QVariant& value : values) AppendValue(buffer, value);
  const qint32 length = qint32(buffer.size() - start - sizeof(qint32));
  std::memcpy(buffer.data() + start, &length, sizeof length);
  if (buffer.size() < kWriteBufferBytes) return true;
  return flush(buffer);
}

bool RowSpool::flush(std::string& buffer) {
  const bool written = platform::WriteAll(*file_, buffer.data(), qint64(buffer.size()));
  buffer.clear();  // keeps the allocation
  return written;
}

// Moves the rows held in memory to a new temporary file; later rows follow them.
bool RowSpool::spill(std::string& buffer, QString* error) {
  file_ = std::make_unique<QTemporaryFile>(core::SpoolFileTemplate());
  if (!file_->open()) {
    if (error) *error = u"Cannot create a spool file: "_qs + file_->errorString();
    return false;
  }
  platform::DropName(*file_);
  bool written = true;
  for (const QVariantList& values : memory_) written = writeRow(values, buffer) && written;
  memory_.clear();
  memory_.shrink_to_fit();
  heldBytes_ = 0;
  if (!written && error) *error = WriteFailure(*file_);
  return written;
}

bool RowSpool::read(platform::Database& db, const QString& sql, QString* error) {
  clear();
  return readRows(db, sql, error);
}

bool RowSpool::append(platform::Database& db, const QString& sql, QString* error) {
  return readRows(db, sql, error);
}

bool RowSpool::readRows(platform::Database& db, const QString& sql, QString* error) {
  QString spoolError;
  std::string buffer;
  if (file_ && !file_->seek(file_->size())) {  // a walk may have left it elsewhere
    if (error) *error = WriteFailure(*file_);
    clear();
    return false;
  }
  const auto onRow = [&](const platform::Row& row) {
    if (count_ == 0) columns_ = row.columns();
    ++count_;
    if (!file_) {
      memory_.push_back(row.values());
      heldBytes_ += HeldBytes(memory_.back());
      if (qsizetype(memory_.size()) <= memoryRows_ && heldBytes_ <= memoryBytes_)
        return platform::Walk::Next;
      return spill(buffer, &spoolError) ? platform::Walk::Next : platform::Walk::Stop;
    }
    if (writeRow(row.values(), buffer)) return platform::Walk::Next;
    spoolError = WriteFailure(*file_);
    return platform::Walk::Stop;
  };
  const bool readOk = db.forEachRow(sql, onRow, error);
  if (readOk && spoolError.isEmpty() && file_ && !flush(buffer))
    spoolError = WriteFailure(*file_);
  if (!readOk || !spoolError.isEmpty()) {
    if (readOk && error) *error = spoolError;
    clear();
    return false;
  }
  return true;
}

bool RowSpool::forEach(const platform::RowWalk& onRow, QString* error) const {
  return forEachFrom({}, count_, onRow, error);
}

bool RowSpool::forEachFrom(const Place& from, qint64 count, const platform::RowWalk& onRow,
                           QString* error) const {
  return walk(
      from, count, columns_.count(),
      [&](QVariantList&& values, const Place&) { return onRow(platform::Row(columns_, std::move(values))); },
      error);
}

bool RowSpool::forEachValue(
    const QString& column,
    const std::function<platform::Walk(const QVariant&, const Place&)>& onValue,
    QString* error) const {
  const int index = columns_.indexOf(column);
  if (index < 0 && count_ > 0) {
    *error = u"The rows have no column "_qs + column;
    return false;
  }
  return walk(
      {}, count_, index + 1,
      [&](QVariantList&& values, const Place& place) { return onValue(values[index], place); }, error);
}

bool RowSpool::walk(const Place& from, qint64 count, int decoded,
                    const std::function<platform::Walk(QVariantList&&, const Place&)>& onValues,
                    QString* error) const {
  const qint64 end = std::min(count_, from.row + count);
  if (!file_) {
    for (qint64 i = from.row; i < end; ++i)
      if (onValues(QVariantList(memory_[size_t(i)]), Place{i, 0}) == platform::Walk::Stop) break;
    return true;
  }
  // The file has no name any more: it is read back through its own handle. A
  // walk that goes on where the last one ended keeps the read buffer.
  QFile& in = *file_;
  if (in.pos() != from.offset && !in.seek(from.offset)) {
    *error = u"Cannot read the spool file: "_qs + in.errorString();
    return false;
  }
  QByteArray record;
  Place at = from;
  for (; at.row < end; ++at.row) {
    qint32 length = 0;
    bool ok = in.read(reinterpret_cast<char*>(&length), sizeof length) == sizeof length &&
              length >= 0;
    if (ok) {
      record.resize(length);
      ok = in.read(record.data(), length) == length;
    }
    QVariantList values(decoded);
    RecordReader reader(record);
    for (int c = 0; ok && c < decoded; ++c) ok = ReadValue(reader, &values[c]);
    if (!ok) {
      *error = u"Cannot read the spool file: "_qs + in.errorString();
      return false;
    }
    if (onValues(std::move(values), at) == platform::Walk::Stop) break;
    at.offset += qint64(sizeof length) + length;
  }
  return true;
}

}  // namespace rows
