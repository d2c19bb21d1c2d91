// Copyright 2026 The bucketpress Authors.
//
// The tag patterns of lib/text/tags written as regular expressions: the
// definitions the hand-written scanners must agree with, byte for byte. Used
// by the table test and the fuzz target to cut the same input both ways.

#ifndef BUCKETPRESS_TESTS_LIB_TEXT_TAGS_ORACLE_H_
#define BUCKETPRESS_TESTS_LIB_TEXT_TAGS_ORACLE_H_

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/text/tags.h"

namespace bp::oracle {

// Latin-1 mode steps over bytes that are not valid UTF-8 like any others.
struct TagPatterns {
  RE2 anyTag{"<[^>]*>", RE2::Latin1};
  RE2 closingBlock{"(</(?:p|h[1-6]|ul|ol|table|blockquote)>)", RE2::Latin1};
  RE2 openingBlock{R"(^<(p|h[1-6]|ul|ol|table|blockquote)[\s>])", RE2::Latin1};
  RE2 h2{R"(<h2[\s>])", RE2::Latin1};
};

inline const TagPatterns& patterns() {
  static const TagPatterns p;
  return p;
}

// Every match of `re` in `s`, left to right without overlap, as
// (position, length) pairs.
inline std::vector<std::pair<size_t, size_t>> allMatches(const RE2& re, std::string_view s) {
  std::vector<std::pair<size_t, size_t>> out;
  const re2::StringPiece text(s.data(), s.size());
  size_t pos = 0;
  re2::StringPiece m;
  while (pos <= s.size() && re.Match(text, pos, s.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t at = static_cast<size_t>(m.data() - s.data());
    out.emplace_back(at, m.size());
    pos = at + (m.size() == 0 ? 1 : m.size());
  }
  return out;
}

// The same cut by the scanner.
inline std::vector<std::pair<size_t, size_t>> closingBlockTags(std::string_view s) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t length = 0;
  for (size_t at = findClosingBlockTag(s, 0, &length); at != std::string_view::npos;
       at = findClosingBlockTag(s, at + length, &length)) {
    out.emplace_back(at, length);
  }
  return out;
}

// stripTags by the regular expression.
inline std::string stripTags(std::string_view s) {
  std::string out;
  size_t pos = 0;
  for (auto [at, len] : allMatches(patterns().anyTag, s)) {
    out.append(s.substr(pos, at - pos));
    pos = at + len;
  }
  out.append(s.substr(pos));
  return out;
}

inline bool startsWithBlockTag(std::string_view s) {
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), patterns().openingBlock);
}

inline bool hasH2Tag(std::string_view s) {
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), patterns().h2);
}

// Whether findClosingBlockTagNotingH2, walked over `s` piece by piece,
// cuts where findClosingBlockTag does and notes in each piece exactly the
// first h2 tag that the regular expression finds there.
inline bool notesH2LikeSeparateScans(std::string_view s) {
  size_t from = 0;
  for (;;) {
    size_t length = 0;
    size_t firstH2 = 0;
    size_t expectedLength = 0;
    const size_t at = findClosingBlockTagNotingH2(s, from, &length, &firstH2);
    if (at != findClosingBlockTag(s, from, &expectedLength)) return false;
    if (at != std::string_view::npos && length != expectedLength) return false;
    const size_t stop = at == std::string_view::npos ? s.size() : at;
    const bool has = hasH2Tag(s.substr(from, stop - from));
    if (has != (firstH2 != std::string_view::npos)) return false;
    if (has && (firstH2 < from || firstH2 >= stop || !hasH2Tag(s.substr(firstH2, stop - firstH2)) ||
                hasH2Tag(s.substr(from, firstH2 + 3 - from)))) {
      return false;
    }
    if (at == std::string_view::npos) return true;
    from = at + length;
  }
}

}  // namespace bp::oracle

#endif  // BUCKETPRESS_TESTS_LIB_TEXT_TAGS_ORACLE_H_
