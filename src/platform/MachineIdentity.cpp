// Machine name, program version, user and disks.
#include "platform/MachineIdentity.h"

#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace platform {

QString PCNameFrom(const QString& hostName) { return hostName.left(20); }

QString GetPCName() { return PCNameFrom(QSysInfo::machineHostName()); }

QString FormatProgramVersion(int major, int minor, int release) {
  // Minor and release are padded with zeros to two digits but never cut, so 2.3.123 gives
  // "2.03.123".
  return u"%1.%2.%3"_qs.arg(major).arg(minor, 2, 10, QChar(u'0')).arg(release, 2, 10, QChar(u'0'));
}

QString GetProgramVersion() {
  return FormatProgramVersion(TILLSERVER_VERSION_MAJOR, TILLSERVER_VERSION_MINOR,
                              TILLSERVER_VERSION_PATCH);
}

QString RunningUserName() {
#ifdef Q_OS_UNIX
  // getpwuid gives null when the effective user has no account entry; the user's number stands in
  // then.
  const passwd* user = getpwuid(geteuid());
  return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(geteuid());
#else
  // Without a Unix account database, the user comes from the USERNAME environment variable, empty
  // when unset.
  return qEnvironmentVariable("USERNAME");
#endif
}

QString FileOwnerName(const QString& file) {
  const QFileInfo info(file);
  if (!info.exists()) return QString();
  const QString name = info.owner();
  // An owner the system cannot name gives an empty name, so its numeric id is returned instead.
  return name.isEmpty() ? QString::number(info.ownerId()) : name;
}

QString FullDiskHolding(const QString& folder) {
  const QStorageInfo disk(folder);
  return u"the disk %1 (mounted on %2), which holds %3, is full"_qs.arg(
      QString::fromLocal8Bit(disk.device()), disk.rootPath(), folder);
}

QString WriteFailureReason(const QString& folder, int errorNumber) {
  const QString reason = qt_error_string(errorNumber);
  // Only a full disk gets the longer text, e.g. "the disk … is full (reason); free space there".
  if (errorNumber != ENOSPC) return reason;
  return FullDiskHolding(folder) + u" (%1); free space there"_qs.arg(reason);
}

}  // namespace platform
