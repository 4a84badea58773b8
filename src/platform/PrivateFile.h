// Files the program writes for itself alone (spools of rows, batch texts):
// created readable and writable by their owner only, and where the system
// allows, without a name once open, so that they go with the process however
// it ends. Where a name must stay (a system that cannot remove an open file's
// name), the next start clears it.
#pragma once

#include <QFile>
#include <QString>

namespace platform {

// Creates `path` anew for reading and writing with mode 0600; a file of that
// name is removed first, so no earlier mode carries over. False with the
// reason in *error.
[[nodiscard]] bool CreatePrivate(QFile& file, const QString& path, QString* error = nullptr);

// Writes `size` bytes of `data` to `file` and hands them to the system (the
// file's own buffer flushed). A write that stops short (the system took what
// fitted) gives no reason, so what is left is tried once more, which does:
// false when the bytes will not go, with the system's reason ("No space left
// on device") in the file's errorString().
[[nodiscard]] bool WriteAll(QFileDevice& file, const char* data, qint64 size);

// Puts `data` in the place of the file `path`, whole and readable by its owner
// only: written to `path` + ".new", handed to the disk, then renamed over
// `path`, so that a reader, or a run killed at any moment, finds the old
// contents or the new, never a part of either. False with the reason in
// *error; `path` is then as it was.
[[nodiscard]] bool ReplacePrivate(const QString& path, const QByteArray& data, QString* error);

// Removes the name of an open file; the file itself lives on until closed.
// Nothing where the system cannot remove the name of an open file.
void DropName(const QFile& file);

}  // namespace platform
