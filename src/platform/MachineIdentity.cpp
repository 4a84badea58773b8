// Machine name and program version.
#include "platform/MachineIdentity.h"

#include <QSysInfo>

namespace platform {

QString PCNameFrom(const QString& hostName) { return hostName.left(20); }

QString GetPCName() { return PCNameFrom(QSysInfo::machineHostName()); }

QString FormatProgramVersion(int major, int minor, int release) {
  return u"%1.%2.%3"_qs.arg(major).arg(minor, 2, 10, QChar(u'0')).arg(release, 2, 10, QChar(u'0'));
}

QString GetProgramVersion() {
  return FormatProgramVersion(TILLSERVER_VERSION_MAJOR, TILLSERVER_VERSION_MINOR,
                              TILLSERVER_VERSION_PATCH);
}

}  // namespace platform
