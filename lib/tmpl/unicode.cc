// Copyright 2026 The bucketpress Authors.

#include "lib/tmpl/unicode.h"

#include <utf8proc.h>

namespace bp::tmpl {

// Converts between UTF-8 bytes and code points and classifies code points, using utf8proc
// categories beyond ASCII. Decoding needs pos < s.size(); malformed input yields kRuneError with
// width 1, so a caller that adds the width moves forward and never passes the end. The counting
// and prefix functions walk text this way, so both treat a bad byte as one rune.
int32_t decodeRune(std::string_view s, size_t pos, int* width) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  size_t left = s.size() - pos;
  *width = 1;
  if (c < 0x80) return c;
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Leads C0 and C1 are left out because they could only encode ASCII in two bytes. C3 A9 gives (3
  // << 6) | 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && cont(pos + 1)) {
    *width = 2;
    return ((c & 0x1F) << 6) | (b(pos + 1) & 0x3F);
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && cont(pos + 1) && cont(pos + 2)) {
    int32_t r = ((c & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
    // Rejects overlong forms (E0 80 80 gives 0) and surrogates (ED A0 80 gives 0xD800). The width
    // is still 1 here, so the next call starts at the second byte and those three bytes count as
    // three errors.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return kRuneError;
    *width = 3;
    return r;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
    int32_t r = ((c & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) |
                (b(pos + 3) & 0x3F);
    if (r < 0x10000 || r > kMaxRune) return kRuneError;
    *width = 4;
    return r;
  }
  // Reached by stray continuation bytes, leads that are never valid, and sequences cut short.
  return kRuneError;
}

void appendRune(std::string* out, int32_t r) {
  // Unencodable values are replaced, not dropped, so each call appends one rune.
  if (r < 0 || r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    // ASCII bytes skip the decoder; the count is the same either way.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    int w;
    decodeRune(s, i, &w);
    i += w;
  }
  return n;
}

// Returns the byte length of the first n runes, never cutting inside a valid sequence. For bytes
// 61 C3 A9, n = 1 gives 1 and n = 2 gives 3; a larger n gives s.size().
size_t runePrefixBytes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    int w;
    decodeRune(s, i, &w);
    i += w;
  }
  return i;
}

namespace {

// Values above kMaxRune count as unassigned, which every predicate below rejects.
utf8proc_category_t category(int32_t r) {
  if (r < 0 || r > kMaxRune) return UTF8PROC_CATEGORY_CN;
  return utf8proc_category(r);
}

}  // namespace

// Accepts letters, marks, numbers, punctuation and symbols. The ASCII space is the only printable
// space: 0xA0 falls to the default, as do control and format characters.
bool isPrintRune(int32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (category(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

bool isLetterRune(int32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  switch (category(r)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool isDigitRune(int32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  // Decimal digits only: superscript two (0xB2) is category NO and fails.
  return category(r) == UTF8PROC_CATEGORY_ND;
}

bool isSpaceRune(int32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
  }
  if (r < 0x100) return false;
  // The line and paragraph separators have categories of their own, not ZS, so they are named
  // here.
  return category(r) == UTF8PROC_CATEGORY_ZS || r == 0x2028 || r == 0x2029;
}

}  // namespace bp::tmpl
