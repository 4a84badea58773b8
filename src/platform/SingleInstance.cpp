// The lock file of the single running instance. See SingleInstance.h.
#include "platform/SingleInstance.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "platform/MachineIdentity.h"
#include "platform/ServerCall.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace platform {

#ifdef Q_OS_UNIX

namespace {

QString ExeOf(const QString& pid) {
  QString target = QFile::symLinkTarget(u"/proc/%1/exe"_qs.arg(pid));
  // A program file replaced while the process runs shows as "... (deleted)".
  const QString deleted = u" (deleted)"_qs;
  if (target.endsWith(deleted)) target.chop(deleted.size());
  return target;
}

// The program name of a process from its command line, when its executable
// cannot be read (another user's process).
QString CommandNameOf(qint64 pid) {
  QFile file(u"/proc/%1/cmdline"_qs.arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  const QByteArray first = file.readAll().split('\0').value(0);
  return QFileInfo(QString::fromLocal8Bit(first)).fileName();
}

qint64 PidIn(int fd) {
  char buffer[32] = {};
  const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
  return n > 0 ? QByteArray(buffer, int(n)).trimmed().toLongLong() : 0;
}

// Tries to take the lock for up to `ms` milliseconds; gives up early when
// this program is asked to end.
bool LockWithin(int fd, int ms) {
  for (int waited = 0;; waited += 50) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || waited >= ms || EndAsked()) return false;
    QThread::msleep(50);
  }
}

}  // namespace

bool IsThisProgram(qint64 pid) {
  if (pid <= 0) return false;
  const QString own = ExeOf(u"self"_qs);
  const QString other = ExeOf(QString::number(pid));
  if (!other.isEmpty()) return other == own;
  const QString name = CommandNameOf(pid);
  return !name.isEmpty() && name == QFileInfo(own).fileName();
}

namespace {

// Why the lock file cannot be opened, naming the file or the folder at fault
// and the user the program runs as: most often the work folder, or a lock file
// left by a run as another user, does not belong to the service's user.
QString OpenFailure(const QString& lockFile, int errorNumber) {
  const QString as = RunningUserName();
  const QString reason = qt_error_string(errorNumber);
  const QFileInfo file(lockFile);
  if (file.exists())
    return u"The lock file %1 cannot be opened for writing by user %2 (%3)"_qs.arg(lockFile, as,
                                                                                   reason);
  return u"The work folder %1 cannot be written by user %2 (%3): the lock file %4 cannot be "
         "made"_qs.arg(file.absolutePath(), as, reason, lockFile);
}

// True when the descriptor is still the file that the path names: an instance
// that ends removes its lock file, and a lock taken on the removed file would
// let a later start in beside this one.
bool IsFileAt(int fd, const QByteArray& path) {
  struct stat open = {}, named = {};
  return fstat(fd, &open) == 0 && stat(path.constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

void SingleInstance::setEndWait(int seconds, std::function<void(qint64, int)> waiting) {
  endWaitSeconds_ = seconds;
  endWaiting_ = std::move(waiting);
}

SingleInstance::Result SingleInstance::acquire(const QString& lockFile, bool endRunning,
                                               qint64* ended, QString* error) {
  *ended = 0;
  const QByteArray path = QFile::encodeName(lockFile);
  const auto fail = [this, error](Result result, const QString& text) {
    *error = text;
    close(fd_);
    fd_ = -1;
    return result;
  };
  for (int attempt = 0;; ++attempt) {
    fd_ = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      const int reason = errno;
      if (reason == ENOSPC) {  // the machine's to mend, not the settings'
        *error = u"Cannot make the lock file %1: %2"_qs.arg(
            lockFile, WriteFailureReason(QFileInfo(lockFile).absolutePath(), reason));
        return Result::NoSpace;
      }
      *error = OpenFailure(lockFile, reason);
      return Result::Failed;
    }
    if (!LockWithin(fd_, 0)) {
      // The holder writes its pid right after taking the lock: give it a moment.
      qint64 pid = PidIn(fd_);
      for (int i = 0; i < 20 && pid <= 0; ++i) {
        QThread::msleep(50);
        pid = PidIn(fd_);
      }
      if (pid == getpid() || !IsThisProgram(pid))
        return fail(Result::Failed,
                    u"The lock file %1 is held by process %2, which is not another instance of "
                    "this program; it is left running"_qs.arg(lockFile, QString::number(pid)));
      if (!endRunning)
        return fail(Result::InUse,
                    u"The work folder %1 is in use by the running till server (process %2); "
                    "it is left running"_qs.arg(QFileInfo(lockFile).absolutePath(),
                                                QString::number(pid)));
      kill(pid_t(pid), SIGTERM);
      if (endWaiting_) endWaiting_(pid, endWaitSeconds_);
      if (!LockWithin(fd_, endWaitSeconds_ * 1000)) {
        if (EndAsked())
          return fail(Result::Stopped,
                      u"The start was stopped while the running instance (process %1) ends"_qs.arg(
                          pid));
        kill(pid_t(pid), SIGKILL);
        if (!LockWithin(fd_, 5000))
          return fail(Result::Failed, u"The running instance (process %1) does not end"_qs.arg(pid));
      }
      *ended = pid;
    }
    if (IsFileAt(fd_, path)) break;
    close(fd_);  // its holder removed it as it ended: take the file now there
    fd_ = -1;
    if (attempt == 20) {
      *error = u"Cannot take the lock file "_qs + lockFile;
      return Result::Failed;
    }
  }
  const QByteArray own = QByteArray::number(qint64(getpid())) + '\n';
  const ssize_t written = pwrite(fd_, own.constData(), size_t(own.size()), 0);
  if (written != own.size() || ftruncate(fd_, own.size()) != 0) {
    const int errorNumber = written < 0 || written == own.size() ? errno : 0;
    const QString reason =
        errorNumber != 0 ? WriteFailureReason(QFileInfo(lockFile).absolutePath(), errorNumber)
                         : u"%1 of %2 bytes written"_qs.arg(written).arg(own.size());
    return fail(errorNumber == ENOSPC ? Result::NoSpace : Result::Failed,
                u"Cannot write the lock file %1: %2"_qs.arg(lockFile, reason));
  }
  path_ = lockFile;
  return Result::Taken;
}

namespace {
// Far beyond any byte SQLite locks (around 1 GiB) or any file grows to.
constexpr off_t kOwnerByte = off_t(1) << 62;
}  // namespace

DatabaseFileLock::Result DatabaseFileLock::take(const QString& file, QString* error) {
  if (holds(file)) return Result::Taken;
  release();
  const QByteArray path = QFile::encodeName(file);
  bool readOnly = false;
  int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    readOnly = true;
    fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    *error = u"The database file %1 cannot be opened: %2"_qs.arg(file, qt_error_string(errno));
    return Result::Unopened;
  }
#ifdef F_OFD_SETLK
  struct flock lock = {};
  lock.l_type = readOnly ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kOwnerByte;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int reason = errno;
    close(fd);
    if (reason == EAGAIN || reason == EACCES) return Result::InUse;
    *error = u"The database file %1 cannot be locked: %2"_qs.arg(file, qt_error_string(reason));
    return Result::Failed;
  }
#endif
  fd_ = fd;
  return Result::Taken;
}

bool DatabaseFileLock::holds(const QString& file) const {
  return fd_ >= 0 && IsFileAt(fd_, QFile::encodeName(file));
}

void DatabaseFileLock::release() {
  if (fd_ < 0) return;
  close(fd_);  // the lock goes with its open file description
  fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (fd_ < 0) return;
  // Removed while still locked, so that no start takes the lock on it meanwhile.
  unlink(QFile::encodeName(path_).constData());
  close(fd_);
}

#else  // No process list here: every start runs.

void SingleInstance::setEndWait(int, std::function<void(qint64, int)>) {}

bool IsThisProgram(qint64) { return false; }

SingleInstance::Result SingleInstance::acquire(const QString&, bool, qint64* ended, QString*) {
  *ended = 0;
  return Result::Taken;
}

SingleInstance::~SingleInstance() = default;

DatabaseFileLock::Result DatabaseFileLock::take(const QString&, QString*) { return Result::Taken; }
bool DatabaseFileLock::holds(const QString&) const { return false; }
void DatabaseFileLock::release() {}

#endif

}  // namespace platform
