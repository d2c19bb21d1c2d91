// Copyright 2026 The bucketpress Authors.

#include "lib/text/unicode.h"

#include <utf8proc.h>

namespace bp {
namespace {

// Decodes the character at `s[i]`. Returns its length in bytes and sets *c,
// or returns 0 when the bytes there are not valid UTF-8.
size_t decodeAt(std::string_view s, size_t i, char32_t* c) {
  utf8proc_int32_t cp = 0;
  utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
  if (n <= 0) return 0;
  *c = static_cast<char32_t>(cp);
  return static_cast<size_t>(n);
}

void appendChar(std::string* out, char32_t c) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The Unicode simple upper-case mapping. utf8proc maps U+00DF (sharp s) to
// U+1E9E, but in the Unicode data sharp s has no simple upper-case mapping
// (only U+1E9E lowers to it), so it stays.
char32_t simpleUpper(char32_t c) {
  if (c == 0xDF) return c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the white-space character that starts at s[i], or 0.
size_t spaceLenAt(std::string_view s, size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return isSpace(b) ? 1 : 0;
  char32_t c = 0;
  size_t n = decodeAt(s, i, &c);
  return n > 0 && isSpace(c) ? n : 0;
}

// Length of the white-space character that ends just before s[end], or 0.
size_t spaceLenBefore(std::string_view s, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  size_t n = spaceLenAt(s, start);
  return start + n == end ? n : 0;
}

}  // namespace

bool isSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = spaceLenAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t n = spaceLenBefore(s, end);
    if (n == 0) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + ('a' - 'A')) : s[i]);
      ++i;
      continue;
    }
    char32_t c = 0;
    size_t n = decodeAt(s, i, &c);
    if (n == 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    appendChar(&out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    i += n;
  }
  return out;
}

std::string Ucwords(std::string_view s) {
  std::string out;
  assignUcwords(&out, s);
  return out;
}

void assignUcwords(std::string* to, std::string_view s) {
  std::string& out = *to;
  out.clear();
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Skip the white space before the next word.
    size_t n = spaceLenAt(s, i);
    if (n > 0) {
      i += n;
      continue;
    }
    size_t wordStart = i;
    while (i < s.size() && spaceLenAt(s, i) == 0) ++i;
    std::string_view word = s.substr(wordStart, i - wordStart);

    if (!out.empty()) out.push_back(' ');
    char32_t c = 0;
    size_t first = decodeAt(word, 0, &c);
    if (first == 0) {
      out.append(word);  // an invalid first byte stays as it is
      continue;
    }
    appendChar(&out, simpleUpper(c));
    out.append(word.substr(first));
  }
}

std::string escapeControls(std::string_view s) {
  auto isControl = [&](size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return 1;
    // A C1 character: U+0080 to U+009F, two bytes in UTF-8.
    if (c == 0xc2 && i + 1 < s.size()) {
      const auto next = static_cast<unsigned char>(s[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return 2;
    }
    return 0;
  };
  size_t i = 0;
  while (i < s.size() && isControl(i) == 0) ++i;
  if (i == s.size()) return std::string(s);  // the usual case: nothing to escape
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(s.substr(0, i));
  while (i < s.size()) {
    const int n = isControl(i);
    if (n == 0) {
      out.push_back(s[i++]);
      continue;
    }
    for (int k = 0; k < n; ++k, ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else {
        out += "\\x";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
  }
  return out;
}

size_t utf8CutAtOrBefore(std::string_view s, size_t n) {
  if (n >= s.size()) return s.size();
  if (!isContinuation(static_cast<unsigned char>(s[n]))) return n;
  // s[n] continues a character that may have started up to three bytes
  // earlier; cut before that character if it is valid and runs past n.
  size_t start = n;
  while (start > 0 && n - start < 3 && isContinuation(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  char32_t c = 0;
  size_t len = decodeAt(s, start, &c);
  if (len > 0 && start + len > n) return start;
  return n;  // a stray continuation byte is a character of its own
}

}  // namespace bp
