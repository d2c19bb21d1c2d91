// Copyright 2026 The bucketpress Authors.

#include "lib/text/html.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace bp {

namespace {

// The position of the first of & ' < > " in `s` at or after `from`, or the
// size of `s`. Sixteen bytes at a time where SSE2 is there: most text has
// none of them, and a title or a description is scanned on every page.
size_t findSpecial(std::string_view s, size_t from) {
  size_t i = from;
#ifdef __SSE2__
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i apos = _mm_set1_epi8('\'');
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i gt = _mm_set1_epi8('>');
  const __m128i quot = _mm_set1_epi8('"');
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, amp), _mm_cmpeq_epi8(v, apos)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, gt))),
                     _mm_cmpeq_epi8(v, quot));
    if (const int mask = _mm_movemask_epi8(hit); mask != 0) {
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '&' || c == '\'' || c == '<' || c == '>' || c == '"') return i;
  }
  return s.size();
}

}  // namespace

void appendHtmlEscaped(std::string* out, std::string_view s) {
  size_t plainStart = 0;
  for (size_t i = findSpecial(s, 0); i < s.size(); i = findSpecial(s, i + 1)) {
    std::string_view rep;
    switch (s[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '\'':
        rep = "&#39;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      default:  // '"'
        rep = "&#34;";
        break;
    }
    out->append(s.substr(plainStart, i - plainStart));
    out->append(rep);
    plainStart = i + 1;
  }
  out->append(s.substr(plainStart));
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  appendHtmlEscaped(&out, s);
  return out;
}

}  // namespace bp
