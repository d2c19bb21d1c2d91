// Copyright 2026 The bucketpress Authors.
//
// Tests of the style catalogue (block wrappers and figures) and of the
// composition of an article body.

#include "src/template.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bp {
namespace {

// ---- Style catalogue -------------------------------------------------------

// Expected figures with $URL and $ALT standing for the escaped address and
// title.
constexpr std::string_view kMonochromeFigure =
    R"(<figure class="my-12 p-1 bg-white"><img src="$URL" alt="$ALT" class="w-full"><figcaption class="text-sm text-gray-400 mt-2 text-center italic">$ALT</figcaption></figure>)";
// Every figure in this group holds $URL once and $ALT twice, in the alt attribute and in the
// caption, so a filling has to replace each occurrence and not just the first.
constexpr std::string_view kHighContrastFigure =
    R"(<figure class="my-16 img-zoom"><img src="$URL" alt="$ALT" class="w-full h-auto"><figcaption class="text-sm text-gray-500 mt-3 font-medium">$ALT</figcaption></figure>)";
constexpr std::string_view kGlassmorphismFigure =
    R"(<figure class="my-6"><img src="$URL" alt="$ALT" class="w-full rounded-2xl shadow-xl"><figcaption class="text-sm text-white/60 mt-3 text-center">$ALT</figcaption></figure>)";
constexpr std::string_view kCyberpunkFigure =
    R"(<figure class="my-8 relative"><img src="$URL" alt="$ALT" class="w-full grayscale hover:grayscale-0 transition-all duration-500 cyber-border"><figcaption class="text-xs text-cyan-400/60 mt-2 font-mono">$ALT</figcaption></figure>)";
constexpr std::string_view kPinterestFigure =
    R"(<figure><img src="$URL" style="width: 100%; border-radius: 10px; margin: 20px 0;" alt="$ALT"><figcaption style="font-size:0.85rem; color:#666; text-align:center;">$ALT</figcaption></figure>)";
constexpr std::string_view kGalleryFigure =
    R"(<figure class="image-section" style="margin: 30px 0;"><img src="$URL" style="width: 100%; border-radius: 12px;" alt="$ALT"><figcaption style="font-size:0.8rem; color:#888; margin-top:8px; text-align:center;">$ALT</figcaption></figure>)";
constexpr std::string_view kBentoFigure =
    R"(<figure class="my-4"><img src="$URL" alt="$ALT" class="w-full rounded-xl shadow-sm"><figcaption class="text-sm text-gray-500 mt-2">$ALT</figcaption></figure>)";
// The figure expected for any style name outside the seven that have one of their own, including
// the empty name and "modern".
constexpr std::string_view kDefaultFigure =
    R"(<figure class="image-section"><img src="$URL" class="section-image" style="width:100%; height:auto; border-radius:8px; margin: 20px 0;" alt="$ALT"><figcaption style="font-size:0.85rem; color:#666; margin-top:8px;">$ALT</figcaption></figure>)";

// Only three styles put a wrapper around a block. Each is a single opening tag, so one "</div>"
// after the block closes it.
constexpr std::string_view kCyberpunkOpen = R"(<div class="mb-6 opacity-90 leading-relaxed">)";
constexpr std::string_view kMonochromeOpen = R"(<div class="mb-6 leading-relaxed text-lg">)";
constexpr std::string_view kHighContrastOpen =
    R"(<div class="mb-8 leading-tight font-medium text-gray-800">)";

// Copies the stretch before each hit, then the replacement, and resumes the search behind the hit
// in the source. Inserted text is therefore not searched again, and a replacement that contains
// `from` cannot loop. `from` must not be empty: the position would then never advance.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(s.substr(pos, hit - pos));
    out.append(to);
  }
  // The rest after the last hit, or the whole input when there was none.
  out.append(s.substr(pos));
  return out;
}

// Inserts both texts as given, so a caller passes them already escaped. The address goes in first
// and the result is searched for $ALT, so an address in a test must not contain that marker
// itself.
std::string fillFigure(std::string_view figure, std::string_view url, std::string_view alt) {
  return replaceAll(replaceAll(figure, "$URL", url), "$ALT", alt);
}

// Checks both rendering functions against literal markup. The placement tests further down build
// their expected bodies with these same functions, so a wrong wrapper or figure shows here and not
// there.
TEST(StyleCatalogue, MarkupByStyleName) {
  struct Case {
    std::string_view style;
    std::string_view blockOpen;  // empty: blocks stay unchanged
    std::string_view figure;
  };
  const Case cases[] = {
      {"cyberpunk", kCyberpunkOpen, kCyberpunkFigure},
      {"monochrome", kMonochromeOpen, kMonochromeFigure},
      {"high-contrast", kHighContrastOpen, kHighContrastFigure},
      {"bento", "", kBentoFigure},
      {"gallery", "", kGalleryFigure},
      {"pinterest", "", kPinterestFigure},
      {"glassmorphism", "", kGlassmorphismFigure},
      {"modern", "", kDefaultFigure},
      {"", "", kDefaultFigure},
      {"article", "", kDefaultFigure},
      // Names match byte for byte: no case folding, no trimming.
      {"Cyberpunk", "", kDefaultFigure},
      {"cyberpunk ", "", kDefaultFigure},
      {" bento", "", kDefaultFigure},
      {"HIGH-CONTRAST", "", kDefaultFigure},
      {"high_contrast", "", kDefaultFigure},
      {"kýberpunk", "", kDefaultFigure},
  };
  // Neither text holds a character that needs escaping, so the raw values can go straight into the
  // expected figure.
  const Image img{"https://cdn.example.com/a.jpg", "Blue kitchen"};
  const std::string block = "<p>Hi</p>";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("style: \"") + std::string(c.style) + "\"");
    // A style without a wrapper must return the block byte for byte, not inside a plain division.
    std::string wantBlock =
        c.blockOpen.empty() ? block : std::string(c.blockOpen) + block + "</div>";
    EXPECT_EQ(renderParagraphHTML(block, c.style), wantBlock);
    EXPECT_EQ(renderImageHTML(img, c.style), fillFigure(c.figure, img.ImageURL, img.Title));
  }
}

// Blocks are HTML already: escaping would show their tags as text. The "%s" must survive as well,
// so the block cannot serve as a format string. An empty block still gets the wrapper of its
// style, while a style without one returns its input.
TEST(StyleCatalogue, BlockContentIsNeverEscaped) {
  EXPECT_EQ(renderParagraphHTML("<p>a & \"b\" 100%s</p>", "monochrome"),
            std::string(kMonochromeOpen) + "<p>a & \"b\" 100%s</p></div>");
  EXPECT_EQ(renderParagraphHTML("", "cyberpunk"), std::string(kCyberpunkOpen) + "</div>");
  EXPECT_EQ(renderParagraphHTML("日本語 <b>é</b>", "modern"), "日本語 <b>é</b>");
}

// Unlike blocks, the address and title are plain text going into attributes and a caption. Text
// that looks escaped is escaped once more: "&lt;" becomes "&amp;lt;", so the reader sees the title
// exactly as it was given.
TEST(StyleCatalogue, FigureTextsAreEscapedAndNotFormats) {
  struct Case {
    // The raw input; the two members below hold the same texts after escaping, with quotes as the
    // numeric references &#39; and &#34;.
    Image img;
    std::string_view url;  // as it must appear
    std::string_view alt;
  };
  const Case cases[] = {
      {{"https://x.example/i.jpg?a=1&b=2", "Tom's \"best\" pan"},
       "https://x.example/i.jpg?a=1&amp;b=2",
       "Tom&#39;s &#34;best&#34; pan"},
      {{"a.jpg", "&lt;tag&gt;"}, "a.jpg", "&amp;lt;tag&amp;gt;"},
      {{"a.jpg", "<script>x</script>"}, "a.jpg", "&lt;script&gt;x&lt;/script&gt;"},
      {{"%s%d.jpg", "100%% %s"}, "%s%d.jpg", "100%% %s"},
      {{"", ""}, "", ""},
      {{"https://x.example/日本.jpg", "Crème brûlée"},
       "https://x.example/日本.jpg",
       "Crème brûlée"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.img.Title);
    // Two figures with different attribute order. Both also have a literal "100%" in their own
    // markup, which must come out intact next to percent signs from the input.
    EXPECT_EQ(renderImageHTML(c.img, "modern"), fillFigure(kDefaultFigure, c.url, c.alt));
    EXPECT_EQ(renderImageHTML(c.img, "gallery"), fillFigure(kGalleryFigure, c.url, c.alt));
  }
}

// ---- Body composition: cutting into blocks -----------------------------------

// Body of one content element with no images and no advertisement, in the
// default style: only the cutting and the wrappers show.
std::string cut(std::string_view content) {
  // A single element, even for empty content. With an empty advertisement the heading, position
  // and closing slots all print nothing, so the result is just the wrapped blocks.
  std::vector<std::string> blocks{std::string(content)};
  return renderCompleteArticle(blocks, {}, "", "modern");
}

// A piece gets this wrapper when it starts with a recognised opening tag such as <p>, <h2>, <ul>
// or <table>. Other pieces, among them those starting with <div>, <pre> or a closing tag, count as
// loose text and get an extra paragraph.
constexpr std::string_view kS = R"(<div class="mb-4">)";     // structural wrapper
constexpr std::string_view kL = R"(<div class="mb-4"><p>)";  // loose-text wrapper

// Both helpers take the piece as it must appear, already trimmed, and add no style wrapper, which
// suits the default style used by cut().
std::string S(std::string_view piece) { return std::string(kS) + std::string(piece) + "</div>"; }
std::string L(std::string_view piece) {
  return std::string(kL) + std::string(piece) + "</p></div>";
}

// A cut falls right behind a recognised closing tag, whatever is still open. In the table case the
// first piece ends at the inner "</p>", and the rest starts with "</td>", so it becomes loose
// text. Pieces are trimmed, and one that has no text besides tags and white space is dropped, even
// if it holds an <img>.
TEST(RenderCompleteArticle, CuttingIntoBlocks) {
  struct Case {
    std::string_view name;
    std::string_view content;
    // A std::string, unlike the views above, because S() and L() return temporaries that a view
    // would outlive.
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"only tags and white space", "<p> \n\t</p><br>\u00a0<img src=\"x.jpg\">", ""},
      {"heading, paragraph, loose text, division",
       "<h2>Head</h2>\n<p>One</p>\nloose <p>Two</p>\n<div>Tail</div>",
       S("<h2>Head</h2>") + S("<p>One</p>") + L("loose <p>Two</p>") + L("<div>Tail</div>")},
      {"table cut after the first inner paragraph",
       "<table><tr><td><p>A</p></td></tr><tr><td>B text</td></tr></table>",
       S("<table><tr><td><p>A</p>") + L("</td></tr><tr><td>B text</td></tr></table>")},
      {"remainder of closing tags only is dropped", "<table><tr><td><p>A</p></td></tr></table>",
       S("<table><tr><td><p>A</p>")},
      {"every block-level closing tag cuts",
       "<h1>a</h1><h6>b</h6><ul><li>c</li></ul><ol><li>d</li></ol><blockquote>e</blockquote>",
       S("<h1>a</h1>") + S("<h6>b</h6>") + S("<ul><li>c</li></ul>") + S("<ol><li>d</li></ol>") +
           S("<blockquote>e</blockquote>")},
      {"closing tags in upper case, with attributes or a space do not cut",
       "<p>a</P><p>b</p ><p>c</p class=\"x\"><div>d</div><h7>e</h7>",
       S("<p>a</P><p>b</p ><p>c</p class=\"x\"><div>d</div><h7>e</h7>")},
      {"preformatted block and rule are loose text", "<pre>code</pre><p>x</p><hr><p>y</p>",
       L("<pre>code</pre><p>x</p>") + L("<hr><p>y</p>")},
      {"opening tags with attributes or white space are structural",
       "<p class=\"lead\">a</p><p\nid=\"b\">b</p><h2\tid=\"c\">c</h2><table>d</table>",
       S("<p class=\"lead\">a</p>") + S("<p\nid=\"b\">b</p>") + S("<h2\tid=\"c\">c</h2>") +
           S("<table>d</table>")},
      {"upper-case opening tag is loose text", "<P>a</p>", L("<P>a</p>")},
      {"pieces are trimmed of Unicode white space", "\u00a0\u3000<p>a</p>\u2003 \n<p>b</p>\u00a0",
       S("<p>a</p>") + S("<p>b</p>")},
      {"a piece holding only a no-break space is dropped",
       "<p>\u00a0</p><p>\u2009<b></b></p><p>y</p>", S("<p>y</p>")},
      {"text after the last closing tag is a block", "<p>a</p>  tail <b>x</b> ",
       S("<p>a</p>") + L("tail <b>x</b>")},
      {"no closing tag at all", "just text", L("just text")},
      {"multibyte text", "<p>日本語</p>Ünïcödé", S("<p>日本語</p>") + L("Ünïcödé")},
      {"bytes that are not UTF-8 pass through", "<p>\xff\xfe</p>\x80",
       S("<p>\xff\xfe</p>") + L("\x80")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut(c.content), c.want) << c.name;
  }
}

TEST(RenderCompleteArticle, ElementsAreCutInTurnAndNumberedTogether) {
  // The second element continues the block numbering of the first; an
  // element of tags only contributes nothing.
  std::vector<std::string> blocks{"<p>a</p>", "<br> ", "", "<p>b</p>c"};
  // Three images for three blocks, though the third block has no image slot. It is followed by the
  // advertisement of position 3, then by the left-over image and the closing advertisement. Were
  // numbering to restart in each element, "c" would be block 2 and be followed directly by the
  // third image.
  std::vector<Image> images{{"1.jpg", "one"}, {"2.jpg", "two"}, {"3.jpg", "three"}};
  std::string want = S("<p>a</p>") + renderImageHTML(images[0], "modern") + S("<p>b</p>") +
                     renderImageHTML(images[1], "modern") + L("c") + "AD" +
                     renderImageHTML(images[2], "modern") + "AD";
  EXPECT_EQ(renderCompleteArticle(blocks, images, "AD", "modern"), want);
}

// ---- Body composition: placing images and advertisements ---------------------

// Builds articles of paragraph blocks B1..Bn and images I1..Im, and spells
// expected bodies as "B1 I1 B2 A ...": Bk the k-th block, Ik the k-th
// figure, A the advertisement.
class PlacementTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kAd = "<aside class=\"ad\">AD</aside>";

  // Block numbers in `headingBlocks` count from 1; those blocks become <h2>, the others <p>. Both
  // tags are structural and both closing tags cut, so each piece gives exactly one block. Earlier
  // contents are replaced, which lets one test call this repeatedly.
  void makeArticle(int blocks, int images, const std::vector<int>& headingBlocks = {}) {
    std::string content;
    pieces_.clear();
    for (int k = 1; k <= blocks; ++k) {
      bool heading =
          std::find(headingBlocks.begin(), headingBlocks.end(), k) != headingBlocks.end();
      std::string piece =
          heading ? "<h2>B" + std::to_string(k) + "</h2>" : "<p>B" + std::to_string(k) + "</p>";
      pieces_.push_back(piece);
      // The line break between pieces is trimmed off when the content is cut, so it must not show
      // up in the expected body.
      content += piece + "\n";
    }
    // All pieces form one content element. With no blocks it is a single empty element, not an
    // empty list.
    content_ = {content};
    images_.clear();
    for (int k = 1; k <= images; ++k) {
      images_.push_back(Image{"https://cdn.example.com/" + std::to_string(k) + ".jpg",
                              "Image " + std::to_string(k)});
    }
  }

  std::string render(std::string_view ads, std::string_view style = "modern") const {
    return renderCompleteArticle(content_, images_, ads, style);
  }

  // Numbers in the spelling count from 1 and the vectors from 0. A number beyond the article made
  // by makeArticle() throws from at() instead of reading out of range. The closing advertisement
  // is not implied: it has to be spelled out too.
  std::string expected(std::string_view spelled, std::string_view style = "modern") const {
    std::string out;
    std::istringstream in{std::string(spelled)};
    for (std::string tok; in >> tok;) {
      // A lone "A" has no number to parse, and std::stoi would throw on an empty string.
      int k = tok.size() > 1 ? std::stoi(tok.substr(1)) : 0;
      if (tok[0] == 'B') {
        // The structural wrapper goes inside and the style's wrapper outside, the same nesting as
        // in a real body.
        out += renderParagraphHTML(S(pieces_.at(k - 1)), style);
      } else if (tok[0] == 'I') {
        out += renderImageHTML(images_.at(k - 1), style);
      } else {
        out += kAd;
      }
    }
    return out;
  }

  std::vector<std::string> content_;
  // The blocks without any wrapper, in order, for expected() to look up.
  std::vector<std::string> pieces_;
  std::vector<Image> images_;
};

TEST_F(PlacementTest, Table) {
  struct Case {
    std::string_view name;
    int blocks;
    int images;
    std::vector<int> headingBlocks;
    std::string_view want;
  };
  // One image follows each of blocks 1, 2, 4, 6, 9 and 12, and block 14 takes all that remain.
  // Advertisements follow the first <h2> block, blocks 3 and 5, and the end of the article. With
  // 16 blocks and 9 images, I1 to I6 use the single slots and I7 to I9 come together after B14.
  // With 13 blocks, B14 is never reached, so I7 and I8 go after the last block, before the closing
  // advertisement. Within a block, the heading's advertisement precedes the image.
  const Case cases[] = {
      {"six blocks, three images", 6, 3, {}, "B1 I1 B2 I2 B3 A B4 I3 B5 A B6 A"},
      {"heading in block 2", 6, 3, {2}, "B1 I1 B2 A I2 B3 A B4 I3 B5 A B6 A"},
      {"sixteen blocks, nine images",
       16,
       9,
       {},
       "B1 I1 B2 I2 B3 A B4 I3 B5 A B6 I4 B7 B8 B9 I5 B10 B11 B12 I6 B13 B14 I7 I8 I9 "
       "B15 B16 A"},
      {"13 blocks, 8 images",
       13,
       8,
       {},
       "B1 I1 B2 I2 B3 A B4 I3 B5 A B6 I4 B7 B8 B9 I5 B10 B11 B12 I6 B13 I7 I8 A"},
      {"14 blocks, 8 images",
       14,
       8,
       {},
       "B1 I1 B2 I2 B3 A B4 I3 B5 A B6 I4 B7 B8 B9 I5 B10 B11 B12 I6 B13 B14 I7 I8 A"},
      {"15 blocks, 8 images",
       15,
       8,
       {},
       "B1 I1 B2 I2 B3 A B4 I3 B5 A B6 I4 B7 B8 B9 I5 B10 B11 B12 I6 B13 B14 I7 I8 B15 A"},
      {"14 blocks, 6 images: nothing left for block 14",
       14,
       6,
       {},
       "B1 I1 B2 I2 B3 A B4 I3 B5 A B6 I4 B7 B8 B9 I5 B10 B11 B12 I6 B13 B14 A"},
      {"no blocks, two images", 0, 2, {}, "I1 I2 A"},
      {"no blocks, no images", 0, 0, {}, "A"},
      {"more images than blocks", 2, 4, {}, "B1 I1 B2 I2 I3 I4 A"},
      {"heading, position and closing advertisement in a row", 3, 2, {3}, "B1 I1 B2 I2 B3 A A A"},
      {"only the first heading uses the heading slot", 4, 0, {1, 2, 4}, "B1 A B2 B3 A B4 A"},
      {"heading in block 1 before its image", 2, 1, {1}, "B1 A I1 B2 A"},
  };
  for (const Case& c : cases) {
    makeArticle(c.blocks, c.images, c.headingBlocks);
    EXPECT_EQ(render(kAd), expected(c.want)) << c.name;
  }
}

// The expected orders are those of the table with every A struck out: a slot without an
// advertisement must not shift images or leave markup behind. Without blocks and images the body
// is then entirely empty.
TEST_F(PlacementTest, EmptyAdvertisementPlacesImagesTheSame) {
  makeArticle(6, 3, {2});
  EXPECT_EQ(render(""), expected("B1 I1 B2 I2 B3 B4 I3 B5 B6"));
  makeArticle(15, 8);
  EXPECT_EQ(render(""),
            expected("B1 I1 B2 I2 B3 B4 I3 B5 B6 I4 B7 B8 B9 I5 B10 B11 B12 I6 B13 B14 I7 I8 B15"));
  makeArticle(0, 0);
  EXPECT_EQ(render(""), "");
}

TEST_F(PlacementTest, StyleWrapsBlocksAndFigures) {
  makeArticle(3, 2, {2});
  // Block 2 has the heading's advertisement before its image; block 3 has that of position 3,
  // followed by the closing one.
  const std::string_view want = "B1 I1 B2 A I2 B3 A A";
  for (std::string_view style : {"cyberpunk", "monochrome", "high-contrast", "bento", "modern"}) {
    EXPECT_EQ(render(kAd, style), expected(want, style)) << style;
  }
  // The loop gets its wrappers from renderParagraphHTML(), so this compares the start of the body
  // with literal text: first the style's wrapper, then the structural one.
  EXPECT_EQ(render(kAd, "cyberpunk").substr(0, kCyberpunkOpen.size() + kS.size()),
            std::string(kCyberpunkOpen) + std::string(kS));
}

// Each content gives at least two blocks and has no images, and the fixed positions start at block
// 3. An advertisement directly behind the first block can therefore only come from a heading in
// it.
TEST(RenderCompleteArticle, HeadingForTheAdvertisement) {
  struct Case {
    std::string_view name;
    std::string_view content;
    bool headingAd;  // an advertisement right after the first of two blocks
  };
  const Case cases[] = {
      {"plain heading", "<h2>T</h2><p>x</p><p>y</p>", true},
      {"heading with attributes", "<h2 id=\"t\">T</h2><p>x</p><p>y</p>", true},
      {"heading inside loose text", "intro <h2>T</h2><p>x</p><p>y</p>", true},
      {"heading in upper case", "<H2>T</H2><p>x</p><p>y</p>", false},
      {"other heading level", "<h3>T</h3><p>x</p><p>y</p>", false},
      {"heading-like tag name", "<h2x>T</h2><p>x</p><p>y</p>", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> blocks{std::string(c.content)};
    std::string body = renderCompleteArticle(blocks, {}, "AD", "modern");
    // The 6 is the length of "</div>". The default style adds no outer wrapper, so the first such
    // tag ends the first block.
    size_t firstBlockEnd = body.find("</div>") + 6;
    EXPECT_EQ(body.compare(firstBlockEnd, 2, "AD") == 0, c.headingAd) << c.name << ": " << body;
  }
}

TEST(RenderCompleteArticle, SafeOnSeveralThreads) {
  std::vector<std::string> blocks{"<h2>T</h2><p>a</p><p>b</p>tail"};
  std::vector<Image> images{{"1.jpg", "one"}};
  // Computed before any thread starts, as the reference for all of them. The threads only read it
  // and the inputs.
  const std::string want = renderCompleteArticle(blocks, images, "AD", "bento");
  // One slot per thread, so counting needs no lock.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while threads run; everything else is
    // shared by reference and outlives them thanks to the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (renderCompleteArticle(blocks, images, "AD", "bento") != want) ++mismatches[t];
      }
    });
  }
  // Joining comes before the counters are read, which would otherwise race with the increments.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace bp
