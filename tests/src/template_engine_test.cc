// Copyright 2026 The bucketpress Authors.
//
// Loading a templates folder with NewTemplateEngine and rendering pages with
// the tool's records and function map.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/template.h"
#include "lib/text/date.h"
#include "lib/text/html.h"
#include "tests/testutil.h"

namespace bp {
namespace {

using testing::TempDir;
using testing::writeFile;

// The record that most tests here share. MainImage and AdditionalImages are taken from Images, so
// Images has to be filled first. The fields not set here keep their defaults, and the "&" in
// SiteName shows whether output gets escaped.
ArticleData threeImageArticle() {
  ArticleData a;
  a.Title = "Blue Kitchen Ideas";
  a.SiteName = "Home & Garden";
  a.AIBlocks = {"<h2>Blue</h2><p>One.</p><p>Two.</p>"};
  a.Images = {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}};
  a.RelatedArticles = {{"s1", "T1", "K1"}, {"s2", "T2", "K2"}, {"s3", "T3", "K3"}};
  a.InjectAds = "<ins>ad</ins>";
  a.MainImage = a.Images[0];
  a.AdditionalImages = {a.Images[1], a.Images[2]};
  return a;
}

class TemplateEngineTest : public ::testing::Test {
 protected:
  // Loads a folder holding only page.gohtml = `page` and renders it with `data`.
  template <typename Data>
  std::string render(const std::string& page, const Data& data) {
    // Each call overwrites page.gohtml and loads a new engine, so a test can render many pages in
    // turn without one affecting the next. Other templates a test has put in the folder would be
    // loaded along with it.
    writeFile(dir_.file("page.gohtml"), page);
    auto engine = NewTemplateEngine(dir_.path());
    // Failures come back as text, "load error: " for a folder that does not load and "error: " for
    // a page that does not render. One string comparison can then check either a page or the exact
    // failure, and which stage it came from.
    if (!engine.ok()) return "load error: " + engine.status().message();
    auto out = (*engine)->Render("page.gohtml", data);
    if (!out.ok()) return "error: " + out.status().message();
    return *out;
  }

  // GoogleTest builds a new fixture object for each TEST_F, so every test starts with an empty
  // folder of its own.
  TempDir dir_;
};

// Neither file name ends in ".gohtml": "page.gohtml.bak" only contains it. A folder that does not
// exist gives the same message as one without a match, with its own path in the pattern.
TEST_F(TemplateEngineTest, LoadingFailsWithoutTemplates) {
  writeFile(dir_.file("notes.txt"), "x");
  writeFile(dir_.file("page.gohtml.bak"), "x");
  auto engine = NewTemplateEngine(dir_.path());
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.status().message(), "error parsing templates: template: pattern matches no "
                                       "files: `" + dir_.path() + "/*.gohtml`");

  auto missing = NewTemplateEngine(dir_.file("nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), "error parsing templates: template: pattern matches no "
                                        "files: `" + dir_.file("nope") + "/*.gohtml`");
}

TEST_F(TemplateEngineTest, OneBadFileFailsTheWholeSet) {
  writeFile(dir_.file("article.gohtml"), "fine");
  // The unknown function stands on the second line, so the ":2" in the message shows that lines
  // are counted. It is reported on loading, before any Render, and the good article.gohtml does
  // not save the set.
  writeFile(dir_.file("modern.gohtml"), "<h1>{{.Title}}</h1>\n{{nofunc .Title}}");
  auto engine = NewTemplateEngine(dir_.path());
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.status().message(),
            "error parsing templates: template: modern.gohtml:2: function \"nofunc\" not defined");

  TempDir other;
  writeFile(other.file("a.gohtml"), "x");
  // writeFile creates the parent folder, so "sub.gohtml" is a directory whose name matches the
  // pattern. It is not skipped: reading it fails, and the valid a.gohtml does not help.
  writeFile(other.file("sub.gohtml/inner.txt"), "a folder named like a template");
  auto dirEntry = NewTemplateEngine(other.path());
  ASSERT_FALSE(dirEntry.ok());
  EXPECT_EQ(dirEntry.status().message(), "error parsing templates: read " +
                                             other.file("sub.gohtml") + ": is a directory");
}

TEST_F(TemplateEngineTest, FilesAreNamedTemplatesThatCallEachOther) {
  // This file only defines "head". The other files call it by that name, while footer.gohtml is
  // called by its file name, so both kinds of name live in one set shared by all files.
  writeFile(dir_.file("layout.gohtml"), "{{define \"head\"}}<title>{{.Title}}</title>{{end}}");
  writeFile(dir_.file("index.gohtml"), "{{template \"head\" .}}{{len .Articles}}");
  writeFile(dir_.file("modern.gohtml"), "{{template \"head\" .}}{{template \"footer.gohtml\" .}}");
  writeFile(dir_.file("footer.gohtml"), "<footer>{{.SiteName}}</footer>");
  auto engine = NewTemplateEngine(dir_.path());
  ASSERT_TRUE(engine.ok()) << engine.status().message();
  ArticleData a = threeImageArticle();
  auto page = (*engine)->Render("modern.gohtml", a);
  ASSERT_TRUE(page.ok()) << page.status().message();
  // The "&" of "Home & Garden" comes out as it is: values are written without HTML escaping, and a
  // template that wants it calls htmlEscape.
  EXPECT_EQ(*page, "<title>Blue Kitchen Ideas</title><footer>Home & Garden</footer>");
  IndexData index;
  index.Articles = a.RelatedArticles;
  auto indexPage = (*engine)->Render("index.gohtml", index);
  ASSERT_FALSE(indexPage.ok());  // IndexData has no Title
  // The position is that of the failing action in layout.gohtml, while the prefix names the page
  // that was asked for. Columns count from 0: the define action takes 17 characters, "<title>" 7
  // and "{{" 2, which puts .Title at 26.
  EXPECT_EQ(indexPage.status().message(),
            "error rendering template index.gohtml: template: layout.gohtml:1:26: executing "
            "\"head\" at <.Title>: can't evaluate field Title in type IndexData");

  // An unknown name is an error from Render alone; the engine loaded well and has already rendered
  // another page.
  auto missing = (*engine)->Render("missing.gohtml", a);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(),
            "error rendering template missing.gohtml: template: no template \"missing.gohtml\" "
            "associated with template \"\"");
}

// A page render has a budget of steps and of text: a template that loops
// without end or pads text by the megabyte fails with a render error.
TEST_F(TemplateEngineTest, RunawayTemplatesFailWithARenderError) {
  ArticleData a = threeImageArticle();
  // The loop body is empty, so no text is ever written and only the count of steps can stop it.
  EXPECT_EQ(render("{{range 1000000000000}}{{end}}", a),
            "error: error rendering template page.gohtml: template: page.gohtml:1:8: executing "
            "\"page.gohtml\" at <1000000000000>: exceeded maximum of 10000000 execution steps");
  std::string pads;
  // Column 2 in the expected message is the first of the 80 actions. The limit therefore acts
  // while printf builds its text, not only once text is written to the page.
  for (int i = 0; i < 80; ++i) pads += "{{printf \"%999999f\" .}}";
  // The first printf builds about 40 MB (every field padded to a million
  // bytes), more than the page may build and write (32 MiB).
  EXPECT_EQ(render(pads, a),
            "error: error rendering template page.gohtml: template: page.gohtml:1:2: executing "
            "\"page.gohtml\" at <printf \"%999999f\" .>: error calling printf: output exceeds "
            "33554432 bytes");
}

// Nearly every text field gets a different short value, so a name bound to the wrong field shows
// in the output. HasRelated, MainImage, SchemaMap and Previous stay unset to pin how defaults
// print: false, <nil>, map[] and <nil>. HasRelated prints false although RelatedArticles has an
// entry, so it is not worked out from the list.
TEST_F(TemplateEngineTest, EveryRecordFieldIsReachableByItsName) {
  ArticleData a;
  a.Title = "t";
  a.Description = "d";
  a.Canonical = "c";
  a.Schema = "s";
  a.SiteName = "sn";
  a.AuthorName = "an";
  a.Date = "da";
  a.CreatedAt = "ca";
  a.AIBlocks = {"ai"};
  a.Images = {{"u", "i"}};
  a.RelatedArticles = {{"sl", "ti", "kw", "iu", "it"}};
  a.InjectHeader = "ih";
  a.InjectFooter = "if";
  a.InjectAds = "ia";
  a.HasAIBlocks = true;
  a.ContentBody = "cb";
  a.AdditionalImages = {{"u2", "i2"}};
  a.HeaderInject = "hi";
  a.FooterInject = "fi";
  // Only three of the five members are given; the two empty ones still print their separating
  // spaces, hence "{ns nt nk  }".
  a.Next = ArticleMeta{"ns", "nt", "nk"};
  EXPECT_EQ(render("{{.Title}} {{.Description}} {{.Canonical}} {{.Schema}} {{.SiteName}} "
                   "{{.AuthorName}} {{.Date}} {{.CreatedAt}} {{.AIBlocks}} {{.Images}} "
                   "{{.RelatedArticles}} {{.InjectHeader}} {{.InjectFooter}} {{.InjectAds}} "
                   "{{.HasAIBlocks}} {{.HasRelated}} {{.ContentBody}} {{.MainImage}} "
                   "{{.AdditionalImages}} {{.HeaderInject}} {{.FooterInject}} {{.SchemaMap}} "
                   "{{len .SchemaMap}} {{.Previous}} {{.Next}}",
                   a),
            "t d c s sn an da ca [ai] [{u i}] [{sl ti kw iu it}] ih if ia true false cb <nil> [{u2 i2}] "
            "hi fi map[] 0 <nil> {ns nt nk  }");
  // A missing neighbour is absent, so that with skips it.
  EXPECT_EQ(render("{{with .Previous}}p{{.Slug}}{{end}}|{{with .Next}}{{.Slug}}{{end}}", a),
            "|ns");

  IndexData i;
  i.SiteName = "sn";
  i.AuthorName = "an";
  i.Description = "d";
  i.Canonical = "c";
  i.Schema = "s";
  i.Articles = {{"sl", "ti", "kw", "iu", "it"}};
  i.InjectHeader = "ih";
  i.InjectFooter = "if";
  i.Style = "st";
  // Printing the whole record pins the order of its fields as well as their values. The "1 1" are
  // the defaults of Page and PageCount, followed by two empty file names and an empty list of
  // pages.
  EXPECT_EQ(render("{{.}}", i), "{sn an d c s [{sl ti kw iu it}] ih if st 1 1   []}");
  i.Page = 2;
  i.PageCount = 3;
  i.PreviousPage = "index.html";
  i.NextPage = "page-3.html";
  // Inside the range the dot is one entry of Pages, which is how .Number and .File are reached.
  i.Pages = {{1, "index.html"}, {2, "page-2.html"}, {3, "page-3.html"}};
  EXPECT_EQ(render("{{.Page}}/{{.PageCount}} {{.PreviousPage}} {{.NextPage}}"
                   "{{range .Pages}} {{.Number}}:{{.File}}{{end}}",
                   i),
            "2/3 index.html page-3.html 1:index.html 2:page-2.html 3:page-3.html");
}

TEST_F(TemplateEngineTest, FunctionMap) {
  ArticleData a = threeImageArticle();
  // MainImage stays unset here, for the call below that needs a missing image.
  ArticleData noImage;
  // Each case pairs a page with what render() returns for it, a page or an "error: " text. A start
  // or limit past the end is no error: of 3 images, slice from 3 or 7 gives an empty list and a
  // limit of 10 gives all 3. Negative numbers are errors. add wraps round in 64 bits, so the
  // largest int plus 1 becomes the smallest. A wrong argument type is reported at the argument's
  // column, a failing call or a wrong count at the function's.
  struct {
    std::string page, want;
  } cases[] = {
      {"{{slice .Images 1}}|{{slice .Images 3}}|{{slice .Images 7}}",
       "[{b.jpg B} {c.jpg C}]|[]|[]"},
      {"{{sliceArticles .RelatedArticles 1}}|{{sliceArticles .RelatedArticles 3}}",
       "[{s2 T2 K2  } {s3 T3 K3  }]|[]"},
      {"{{truncateImages .Images 2}}|{{truncateImages .Images 0}}|{{truncateImages .Images 3}}|"
       "{{truncateImages .Images 10}}",
       "[{a.jpg A} {b.jpg B}]|[]|[{a.jpg A} {b.jpg B} {c.jpg C}]|[{a.jpg A} {b.jpg B} {c.jpg C}]"},
      {"{{truncateArticles .RelatedArticles 2}}|{{truncateArticles .RelatedArticles 0}}",
       "[{s1 T1 K1  } {s2 T2 K2  }]|[]"},
      {"{{range slice (truncateImages .Images 2) 1}}{{.Title}}{{end}}", "B"},
      {"{{add 1 2}} {{add 9223372036854775807 1}}", "3 -9223372036854775808"},
      {"{{htmlEscape \"a&b<c>d'e\\\"f\"}}|{{safe \"a&b<c>d'e\\\"f\"}}",
       "a&amp;b&lt;c&gt;d&#39;e&#34;f|a&b<c>d'e\"f"},
      {"{{formatDate \"2024-03-05 10:30:00\"}}", "Mar 05, 2024"},
      {"{{renderParagraph \"<p>Hi</p>\" \"cyberpunk\"}}",
       "<div class=\"mb-6 opacity-90 leading-relaxed\"><p>Hi</p></div>"},
      {"{{renderImageWithCaption .MainImage \"bento\"}}",
       "<figure class=\"my-4\"><img src=\"a.jpg\" alt=\"A\" class=\"w-full rounded-xl shadow-sm\">"
       "<figcaption class=\"text-sm text-gray-500 mt-2\">A</figcaption></figure>"},
      // Wrong arguments and failing calls.
      {"{{slice .Images -1}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:2: executing "
       "\"page.gohtml\" at <slice .Images -1>: error calling slice: "
       "negative start index -1"},
      {"{{sliceArticles .RelatedArticles -2}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:2: executing "
       "\"page.gohtml\" at <sliceArticles .RelatedArticles -2>: error calling sliceArticles: "
       "negative start index -2"},
      {"{{truncateImages .Images -1}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:2: executing "
       "\"page.gohtml\" at <truncateImages .Images -1>: error calling truncateImages: "
       "negative limit -1"},
      {"{{truncateArticles .RelatedArticles -1}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:2: executing "
       "\"page.gohtml\" at <truncateArticles .RelatedArticles -1>: error calling "
       "truncateArticles: negative limit -1"},
      {"{{slice .RelatedArticles 1}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:8: executing "
       "\"page.gohtml\" at <.RelatedArticles>: wrong type for value; "
       "expected []Image; got []ArticleMeta"},
      {"{{add .Title 1}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:6: executing "
       "\"page.gohtml\" at <.Title>: wrong type for value; "
       "expected int; got string"},
      // An argument must be assignable: indexing a text gives a uint8.
      {"{{add (index .Title 0) 1}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:20: executing "
       "\"page.gohtml\" at <0>: wrong type for value; expected int; got uint8"},
      {"{{renderCompleteArticle .AIBlocks .Images .InjectAds}}",
       "error: error rendering template page.gohtml: template: page.gohtml:1:2: executing "
       "\"page.gohtml\" at <renderCompleteArticle>: wrong number of args for "
       "renderCompleteArticle: want 4 got 3"},
  };
  // The page is added to the failure message, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(render(c.page, a), c.want) << c.page;

  // The error points at column 25, the argument, and not at column 2, the function: the missing
  // image is found while the arguments are evaluated, before the function is called.
  EXPECT_EQ(render("{{renderImageWithCaption .MainImage \"bento\"}}", noImage),
            "error: error rendering template page.gohtml: template: page.gohtml:1:25: executing "
            "\"page.gohtml\" at <.MainImage>: dereference of nil pointer of type Image");
  // The expected text comes from displayDate itself, so this checks that the template function
  // agrees with it and does not fix what a bad date looks like.
  EXPECT_EQ(render("{{formatDate \"not a date\"}}", a), displayDate("not a date"));
  for (const std::string style : {"modern", "bento", "cyberpunk"}) {
    // The direct C++ call gives the expected text, so the template must pass the four arguments in
    // the right order and write the result unchanged.
    EXPECT_EQ(render("{{renderCompleteArticle .AIBlocks .Images .InjectAds \"" + style + "\"}}", a),
              renderCompleteArticle(a.AIBlocks, a.Images, a.InjectAds, style));
  }
}

TEST_F(TemplateEngineTest, PagesLargerThanTheBufferComeOutWhole) {
  ArticleData a;
  // One value of 200,003 bytes is followed by 5,000 short image tags, so the output arrives both
  // as a single large piece and as many small ones. The "end" marker shows a cut at the tail of
  // the large value.
  a.ContentBody = std::string(200000, 'x') + "end";
  for (int i = 0; i < 5000; ++i) a.Images.push_back({"u" + std::to_string(i), "t"});
  std::string want = "<body>" + a.ContentBody;
  for (const Image& img : a.Images) want += "<img src=\"" + img.ImageURL + "\">";
  want += "</body>";
  EXPECT_EQ(render("<body>{{.ContentBody}}{{range .Images}}<img src=\"{{.ImageURL}}\">{{end}}</body>",
                   a),
            want);
}

TEST_F(TemplateEngineTest, RendersFromSeveralThreadsAtOnce) {
  writeFile(dir_.file("modern.gohtml"),
            "<h1>{{.Title}}</h1>{{renderCompleteArticle .AIBlocks .Images .InjectAds \"modern\"}}"
            "{{range .RelatedArticles}}<a href=\"{{.Slug}}.html\">{{.Title}}</a>{{end}}");
  auto engine = NewTemplateEngine(dir_.path());
  ASSERT_TRUE(engine.ok()) << engine.status().message();
  // The pages differ only in their titles, so text that strays from one render into another shows
  // up as a mismatch.
  std::vector<ArticleData> pages(4, threeImageArticle());
  std::vector<std::string> want;
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].Title = "Page " + std::to_string(i);
    // The expected pages are rendered one by one before any thread starts.
    want.push_back(*(*engine)->Render("modern.gohtml", pages[i]));
  }
  // Each thread counts in its own element, so the counters need no lock.
  std::vector<int> wrong(pages.size(), 0);
  {
    // The inner block ends the life of the vector, and each jthread joins when it is destroyed.
    // All threads are thus finished before the counters are read below, and the locals captured by
    // reference outlive them.
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < pages.size(); ++t) {
      // t is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, t] {
        for (int k = 0; k < 200; ++k) {
          // The threads start on different pages and move on one page per round: thread 1 renders
          // 1, 2, 3, 0 and so on. In 200 rounds each thread renders each of the 4 pages 50 times.
          size_t p = (t + k) % pages.size();
          auto out = (*engine)->Render("modern.gohtml", pages[p]);
          if (!out.ok() || *out != want[p]) ++wrong[t];
        }
      });
    }
  }
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace bp
