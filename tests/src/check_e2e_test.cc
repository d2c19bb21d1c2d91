// Copyright 2026 The bucketpress Authors.
//
// -check through the real binary: a good project passes, each common
// mistake is reported with the file it concerns, and nothing in the project
// changes, down to modification times.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

// Three mappings of two articles each, six qualifying rows, the scripts,
// the style and index templates, and an earlier export in "out".
void makeProject(const TempDir& dir, int rows = 6) {
  testing::writeFile(dir.file("config.json"),
                     R"({"split_size": 2, "export_folder": "out", "data_folder": "data",
                         "inject_folder": "inject", "memory": {"batch_size": 4},
                         "export": {"generate_sitemap": true, "related_seed": 1},
                         "deploy": {"endpoint": "http://127.0.0.1:9"}})");
  testing::writeFile(dir.file("CREATE.csv"), "bucket,foldering,name\nb1,f1,A\nb2,f2,B\nb3,f3,C\n");
  std::string sql =
      "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
      "ai_title TEXT, ai_content TEXT, created_at TEXT);";
  for (int i = 1; i <= rows; ++i) {
    sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k', 'a" + std::to_string(i) +
           "', '[{\"image_url\":\"x\"}]', NULL, '<p>c</p>', '2024-01-01');";
  }
  fs::remove(dir.file("data/posts.db"));
  testing::makeDatabase(dir.file("data/posts.db"), sql);
  testing::writeFile(dir.file("templates/modern.gohtml"), "<h1>{{.Title}}</h1>");
  testing::writeFile(dir.file("templates/index.gohtml"), "{{range .Articles}}{{.Slug}}{{end}}");
  testing::writeScripts(dir.file("inject"));
}

// Every file and folder under `root` with its modification time, but for
// the copy of the binary that runTool puts there.
std::map<std::string, int64_t> everything(const std::string& root) {
  std::map<std::string, int64_t> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path() == fs::path(root) / "bucketpress") continue;
    all[e.path().string()] = e.last_write_time().time_since_epoch().count();
  }
  return all;
}

TEST(CheckTest, AGoodProjectPassesAndNothingChanges) {
  TempDir dir;
  makeProject(dir, 5);
  ASSERT_EQ(testing::runTool(dir.path(), {}).status, 0);
  const std::map<std::string, int64_t> before = everything(dir.path());

  RunResult r = testing::runTool(dir.path(), {"-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[f1] Bucket: b1 | Articles: 2 | ok\n"
            "[f2] Bucket: b2 | Articles: 2 | ok\n"
            "[f3] Bucket: b3 | Articles: 1 | ok\n");
  EXPECT_TRUE(r.err.starts_with("bucketpress: checked 3 sites, 5 articles: 3 ok, 0 failed, 0 not "
                                "rendered, nothing written, "))
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(everything(dir.path()), before);

  // Nor in a project that was never exported, with the deploy's
  // credentials checked but never sent (the endpoint answers nothing).
  fs::remove_all(dir.file("out"));
  const std::map<std::string, int64_t> fresh = everything(dir.path());
  setenv("AWS_ACCESS_KEY_ID", "id", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "secret", 1);
  r = testing::runTool(dir.path(), {"-check", "-deploy"});
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(everything(dir.path()), fresh);
}

TEST(CheckTest, EachMistakeIsReported) {
  const struct {
    const char* name;
    std::function<void(const TempDir&)> spoil;
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, whole ({dir}: the project)
    std::string err;  // lines standard error must hold
  } cases[] = {
      {"no database file",
       [](const TempDir& d) {
         fs::remove(d.file("data/posts.db"));
         testing::writeFile(d.file("data/posts.sqlite3"), "x");
       },
       {},
       1,
       "[f1] Bucket: b1 | Articles: 0 | not checked\n"
       "[f2] Bucket: b2 | Articles: 0 | not checked\n"
       "[f3] Bucket: b3 | Articles: 0 | not checked\n",
       "bucketpress: no database file (*.db) in {dir}/data\n"},
      {"more articles than the sites take",
       [](const TempDir& d) { makeProject(d, 7); },
       {},
       0,
       "[f1] Bucket: b1 | Articles: 2 | ok\n"
       "[f2] Bucket: b2 | Articles: 2 | ok\n"
       "[f3] Bucket: b3 | Articles: 2 | ok\n",
       "bucketpress: 1 article not exported: the mapping file's 3 sites take 2 each\n"},
      {"a missing script",
       [](const TempDir& d) { fs::remove(d.file("inject/head2.js")); },
       {},
       1,
       "[f1] Bucket: b1 | Articles: 2 | ok\n"
       "[f2] Bucket: b2 | Articles: 2 | ok\n"
       "[f3] Bucket: b3 | Articles: 2 | ok\n",
       "bucketpress: script {dir}/inject/head2.js is missing: every page links it, and no site "
       "gets a copy\n"},
      {"a misspelt style",
       [](const TempDir& d) {
         std::string config = testing::readFile(d.file("config.json"));
         config.insert(1, R"("template": "plian", )");
         testing::writeFile(d.file("config.json"), config);
       },
       {"-split-size", "6"},
       1,
       "[f1] Bucket: b1 | Articles: 6 | error rendering a1: error rendering template "
       "article.gohtml: template: no template \"article.gohtml\" associated with template "
       "\"\"\n"
       "[f2] Bucket: b2 | Articles: 0 | skipped: no articles left\n"
       "[f3] Bucket: b3 | Articles: 0 | skipped: no articles left\n",
       "bucketpress: style \"plian\" has no template: neither {dir}/templates/plian.gohtml nor the "
       "fallback {dir}/templates/article.gohtml exists, so no page can be rendered\n"},
      {"a damaged database",
       [](const TempDir& d) { testing::writeFile(d.file("data/zz.db"), std::string(4096, 'z')); },
       {},
       1,
       "[f1] Bucket: b1 | Articles: 2 | ok\n"
       "[f2] Bucket: b2 | Articles: 2 | ok\n"
       "[f3] Bucket: b3 | Articles: 2 | ok\n",
       "bucketpress: Error streaming articles: error querying database: {dir}/data/zz.db: file is "
       "not a database\n"},
      {"a template set with no files",
       [](const TempDir& d) {
         fs::remove_all(d.file("templates"));
         fs::create_directories(d.file("templates"));
       },
       {},
       1,
       "[f1] Bucket: b1 | Articles: 2 | error rendering a1: error rendering template "
       "article.gohtml: no template set loaded\n"
       "[f2] Bucket: b2 | Articles: 2 | error rendering a3: error rendering template "
       "article.gohtml: no template set loaded\n"
       "[f3] Bucket: b3 | Articles: 2 | error rendering a5: error rendering template "
       "article.gohtml: no template set loaded\n",
       "bucketpress: template engine error: error parsing templates: template: pattern matches no "
       "files: `{dir}/templates/*.gohtml`\n"},
      {"control bytes in a slug",
       [](const TempDir& d) {
         testing::makeDatabase(d.file("data/posts.db"),
                               "UPDATE posts SET slug = 'x' || char(27) || '[2J' || char(13) "
                               "WHERE id = 3;");
         testing::writeFile(d.file("templates/modern.gohtml"), "{{.Nope}}");
       },
       {},
       1,
       "[f1] Bucket: b1 | Articles: 2 | error rendering a1: ...\n"
       "[f2] Bucket: b2 | Articles: 2 | error rendering x\\x1b[2J\\r: ...\n"
       "[f3] Bucket: b3 | Articles: 2 | error rendering a5: ...\n",
       ""},
      {"sitemaps off, with pages beyond the index",
       [](const TempDir& d) {
         makeProject(d, 25);
         std::string config = testing::readFile(d.file("config.json"));
         config.replace(config.find(R"("generate_sitemap": true, )"), 26, "");
         testing::writeFile(d.file("config.json"), config);
       },
       {"-split-size", "30"},
       0,
       "[f1] Bucket: b1 | Articles: 25 | ok\n"
       "[f2] Bucket: b2 | Articles: 0 | skipped: no articles left\n"
       "[f3] Bucket: b3 | Articles: 0 | skipped: no articles left\n",
       "bucketpress: 5 of 25 pages are in no sitemap and on no index page: crawlers reach them "
       "only through the links of your templates (related lists, older and newer links); set "
       "export.generate_sitemap or export.listing_pages to true in config.json\n"
       "bucketpress: robots.txt names each site's sitemap.xml, which is not written while "
       "export.generate_sitemap is false\n"},
      {"no credentials for -deploy",
       [](const TempDir&) {},
       {"-deploy"},
       1,
       "[f1] Bucket: b1 | Articles: 2 | ok\n"
       "[f2] Bucket: b2 | Articles: 2 | ok\n"
       "[f3] Bucket: b3 | Articles: 2 | ok\n",
       "bucketpress: cannot deploy: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeProject(dir);
    c.spoil(dir);
    const std::map<std::string, int64_t> before = everything(dir.path());
    auto fill = [&](std::string text) {
      for (size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, dir.path());
      }
      return text;
    };
    std::vector<std::string> args = {"-check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = testing::runTool(dir.path(), args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Lines ending in "..." stand for every line that begins so (the
    // engine's own texts are not this test's concern).
    const std::string want = fill(c.out);
    size_t w = 0, g = 0;
    while (w < want.size() && g < r.out.size()) {
      const size_t wEnd = want.find('\n', w), gEnd = r.out.find('\n', g);
      const std::string wl = want.substr(w, wEnd - w), gl = r.out.substr(g, gEnd - g);
      if (wl.ends_with("...")) {
        EXPECT_TRUE(gl.starts_with(wl.substr(0, wl.size() - 3))) << gl;
      } else {
        EXPECT_EQ(gl, wl);
      }
      w = wEnd + 1;
      g = gEnd == std::string::npos ? r.out.size() : gEnd + 1;
    }
    EXPECT_EQ(w, want.size()) << r.out;
    EXPECT_EQ(g, r.out.size()) << r.out;
    EXPECT_NE(r.err.find(fill(c.err)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bucketpress: 0 problems"), std::string::npos);
    if (c.status != 0) {
      EXPECT_NE(r.err.find(", all in the lines above; the first: "), std::string::npos) << r.err;
    }
    EXPECT_EQ(everything(dir.path()), before);
  }
}

}  // namespace
}  // namespace bp
