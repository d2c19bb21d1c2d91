// Copyright 2026 The bucketpress Authors.

#include "lib/text/html.h"

namespace bp {

void appendHtmlEscaped(std::string* out, std::string_view s) {
  size_t plainStart = 0;
  for (size_t i = 0; i < s.size(); ++i) {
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
      case '"':
        rep = "&#34;";
        break;
      default:
        continue;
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
