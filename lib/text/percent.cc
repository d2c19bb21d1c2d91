// Copyright 2026 The bucketpress Authors.
//
// By hand: no library percent-encodes just the bytes XML text cannot hold;
// the path form (a few lines) shares its byte encoder.

#include "lib/text/percent.h"

#include <utf8proc.h>

namespace bp {
namespace {

void appendEncodedByte(std::string* out, unsigned char b) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[b >> 4]);
  out->push_back(kHex[b & 0xF]);
}

bool isControl(unsigned char b) { return b < 0x20 || b == 0x7F; }

}  // namespace

void appendPercentEncodedNonText(std::string* out, std::string_view s) {
  size_t plainStart = 0;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 && !isControl(b)) {
      ++i;
      continue;
    }
    size_t len = 1;
    bool encode = b < 0x80;  // a control character
    if (!encode) {
      // utf8proc rejects overlong forms, surrogates and anything above
      // U+10FFFF; a rejected byte is encoded alone and decoding goes on
      // with the next one.
      utf8proc_int32_t cp = 0;
      utf8proc_ssize_t n =
          utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                           static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
      if (n <= 0) {
        encode = true;
      } else {
        len = static_cast<size_t>(n);
        encode = cp == 0xFFFE || cp == 0xFFFF;  // no XML character
      }
    }
    if (encode) {
      out->append(s.substr(plainStart, i - plainStart));
      for (size_t k = i; k < i + len; ++k) appendEncodedByte(out, static_cast<unsigned char>(s[k]));
      plainStart = i + len;
    }
    i += len;
  }
  out->append(s.substr(plainStart));
}

std::string percentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~' || b == '/') {
      out.push_back(c);
    } else {
      appendEncodedByte(&out, b);
    }
  }
  return out;
}

}  // namespace bp
