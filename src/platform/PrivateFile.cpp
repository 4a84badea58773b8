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

void DropName(const QFile& file) {
#ifdef Q_OS_UNIX
  (void)::unlink(QFile::encodeName(file.fileName()).constData());
#else
  (void)file;
#endif
}

}  // namespace platform
