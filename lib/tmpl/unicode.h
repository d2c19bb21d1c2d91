// Copyright 2026 The bucketpress Authors.
//
// The few UTF-8 and character-class operations the template engine needs,
// with Go's rules: an invalid byte decodes as U+FFFD of width 1, and
// "printable" means a letter, mark, number, punctuation, symbol or U+0020.

#ifndef BUCKETPRESS_LIB_TMPL_UNICODE_H_
#define BUCKETPRESS_LIB_TMPL_UNICODE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace bp::tmpl {

constexpr int32_t kRuneError = 0xFFFD;
constexpr int32_t kMaxRune = 0x10FFFF;

/// Decodes the rune at s[pos]; sets *width (1 for an invalid byte, which
/// decodes as kRuneError). s[pos] must exist.
int32_t decodeRune(std::string_view s, size_t pos, int* width);
/// Appends the UTF-8 form of r (kRuneError for surrogates and values out of range).
void appendRune(std::string* out, int32_t r);
/// Number of runes in s (each invalid byte counts as one).
size_t runeCount(std::string_view s);
/// Length in bytes of the first n runes of s.
size_t runePrefixBytes(std::string_view s, size_t n);

bool isPrintRune(int32_t r);
bool isLetterRune(int32_t r);
bool isDigitRune(int32_t r);
/// Unicode white space as Go's unicode.IsSpace.
bool isSpaceRune(int32_t r);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_UNICODE_H_
