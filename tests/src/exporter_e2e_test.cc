// Copyright 2026 The bucketpress Authors.
//
// Runs the real binary on small project folders and checks the site folders
// it writes (every file and its bytes) and its console output.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/src/export_run.h"
#include "tests/testutil.h"

namespace bp {
namespace {

using testing::RunResult;

// Thirty articles and a split size of 25 fill two sites: a1 to a25 go to the first mapping and a26
// to a30 to the second. The first site is checked file by file against exact text, the second only
// where its own window, robots.txt and script copies matter. A second run over the same folders
// then shows which files are rewritten and which are kept.
TEST_F(ExportRunTest, WholeSiteWithRelatedListsIndexAndAssets) {
  config(R"(, "split_size": 25, "export": {"generate_sitemap": true})");
  mappings("pics,f1,Jane\nb2,f2,Ben\n");
  std::vector<Row> rows = numbered(1, 30);
  // The doubled space must collapse in the title, "Blue Kitchen Ideas", and the inline tag and
  // second paragraph must drop out of the description, "First para".
  rows[0] = makeRow("a1", "blue  kitchen ideas", "<h2>x</h2><p>First <b>para</b></p><p>more</p>");
  rows[0].images =
      R"([{"image_url":"https://img/1.jpg","title":"One"},{"image_url":"u2","title":""}])";
  // Quotes tell the two outputs apart: the title element shows them as they are, while the schema
  // headline has them escaped for JSON.
  rows[1].aiTitle = "Say \"hi\"";
  articles(rows);
  templates();
  inject();
  // A copy from an earlier run stays as it is.
  testing::writeFile(dir_.file("out/f1/head1.js"), "// old head1");

  // The whole console text is compared, so an extra warning fails the test too. The article counts
  // 25 and 5 show the second mapping taking what the first left over.
  EXPECT_EQ(run(),
            "Found 2 bucket mappings in CREATE.csv\n"
            "Streaming articles from database...\n"
            "\n[f1] Bucket: pics | Name: Jane | Articles: 25\n"
            "Export completed for bucket: pics (f1)\n"
            "\n[f2] Bucket: b2 | Name: Ben | Articles: 5\n"
            "Export completed for bucket: b2 (f2)\n"
            "\nTotal articles streamed: 30\n" +
                std::string(40, '=') + "\nAll exports completed!\n");

  std::map<std::string, std::string> f1 = tree("f1");
  std::vector<std::string> names;
  // The names are collected before the lookups below, because operator[] on the map inserts an
  // empty entry for a name that is not there. A missing file therefore shows up here as a wrong
  // list and later as empty content.
  for (const auto& [name, content] : f1) names.push_back(name);
  std::vector<std::string> expected = {"ars.js",     "head1.js",   "head2.js",
                                       "index.html", "robots.txt", "sitemap.xml"};
  for (int i = 1; i <= 25; ++i) expected.push_back("a" + std::to_string(i) + ".html");
  // The map yields names in byte order, where a10.html comes before a2.html, so the list built in
  // number order has to be sorted before the two are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(f1["ars.js"], "// new ars.js");
  EXPECT_EQ(f1["head1.js"], "// old head1");
  EXPECT_EQ(f1["robots.txt"], robots("pics"));
  std::vector<std::string> slugs;
  for (int i = 1; i <= 25; ++i) slugs.push_back("a" + std::to_string(i));
  EXPECT_EQ(f1["sitemap.xml"], sitemap(slugs, "pics"));

  // The first of the two images is the main one, which leaves "more: 1". The body is empty because
  // a style template gets the content as blocks, and the related list holds just a1 because the
  // window has seen no other article yet.
  EXPECT_EQ(f1["a1.html"],
            "<title>Blue Kitchen Ideas</title>\n"
            "description: First para\n"
            "canonical: https://s.example/pics/a1.html\n"
            "schema: {\"@context\":\"https://schema.org\",\"@type\":\"Article\","
            "\"headline\":\"Blue Kitchen Ideas\",\"image\":\"https://img/1.jpg\","
            "\"datePublished\":\"2024-03-05 14:30:00\","
            "\"author\":{\"@type\":\"Person\",\"name\":\"Jane\"}}\n"
            "site: Jane Ideas | Jane | Mar 05, 2024 | 2024-03-05 14:30:00\n" +
                header("pics") +
                "\n"
                "main: https://img/1.jpg more: 1\n"
                "body: [] blocks: 1 true\n"
                "ads: [<ins>AD</ins>]\n"
                "related: a1\n"
                "footer: [<footer>F</footer>\n]");
  EXPECT_EQ(lineOf(f1["a2.html"], "<title>"), "<title>Say \"hi\"</title>");
  EXPECT_NE(f1["a2.html"].find(R"("headline":"Say \"hi\"")"), std::string::npos);

  // Articles 1 to 10 list the articles up to themselves in chunk order; from
  // the 11th on, 10 distinct ones drawn from those up to themselves.
  for (int k = 1; k <= 25; ++k) {
    std::vector<int> r = related(f1["a" + std::to_string(k) + ".html"]);
    SCOPED_TRACE(k);
    if (k <= 10) {
      std::vector<int> want;
      for (int i = 1; i <= k; ++i) want.push_back(i);
      EXPECT_EQ(r, want);
    } else {
      EXPECT_EQ(r.size(), 10u);
      // The set drops repeats, so a size of 10 here proves the ten entries differ, which the size
      // of the list alone would not.
      EXPECT_EQ(std::set<int>(r.begin(), r.end()).size(), 10u);
      for (int n : r) EXPECT_TRUE(n >= 1 && n <= k) << n;
    }
  }

  std::string index =
      "Jane Ideas | Jane | Explore our curated list of design inspirations on "
      "Jane Ideas. | https://s.example/pics/index.html\n"
      "{\"@context\":\"https://schema.org\",\"@type\":\"CollectionPage\","
      "\"name\":\"Jane Ideas Blog Ideas\",\"description\":\"Explore our curated "
      "list of design inspirations on Jane Ideas.\","
      "\"url\":\"https://s.example/pics/index.html\"}\n" +
      header("pics") +
      "\n"
      "a1: Blue Kitchen Ideas / Blue Kitchen Ideas\n"
      "a2: Say \"hi\" / K\n";
  // The index stops at a20 although the site has 25 articles. Each line is the slug, the title and
  // the title-cased keyword, which is why a2 above reads "Say "hi" / K".
  for (int i = 3; i <= 20; ++i) index += "a" + std::to_string(i) + ": K / K\n";
  EXPECT_EQ(f1["index.html"], index + "footer: [<footer>F</footer>\n]");

  // The second site's window starts afresh: its first article lists itself.
  EXPECT_EQ(related(page("f2", "a26.html")), std::vector<int>{26});
  EXPECT_EQ(related(page("f2", "a30.html")), (std::vector<int>{26, 27, 28, 29, 30}));
  EXPECT_EQ(page("f2", "robots.txt"), robots("b2"));
  EXPECT_EQ(page("f2", "head1.js"), "// new head1.js");

  // A second run rewrites the pages and robots.txt but keeps the script
  // copies, even when their sources changed.
  testing::writeFile(dir_.file("inject/ars.js"), "// changed");
  // robots.txt would be rewritten with the same bytes, so it is deleted first: finding it again
  // proves that the second run wrote it.
  fs::remove(dir_.file("out/f1/robots.txt"));
  run();
  EXPECT_EQ(page("f1", "ars.js"), "// new ars.js");
  EXPECT_EQ(page("f1", "robots.txt"), robots("pics"));
}

// One chunk of 130 articles is long enough for the window to drop its oldest entries, which
// happens from a101 on. The lists hold 10 articles even though related_articles_count is set to 3.
TEST_F(ExportRunTest, WindowOfHundredAndFallbackTemplate) {
  config(R"(, "split_size": 130, "template": "glass", "export": {"related_articles_count": 3})");
  mappings("b,f,A\n");
  std::vector<Row> rows = numbered(1, 130);
  rows[0].content = "<p>Only</p><p>content</p>";
  articles(rows);
  templates(/*withStyle=*/false);  // no glass.gohtml: every page uses article.gohtml
  run();
  // The fallback template shows the content whole between its brackets, where the style template
  // in the test above leaves the body empty.
  EXPECT_EQ(page("f", "a1.html"),
            "fallback: [<p>Only</p><p>content</p>]\ndescription: Only\nrelated: a1\n");
  // Pages 1 to 10 list everything so far and are left out here. The lower bound starts to move
  // after page 100: page 50 may draw from 1 to 50, page 130 from 31 to 130.
  for (int k = 11; k <= 130; ++k) {
    std::vector<int> r = related(page("f", "a" + std::to_string(k) + ".html"));
    SCOPED_TRACE(k);
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(std::set<int>(r.begin(), r.end()).size(), 10u);
    // The window: the article itself and the 99 before it.
    for (int n : r) EXPECT_TRUE(n >= std::max(1, k - 99) && n <= k) << n;
  }
  EXPECT_FALSE(testing::exists(dir_.file("out/f/sitemap.xml")));  // sitemaps off by default
}

// The description is the text of the first paragraph, cut at 160 bytes with "..." added only when
// something was cut. Without usable paragraph text a sentence made of title and site name takes
// its place.
TEST_F(ExportRunTest, Descriptions) {
  config(R"(, "split_size": 10)");
  mappings("b,f,A\n");
  const std::string p160(160, 'x');
  const std::string e80;
  std::string twoByte;  // 80 two-byte characters: 160 bytes
  // Each character takes two bytes in UTF-8, so the 80 of them fill the limit of 160 bytes exactly
  // and must come through uncut.
  for (int i = 0; i < 80; ++i) twoByte += "\xC3\xA9";
  // In the third case the leading "a" shifts the two-byte characters by one, so byte 160 falls in
  // the middle of the last one. The cut moves back to 159 bytes, the "a" and 79 whole characters
  // (158 bytes). The last case has a paragraph, but nothing is left of it once tags and blanks are
  // gone.
  const struct {
    std::string content, description;
  } cases[] = {
      {"<p>" + p160 + "</p>", p160},
      {"<p>" + p160 + "y</p>", p160 + "..."},
      {"<p>a" + twoByte + "</p>", "a" + twoByte.substr(0, 158) + "..."},  // cut before a character
      {"<p>" + twoByte + "</p>", twoByte},
      {"<div>no paragraph</div>", "Read about Blue Kitchen on A Ideas."},
      {"<p> <b></b> </p>", "Read about Blue Kitchen on A Ideas."},
  };
  std::vector<Row> rows;
  for (const auto& c : cases) {
    // The slug takes the number of rows before the insertion, so case i becomes page d0, d1 and so
    // on, and the loop below can pair rows and cases by index.
    rows.push_back(makeRow("d" + std::to_string(rows.size()), "blue kitchen", c.content));
  }
  articles(rows);
  templates(false);
  run();
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(lineOf(page("f", rows[i].slug + ".html"), "description: "),
              "description: " + cases[i].description)
        << i;
  }
}

// A page that fails to render costs only its own file and its sitemap entry. The article keeps its
// place in the window and on the index, and the export goes on with the next one.
TEST_F(ExportRunTest, FailedPagesStayInTheIndexAndOutOfTheSitemap) {
  config(R"(, "split_size": 22, "export": {"generate_sitemap": true})");
  mappings("b,f,A\n");
  std::vector<Row> rows = numbered(1, 22);
  rows[2].aiTitle = "Bad";
  // The second failing article, a21, lies past the 20 entries of the index, so it shows only in
  // the warnings, the sitemap and the counts, while a3 shows on the index as well.
  rows[20].aiTitle = "Bad";
  articles(rows);
  templates();
  // The style template fails for titles "Bad": slice from -1 is an error.
  testing::writeFile(dir_.file("templates/modern.gohtml"),
                     "{{if eq .Title \"Bad\"}}{{slice .Images -1}}{{end}}related:{{range "
                     ".RelatedArticles}} {{.Slug}}{{end}}\n");
  std::string out = run();
  // The search stops at the template name, because the rest of the message is the template
  // engine's own wording. It also ties the first warning to the line right after the site heading.
  EXPECT_NE(out.find("\n[f] Bucket: b | Name: A | Articles: 22\n"
                     "Warning: error rendering a3: error rendering template modern.gohtml: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nWarning: error rendering a21: error rendering template modern.gohtml: "),
            std::string::npos);
  EXPECT_FALSE(testing::exists(dir_.file("out/f/a3.html")));
  EXPECT_FALSE(testing::exists(dir_.file("out/f/a21.html")));
  // a3 still counts in the window: page 3 was never written, page 4 lists it.
  EXPECT_EQ(related(page("f", "a4.html")), (std::vector<int>{1, 2, 3, 4}));
  std::vector<std::string> listed;
  for (int i = 1; i <= 22; ++i) {
    if (i != 3 && i != 21) listed.push_back("a" + std::to_string(i));
  }
  EXPECT_EQ(page("f", "sitemap.xml"), sitemap(listed, "b"));
  std::string index = page("f", "index.html");
  EXPECT_NE(index.find("\na3: Bad / K\na4: K / K\n"), std::string::npos) << index;
  EXPECT_NE(index.find("\na20: K / K\nfooter: []"), std::string::npos);
  // Twenty-two articles less the two bad ones give 20 written pages. The index rendered, so the
  // failure total equals the number of failed pages.
  EXPECT_EQ(summary_.pagesWritten, 20);
  EXPECT_EQ(summary_.pagesFailed, 2);
  EXPECT_EQ(summary_.failures, 2);
  EXPECT_TRUE(summary_.firstFailure.starts_with(
      "error rendering a3: error rendering template modern.gohtml: "))
      << summary_.firstFailure;
}

TEST_F(ExportRunTest, UnloadableTemplateSet) {
  config(R"(, "split_size": 5, "export": {"generate_sitemap": true})");
  mappings("b,f,A\n");
  articles(numbered(1, 2));
  templates();
  testing::writeFile(dir_.file("templates/broken.gohtml"), "{{.Title");
  // An index from before must survive: rendering fails before index.html is touched, so the old
  // text is still there afterwards.
  testing::writeFile(dir_.file("out/f/index.html"), "old index");
  std::string out = run();
  const std::string head =
      "Found 1 bucket mappings in CREATE.csv\n"
      "Streaming articles from database...\n"
      "\n[f] Bucket: b | Name: A | Articles: 2\n"
      "Warning: template engine error: error parsing templates: ";
  // The expected start ends inside the warning, before the parser's own message. The check is
  // fatal since a wrong start makes the search for the tail meaningless.
  ASSERT_EQ(out.substr(0, head.size()), head) << out;
  const std::string tail =
      "Warning: error rendering a1: error rendering template modern.gohtml: no template set "
      "loaded\n"
      "Warning: error rendering a2: error rendering template modern.gohtml: no template set "
      "loaded\n"
      "Warning: error rendering index: error rendering template index.gohtml: no template set "
      "loaded\n"
      "Export completed for bucket: b (f)\n";
  EXPECT_NE(out.find("\n" + tail), std::string::npos) << out;
  std::map<std::string, std::string> files = tree("f");
  EXPECT_EQ(files.size(), 3u);
  // Sequential export opens the sitemap whether or not a page renders, so here it is a complete
  // file without entries.
  EXPECT_EQ(files["sitemap.xml"], sitemap({}, "b"));
  EXPECT_EQ(files["index.html"], "old index");
  EXPECT_EQ(files["robots.txt"], robots("b"));
  // The template set, both pages and the index page.
  EXPECT_EQ(summary_.failures, 4);
  // The pages alone count as failed pages: of the 4 failures, the template set and the index are
  // in the total but not in this number.
  EXPECT_EQ(summary_.pagesFailed, 2);
  EXPECT_TRUE(summary_.firstFailure.starts_with("template engine error: error parsing templates: "))
      << summary_.firstFailure;
}

// Without an inject folder the snippets are empty and no scripts are copied, and neither causes a
// warning. With sitemaps switched off, an existing sitemap.xml is neither rewritten nor removed.
TEST_F(ExportRunTest, MissingInjectFolderAndSitemapDisabled) {
  config(R"(, "split_size": 5, "export": {"generate_sitemap": false})");
  mappings("b,f,A\n");
  articles(numbered(1, 1));
  templates();
  testing::writeFile(dir_.file("out/f/sitemap.xml"), "earlier");
  EXPECT_EQ(run(),
            "Found 1 bucket mappings in CREATE.csv\n"
            "Streaming articles from database...\n"
            "\n[f] Bucket: b | Name: A | Articles: 1\n"
            "Export completed for bucket: b (f)\n"
            "\nTotal articles streamed: 1\n" +
                std::string(40, '=') + "\nAll exports completed!\n");
  std::map<std::string, std::string> files = tree("f");
  EXPECT_EQ(files.size(), 4u);  // a1.html, index.html, robots.txt, sitemap.xml
  EXPECT_EQ(files["sitemap.xml"], "earlier");
  EXPECT_EQ(files["robots.txt"], robots("b"));
  EXPECT_EQ(lineOf(files["a1.html"], "ads: "), "ads: []");
  EXPECT_EQ(lineOf(files["a1.html"], "footer: "), "footer: []");
}

TEST_F(ExportRunTest, SlugsThatNeedCare) {
  config(R"(, "split_size": 10, "export": {"generate_sitemap": true})");
  mappings("b,f,A\n");
  std::vector<Row> rows;
  // In order: characters that XML or addresses treat specially, a path into a sibling site, an
  // absolute path, a path that leaves a folder and comes back, a page in a folder that does not
  // exist, and a name already taken by a directory.
  for (const char* slug : {"a&b c", "../f2/evil", "/abs", "x/../plain", "missing/page", "dir"}) {
    rows.push_back(makeRow(slug));
  }
  articles(rows);
  templates();
  fs::create_directories(dir_.file("out/f/dir.html"));
  // The sibling folder has to exist, so that a page written through "../f2/evil" would really land
  // there. Only then does finding it empty prove that the path was refused.
  fs::create_directories(dir_.file("out/f2"));
  std::string out = run();
  const std::string site = dir_.file("out/f");
  EXPECT_NE(out.find("\n[f] Bucket: b | Name: A | Articles: 6\n"
                     "Warning: skipping ../f2/evil: page path leads outside the site folder\n"
                     "Warning: skipping /abs: page path leads outside the site folder\n"
                     "Warning: could not create file " +
                     site + "/missing/page.html: open " + site +
                     "/missing/page.html: no such file or directory\n"
                     "Warning: could not create file " +
                     site + "/dir.html: open " + site +
                     "/dir.html: is a directory\n"
                     "Export completed for bucket: b (f)\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::is_empty(dir_.file("out/f2")));
  EXPECT_FALSE(testing::exists(dir_.file("out/abs.html")));
  // The canonical address takes the slug as written, with "&" and the blank unchanged. Only the
  // sitemap escapes it, as "a&amp;b c".
  EXPECT_EQ(lineOf(page("f", "a&b c.html"), "canonical: "),
            "canonical: https://s.example/b/a&b c.html");
  EXPECT_TRUE(testing::exists(site + "/plain.html"));
  // Pages that rendered are listed even when their file could not be made;
  // the ones outside the folder are not.
  EXPECT_EQ(page("f", "sitemap.xml"),
            sitemap({"a&amp;b c", "x/../plain", "missing/page", "dir"}, "b"));
  // Skipped articles still count: listed on the index and in the window.
  std::string index = page("f", "index.html");
  EXPECT_NE(index.find("../f2/evil: K / K\n/abs: K / K\n"), std::string::npos) << index;
  EXPECT_NE(page("f", "plain.html").find("related: a&b c ../f2/evil /abs x/../plain\n"),
            std::string::npos);
  // The pages for "a&b c" and "x/../plain" are written. The four failures are the two refused
  // paths and the two files that could not be opened, and the first of them in chunk order is the
  // one kept as the first failure.
  EXPECT_EQ(summary_.pagesWritten, 2);
  EXPECT_EQ(summary_.pagesFailed, 4);
  EXPECT_EQ(summary_.firstFailure, "skipping ../f2/evil: page path leads outside the site folder");
}

// Pages are written in place; one whose write fails is removed rather than
// left half-written.
TEST_F(ExportRunTest, FailedWriteRemovesThePartialPage) {
  config(R"(, "split_size": 5)");
  mappings("b,f,A\n");
  std::vector<Row> rows = numbered(1, 2);
  // The page has to exceed the file size limit set below, and 200,000 bytes of content do so by
  // far, while a1 stays small enough to be written under the same limit.
  rows[1].content = "<p>" + std::string(200000, 'z') + "</p>";
  articles(rows);
  // With the fallback template the content goes into the page whole, so the page is as large as
  // the content.
  templates(false);
  testing::writeFile(dir_.file("out/f/a2.html"), "former page");
  run();  // puts the binary in place
  // The first run replaced a2.html, so the former page is put back. The limited run then starts
  // with an existing file, and its absence afterwards shows that neither old nor partial text
  // stays.
  testing::writeFile(dir_.file("out/f/a2.html"), "former page");
  // Files may not grow beyond a few KiB: writing the large page fails.
  RunResult r = testing::runProgram(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 16; exec ./bucketpress"}, dir_.path());
  // The shell ignores the signal for an oversized file, and a program started by exec inherits
  // that. The write then returns an error that the exporter can report, and the process ends with
  // status 1 instead of being killed.
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string path = dir_.file("out/f/a2.html");
  EXPECT_NE(r.out.find("Warning: could not write file " + path + ": write " + path +
                       ": file too large\n"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(testing::exists(path));
  EXPECT_EQ(lineOf(page("f", "a1.html"), "related:"), "related: a1");
  for (const auto& [name, content] : tree("f")) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST_F(ExportRunTest, ParallelExportMatchesTheSequentialOne) {
  // The first chunk, 100 articles, is exported by two workers (exactly 50
  // each); the second, 99 articles, is below the threshold and sequential.
  config(R"(, "split_size": 100, "worker_count": 2, "export": {"generate_sitemap": true})");
  mappings("b1,f1,Ann\nb2,f2,Bob\n");
  std::vector<Row> rows = numbered(1, 199);
  // The first 50 articles are worker 0's batch and the next 50 are worker 1's, so a15 and a98 give
  // each worker one failure of a different kind.
  rows[14].aiTitle = "Fail";   // a15 fails to render in worker 0
  rows[97].slug = "../evil";   // a98 would land outside the site folder (worker 1)
  rows[159].aiTitle = "Fail";  // the same failure in the sequential export
  articles(rows);
  // The added condition produces no output for other titles, so pages that render are the same as
  // with the plain style template.
  testing::writeFile(dir_.file("templates/modern.gohtml"),
                     "{{if eq .Title \"Fail\"}}{{.Nope}}{{end}}" + std::string(kStyleTemplate));
  testing::writeFile(dir_.file("templates/index.gohtml"), kIndexTemplate);
  inject();
  std::string out = run();

  // The errors print in chunk order, whichever worker finished first.
  const size_t modeLine = out.find(
      "\n[f1] Bucket: b1 | Name: Ann | Articles: 100\n"
      "  Parallel mode: 2 workers for 100 articles\n"
      "  Worker error: worker 0: error rendering a15: error rendering template modern.gohtml: ");
  // The position found here is where the next search starts, so the test stops if it is missing.
  ASSERT_NE(modeLine, std::string::npos) << out;
  EXPECT_NE(out.find("\n  Worker error: worker 1: skipping ../evil: page path leads outside the "
                     "site folder\n  Parallel export completed: ",
                     modeLine),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Parallel export completed: 100 articles with 2 workers\n"
                     "Export completed for bucket: b1 (f1)\n"
                     "\n[f2] Bucket: b2 | Name: Bob | Articles: 99\n"
                     "Warning: error rendering a160: error rendering template modern.gohtml: "),
            std::string::npos)
      << out;
  // The search begins at the heading of the second site, since the first one did print the mode
  // line.
  EXPECT_EQ(out.find("Parallel mode", out.find("[f2]")), std::string::npos);

  // The same kinds of files, one page per rendered article.
  std::map<std::string, std::string> site = tree("f1");
  EXPECT_EQ(site.size(), 98u + 6u);  // 100 - 2 pages; index, sitemap, robots, three scripts
  EXPECT_FALSE(site.count("a15.html"));
  EXPECT_FALSE(testing::exists(dir_.file("out/evil.html")));
  // The sitemap lists the pages in chunk order, as the sequential export does.
  std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (int i = 1; i <= 100; ++i) {
    // The two failed pages leave no gap or placeholder: a14 is followed by a16, and a97 by a99.
    if (i == 15 || i == 98) continue;
    want += "  <url><loc>" + std::string(kEndpoint) + "/b1/a" + std::to_string(i) +
            ".html</loc></url>\n";
  }
  EXPECT_EQ(site["sitemap.xml"], want + "</urlset>");
  EXPECT_EQ(site["robots.txt"], robots("b1"));

  // Related lists come from one window over the whole chunk: the first page
  // of the second batch draws from a1..a51, not from a fresh window.
  EXPECT_EQ(related(site["a1.html"]), std::vector<int>{1});
  EXPECT_EQ(related(site["a10.html"]), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  std::vector<int> r51 = related(site["a51.html"]);
  // A worker that began with its own window would list only a51 itself on this page, so ten
  // entries prove that the window reaches back into the other worker's batch.
  EXPECT_EQ(r51.size(), 10u);
  EXPECT_EQ(std::set<int>(r51.begin(), r51.end()).size(), 10u);
  for (int k : r51) EXPECT_TRUE(k >= 1 && k <= 51) << k;
  // The index lists the first 20 articles, failed ones included.
  EXPECT_NE(site["index.html"].find("a15: Fail / K\n"), std::string::npos);
  EXPECT_NE(site["index.html"].find("\na20: K / K\n"), std::string::npos);
  EXPECT_EQ(site["index.html"].find("\na21: "), std::string::npos);
  // Each worker counts its own failures; worker 0's come first.
  EXPECT_EQ(summary_.sites, 2);
  // The second site has 99 articles and loses a160, so both sites end with 98 pages. The three
  // failures are a15, a98 and a160.
  EXPECT_EQ(summary_.pagesWritten, 98 + 98);
  EXPECT_EQ(summary_.pagesFailed, 3);
  EXPECT_EQ(summary_.failures, 3);
  EXPECT_TRUE(summary_.firstFailure.starts_with("worker 0: error rendering a15: "))
      << summary_.firstFailure;
}

// When no page renders, the parallel export leaves the sitemap alone, unlike the sequential
// export, which writes one without entries. All 150 errors are still reported one by one, and the
// index is written because its own template works.
TEST_F(ExportRunTest, ParallelExportWithNoRenderedPageKeepsTheOldSitemap) {
  config(R"(, "worker_count": 3, "export": {"generate_sitemap": true})");
  mappings("b,f,A\n");
  articles(numbered(1, 150));
  // The template parses, so the set loads, but the page record has no such field and each page
  // fails while it is being rendered.
  testing::writeFile(dir_.file("templates/modern.gohtml"), "{{.Nope}}");
  testing::writeFile(dir_.file("templates/index.gohtml"), kIndexTemplate);
  testing::writeFile(dir_.file("out/f/sitemap.xml"), "from an earlier run");
  std::string out = run();
  EXPECT_NE(out.find("  Parallel mode: 3 workers for 150 articles\n"), std::string::npos);
  size_t errors = 0;
  for (size_t p = out.find("  Worker error: "); p != std::string::npos;
       p = out.find("  Worker error: ", p + 1)) {
    ++errors;
  }
  EXPECT_EQ(errors, 150u);
  EXPECT_EQ(page("f", "sitemap.xml"), "from an earlier run");
  EXPECT_TRUE(testing::exists(dir_.file("out/f/index.html")));
  EXPECT_NE(out.find("  Parallel export completed: 150 articles with 3 workers\n"),
            std::string::npos);
  EXPECT_EQ(summary_.pagesWritten, 0);
  EXPECT_EQ(summary_.pagesFailed, 150);
}

}  // namespace
}  // namespace bp
