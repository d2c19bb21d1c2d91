// Copyright 2026 The bucketpress Authors.
//
// Console output shared by the whole tool. Lines go to standard output in one
// write each, so that lines printed by several threads never interleave
// inside a line. Fatal messages go to standard error with the local date and
// time in front ("2026/12/16 09:30:00 message") and end the process with
// status 1.
//
// A status line (see lib/base/progress.h) may stand at the bottom of a
// terminal on standard error: every write through this file clears it first,
// so that no line of output is ever mixed with it.

#ifndef BUCKETPRESS_LIB_BASE_LOG_H_
#define BUCKETPRESS_LIB_BASE_LOG_H_

#include <string>
#include <string_view>

namespace bp {

/// Writes `text` to standard output as one write and flushes it.
void printOut(std::string_view text);

/// Writes `text` to standard error as one write.
void printErr(std::string_view text);

/// Prints "YYYY/MM/DD HH:MM:SS <message>\n" on standard error (local time),
/// then `epilogue` as it stands, and ends the process with status 1; throws
/// FatalError instead while a FatalThrows of the calling thread lives.
[[noreturn]] void fatal(std::string_view message, std::string_view epilogue = {});

/// What a capture (see ConsoleCapture) took from printOut and printErr.
struct CapturedConsole {
  std::string out;
  std::string err;
};

/// While one lives, printOut and printErr append their text to `*into`
/// instead of writing it, whichever thread calls them: for a run whose
/// console lines the caller sorts out before printing some of them. One at
/// a time.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(CapturedConsole* into);
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
};

/// Thrown by fatal() instead of ending the process while a FatalThrows of
/// the calling thread lives: the message and the epilogue fatal() was given.
struct FatalError {
  std::string message;
  std::string epilogue;
};

/// While one lives, fatal() called on this thread throws FatalError
/// instead of ending the process: for work that must not end a process that
/// serves other things (the preview's rebuilds).
class FatalThrows {
 public:
  FatalThrows();
  ~FatalThrows();
  FatalThrows(const FatalThrows&) = delete;
  FatalThrows& operator=(const FatalThrows&) = delete;

 private:
  bool before_;
};

/// Draws `line` as the status line on standard error, in place of the one
/// drawn before; the caller has checked that standard error is a terminal.
/// `line` holds no line feed and fits the terminal's width. Nothing is drawn
/// while standard output's last text ended without a line feed (a prompt
/// waiting for its answer), nor once fatal() has run.
void showStatusLine(std::string_view line);

/// Removes the status line from the terminal, if one is drawn.
void clearStatusLine();

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_LOG_H_
