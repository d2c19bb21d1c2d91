// Copyright 2026 The bucketpress Authors.

#include "lib/text/json.h"

namespace bp {

std::string escapeJSON(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  appendJSONEscaped(&out, s);
  return out;
}

void appendJSONEscaped(std::string* out, std::string_view s) {
  size_t plainStart = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    std::string_view rep;
    switch (s[i]) {
      case '\\':
        rep = "\\\\";
        break;
      case '"':
        rep = "\\\"";
        break;
      case '\n':
        rep = "\\n";
        break;
      case '\r':
        rep = "\\r";
        break;
      case '\t':
        rep = "\\t";
        break;
      // The result is placed inside <script> elements; these three keep a
      // text such as "</script>" or "<!--" from ending or changing it.
      case '<':
        rep = "\\u003c";
        break;
      case '>':
        rep = "\\u003e";
        break;
      case '&':
        rep = "\\u0026";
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

}  // namespace bp
