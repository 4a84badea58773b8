// One running instance per work folder. The lock file in the work folder holds
// the pid of the running instance, which keeps an exclusive lock on the file
// for as long as it runs and removes the file when it ends. A new start ends
// the instance that holds the lock and takes its place; a check run gives way.
//
// Invariants: a process is only ever ended after checking that it runs this
// very program file; the lock, not the pid written in the file, says whether an
// instance runs, so a stale file left by a crash never ends anything; the lock
// held is always on the file that the path names, so removing the file at the
// end never lets two instances in.
//
// One running instance per till database, too (DatabaseFileLock below): two
// work folders may name one database file.
#pragma once

#include <QString>
#include <functional>

namespace platform {

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();  // removes the lock file and releases the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Result {
    Taken,    // the lock is held by this process
    InUse,    // another instance runs and was not to be ended (*error says so)
    Failed,   // *error says why
    NoSpace,  // the lock file cannot be made or written: its disk is full (*error names it)
    Stopped,  // a stop was asked while it waited for the running one (*error says so)
  };

  // How a running instance is ended: SIGTERM, then up to `seconds` for it to
  // end before SIGKILL (10 unless set). `waiting`, when set, is told the pid
  // and the seconds as that wait begins.
  void setEndWait(int seconds, std::function<void(qint64 pid, int seconds)> waiting = {});

  // Takes the lock file. When another instance holds it, that instance is ended
  // first if `endRunning` (*ended gets its pid, else 0), and left running
  // otherwise. Failed when the file cannot be opened (*error names the folder
  // or file, the user and the reason), or its holder is not this program (it is
  // then left running) or does not go away. NoSpace when the file cannot be
  // made or written for lack of space (*error names the disk). Stopped when
  // this program is asked to end (EndAsked) while it waits for the running
  // one, which then goes on ending by itself.
  [[nodiscard]] Result acquire(const QString& lockFile, bool endRunning, qint64* ended,
                               QString* error);

 private:
  QString path_;
  int fd_ = -1;
  int endWaitSeconds_ = 10;
  std::function<void(qint64, int)> endWaiting_;
};

// True when process `pid` runs the same program file as this process.
bool IsThisProgram(qint64 pid);

// One till server per till database file, whichever work folder and path name
// it: an exclusive lock of this process's own (an open file description lock)
// on one byte of the file itself, far beyond the bytes that SQLite locks, so
// that two paths, a symbolic link and a hard link meet the same lock, the
// tills' own locks are untouched, and the kernel gives it back when the
// process dies.
//
// Invariants: the lock is held on a descriptor of its own, kept open while it
// is held; a descriptor is closed only by release() or the destructor, which
// must come after every connection of this process to the file has closed
// (closing any descriptor of a file drops the process's other fcntl locks on
// it, SQLite's among them).
class DatabaseFileLock {
 public:
  DatabaseFileLock() = default;
  ~DatabaseFileLock() { release(); }
  DatabaseFileLock(const DatabaseFileLock&) = delete;
  DatabaseFileLock& operator=(const DatabaseFileLock&) = delete;

  enum class Result {
    Taken,     // held by this object (now or already)
    InUse,     // another process, or another object of this one, holds it
    Unopened,  // the file cannot be opened or made (*error says why); nothing is held
    Failed,    // the lock cannot be asked (*error says why); nothing is held
  };

  // Holds the lock on the file that `file` names, made empty when it does not
  // exist yet (its folder must). A lock already held on that very file (device
  // and inode) is kept; one held on another file is given back first. A file
  // that this user may only read is locked for reading, which still meets
  // another's lock.
  [[nodiscard]] Result take(const QString& file, QString* error);
  // True while it holds the lock on the file that `file` names now.
  bool holds(const QString& file) const;
  // Gives the lock back and closes its descriptor (see the invariants).
  void release();

 private:
  int fd_ = -1;
};

}  // namespace platform
