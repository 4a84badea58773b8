// One running instance per work folder. The lock file in the work folder holds
// the pid of the running instance, which keeps an exclusive lock on the file
// for as long as it runs. A new start ends the instance that holds the lock and
// takes its place.
//
// Invariants: a process is only ever ended after checking that it runs this
// very program file; the lock, not the pid written in the file, says whether an
// instance runs, so a stale file left by a crash never ends anything.
#pragma once

#include <QString>

namespace platform {

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();  // releases the lock
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock file, ending the running instance first when there is one
  // (*ended gets its pid, else 0). False with *error when the lock cannot be
  // taken: the file cannot be opened, or its holder is not this program (it is
  // then left running) or does not go away.
  bool acquire(const QString& lockFile, qint64* ended, QString* error);

 private:
  int fd_ = -1;
};

// True when process `pid` runs the same program file as this process.
bool IsThisProgram(qint64 pid);

}  // namespace platform
