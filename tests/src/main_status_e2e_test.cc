// Copyright 2026 The bucketpress Authors.
//
// Runs that fail in part, through the real binary: the console output stays
// as it is, the closing summary on standard error counts what failed, and the
// exit status is 1 once the run has finished, in the option mode and after
// the dialogue.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

// Both templates render without errors, so a failure in a case below comes from what that case
// spoils. The index lists slugs only.
constexpr const char* kStyle = "<html>{{.Title}}</html>\n";
constexpr const char* kIndex = "<html>{{range .Articles}}{{.Slug}} {{end}}</html>\n";

// A project of two articles a1 and a2 for one mapping (bucket b, folder f),
// with sitemaps on and the style and index templates and the scripts in
// place.
void makeProject(const TempDir& dir) {
  // A split size of 5 is more than the two articles, so they form one partial chunk and the run
  // has exactly one site.
  testing::writeFile(dir.file("config.json"),
                     R"({"split_size": 5, "export_folder": "out", "data_folder": "data",
                         "memory": {"batch_size": 4}, "export": {"generate_sitemap": true}})");
  testing::writeFile(dir.file("CREATE.csv"), "bucket,foldering,name\nb,f,A\n");
  std::string sql =
      "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
      "ai_title TEXT, ai_content TEXT, created_at TEXT);";
  for (int i = 1; i <= 2; ++i) {
    sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k', 'a" + std::to_string(i) +
           "', '[{\"image_url\":\"x\"}]', NULL, '<p>c</p>', '2024-01-01');";
  }
  testing::makeDatabase(dir.file("data/posts.db"), sql);
  testing::writeFile(dir.file("templates/modern.gohtml"), kStyle);
  testing::writeFile(dir.file("templates/index.gohtml"), kIndex);
  for (const char* js : {"ars.js", "head1.js", "head2.js"}) testing::writeFile(dir.file(js), "//");
}

// Empty lines inside the text are kept as empty strings, but the newline at the very end adds no
// extra entry. The expected lists therefore hold "" for a blank line in the middle and nothing for
// the end.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Checks `out` line by line against `want`; a wanted line ending in "..."
// stands for every line that begins with the text before it (the template
// engine's own error texts are not this test's concern).
void expectLines(const std::string& out, const std::vector<std::string>& want) {
  const std::vector<std::string> got = lines(out);
  // The sizes are compared first because the loop reads `got` at the indexes of `want`; a shorter
  // output would be read past its end.
  ASSERT_EQ(got.size(), want.size()) << out;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i].ends_with("...")) {
      // The last three characters are the dots, so only the text before them has to match:
      // "Warning: error rendering a1: ..." accepts any reason after the colon and space.
      EXPECT_TRUE(got[i].starts_with(want[i].substr(0, want[i].size() - 3)))
          << "line " << i << ": " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << "line " << i;
    }
  }
}

// The console of the option mode around the lines of the one site.
std::vector<std::string> optionModeConsole(const std::vector<std::string>& site) {
  // The template line is left open because one case configures another style. The other lines are
  // the same in every case.
  std::vector<std::string> all = {"Split size  : 5",
                                  "Template    : ...",
                                  "Workers     : 1",
                                  "Create CSV  : CREATE.csv",
                                  std::string(40, '-'),
                                  "Found 1 bucket mappings in CREATE.csv",
                                  "Streaming articles from database...",
                                  "",
                                  "[f] Bucket: b | Name: A | Articles: 2"};
  // The site's warnings appear between its heading and its completion line. That line and the
  // closing total of 2 are expected even when every page has failed.
  all.insert(all.end(), site.begin(), site.end());
  for (const char* line : {"Export completed for bucket: b (f)", "", "Total articles streamed: 2",
                           "========================================", "All exports completed!"}) {
    all.push_back(line);
  }
  return all;
}

TEST(ExitStatusTest, ProjectsThatFail) {
  // Each case starts from the sound project, and `spoil` changes it before the run. `pagesFailed`
  // counts article pages only, while `failures` counts every warning: without the templates folder
  // these are 2 pages, but 4 failures (the engine, a1, a2 and the index). With a file in place of
  // the site folder there are 5: the folder, the sitemap, two pages and the index. `notes` needs
  // its default because most cases leave it out.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> spoil;
    std::vector<std::string> site;  // the site's console lines ({out}: the export folder)
    int64_t written, pagesFailed, failures;
    const char* firstFailure;  // its beginning
    std::vector<std::string> notes = {};  // before the summary ({dir}: the project)
  } cases[] = {
      {"a clean run", [](const TempDir&) {}, {}, 2, 0, 0, ""},
      {"a missing script",
       [](const TempDir& d) { fs::remove(d.file("head1.js")); },
       {},
       2,
       0,
       0,
       "",
       {"script {dir}/head1.js is missing: every page links it, and no site gets a copy"}},
      {"no templates folder",
       [](const TempDir& d) { fs::remove_all(d.file("templates")); },
       {"Warning: template engine error: ...",
        "Warning: error rendering a1: error rendering template article.gohtml: no template set "
        "loaded",
        "Warning: error rendering a2: error rendering template article.gohtml: no template set "
        "loaded",
        "Warning: error rendering index: error rendering template index.gohtml: no template set "
        "loaded"},
       0, 2, 4, "template engine error: ",
       {"style \"modern\" has no template: neither {dir}/templates/modern.gohtml nor the "
        "fallback {dir}/templates/article.gohtml exists, so no page can be rendered"}},
      {"a syntax error",
       [](const TempDir& d) { testing::writeFile(d.file("templates/modern.gohtml"), "{{.Title"); },
       {"Warning: template engine error: ...", "Warning: error rendering a1: ...",
        "Warning: error rendering a2: ...", "Warning: error rendering index: ..."},
       0, 2, 4, "template engine error: "},
      {"an unknown field",
       [](const TempDir& d) {
         // The template still loads, and the unknown field is noticed only when a page is
         // rendered. Each article therefore fails on its own, there is no engine error, and the
         // index, which has its own template, gives no warning.
         testing::writeFile(d.file("templates/modern.gohtml"), "{{.Title}}{{.Nope}}");
       },
       {"Warning: error rendering a1: error rendering template modern.gohtml: ...",
        "Warning: error rendering a2: error rendering template modern.gohtml: ..."},
       0, 2, 2, "error rendering a1: error rendering template modern.gohtml: "},
      {"a missing style file (and no fallback)",
       [](const TempDir& d) {
         // The file is replaced as a whole, so the settings of makeProject are repeated and only
         // the template name is new. The index template is still there, hence 2 failures and not
         // 3.
         testing::writeFile(d.file("config.json"),
                            R"({"split_size": 5, "export_folder": "out", "data_folder": "data",
                                "template": "gone", "memory": {"batch_size": 4},
                                "export": {"generate_sitemap": true}})");
       },
       {"Warning: error rendering a1: error rendering template article.gohtml: ...",
        "Warning: error rendering a2: error rendering template article.gohtml: ..."},
       0, 2, 2, "error rendering a1: error rendering template article.gohtml: ",
       {"style \"gone\" has no template: neither {dir}/templates/gone.gohtml nor the fallback "
        "{dir}/templates/article.gohtml exists, so no page can be rendered"}},
      {"an unwritable site folder",
       [](const TempDir& d) { testing::writeFile(d.file("out/f"), "a file"); },
       {"Warning: could not create export path: mkdir {out}/f: not a directory",
        "Warning: could not create sitemap: open {out}/f/sitemap.xml: not a directory",
        "Warning: could not create file {out}/f/a1.html: open {out}/f/a1.html: not a directory",
        "Warning: could not create file {out}/f/a2.html: open {out}/f/a2.html: not a directory",
        "Warning: could not create file {out}/f/index.html: open {out}/f/index.html: not a "
        "directory"},
       0, 2, 5, "could not create export path: mkdir {out}/f: not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeProject(dir);
    c.spoil(dir);
    // Fills in the paths, which are known only once the case has its temporary folder. Both
    // placeholders are 5 characters long, which is the count given to replace. Each loop runs
    // until its placeholder no longer occurs, so one text may hold it several times, as the "could
    // not create file" lines do.
    auto fill = [&](std::string text) {
      for (size_t at; (at = text.find("{out}")) != std::string::npos;) {
        text.replace(at, 5, dir.file("out"));
      }
      for (size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, dir.path());
      }
      return text;
    };
    std::vector<std::string> site;
    for (const std::string& line : c.site) site.push_back(fill(line));

    RunResult r = testing::runTool(dir.path(), {});
    // The status follows from the failures alone. A note is no failure: the run with the missing
    // script reports one and still ends with 0.
    EXPECT_EQ(r.status, c.failures > 0 ? 1 : 0) << r.err;
    expectLines(r.out, optionModeConsole(site));
    std::optional<testing::Summary> s = testing::parseSummary(r.err);
    // The checks below read through the optional, so the test has to stop here if no summary could
    // be parsed.
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->sites, 1);
    EXPECT_EQ(s->pagesWritten, c.written);
    EXPECT_EQ(s->pagesFailed, c.pagesFailed);
    EXPECT_EQ(s->failures, c.failures);
    EXPECT_TRUE(s->firstFailure.starts_with(fill(c.firstFailure))) << s->firstFailure;
    std::vector<std::string> notes;
    for (const std::string& note : c.notes) notes.push_back(fill(note));
    // The whole list is compared, so a note that a case does not expect fails it too.
    EXPECT_EQ(s->notes, notes);
  }
}

TEST(ExitStatusTest, TheDialogueEndsWithTheExportsStatus) {
  TempDir dir;
  makeProject(dir);
  // This fails both article pages but not the index, which gives the 2 failures expected below.
  testing::writeFile(dir.file("templates/modern.gohtml"), "{{.Nope}}");
  // Each newline answers one question with its default. The fourth question is the confirmation:
  // an empty answer starts the export here, and "n" in the second run cancels it.
  RunResult r = testing::runTool(dir.path(), {"-interactive"}, "\n\n\n\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("\nAll exports completed!\n"), std::string::npos) << r.out;
  std::optional<testing::Summary> s = testing::parseSummary(r.err);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->failures, 2);

  // A cancelled dialogue exports nothing: no summary, status 0.
  r = testing::runTool(dir.path(), {"-interactive"}, "\n\n\nn\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("Export cancelled.\n")) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace bp
