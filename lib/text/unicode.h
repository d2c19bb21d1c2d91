// Copyright 2026 The bucketpress Authors.
//
// Unicode helpers over UTF-8 text: white-space classification and trimming,
// lower-casing, capitalising words, and cutting a text on a character
// boundary. Bytes that are not valid UTF-8 are never white space and are kept
// unchanged by the case mappings.
//
// Thread safety: every function is pure and may be called from any thread.

#ifndef BUCKETPRESS_LIB_TEXT_UNICODE_H_
#define BUCKETPRESS_LIB_TEXT_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace bp {

/// Whether `c` has the Unicode White_Space property: tab, line feed,
/// vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680,
/// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isSpace(char32_t c);

/// `s` without the white space (as isSpace) at its start and its end; white
/// space inside is kept. The result views the same bytes as `s`.
std::string_view trimSpace(std::string_view s);

/// `s` with every character replaced by its Unicode lower-case mapping
/// (one character to one character). Invalid bytes stay as they are.
std::string toLower(std::string_view s);

/// The words of `s` (split at runs of white space; none from leading or
/// trailing white space), each with its first character replaced by its
/// Unicode simple upper-case mapping and the rest kept byte for byte, joined
/// by single spaces. "  hello   wORLD " gives "Hello WORLD".
std::string Ucwords(std::string_view s);

/// Ucwords of `s` into `*out`, replacing what it held and keeping its
/// storage. `s` must not view `*out`.
void assignUcwords(std::string* out, std::string_view s);

/// The largest character boundary of `s` that is at most `n`: s.substr(0,
/// result) is `s` cut at `n` bytes without splitting a UTF-8 character.
/// Returns s.size() when n >= s.size(). An invalid byte counts as a character
/// of its own.
size_t utf8CutAtOrBefore(std::string_view s, size_t n);

/// `s` safe to print on a terminal: the control characters but tab — C0
/// bytes, DEL and the C1 characters U+0080 to U+009F — written as escapes
/// ("\n", "\r", "\x1b", "\xc2\x9b"), so that text from stored data cannot
/// move the cursor, retitle the terminal or forge console lines. Everything
/// else, a backslash included, is unchanged.
std::string escapeControls(std::string_view s);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_UNICODE_H_
