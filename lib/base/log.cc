// Copyright 2026 The bucketpress Authors.

#include "lib/base/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace bp {

namespace {

// The console's shared state. Never destroyed, so that a thread still
// drawing a status line while the process exits finds it intact.
struct Console {
  std::mutex mu;
  bool statusShown = false;       // a status line stands on standard error
  std::string status;             // its text
  bool stdoutAtLineStart = true;  // standard output's last text ended in "\n"
  bool closed = false;            // fatal() ran: no status line any more
  CapturedConsole* capture = nullptr;  // see ConsoleCapture
};

thread_local bool fatalThrows = false;

Console& console() {
  static Console* c = new Console();
  return *c;
}

// Carriage return and "erase to the end of the line": the cursor goes back
// to the start of the status line and the line is blanked.
constexpr std::string_view kEraseLine = "\r\033[K";

void clearLocked(Console& c) {
  if (!c.statusShown) return;
  std::fwrite(kEraseLine.data(), 1, kEraseLine.size(), stderr);
  std::fflush(stderr);
  c.statusShown = false;
}

}  // namespace

void printOut(std::string_view text) {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.capture != nullptr) {
    c.capture->out.append(text);
    return;
  }
  clearLocked(c);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (!text.empty()) c.stdoutAtLineStart = text.back() == '\n';
}

void printErr(std::string_view text) {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.capture != nullptr) {
    c.capture->err.append(text);
    return;
  }
  clearLocked(c);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void showStatusLine(std::string_view line) {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mu);
  if (c.closed || !c.stdoutAtLineStart) return;
  if (c.statusShown && c.status == line) return;
  c.status.assign(line);
  std::string draw;
  draw.reserve(line.size() + 8);
  draw.append("\r").append(line).append("\033[K");
  std::fwrite(draw.data(), 1, draw.size(), stderr);
  std::fflush(stderr);
  c.statusShown = true;
}

void clearStatusLine() {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mu);
  clearLocked(c);
}

ConsoleCapture::ConsoleCapture(CapturedConsole* into) {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mu);
  c.capture = into;
}

ConsoleCapture::~ConsoleCapture() {
  Console& c = console();
  std::lock_guard<std::mutex> lock(c.mu);
  c.capture = nullptr;
}

FatalThrows::FatalThrows() : before_(fatalThrows) { fatalThrows = true; }

FatalThrows::~FatalThrows() { fatalThrows = before_; }

void fatal(std::string_view message, std::string_view epilogue) {
  if (fatalThrows) throw FatalError{std::string(message), std::string(epilogue)};
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp);
  line.append(message);
  line.push_back('\n');
  line.append(epilogue);
  {
    Console& c = console();
    std::lock_guard<std::mutex> lock(c.mu);
    c.closed = true;
    std::fflush(stdout);
  }
  printErr(line);
  std::exit(1);
}

}  // namespace bp
