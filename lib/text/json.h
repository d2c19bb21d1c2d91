// Copyright 2026 The bucketpress Authors.
//
// Escaping text for the inside of a double-quoted JSON string that is itself
// placed inside an HTML <script> element.
//
// Thread safety: pure; may be called from any thread.

#ifndef BUCKETPRESS_LIB_TEXT_JSON_H_
#define BUCKETPRESS_LIB_TEXT_JSON_H_

#include <string>
#include <string_view>

namespace bp {

/// `s` with backslash as \\, " as \", line feed as \n, carriage return as \r,
/// tab as \t, and <, > and & as \u003c, \u003e and \u0026, so that a text such
/// as "</script>" cannot end the surrounding script element. Nothing else
/// changes: other control characters, "/" and non-ASCII text pass through.
std::string escapeJSON(std::string_view s);

/// Appends escapeJSON(s) to `*out`.
void appendJSONEscaped(std::string* out, std::string_view s);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_JSON_H_
