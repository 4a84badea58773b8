// The settings file: an INI file (QSettings) of text values named
// "Section/Key". Its folder is the program's work folder.
//
// Invariants: a value that QSettings reads as a list (an unquoted comma) comes
// back as the text it was written as; an existing file is never written.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace platform {

class SettingsStore {
 public:
  explicit SettingsStore(const QString& path);

  QString path() const { return path_; }
  // The folder that holds the file, absolute.
  QString folder() const;
  bool exists() const;

  bool contains(const QString& key) const;
  // Every key the file holds, as "Section/Key" ("Key" for one before any
  // section).
  QStringList keys() const;
  // The value of a key; empty when the file does not have it.
  QString value(const QString& key) const;
  // A key's line as the file writes it.
  struct WrittenKey {
    QString key;      // "Section/Key" ("Key" for one before any section)
    int line = 0;     // from 1
    // What the INI format leaves out of the value: the text after its first ";"
    // outside double quotes, where a comment starts (trimmed); empty when
    // nothing follows one.
    QString cutAway;
  };
  // Every line of the file that writes a key, in the file's order, the same
  // key as often as it is written (the last one is the value); read in one
  // pass. Empty when the file cannot be read.
  std::vector<WrittenKey> writtenKeys() const;

  // Creates the file (which must not exist yet) in its folder (which must
  // exist) with the values in the order given. False with *error when it
  // cannot be written.
  [[nodiscard]] bool create(const std::vector<std::pair<QString, QString>>& values,
                            QString* error) const;

  // True when users other than the file's owner may read it.
  bool readableByOthers() const;

 private:
  QString path_;
};

}  // namespace platform
