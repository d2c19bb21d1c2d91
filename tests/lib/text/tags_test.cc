// Copyright 2026 The bucketpress Authors.

#include "lib/text/tags.h"

#include "lib/base/random.h"
#include "lib/text/unicode.h"
#include "tests/lib/text/tags_oracle.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bp {
namespace {

struct Case {
  std::string_view in;
  std::string_view want;
};

TEST(StripTags, Table) {
  const Case cases[] = {
      {"", ""},
      {"no tags", "no tags"},
      {"<p>Hello <b>world</b></p>", "Hello world"},
      {"<br><hr/><img src=\"x\">", ""},
      {"a<b", "a<b"},  // a lone "<" is not a tag
      {"a > b", "a > b"},
      {"1 < 2 <i>x</i>", "1 x"},  // runs from the "<" to the first ">"
      {"<a\nhref=\"x\"\n>link</a>", "link"},
      {"<>x", "x"},
      {"a<<b>c", "ac"},
      {"&amp;<i>&lt;</i>", "&amp;&lt;"},
      {"<p>日本</p><p>語 é</p>", "日本語 é"},
      {"<span title=\"\xff\">x</span>", "x"},  // invalid bytes inside a tag
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stripTags(c.in), c.want) << "in: " << c.in;
  }
}

TEST(ExtractFirstParagraph, Table) {
  const Case cases[] = {
      {"", ""},
      {"<h2>A</h2><p>Hello <b>world</b></p><p>second</p>", "Hello world"},
      // The first "<p" starts the paragraph, whatever tag it opens.
      {"<pre>code</pre><p>x</p>", "codex"},
      {"no paragraph", ""},
      {"<p>never closed", ""},
      {"</p><p>x", ""},
      {"<P>upper</P>", ""},
      {"<p>  <br> \n </p>", ""},
      {"<p class=\"lead\">\n  Spaced   out\n</p>", "Spaced   out"},
      {"<p>\u00a0día <em>único</em>\u3000</p>", "día único"},
      {"<p>日本語</p>", "日本語"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractFirstParagraph(c.in), c.want) << "in: " << c.in;
  }
}

TEST(StripTags, SharedByThreads) {
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        if (stripTags("<p>a<b>b</b></p>") != "ab") ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace bp

namespace bp {
namespace {

TEST(HasTextOutsideTagsTest, AgreesWithStripTags) {
  const char* cases[] = {
      "", "   ", "<p></p>", "<p> \n\t</p>", "<p>x</p>", "x", "<a\n>b", "<p>\xC2\xA0</p>",
      "\xC2<b>\xA0", "\xC2 <b>\xA0", "<p>\xE3\x80\x80</p> <br>", "<p>é</p>", "a < b", "<<>>",
      "<p>\xff</p>", "<div><span>  </span>\xE2\x80\xAF</div>",
  };
  for (const char* c : cases) {
    EXPECT_EQ(hasTextOutsideTags(c), !trimSpace(stripTags(c)).empty()) << c;
  }
}

}  // namespace
}  // namespace bp

namespace bp {
namespace {

// The scanners cut exactly where the regular expressions that define the
// patterns do: closing block tags, a leading opening block tag, an opening
// h2 tag anywhere, and tags to strip.
TEST(TagScannersTest, AgreeWithRegularExpressions) {
  const char* cases[] = {
      "", "<", "</", "</p", "</p>", "<p>", "<p", "<p ", "<pre>", "</pre>", "</P>", "</ p>",
      "</p >", "<p>a</p><h2>b</h2><ul><li>c</li></ul>", "</h0></h1></h6></h7></h12>",
      "</ul></ol></table></tbody></blockquote></blockquot>", "<</p>>", "</</p>",
      "x</p>y</p>", "<h2>", "<h2", "<h2\t", "<h2\v", "<h2\f>", "<h2\r", "<h2\n", "<h2 x>",
      "<h23>", "a<h2>", "<h2x<h2 ", "<table\n class=t>", "<blockquote>", "<ol", "<ul\x0b>",
      "<p\xff>", "\xff</p>\xfe", "<h1>\xc3\xa9</h1>", "a<b>c", "<<b>", "<a\n>", "<>", "a>b<c",
      "<p>a</p>\n<p>b</p>\n<h2 class=\"x\">c</h2>", " <p>x</p>", "<h2 </p>", "<h2</p>",
      "<p><h2></p><h2\n</ul>x<h2>", "</p><h2 ", "<h2><h2 </h2></h2>",
  };
  const oracle::TagPatterns& re = oracle::patterns();
  for (const char* c : cases) {
    const std::string_view s = c;
    SCOPED_TRACE(testing::PrintToString(std::string(s)));
    EXPECT_EQ(oracle::closingBlockTags(s), oracle::allMatches(re.closingBlock, s));
    EXPECT_EQ(startsWithBlockTag(s), oracle::startsWithBlockTag(s));
    EXPECT_EQ(hasH2Tag(s), oracle::hasH2Tag(s));
    EXPECT_EQ(stripTags(s), oracle::stripTags(s));
    EXPECT_TRUE(oracle::notesH2LikeSeparateScans(s));
  }
}

// Long texts, where the scan for closing tags and h2 tags steps 16 or 32
// bytes at a time: tags at every offset within a step and across the edge
// of one, found alike both ways and as the separate scans find them.
TEST(TagScannersTest, WideAndNarrowScansAgreeOnLongTexts) {
  const char* pieces[] = {"</p>", "<h2>", "<h2 id=x>", "</h3>", "<p>", "</", "<h", "<h2",
                          "</table>", "</b>", "<", "text ", "\n", "</blockquote>", "</ul"};
  SplitMix64 rng(2026);
  for (int round = 0; round < 400; ++round) {
    std::string s;
    const size_t target = rng.next() % 300;
    while (s.size() < target) {
      s.append(rng.next() % 40, 'x');  // filler moves the next tag to any offset
      s.append(pieces[rng.next() % std::size(pieces)]);
    }
    SCOPED_TRACE(testing::PrintToString(s));
    std::vector<std::pair<size_t, size_t>> cuts[2];
    for (bool wide : {false, true}) {
      setWideTagScans(wide);
      EXPECT_TRUE(oracle::notesH2LikeSeparateScans(s)) << "wide " << wide;
      size_t length = 0;
      size_t firstH2 = 0;
      for (size_t from = 0;;) {
        const size_t at = findClosingBlockTagNotingH2(s, from, &length, &firstH2);
        cuts[wide].emplace_back(at, firstH2);
        if (at == std::string_view::npos) break;
        from = at + length;
      }
    }
    setWideTagScans(true);
    EXPECT_EQ(cuts[0], cuts[1]);
  }
}

}  // namespace
}  // namespace bp
