// Copyright 2026 The bucketpress Authors.

#include "lib/text/tags.h"

#include "lib/text/unicode.h"

#include <re2/re2.h>

namespace bp {
namespace {

// Any tag: "<", a run of bytes other than ">" (line breaks included), ">".
// Latin-1 mode makes the class match every byte but ">", so bytes that are
// not valid UTF-8 inside a tag do not keep it from being removed.
const RE2& tagStripRe() {
  static const RE2 re("<[^>]*>", RE2::Latin1);
  return re;
}

}  // namespace

std::string stripTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const RE2& re = tagStripRe();
  re2::StringPiece rest(s.data(), s.size());
  re2::StringPiece match;
  while (!rest.empty() && re.Match(rest, 0, rest.size(), RE2::UNANCHORED, &match, 1)) {
    out.append(rest.data(), static_cast<size_t>(match.data() - rest.data()));
    rest.remove_prefix(static_cast<size_t>(match.data() - rest.data()) + match.size());
  }
  out.append(rest.data(), rest.size());
  return out;
}

namespace {

// An ASCII byte other than the six ASCII white-space characters: a whole
// character of text that no trimming removes.
bool isAsciiText(unsigned char c) {
  return c < 0x80 && c != ' ' && (c < '\t' || c > '\r');
}

}  // namespace

bool hasTextOutsideTags(std::string_view s) {
  // Text between tags is decided at once when it holds an ASCII character
  // other than white space. Otherwise the text is kept aside and trimmed at
  // the end: removing a tag can join the bytes around it into one
  // (non-ASCII) white-space character.
  std::string stripped;
  auto scan = [&](std::string_view gap) {
    for (unsigned char c : gap) {
      if (isAsciiText(c)) return true;
    }
    stripped.append(gap);
    return false;
  };
  // Bytes before the next "<" are outside every tag, so the pattern is only
  // asked where a tag can begin: usually once, for the opening tag.
  const RE2& re = tagStripRe();
  const re2::StringPiece text(s.data(), s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t lt = s.find('<', pos);
    if (scan(s.substr(pos, (lt == std::string_view::npos ? s.size() : lt) - pos))) return true;
    if (lt == std::string_view::npos) break;
    re2::StringPiece match;
    if (!re.Match(text, lt, s.size(), RE2::UNANCHORED, &match, 1)) {
      if (scan(s.substr(lt))) return true;  // no tag is left: the rest is text
      break;
    }
    const size_t start = static_cast<size_t>(match.data() - s.data());
    if (scan(s.substr(lt, start - lt))) return true;
    pos = start + match.size();
  }
  return !trimSpace(stripped).empty();
}

std::string extractFirstParagraph(std::string_view html) {
  size_t start = html.find("<p");
  if (start == std::string_view::npos) return "";
  size_t end = html.find("</p>", start);
  if (end == std::string_view::npos) return "";
  std::string text = stripTags(html.substr(start, end + 4 - start));
  return std::string(trimSpace(text));
}

}  // namespace bp
