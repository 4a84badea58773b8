// Owner-only files. See PrivateFile.h.
#include "platform/PrivateFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace platform {

bool CreatePrivate(QFile& file, const QString& path, QString* error) {
  QFile::remove(path);
  file.setFileName(path);
  if (file.open(QIODevice::ReadWrite | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return true;
  if (error) *error = file.errorString();
  return false;
}

bool WriteAll(QFileDevice& file, const char* data, qint64 size) {
  for (int failures = 0; failures < 2;) {
    const qint64 written = size > 0 ? file.write(data, size) : 0;
    if (written > 0) {
      data += written;
      size -= written;
    } else if (written == 0 && file.flush()) {
      return true;
    } else {
      ++failures;  // the first may be a short write's, which names no reason
    }
  }
  return false;
}

namespace {

// Hands what was written to an open file to the disk; false with the
// system's reason in *error.
bool Synced(const QFileDevice& file, QString* error) {
#ifdef Q_OS_UNIX
  if (::fsync(file.handle()) == 0) return true;
  *error = qt_error_string(errno);
  return false;
#else
  (void)file;
  (void)error;
  return true;
#endif
}

}  // namespace

bool ReplacePrivate(const QString& path, const QByteArray& data, QString* error) {
  const QString writing = path + u".new"_qs;
  QFile file;
  bool done = CreatePrivate(file, writing, error);
  if (done && !WriteAll(file, data.constData(), data.size())) {
    done = false;
    *error = file.errorString();
  }
  if (done) done = Synced(file, error);
  file.close();
  if (done) {
    // Replaces the old file in one step where it exists, unlike QFile::rename.
    std::error_code failure;
    std::filesystem::rename(writing.toStdU16String(), path.toStdU16String(), failure);
    if (failure) {
      done = false;
      *error = QString::fromLocal8Bit(failure.message());
    }
  }
  if (!done) QFile::remove(writing);
  return done;
}

void DropName(const QFile& file) {
#ifdef Q_OS_UNIX
  (void)::unlink(QFile::encodeName(file.fileName()).constData());
#else
  (void)file;
#endif
}

}  // namespace platform
