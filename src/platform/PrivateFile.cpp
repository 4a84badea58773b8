// Owner-only files. See PrivateFile.h.
#include "platform/PrivateFile.h"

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

void DropName(const QFile& file) {
#ifdef Q_OS_UNIX
  (void)::unlink(QFile::encodeName(file.fileName()).constData());
#else
  (void)file;
#endif
}

}  // namespace platform
