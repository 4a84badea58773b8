// The INI settings file. See SettingsStore.h.
#include "platform/SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace platform {

// The path is made absolute once, here, so folder() and every later read name the same file even
// if the current directory changes afterwards.
SettingsStore::SettingsStore(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {}

QString SettingsStore::folder() const { return QFileInfo(path_).absolutePath(); }

bool SettingsStore::exists() const { return QFileInfo::exists(path_); }

bool SettingsStore::contains(const QString& key) const {
  // Each reader opens its own QSettings on the path, so it sees the file as it stands at the
  // moment of the call.
  return QSettings(path_, QSettings::IniFormat).contains(key);
}

QStringList SettingsStore::keys() const {
  return QSettings(path_, QSettings::IniFormat).allKeys();
}

QString SettingsStore::value(const QString& key) const {
  const QVariant v = QSettings(path_, QSettings::IniFormat).value(key);
  // QSettings splits an unquoted value at its commas.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',');
  return v.toString();
}

std::vector<SettingsStore::WrittenKey> SettingsStore::writtenKeys() const {
  std::vector<WrittenKey> written;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return written;
  // Lines are numbered over every raw line, blank and comment lines included, so WrittenKey::line
  // matches what an editor shows.
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  QString section;
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString line = lines[n].trimmed();
    if (line.startsWith(u'[') && line.endsWith(u']')) {
      // A header such as "[ Till ]" gives the section "Till". Every later key is prefixed with it
      // until the next header.
      section = line.mid(1, line.size() - 2).trimmed();
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    // Comment lines, and lines with no "=", write no key.
    if (line.startsWith(u';') || equals < 0) continue;
    const QString name = line.left(equals).trimmed();
    WrittenKey key{section.isEmpty() ? name : section + u'/' + name, int(n) + 1, QString()};
    bool quoted = false;
    for (qsizetype i = equals + 1; i < line.size(); ++i) {
      if (line[i] == u'\\') {
        // The backslash and the character after it are both skipped, so an escaped quote does not
        // toggle quoting and an escaped ";" does not start a comment.
        ++i;  // an escaped character
      } else if (line[i] == u'"') {
        quoted = !quoted;
      } else if (line[i] == u';' && !quoted) {
        // For example, "Name=abc ; note" gives cutAway "note".
        key.cutAway = line.mid(i + 1).trimmed();
        break;
      }
    }
    written.push_back(std::move(key));
  }
  return written;
}

bool SettingsStore::create(const std::vector<std::pair<QString, QString>>& values,
                           QString* error) const {
  if (exists()) {
    if (error) *error = u"The settings file exists already: "_qs + path_;
    return false;
  }
  // QSettings would make the missing folders: a mistyped path would become a
  // work folder of its own.
  if (!QFileInfo(folder()).isDir()) {
    if (error)
      *error = u"Cannot write the settings file %1: the folder %2 does not exist"_qs.arg(path_,
                                                                                         folder());
    return false;
  }
  QSettings settings(path_, QSettings::IniFormat);
  for (const auto& [key, value] : values) settings.setValue(key, value);
  settings.sync();
  // Success needs both a clean status after sync and the file present on disk.
  if (settings.status() == QSettings::NoError && exists()) return true;
  if (error) *error = u"Cannot write the settings file "_qs + path_;
  return false;
}

bool SettingsStore::readableByOthers() const {
  // The file counts as readable by others when its group or world read bit is set.
  return QFile::permissions(path_) & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}  // namespace platform
