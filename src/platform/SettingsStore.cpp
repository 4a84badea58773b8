// The INI settings file. See SettingsStore.h.
#include "platform/SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace platform {

SettingsStore::SettingsStore(const QString& path) : path_(QFileInfo(path).absoluteFilePath()) {}

QString SettingsStore::folder() const { return QFileInfo(path_).absolutePath(); }

bool SettingsStore::exists() const { return QFileInfo::exists(path_); }

bool SettingsStore::contains(const QString& key) const {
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
  if (settings.status() == QSettings::NoError && exists()) return true;
  if (error) *error = u"Cannot write the settings file "_qs + path_;
  return false;
}

bool SettingsStore::readableByOthers() const {
  return QFile::permissions(path_) & (QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}  // namespace platform
