// What every benchmark measures with: the time of a piece of work, the best
// of several runs, the program and its limit timed in turn (wall and processor
// time, min and median), whether a goal was met, and the memory figures of the
// process (Linux: resident and peak resident size from /proc, and a restart of
// the peak from the current size).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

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

// The wall and processor time of one run, in milliseconds.
struct Sample {
  double wall = 0, cpu = 0;
};

inline double ProcessCpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline Sample TimeRun(const std::function<void()>& work) {
  const double cpuBefore = ProcessCpuMillis();
  const double wall = Millis(work);
  return {wall, ProcessCpuMillis() - cpuBefore};
}

inline double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The runs of one side: min and median of the wall and processor times.
struct Runs {
  std::vector<double> wall, cpu;
  void add(Sample s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
  }
  double minWall() const { return *std::min_element(wall.begin(), wall.end()); }
  double minCpu() const { return *std::min_element(cpu.begin(), cpu.end()); }
  double medianWall() const { return MedianOf(wall); }
  double medianCpu() const { return MedianOf(cpu); }
};

struct Comparison {
  Runs program, limit;
};

// Times `program` and `limit` in turn, `runs` times each (limit first in every
// other round, so that neither always follows the other), with `reset`
// (untimed) before every run: the machine's drift falls on both sides alike.
inline Comparison Alternate(int runs, const std::function<void()>& reset,
                            const std::function<void()>& program,
                            const std::function<void()>& limit) {
  Comparison c;
  for (int i = 0; i < runs; ++i) {
    for (int side = 0; side < 2; ++side) {
      const bool programNow = (side == 0) == (i % 2 == 0);
      reset();
      const Sample s = TimeRun(programNow ? program : limit);
      (programNow ? c.program : c.limit).add(s);
    }
  }
  return c;
}

// Whether a measure (a ratio, a time) is within its goal, as the benchmarks print it.
inline const char* GoalVerdict(double measure, double goal) {
  return measure <= goal ? "goal met" : "goal missed";
}

// Prints both sides' min and median and the ratios program/limit (of the
// mins and of the medians), wall and processor time, against `goal`; the goal
// is met when both median ratios, wall and processor time, are within it.
inline void PrintComparison(const char* what, const Comparison& c, double goal) {
  const Runs &p = c.program, &l = c.limit;
  std::printf("%s (%zu runs each, in turn)\n", what, p.wall.size());
  std::printf("                 wall min   wall median    cpu min    cpu median\n");
  std::printf("  program     %10.1f ms %10.1f ms %8.1f ms %10.1f ms\n", p.minWall(), p.medianWall(),
              p.minCpu(), p.medianCpu());
  std::printf("  limit       %10.1f ms %10.1f ms %8.1f ms %10.1f ms\n", l.minWall(), l.medianWall(),
              l.minCpu(), l.medianCpu());
  const double wallMin = p.minWall() / l.minWall(), wallMedian = p.medianWall() / l.medianWall();
  const double cpuMin = p.minCpu() / l.minCpu(), cpuMedian = p.medianCpu() / l.medianCpu();
  std::printf("  ratio       %10.2fx   %10.2fx %8.2fx   %10.2fx   (goal %.1fx) %s\n", wallMin,
              wallMedian, cpuMin, cpuMedian, goal, GoalVerdict(std::max(wallMedian, cpuMedian), goal));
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

// The peak resident memory that `work` adds to what the process holds, in kB.
inline long PeakAddedKb(const std::function<void()>& work) {
  RestartPeak();
  const long before = StatusKb("VmRSS:");
  work();
  return StatusKb("VmHWM:") - before;
}
