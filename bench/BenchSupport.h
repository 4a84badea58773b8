// What every benchmark measures with: the time of a piece of work, the best
// of several runs, and the memory figures of the process (Linux: resident and
// peak resident size from /proc, and a restart of the peak from the current
// size).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <malloc.h>
#include <algorithm>
#include <cstring>
#include <functional>

// The time `work` takes, in milliseconds.
inline double Millis(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return double(timer.nsecsElapsed()) / 1e6;
}

// The smallest of `runs` results of `run`.
inline double Best(int runs, const std::function<double()>& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, run());
  return best;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when unknown.
inline long StatusKb(const char* field) {
  QFile status(u"/proc/self/status"_qs);
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(int(strlen(field))).trimmed().split(' ')[0].toLong();
  return -1;
}

// Restarts the peak resident size (VmHWM) from the current size, handing freed
// memory back first, so that the peak measures what is allocated.
inline void RestartPeak() {
  malloc_trim(0);
  QFile clear(u"/proc/self/clear_refs"_qs);
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}
