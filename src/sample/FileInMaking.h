// A database file made under a name of its own beside its place, and put there
// only when whole: a run that dies meanwhile (a kill, a power cut) leaves
// nothing in the place that a later run would take for a made file.
//
// Invariants: the making name, ".NAME.making-PID" in the place's folder, is
// its owner's alone while the file is made; the file is synced before it goes
// in place, and the folder after; it never replaces a file in its place; once
// in place it keeps its making name until done(), the mark of a run that has
// not finished; a file not done when the object goes is removed, from its
// place too. SQLite's own files beside a database (-wal, -shm, -journal) go
// with it.
#pragma once

#include <QString>
#include <QStringList>

namespace sample {

class FileInMaking {
 public:
  // Creates the file, empty, under its making name; throws std::runtime_error
  // when it cannot.
  explicit FileInMaking(const QString& place);
  ~FileInMaking();
  FileInMaking(const FileInMaking&) = delete;
  FileInMaking& operator=(const FileInMaking&) = delete;

  // The file to make, under its making name.
  const QString& path() const { return making_; }

  // Syncs the file, which no connection holds open any more, gives it the
  // mode of a new file and puts it in its place, keeping its making name.
  // Throws std::runtime_error when a file is in the place already or it
  // cannot be done.
  void putInPlace();

  // The file is made: its making name goes.
  void done();

 private:
  QString place_, making_;
  bool placed_ = false, done_ = false;
};

// The making names beside `place` that runs which died left behind (not
// those of a running instance of this program).
QStringList LeftoversBeside(const QString& place);

// True when `leftover` was put in `place` (the two names are one file).
bool IsInPlace(const QString& leftover, const QString& place);

// Removes a database file and SQLite's files beside it.
void RemoveDatabaseFile(const QString& file);

}  // namespace sample
