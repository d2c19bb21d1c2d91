// Copyright 2026 The bucketpress Authors.
//
// Progress: a status line on a terminal that tells what a long task is doing,
// how far it has come and how fast it goes, for example
//
//   [home] 1200/5000 pages, 3400 pages/s
//
// The line stands on standard error, is redrawn in place at most 10 times a
// second by a thread of its own, and is cleared before any output line is
// written through lib/base/log.h, so it never mixes with the output. It is
// drawn only when standard error is a terminal: a run whose standard error is
// a file or a pipe gets nothing from it.
//
// Usage: one Progress for a whole run; start() a task, add() the items done
// from any thread, finish() it, start() the next.
//
// Thread safety: add() may be called from any number of threads at once; it
// is at most one relaxed atomic addition. start() and finish() are called
// from one thread.

#ifndef BUCKETPRESS_LIB_BASE_PROGRESS_H_
#define BUCKETPRESS_LIB_BASE_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace bp {

class Progress {
 public:
  /// Whether standard error is a terminal, where a status line can be drawn.
  static bool stderrIsTerminal();

  /// A reporter that draws the line only when `draw` is true (normally
  /// stderrIsTerminal()); otherwise every call does next to nothing.
  explicit Progress(bool draw);
  /// Clears the line and stops the drawing thread.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Begins the task `label` of `total` items, counted in `unit` (a plural
  /// noun such as "pages"); replaces a task still running.
  void start(std::string label, int64_t total, std::string unit);

  /// Counts `n` more items done; nothing when the line is not drawn, so that
  /// threads of a run without a terminal share no counter at all.
  void add(int64_t n = 1) {
    if (draw_) done_.fetch_add(n, std::memory_order_relaxed);
  }

  /// Ends the task and clears the line.
  void finish();

  /// The status line "<label> <done>/<total> <unit>, <rate> <unit>/s" after
  /// `seconds` of the task, cut to at most `width` - 1 bytes (the terminal's
  /// last column stays free, so the line never wraps), never inside a UTF-8
  /// character.
  static std::string format(std::string_view label, int64_t done, int64_t total,
                            std::string_view unit, double seconds, size_t width);

 private:
  void drawLoop();

  const bool draw_;
  // Items done in the current task; alone on its cache line, so that the
  // threads adding to it do not also contend with the fields below.
  alignas(64) std::atomic<int64_t> done_{0};
  alignas(64) std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool active_ = false;
  std::string label_;
  std::string unit_;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::thread drawer_;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_PROGRESS_H_
