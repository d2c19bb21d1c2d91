// Copyright 2026 The bucketpress Authors.

#include "lib/text/tags.h"

#include "lib/text/unicode.h"

#include <atomic>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace bp {
namespace {

// The position of the first `c` in `s` at or after `from`, or npos. Sixteen
// bytes at a time where SSE2 is there: tags lie a few dozen bytes apart, and
// over such gaps a call of memchr costs more than the scan itself.
size_t findByte(std::string_view s, char c, size_t from) {
  size_t i = from;
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi8(c);
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)); mask != 0) {
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
#endif
  for (; i < s.size(); ++i) {
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

// The tag starting at the first "<" at or after `from` that has a ">" after
// it: from that "<" up to the first ">" after it, line breaks included. When
// the first "<" has no ">" after it, no later one has either.
bool findTag(std::string_view s, size_t from, size_t* start, size_t* end) {
  const size_t lt = findByte(s, '<', from);
  if (lt == std::string_view::npos) return false;
  const size_t gt = findByte(s, '>', lt + 1);
  if (gt == std::string_view::npos) return false;
  *start = lt;
  *end = gt + 1;
  return true;
}

// stripTags(s) appended to `*out`.
void appendStripped(std::string* out, std::string_view s) {
  size_t pos = 0;
  size_t start = 0;
  size_t end = 0;
  while (pos < s.size() && findTag(s, pos, &start, &end)) {
    out->append(s.substr(pos, start - pos));
    pos = end;
  }
  out->append(s.substr(pos));
}

}  // namespace

std::string stripTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendStripped(&out, s);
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
  // Byte by byte outside the tags: an ASCII character other than white space
  // decides at once, so a piece that opens with a tag and then a word costs
  // that tag and one byte. White space and non-ASCII bytes are kept aside
  // and trimmed at the end: removing a tag can join the bytes around it
  // into one (non-ASCII) white-space character.
  std::string stripped;
  for (size_t pos = 0; pos < s.size(); ++pos) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c == '<') {
      const size_t gt = findByte(s, '>', pos + 1);
      if (gt == std::string_view::npos) return true;  // no tag: the "<" is text
      pos = gt;
    } else if (isAsciiText(c)) {
      return true;
    } else {
      stripped.push_back(static_cast<char>(c));
    }
  }
  return !trimSpace(stripped).empty();
}

namespace {

bool isTagSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The length of the block element name at the start of `s` (after "<" or
// "</"), 0 when none: p, h1 to h6, ul, ol, table or blockquote. The byte
// that must follow (">" after a closing name, white space or ">" after an
// opening one) is checked by the caller. Decided by the first byte, since
// this runs at every tag of every page.
size_t blockNameLength(std::string_view s) {
  if (s.empty()) return 0;
  switch (s[0]) {
    case 'p':
      return 1;
    case 'h':
      return s.size() >= 2 && s[1] >= '1' && s[1] <= '6' ? 2 : 0;
    case 'u':
      return s.starts_with("ul") ? 2 : 0;
    case 'o':
      return s.starts_with("ol") ? 2 : 0;
    case 't':
      return s.starts_with("table") ? 5 : 0;
    case 'b':
      return s.starts_with("blockquote") ? 10 : 0;
    default:
      return 0;
  }
}

}  // namespace

size_t findClosingBlockTag(std::string_view s, size_t from, size_t* length) {
  for (size_t at = s.find("</", from); at != std::string_view::npos; at = s.find("</", at + 1)) {
    const std::string_view rest = s.substr(at + 2);
    const size_t name = blockNameLength(rest);
    if (name != 0 && name < rest.size() && rest[name] == '>') {
      *length = name + 3;
      return at;
    }
  }
  return std::string_view::npos;
}

namespace {

// What the "<" at `at` in `s` starts, for findClosingBlockTagNotingH2: a
// closing block tag (its length), an opening h2 tag, or neither.
enum class TagStart { kNone, kClosingBlock, kH2 };

TagStart tagAt(std::string_view s, size_t at, size_t* length) {
  const std::string_view rest = s.substr(at + 1);
  if (rest.starts_with('/')) {
    const size_t name = blockNameLength(rest.substr(1));
    if (name != 0 && name + 1 < rest.size() && rest[name + 1] == '>') {
      *length = name + 3;
      return TagStart::kClosingBlock;
    }
    return TagStart::kNone;
  }
  if (rest.size() > 2 && rest[0] == 'h' && rest[1] == '2' &&
      (rest[2] == '>' || isTagSpace(rest[2]))) {
    return TagStart::kH2;
  }
  return TagStart::kNone;
}

// Looks at the candidate positions of one step of the vector scans, set bits
// of `candidates` counted from `base`, in order. True when one starts a
// closing block tag, whose position is then in `*found`.
bool takeCandidates(std::string_view s, size_t base, uint32_t candidates, size_t* length,
                    size_t* firstH2, size_t* found) {
  for (; candidates != 0; candidates &= candidates - 1) {
    const size_t at = base + static_cast<size_t>(__builtin_ctz(candidates));
    const TagStart tag = tagAt(s, at, length);
    if (tag == TagStart::kClosingBlock) {
      *found = at;
      return true;
    }
    if (tag == TagStart::kH2 && *firstH2 == std::string_view::npos) *firstH2 = at;
  }
  return false;
}

std::atomic<bool> wideScans{true};

#if defined(__x86_64__) && defined(__GNUC__)
// The 16-byte step below, 32 bytes at a time, for processors with AVX2 (the
// binary is built for the x86-64 baseline, so it is asked for here alone).
// Scans while 33 bytes are left; returns the closing tag's position or npos,
// and where it stopped in `*next`.
__attribute__((target("avx2"))) size_t scanWide(std::string_view s, size_t i, size_t* length,
                                                size_t* firstH2, size_t* next) {
  const __m256i lt = _mm256_set1_epi8('<');
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i h = _mm256_set1_epi8('h');
  size_t found = std::string_view::npos;
  for (; i + 33 <= s.size(); i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + i));
    const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + i + 1));
    const __m256i opens = _mm256_cmpeq_epi8(v, lt);
    uint32_t candidates = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(opens, _mm256_cmpeq_epi8(after, slash))));
    if (*firstH2 == std::string_view::npos) {
      candidates |= static_cast<uint32_t>(
          _mm256_movemask_epi8(_mm256_and_si256(opens, _mm256_cmpeq_epi8(after, h))));
    }
    if (takeCandidates(s, i, candidates, length, firstH2, &found)) break;
  }
  *next = i;
  return found;
}

bool hasWideVectors() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void setWideTagScans(bool on) { wideScans.store(on, std::memory_order_relaxed); }

size_t findClosingBlockTagNotingH2(std::string_view s, size_t from, size_t* length,
                                   size_t* firstH2) {
  *firstH2 = std::string_view::npos;
  size_t i = from;
  size_t found = std::string_view::npos;
#if defined(__x86_64__) && defined(__GNUC__)
  if (s.size() >= i + 33 && hasWideVectors() && wideScans.load(std::memory_order_relaxed)) {
    found = scanWide(s, i, length, firstH2, &i);
    if (found != std::string_view::npos) return found;
  }
#endif
#ifdef __SSE2__
  // Sixteen positions at a time, each with the byte after it: only a "<"
  // followed by "/" (a closing tag) or by "h" (an h2 tag, while none has
  // been seen) is looked at, in order, and most of the many "<" of a body
  // (opening tags, inline closing tags after a block) are passed over in
  // the same step as the text around them.
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i h = _mm_set1_epi8('h');
  for (; i + 17 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 1));
    const __m128i opens = _mm_cmpeq_epi8(v, lt);
    unsigned closing =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(opens, _mm_cmpeq_epi8(next, slash))));
    unsigned headings = *firstH2 == std::string_view::npos
                            ? static_cast<unsigned>(_mm_movemask_epi8(
                                  _mm_and_si128(opens, _mm_cmpeq_epi8(next, h))))
                            : 0;
    if (takeCandidates(s, i, closing | headings, length, firstH2, &found)) return found;
  }
#endif
  for (i = findByte(s, '<', i); i != std::string_view::npos; i = findByte(s, '<', i + 1)) {
    const TagStart tag = tagAt(s, i, length);
    if (tag == TagStart::kClosingBlock) return i;
    if (tag == TagStart::kH2 && *firstH2 == std::string_view::npos) *firstH2 = i;
  }
  return std::string_view::npos;
}

bool startsWithBlockTag(std::string_view s) {
  if (s.empty() || s[0] != '<') return false;
  const std::string_view rest = s.substr(1);
  const size_t name = blockNameLength(rest);
  return name != 0 && name < rest.size() && (rest[name] == '>' || isTagSpace(rest[name]));
}

bool hasH2Tag(std::string_view s) {
  for (size_t at = s.find("<h2"); at != std::string_view::npos; at = s.find("<h2", at + 1)) {
    if (at + 3 < s.size() && (s[at + 3] == '>' || isTagSpace(s[at + 3]))) return true;
  }
  return false;
}

std::string extractFirstParagraph(std::string_view html) {
  std::string text;
  appendFirstParagraph(&text, html);
  return text;
}

void appendFirstParagraph(std::string* out, std::string_view html) {
  size_t start = html.find("<p");
  if (start == std::string_view::npos) return;
  size_t end = html.find("</p>", start);
  if (end == std::string_view::npos) return;
  const size_t from = out->size();
  appendStripped(out, html.substr(start, end + 4 - start));
  // Trimmed where it stands: the text is cut at its end, then its start.
  const std::string_view text = std::string_view(*out).substr(from);
  const std::string_view trimmed = trimSpace(text);
  const size_t head = static_cast<size_t>(trimmed.data() - text.data());
  out->resize(from + head + trimmed.size());
  out->erase(from, head);
}

}  // namespace bp
