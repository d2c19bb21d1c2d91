// Copyright 2026 The bucketpress Authors.

#include "lib/text/xml.h"

#include "lib/text/html.h"
#include "lib/text/percent.h"

#include <utf8proc.h>

namespace bp {

void appendXmlText(std::string* out, std::string_view s) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  size_t plainStart = 0;
  size_t i = 0;
  auto replace = [&](size_t len, std::string_view with) {
    appendHtmlEscaped(out, s.substr(plainStart, i - plainStart));
    out->append(with);
    i += len;
    plainStart = i;
  };
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F) {
        replace(1, " ");
      } else {
        ++i;
      }
      continue;
    }
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                         static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      replace(1, kReplacement);  // a rejected byte alone; decoding goes on after it
    } else if (cp == 0xFFFE || cp == 0xFFFF) {
      replace(static_cast<size_t>(n), kReplacement);
    } else if (cp <= 0x9F) {
      replace(static_cast<size_t>(n), " ");
    } else {
      i += static_cast<size_t>(n);
    }
  }
  appendHtmlEscaped(out, s.substr(plainStart));
}

void appendXmlAddress(std::string* out, std::string_view address) {
  // Encoded into a buffer of the thread's that keeps its storage: a sitemap
  // takes an address for every page.
  thread_local std::string encoded;
  encoded.clear();
  appendPercentEncodedNonText(&encoded, address);
  appendHtmlEscaped(out, encoded);
}

}  // namespace bp
