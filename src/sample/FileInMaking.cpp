// Database files made aside and put in place whole. See FileInMaking.h.
#include "sample/FileInMaking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

#include "platform/PrivateFile.h"
#include "platform/SingleInstance.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace sample {
namespace {

QString MakingName(const QString& place, qint64 pid) {
  const QFileInfo info(place);
  return info.absolutePath() + u"/."_qs + info.fileName() + u".making-"_qs + QString::number(pid);
}

[[noreturn]] void Fail(const QString& what) { throw std::runtime_error(what.toStdString()); }

#ifdef Q_OS_UNIX

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// Hands what was written to a file, or to a folder's names, to the disk. False
// with errno set when it cannot; a file system that cannot sync a folder
// (EINVAL) syncs its names with the files.
bool Synced(const QString& path, bool folder) {
  const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || (folder && errno == EINVAL);
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// Gives a file the mode that a file made now gets: read and write for all,
// less what the umask takes away.
bool GivenNewFileMode(const QString& file) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ::chmod(Native(file).constData(), 0666 & ~mask) == 0;
}

// A second name for `file`, failing with EEXIST where one is taken already.
bool Linked(const QString& file, const QString& name) {
  return ::link(Native(file).constData(), Native(name).constData()) == 0;
}

QString Reason() { return qt_error_string(errno); }

#else  // No links nor syncs here: the file is copied into its place.

bool Synced(const QString&, bool) { return true; }
bool GivenNewFileMode(const QString&) { return true; }
bool Linked(const QString& file, const QString& name) { return QFile::copy(file, name); }
QString Reason() { return QString(); }

#endif

// Removes SQLite's files beside a database: its journal, write-ahead log and
// shared memory index.
void RemoveJournals(const QString& file) {
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    QFile::remove(file + QLatin1StringView(suffix));
}

}  // namespace

FileInMaking::FileInMaking(const QString& place)
    : place_(QFileInfo(place).absoluteFilePath()),
      making_(MakingName(place_, QCoreApplication::applicationPid())) {
  // SQLite would take a journal left under the name for this file's own.
  RemoveDatabaseFile(making_);
  QFile file;
  QString error;
  if (!platform::CreatePrivate(file, making_, &error))
    Fail(u"Cannot make %1: %2"_qs.arg(making_, error));
}

FileInMaking::~FileInMaking() {
  if (done_) return;
  if (placed_ && IsInPlace(making_, place_)) RemoveDatabaseFile(place_);
  RemoveDatabaseFile(making_);
}

void FileInMaking::putInPlace() {
  if (!Synced(making_, false) || !GivenNewFileMode(making_))
    Fail(u"Cannot finish %1: %2"_qs.arg(making_, Reason()));
  // A journal of a database once in the place would be taken for this one's.
  if (!QFile::exists(place_)) RemoveJournals(place_);
  if (!Linked(making_, place_))
    Fail(QFile::exists(place_) ? u"%1 exists already"_qs.arg(place_)
                               : u"Cannot put %1 in place: %2"_qs.arg(place_, Reason()));
  placed_ = true;
  if (!Synced(QFileInfo(place_).absolutePath(), true))
    Fail(u"Cannot sync the folder of %1: %2"_qs.arg(place_, Reason()));
}

void FileInMaking::done() {
  done_ = true;
  QFile::remove(making_);
  // A name that comes back after a power cut is cleared as a leftover.
  (void)Synced(QFileInfo(place_).absolutePath(), true);
}

QStringList LeftoversBeside(const QString& place) {
  const QFileInfo info(place);
  const QRegularExpression making(u"^\\."_qs + QRegularExpression::escape(info.fileName()) +
                                  u"\\.making-(\\d+)$"_qs);
  const QDir folder = info.absoluteDir();
  QStringList leftovers;
  for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    const QRegularExpressionMatch match = making.match(name);
    if (!match.hasMatch()) continue;
    const qint64 pid = match.captured(1).toLongLong();
    if (pid != QCoreApplication::applicationPid() && platform::IsThisProgram(pid))
      continue;  // a run that is making it now
    leftovers << folder.filePath(name);
  }
  return leftovers;
}

bool IsInPlace(const QString& leftover, const QString& place) {
#ifdef Q_OS_UNIX
  struct stat a = {}, b = {};
  return ::stat(Native(leftover).constData(), &a) == 0 &&
         ::stat(Native(place).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#else
  (void)leftover;
  return QFile::exists(place);
#endif
}

void RemoveDatabaseFile(const QString& file) {
  // The database last: a run that dies meanwhile leaves it, to be found again.
  RemoveJournals(file);
  QFile::remove(file);
}

}  // namespace sample
