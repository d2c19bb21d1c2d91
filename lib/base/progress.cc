// Copyright 2026 The bucketpress Authors.

#include "lib/base/progress.h"

#include "lib/base/log.h"

#include <fmt/format.h>

#include <sys/ioctl.h>
#include <unistd.h>

namespace bp {

namespace {

// Keeps a one-line progress report on standard error, drawn by a background thread. The task's
// fields are set under mu_, while finished items go into an atomic counter; about every 100 ms the
// thread reads both, formats them for the terminal's current width and hands the text to
// showStatusLine(). Ending a task turns active_ off before the line is cleared, so the thread
// cannot bring it back.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kDefaultWidth = 80;

size_t terminalWidth() {
  struct winsize ws {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultWidth;
}

}  // namespace

bool Progress::stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(bool draw) : draw_(draw) {
  if (draw_) drawer_ = std::thread(&Progress::drawLoop, this);
}

Progress::~Progress() {
  if (!draw_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined before the line is cleared, since a draw already under way could otherwise put it back.
  drawer_.join();
  clearStatusLine();
}

void Progress::start(std::string label, int64_t total, std::string unit) {
  done_.store(0, std::memory_order_relaxed);
  if (!draw_) return;
  std::lock_guard<std::mutex> lock(mu_);
  label_ = std::move(label);
  unit_ = std::move(unit);
  total_ = total;
  started_ = std::chrono::steady_clock::now();
  active_ = true;
}

void Progress::finish() {
  if (!draw_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    active_ = false;
  }
  clearStatusLine();
}

std::string Progress::format(std::string_view label, int64_t done, int64_t total,
                             std::string_view unit, double seconds, size_t width) {
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = fmt::format("{} {}/{} {}, {:.0f} {}/s", label, done, total, unit, rate, unit);
  const size_t max = width > 0 ? width - 1 : 0;
  if (line.size() > max) {
    // line[cut] is the first byte dropped. With width 10, max is 9; if byte 9 is the second of a
    // two-byte character, cut moves to 8 and the whole character goes.
    size_t cut = max;
    // Back over UTF-8 continuation bytes (10xxxxxx) to a character's start.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  return line;
}

void Progress::drawLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    // The wait releases mu_, so start() and finish() can run between draws; only stop_ ends it
    // early.
    wake_.wait_for(lock, kRedrawInterval, [this] { return stop_; });
    if (stop_ || !active_) continue;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const std::string line = format(label_, done_.load(std::memory_order_relaxed), total_, unit_,
                                    seconds, terminalWidth());
    // Drawn with mu_ held, so that finish() cannot clear the line before this
    // draws it again; the console's own lock is always taken after mu_.
    showStatusLine(line);
  }
}

}  // namespace bp
