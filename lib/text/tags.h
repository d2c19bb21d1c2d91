// Copyright 2026 The bucketpress Authors.
//
// Telling text from markup in HTML without parsing it: removing tags, taking
// the plain text of the first paragraph, and finding block-level tags. The
// patterns are fixed and simple, so they are scanned for by hand: a regular
// expression engine costs a lock and a lookup per search, and a page asks
// for hundreds of searches.
//
// Thread safety: every function may be called from any thread.

#ifndef BUCKETPRESS_LIB_TEXT_TAGS_H_
#define BUCKETPRESS_LIB_TEXT_TAGS_H_

#include <cstddef>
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

// ---- Block-level tags --------------------------------------------------------
// Fixed patterns over the tags of paragraphs, headings h1 to h6, lists,
// tables and block quotes, written exactly so: lower case, and "\s" meaning
// one of tab, line feed, form feed, carriage return and space. Bytes are
// taken as they are; text that is not valid UTF-8 is no obstacle.

/// The first closing block tag ("</p>", "</h1>" to "</h6>", "</ul>", "</ol>",
/// "</table>" or "</blockquote>", no attributes or spaces) at or after
/// `from`: its position, and its length in `*length`; npos when there is none.
size_t findClosingBlockTag(std::string_view s, size_t from, size_t* length);

/// findClosingBlockTag that also gives, in `*firstH2`, where the first
/// opening second-level heading tag ("<h2" followed by white space or ">")
/// between `from` and that closing tag (or the end) starts, npos when there
/// is none: a cutter that needs both looks at every "<" once.
size_t findClosingBlockTagNotingH2(std::string_view s, size_t from, size_t* length,
                                   size_t* firstH2);

/// Whether findClosingBlockTagNotingH2 may scan 32 bytes at a time where the
/// processor can (on by default); off, it scans 16 at a time. For tests and
/// benchmarks, which compare the two; the results are the same.
void setWideTagScans(bool on);

/// True when `s` begins with an opening block tag: "<" and one of the names
/// above, followed by white space or ">".
bool startsWithBlockTag(std::string_view s);

/// True when `s` holds an opening second-level heading tag: "<h2" followed
/// by white space or ">".
bool hasH2Tag(std::string_view s);

/// The plain text of the first paragraph of `html`: from the first "<p"
/// (literal and case-sensitive, so "<pre" counts too) up to and including the
/// first "</p>" after it, with its tags removed and trimmed of white space.
/// Empty when there is no "<p" or no "</p>" after it.
std::string extractFirstParagraph(std::string_view html);

/// extractFirstParagraph(html) appended to `*out`.
void appendFirstParagraph(std::string* out, std::string_view html);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_TAGS_H_
