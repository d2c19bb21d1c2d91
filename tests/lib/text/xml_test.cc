// Copyright 2026 The bucketpress Authors.

#include "lib/text/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace bp {
namespace {

// Checks that appendXmlText escapes markup, turns control characters into spaces and puts U+FFFD
// in place of invalid bytes and U+FFFE, appending to what the buffer holds.
TEST(XmlText, EscapesAndReplacesWhatXmlCannotHold) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"plain text, ünïcödé", "plain text, ünïcödé"},
      {"a & b <c> \"d\" 'e'", "a &amp; b &lt;c&gt; &#34;d&#34; &#39;e&#39;"},
      {"tab\tline\nreturn\r", "tab line return "},
      {std::string("nul\0bell\x07" "del\x7F", 13), "nul bell del "},
      {"c1 \xC2\x85 next line", "c1   next line"},            // U+0085, a control
      {"bad \xFF byte \xC3", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},  // not UTF-8
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                       // U+FFFE
      {"", ""},
  };
  for (const auto& c : cases) {
    // The leading "x" must survive, even in the row with empty input.
    std::string out = "x";
    appendXmlText(&out, c.in);
    EXPECT_EQ(out, "x" + c.want) << c.in;
  }
}

}  // namespace
}  // namespace bp
