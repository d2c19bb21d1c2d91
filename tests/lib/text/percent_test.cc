// Copyright 2026 The bucketpress Authors.

#include "lib/text/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace bp {
namespace {

// Checks two percent-encoders that work byte by byte: one appends text and encodes only what XML
// text can't hold, the other encodes a file path for use in an address. Both write bytes that are
// not valid UTF-8 as %XX, so FF becomes %FF.
TEST(PercentEncodeNonTextTest, EncodesOnlyWhatXmlTextCannotHold) {
  const struct {
    const char* name;
    // A std::string, since the NUL row needs its explicit length of 12; a plain C string would end
    // after "ars.js".
    std::string in;
    std::string want;
  } cases[] = {
      {"address", "https://s.example/b/a-1.html", "https://s.example/b/a-1.html"},
      {"valid text unchanged", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBF\xBD",
       "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
      {"markup and per cent left alone", "<a&b>%41\"'", "<a&b>%41\"'"},
      {"C1 control (an XML character)", "\xC2\x85", "\xC2\x85"},
      {"NUL", std::string("ars.js\0.html", 12), "ars.js%00.html"},
      {"newline, tab, CR", "a\nb\tc\r", "a%0Ab%09c%0D"},
      {"DEL and 0x1F", "\x7F\x1F", "%7F%1F"},
      {"stray byte", "a\xFF" "b", "a%FFb"},
      {"lone continuation", "\x80z", "%80z"},
      {"cut-off character", "\xE2\x82z", "%E2%82z"},
      {"cut-off at the end", "z\xF0\x9F\x98", "z%F0%9F%98"},
      {"overlong slash", "\xC0\xAF", "%C0%AF"},
      {"surrogate", "\xED\xA0\x80", "%ED%A0%80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "%F4%90%80%80"},
      {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", "%EF%BF%BE%EF%BF%BF"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // Starts with text in the buffer to show that the call appends and leaves earlier content
    // alone.
    std::string out = "head:";
    appendPercentEncodedNonText(&out, c.in);
    EXPECT_EQ(out, "head:" + c.want) << c.name;
  }
}

TEST(PercentEncodePathTest, KeepsUnreservedAndSlash) {
  EXPECT_EQ(percentEncodePath("/data/posts-1_a.b~.db"), "/data/posts-1_a.b~.db");
  // A literal per cent sign becomes %25, so decoding gives back the same path.
  EXPECT_EQ(percentEncodePath("/my data/a?b#c%d:e.db"), "/my%20data/a%3Fb%23c%25d%3Ae.db");
  EXPECT_EQ(percentEncodePath("/d/\xC3\xA9\xFF.db"), "/d/%C3%A9%FF.db");
}

}  // namespace
}  // namespace bp
