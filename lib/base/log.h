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

#include <string_view>

namespace bp {

/// Writes `text` to standard output as one write and flushes it.
void printOut(std::string_view text);

/// Writes `text` to standard error as one write.
void printErr(std::string_view text);

/// Prints "YYYY/MM/DD HH:MM:SS <message>\n" on standard error (local time),
/// then `epilogue` as it stands, and ends the process with status 1.
[[noreturn]] void fatal(std::string_view message, std::string_view epilogue = {});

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
