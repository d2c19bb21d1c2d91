// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the text utilities with one input each: escapeControls, stripTags,
// extractFirstParagraph, Ucwords, trimSpace, toLower, escapeJSON, htmlEscape,
// the stored-date readers and the display date, and the UTF-8 cut. Checks
// the properties each promises (see the checks below); on ASCII input the
// white-space and case functions are compared with plain ASCII versions.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_util.h"
#include "lib/text/date.h"
#include "lib/text/html.h"
#include "lib/text/json.h"
#include "lib/text/tags.h"
#include "lib/text/unicode.h"
#include "src/database.h"

namespace {

using bp::fuzz::validUtf8;

// Feeds one fuzz input through each text function in turn and tests what comes back, with no state
// carried from one run to the next. Two flags worked out first, valid UTF-8 and pure ASCII, decide
// which of the stricter checks apply. The helpers ahead of the entry point are deliberately simple
// models: some test the shape of a result, others compute the expected result or undo an escape so
// that it can be compared with the input.
bool isAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The range from tab to carriage return also takes in newline, vertical tab and form feed.
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// No "<" that has a ">" somewhere after it: no complete tag is left.
bool holdsNoTag(std::string_view s) {
  // Looking at the first "<" is enough: a ">" after any later one also comes after the first. "a >
  // b < c" passes, "x<b>" does not.
  size_t lt = s.find('<');
  return lt == std::string_view::npos || s.find('>', lt) == std::string_view::npos;
}

// Runs of white space shrink to one space, the ends are dropped, and only a first letter changes:
// "  foo\tbAR " gives "Foo BAR".
std::string asciiUcwords(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && asciiSpace(s[i])) ++i;
    if (i == s.size()) break;
    if (!out.empty()) out.push_back(' ');
    size_t start = i;
    while (i < s.size() && !asciiSpace(s[i])) ++i;
    std::string word(s.substr(start, i - start));
    if (word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    out += word;
  }
  return out;
}

// Decodes in a single pass and never rereads its own output, so "&amp;lt;" becomes "&lt;" and not
// "<". No entity is a prefix of another, so the order of the table does not matter.
std::string htmlUnescape(std::string_view s) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#34;", '"'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool matched = false;
    for (const auto& [entity, c] : kEntities) {
      if (s.substr(i).starts_with(entity)) {
        out.push_back(c);
        i += entity.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(s[i++]);
  }
  return out;
}

// Tests the shape only, as in "Mar 05, 2024"; the day's range is not looked at.
bool isDisplayDate(std::string_view d) {
  static const std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (d.size() != 12 || d[3] != ' ' || d[6] != ',' || d[7] != ' ') return false;
  size_t m = kMonths.find(d.substr(0, 3));
  // A month must start at a multiple of 3: "Mar" is found at 6, while "anF" is found at 1 and
  // refused.
  if (m == std::string_view::npos || m % 3 != 0) return false;
  for (size_t i : {4u, 5u, 8u, 9u, 10u, 11u}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  const bool valid = validUtf8(s);
  const bool ascii = isAscii(s);

  // Nothing printable as a control character is left, and text without
  // one passes unchanged.
  const std::string shown = bp::escapeControls(s);
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    FUZZ_CHECK((c >= 0x20 || c == '\t') && c != 0x7f, s);
    // The bytes c2 80 to c2 9f are the UTF-8 form of the control characters U+0080 to U+009F,
    // which the single-byte check above cannot see.
    FUZZ_CHECK(!(c == 0xc2 && i + 1 < shown.size() &&
                 static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(shown[i + 1]) <= 0x9f),
               s);
  }
  // Equal size has to mean equal text, so a replacement that kept the length would fail here.
  FUZZ_CHECK((shown == s) == (shown.size() == s.size()), s);

  std::string stripped = bp::stripTags(s);
  FUZZ_CHECK(holdsNoTag(stripped), s);
  FUZZ_CHECK(stripped.size() <= s.size(), s);

  std::string first = bp::extractFirstParagraph(s);
  FUZZ_CHECK(holdsNoTag(first), s);
  FUZZ_CHECK(bp::trimSpace(first) == first, s);
  // The search is case-sensitive, so "<P>x</P>" has to give an empty paragraph too.
  if (s.find("<p") == std::string_view::npos) FUZZ_CHECK(first.empty(), s);

  std::string words = bp::Ucwords(s);
  if (valid) FUZZ_CHECK(validUtf8(words), s);
  FUZZ_CHECK(words.find("  ") == std::string::npos, s);
  FUZZ_CHECK(bp::trimSpace(words) == words, s);
  if (ascii) FUZZ_CHECK(words == asciiUcwords(s), s);

  std::string_view trimmed = bp::trimSpace(s);
  // The result must be a view into the input's own bytes, which is why pointers are compared and
  // not only the text.
  FUZZ_CHECK(trimmed.data() >= s.data() && trimmed.data() + trimmed.size() <= s.data() + s.size(),
             s);
  FUZZ_CHECK(bp::trimSpace(trimmed) == trimmed, s);
  if (ascii) {
    size_t b = 0, e = s.size();
    while (b < e && asciiSpace(s[b])) ++b;
    while (e > b && asciiSpace(s[e - 1])) --e;
    FUZZ_CHECK(trimmed == s.substr(b, e - b), s);
  }

  std::string lower = bp::toLower(s);
  if (valid) FUZZ_CHECK(validUtf8(lower), s);
  if (ascii) {
    std::string want(s);
    for (char& c : want) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    FUZZ_CHECK(lower == want, s);
  }

  std::string escaped = bp::escapeJSON(s);
  FUZZ_CHECK(escaped.find_first_of("\n\r\t") == std::string::npos, s);
  bool plain = valid;
  // JSON forbids raw bytes below 0x20 in a string, so the round trip is tried only when the sole
  // ones present are newline, carriage return and tab.
  for (unsigned char c : s) plain = plain && (c >= 0x20 || c == '\n' || c == '\r' || c == '\t');
  if (plain) {
    // With exceptions turned off, a failed parse gives a discarded value, which is_string() then
    // rejects.
    nlohmann::json parsed = nlohmann::json::parse("\"" + escaped + "\"", nullptr, false);
    FUZZ_CHECK(parsed.is_string() && parsed.get<std::string>() == s, escaped);
  }

  std::string html = bp::htmlEscape(s);
  // "&" is missing from this set because the escapes themselves begin with it; the round trip
  // below covers it.
  FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos, s);
  FUZZ_CHECK(htmlUnescape(html) == s, s);

  if (std::optional<bp::DateTime> t = bp::tryParseTime(s)) {
    FUZZ_CHECK(t->month >= 1 && t->month <= 12 && t->day >= 1 && t->day <= 31, s);
    FUZZ_CHECK(t->hour >= 0 && t->hour <= 23 && t->minute >= 0 && t->minute <= 59, s);
    FUZZ_CHECK(t->second >= 0 && t->second <= 59 && t->utc, s);
    FUZZ_CHECK(isDisplayDate(bp::formatDisplayDate(*t)), s);
  }
  // This holds for every input, including text that tryParseTime refuses.
  FUZZ_CHECK(isDisplayDate(bp::displayDate(s)), s);

  std::string stored = bp::normalizeStoredTime(s);
  // An unchanged value would only repeat the same call, so just a rewritten one is tested for
  // being stable.
  if (stored != s) FUZZ_CHECK(bp::normalizeStoredTime(stored) == stored, s);

  // The first byte doubles as the limit, so it ranges from 0 to 255: a text starting with "a" is
  // cut at 97.
  size_t cut = bp::utf8CutAtOrBefore(s, size > 0 ? data[0] : 0);
  FUZZ_CHECK(cut <= s.size() && (cut <= (size > 0 ? data[0] : 0u) || cut == s.size()), s);
  if (valid) FUZZ_CHECK(validUtf8(s.substr(0, cut)), s);
  return 0;
}
