// Copyright 2026 The bucketpress Authors.

#include "lib/text/html.h"
#include "lib/text/json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace bp {
namespace {

struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(HtmlEscape, Table) {
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a&b", "a&amp;b"},
      {"<b>\"it's\"</b>", "&lt;b&gt;&#34;it&#39;s&#34;&lt;/b&gt;"},
      {"&lt;", "&amp;lt;"},  // entities are escaped again
      {"&&", "&amp;&amp;"},
      {"café & crème", "café &amp; crème"},
      {"日本<語>", "日本&lt;語&gt;"},
      {"/=`%s", "/=`%s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(htmlEscape(c.in), c.want) << "in: " << c.in;
  }
}

// The scan looks at sixteen bytes at a time: a special byte must be found
// at every place in and across those stretches.
TEST(HtmlEscape, SpecialAtEveryPosition) {
  for (size_t len : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u}) {
    for (size_t at = 0; at < len; ++at) {
      for (char c : std::string_view("&'<>\"")) {
        std::string in(len, 'x');
        in[at] = c;
        in.back() = in.size() > 1 && at + 1 != len ? '"' : in.back();
        std::string want;
        for (char ch : in) {
          want += ch == '&' ? "&amp;" : ch == '\'' ? "&#39;" : ch == '<' ? "&lt;"
                : ch == '>' ? "&gt;" : ch == '"' ? "&#34;" : std::string(1, ch);
        }
        EXPECT_EQ(htmlEscape(in), want) << "len " << len << " at " << at << " " << c;
      }
    }
  }
}

TEST(HtmlEscape, AppendKeepsWhatIsThere) {
  std::string out = "<p>";
  appendHtmlEscaped(&out, "a<b");
  appendHtmlEscaped(&out, "");
  EXPECT_EQ(out, "<p>a&lt;b");
}

TEST(EscapeJSON, Table) {
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"line\nbreak", "line\\nbreak"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {"\\n", "\\\\n"},  // a backslash already there is doubled, not read
      // Other control characters, "/" and non-ASCII text pass through.
      {"\f\b\x01/", "\f\b\x01/"},
      {"héllo \"日本\"", "héllo \\\"日本\\\""},
      // The markup characters cannot end the surrounding script element.
      {"</script><script>alert(1)</script>",
       "\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e"},
      {"Tom & Jerry <!--", "Tom \\u0026 Jerry \\u003c!--"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeJSON(c.in), c.want) << "in: " << c.in;
  }
}

}  // namespace
}  // namespace bp
