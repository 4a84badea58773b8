// Writes the example settings file that `cmake --install` puts beside the
// program: the embedded default, as the program writes it for a work folder
// that has no settings file. A build step; not installed.
#include <QString>
#include <cstdio>

#include "core/Settings.h"
#include "platform/SettingsStore.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s FILE (a file that does not exist yet)\n", argv[0]);
    return 2;
  }
  QString error;
  if (!core::WriteEmbeddedDefault(platform::SettingsStore(QString::fromLocal8Bit(argv[1])),
                                  &error)) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
  }
  return 0;
}
