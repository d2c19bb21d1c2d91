// Copyright 2026 The bucketpress Authors.
//
// Telling text from markup in HTML without parsing it: removing tags and
// taking the plain text of the first paragraph.
//
// Thread safety: every function may be called from any thread. The tag
// pattern is compiled once and only read afterwards.

#ifndef BUCKETPRESS_LIB_TEXT_TAGS_H_
#define BUCKETPRESS_LIB_TEXT_TAGS_H_

#include <string>
#include <string_view>

namespace bp {

/// `s` with every tag removed: each run from a "<" to the first ">" after it
/// (line breaks included), left to right, without overlap. A "<" with no ">"
/// after it stays. Entities are not decoded and nothing replaces a tag.
std::string stripTags(std::string_view s);

/// True when stripTags(s) holds something besides white space. Stops at the
/// first character of text, so a long text with a word early is cheap.
bool hasTextOutsideTags(std::string_view s);

/// The plain text of the first paragraph of `html`: from the first "<p"
/// (literal and case-sensitive, so "<pre" counts too) up to and including the
/// first "</p>" after it, with its tags removed and trimmed of white space.
/// Empty when there is no "<p" or no "</p>" after it.
std::string extractFirstParagraph(std::string_view html);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_TAGS_H_
