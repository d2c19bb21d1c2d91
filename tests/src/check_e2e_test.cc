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

#include "src/preview.h"
#include "tests/testutil.h"

#include <cstdlib>

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

// Three mappings of two articles each, six qualifying rows, the scripts,
// the style and index templates, and an earlier export in "out".
void makeProject(const TempDir& dir, int rows = 6) {
  // The cases below edit this text by exact match, so its spelling and spacing matter: a changed
  // key or a lost space makes their searches miss. It names no style, which leaves the default
  // one, modern. The deploy endpoint is a loopback address, so a deploy attempted by mistake would
  // not leave the machine.
  testing::writeFile(dir.file("config.json"),
                     R"({"split_size": 2, "export_folder": "out", "data_folder": "data",
                         "inject_folder": "inject", "memory": {"batch_size": 4},
                         "export": {"generate_sitemap": true, "related_seed": 1},
                         "deploy": {"endpoint": "http://127.0.0.1:9"}})");
  // The order of these rows decides who gets which article. With a split size of 2, f1 takes a1
  // and a2, f2 takes a3 and a4, and f3 takes a5 and a6, which is why expected errors name a1, a3
  // and a5 as the first page of each site.
  testing::writeFile(dir.file("CREATE.csv"), "bucket,foldering,name\nb1,f1,A\nb2,f2,B\nb3,f3,C\n");
  std::string sql =
      "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
      "ai_title TEXT, ai_content TEXT, created_at TEXT);";
  // Ids start at 1 and the slug repeats the id, so row 3 is a3. Six rows fill three sites of two
  // exactly; a case that wants articles left over or a short last site passes another count.
  for (int i = 1; i <= rows; ++i) {
    // Each row has a non-empty image list and some content, the two things a row needs to be
    // exported. The title stays NULL, which does not disqualify it.
    sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k', 'a" + std::to_string(i) +
           "', '[{\"image_url\":\"x\"}]', NULL, '<p>c</p>', '2024-01-01');";
  }
  // Some cases call this function a second time in the same folder. Without the removal the old
  // database would still be there and CREATE TABLE would fail on the existing table. On the first
  // call there is nothing to remove, and that is no error.
  fs::remove(dir.file("data/posts.db"));
  testing::makeDatabase(dir.file("data/posts.db"), sql);
  // This is the default style's own template. There is deliberately no article.gohtml, the
  // fallback, so a case with an unknown style can render nothing unless it writes that file
  // itself.
  testing::writeFile(dir.file("templates/modern.gohtml"), "<h1>{{.Title}}</h1>");
  testing::writeFile(dir.file("templates/index.gohtml"), "{{range .Articles}}{{.Slug}}{{end}}");
  testing::writeScripts(dir.file("inject"));
}

// Every file and folder under `root` with its modification time, but for
// the copies of the binary and its preview module that runTool puts there.
std::map<std::string, int64_t> everything(const std::string& root) {
  std::map<std::string, int64_t> all;
  // The iterator yields what lies below the root but not the root itself, whose own time changes
  // when the binary is copied in. Subfolders are included, so a file made and deleted again inside
  // one still shows through the folder's time.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path() == fs::path(root) / "bucketpress" ||
        e.path() == fs::path(root) / kPreviewModule) {
      continue;
    }
    // The tick count is only compared for equality between two snapshots of one folder, so the
    // clock's epoch does not matter. A new or missing file changes the set of keys, a rewritten
    // one its value.
    all[e.path().string()] = e.last_write_time().time_since_epoch().count();
  }
  return all;
}

// Checks the same project twice, first with an export present and then without one. Five rows over
// sites of two give 2, 2 and 1, so a partly filled last site must count as ok too.
TEST(CheckTest, AGoodProjectPassesAndNothingChanges) {
  TempDir dir;
  makeProject(dir, 5);
  // A real export comes first, so that the check has existing output it could disturb. The
  // snapshot has to follow it, since this run writes files; if it fails, the rest would prove
  // nothing, hence the ASSERT.
  ASSERT_EQ(testing::runTool(dir.path(), {}).status, 0);
  const std::map<std::string, int64_t> before = everything(dir.path());

  RunResult r = testing::runTool(dir.path(), {"-check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[f1] Bucket: b1 | Articles: 2 | ok\n"
            "[f2] Bucket: b2 | Articles: 2 | ok\n"
            "[f3] Bucket: b3 | Articles: 1 | ok\n");
  // Only the start of the summary is compared; what follows the last comma is left open.
  EXPECT_TRUE(r.err.starts_with("bucketpress: checked 3 sites, 5 articles: 3 ok, 0 failed, 0 not "
                                "rendered, nothing written, "))
      << r.err;
  // One newline means that the summary is the only line on standard error, so a good project draws
  // no notes or warnings.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(everything(dir.path()), before);

  // Nor in a project that was never exported, with the deploy's
  // credentials checked but never sent (the endpoint answers nothing).
  fs::remove_all(dir.file("out"));
  // Deleting the export made the first snapshot stale, so a new one is taken before the second
  // check.
  const std::map<std::string, int64_t> fresh = everything(dir.path());
  // The tool is a child process and gets the credentials through the inherited environment. They
  // are removed right after the run because the next test has a case that expects none.
  setenv("AWS_ACCESS_KEY_ID", "id", 1);
  setenv("AWS_SECRET_ACCESS_KEY", "secret", 1);
  r = testing::runTool(dir.path(), {"-check", "-deploy"});
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(everything(dir.path()), fresh);
}

// Each case gets a fresh project, damages it in one way, runs -check and compares status, standard
// output and part of standard error. Failing cases must also leave the project as it was.
TEST(CheckTest, EachMistakeIsReported) {
  const struct {
    const char* name;
    // Runs after makeProject and before the snapshot, so its own edits do not count as changes
    // made by the tool.
    std::function<void(const TempDir&)> spoil;
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, whole ({dir}: the project)
    std::string err;  // lines standard error must hold
  } cases[] = {
      {"no database file",
       [](const TempDir& d) {
         // The replacement holds a single letter and is no database, so it is the file's name that
         // earns it the mention in the message.
         fs::remove(d.file("data/posts.db"));
         testing::writeFile(d.file("data/posts.sqlite3"), "x");
       },
       {},
       1,
       "[f1] Bucket: b1 | Articles: 0 | not checked\n"
       "[f2] Bucket: b2 | Articles: 0 | not checked\n"
       "[f3] Bucket: b3 | Articles: 0 | not checked\n",
       "bucketpress: no database file (*.db) in {dir}/data; posts.sqlite3 looks like a "
       "database, but only files ending in .db or .sqlite are read: rename it\n"},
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
         // Position 1 is just behind the opening brace, so the new key becomes the first member
         // and the JSON stays valid. The case also raises the split size to 6, which gives f1 all
         // six articles and leaves the other two sites none.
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
         // The folder is made again so that it exists but is empty: the pattern then matches no
         // files, and each site fails on its first article.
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
         // Runs on the existing database. Row 3 is the first article of f2, so its slug lands in
         // that site's error line, where the escape byte must appear as \x1b and the carriage
         // return as \r instead of reaching the terminal raw.
         testing::makeDatabase(d.file("data/posts.db"),
                               "UPDATE posts SET slug = 'x' || char(27) || '[2J' || char(13) "
                               "WHERE id = 3;");
         // A field that does not exist makes every page fail, which is what brings the slug into
         // the output.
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
         // This rewrites config.json as well, so the edit below must come after it. With a split
         // size of 30 all 25 articles go to f1; the expected text counts 5 of them as unreachable,
         // the other 20 being on the index page.
         makeProject(d, 25);
         std::string config = testing::readFile(d.file("config.json"));
         // 26 is the length of the removed text, including the comma and the space after it, so
         // the export object keeps only related_seed and remains valid JSON.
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
      // Replaces each placeholder in turn until none is left, as some texts name the project
      // folder more than once. The loop ends only because the folder's path does not itself
      // contain the placeholder.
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
    // Both texts are walked line by line in step, w marking the next expected line and g the next
    // actual one. The loop stops as soon as either text runs out.
    size_t w = 0, g = 0;
    while (w < want.size() && g < r.out.size()) {
      const size_t wEnd = want.find('\n', w), gEnd = r.out.find('\n', g);
      const std::string wl = want.substr(w, wEnd - w), gl = r.out.substr(g, gEnd - g);
      if (wl.ends_with("...")) {
        // The three dots are dropped before the comparison, so an expected "error rendering a1:
        // ..." accepts whatever reason follows the colon and space.
        EXPECT_TRUE(gl.starts_with(wl.substr(0, wl.size() - 3))) << gl;
      } else {
        EXPECT_EQ(gl, wl);
      }
      w = wEnd + 1;
      // Actual output may lack a final newline; the last line then runs to the end and g is set
      // there. Expected texts end in a newline, so w needs no such care.
      g = gEnd == std::string::npos ? r.out.size() : gEnd + 1;
    }
    // These two checks catch a different number of lines, which the loop alone would pass: a
    // missing line leaves w short of the end, an extra one leaves g short.
    EXPECT_EQ(w, want.size()) << r.out;
    EXPECT_EQ(g, r.out.size()) << r.out;
    EXPECT_NE(r.err.find(fill(c.err)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bucketpress: 0 problems"), std::string::npos);
    // A failing check must close with a summary that points back to the lines above and repeats
    // the first problem.
    if (c.status != 0) {
      EXPECT_NE(r.err.find(", all in the lines above; the first: "), std::string::npos) << r.err;
    }
    EXPECT_EQ(everything(dir.path()), before);
  }
}

// Mistakes that a run could pass over in silence. Each is said on standard
// error, by a run and by -check alike (the standard output keeps its lines),
// and -check changes nothing in the project.
TEST(CheckTest, MistakesThatPassedSilentlyAreSaid) {
  // Replaces the first match only. A failed ASSERT leaves just this lambda: the test is marked as
  // failed, but the case goes on with the unedited config.
  auto editConfig = [](const TempDir& d, const std::string& from, const std::string& to) {
    std::string config = testing::readFile(d.file("config.json"));
    const size_t at = config.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    config.replace(at, from.size(), to);
    testing::writeFile(d.file("config.json"), config);
  };
  const struct {
    const char* name;
    std::function<void(const TempDir&)> spoil;
    std::vector<std::string> args;  // of the run; -check runs with "-check" before them
    int runStatus;                  // -1: no run (it would contact a server)
    int checkStatus;
    std::vector<std::string> lines;  // standard error holds each, in both ({dir}: the project)
    std::vector<std::string> runLines = {};  // and the run's also these
  } cases[] = {
      {"misspelt keys, and a key of notes",
       [&](const TempDir& d) {
         // The new keys are put in front of split_size, whose name is repeated at the end so that
         // its value still follows it.
         editConfig(d, R"("split_size")", R"("templat": "bento", "_notes": "x", "split_size")");
         // With the real key gone, the batch size counts as 0 and no article is read. That is what
         // makes this case fail, while the next one, with only a misspelt sitemap key, ends with
         // status 0.
         editConfig(d, R"("batch_size")", R"("batch_sise")");
       },
       {},
       1,
       1,
       {"bucketpress: unknown key \"templat\" in config.json: did you mean \"template\"?\n",
        "bucketpress: unknown key \"memory.batch_sise\" in config.json: did you mean "
        "\"batch_size\"?\n",
        "bucketpress: unknown key \"_notes\" in config.json: ignored (the keys read here: "
        "split_size, worker_count, template, export_folder, data_folder, inject_folder, export, "
        "memory, storage_endpoint, deploy)\n",
        "bucketpress: memory.batch_size is 0: no article is read\n"}},
      {"a misspelt key alone fails nothing",
       [&](const TempDir& d) { editConfig(d, R"("generate_sitemap")", R"("generate_sitemp")"); },
       {},
       0,
       0,
       {"bucketpress: unknown key \"export.generate_sitemp\" in config.json: did you mean "
        "\"generate_sitemap\"?\n"}},
      {"a misspelt style with the fallback template present",
       [&](const TempDir& d) {
         editConfig(d, R"("split_size")", R"("template": "mystlye", "split_size")");
         // The fallback's presence is the difference from the "plian" case of the test above:
         // pages can be rendered, so the misspelt style is only a note and the status is 0.
         testing::writeFile(d.file("templates/article.gohtml"), "{{.ContentBody}}");
       },
       {},
       0,
       0,
       {"bucketpress: style \"mystlye\" has no template {dir}/templates/mystlye.gohtml, so every "
        "page is rendered with the fallback {dir}/templates/article.gohtml\n"}},
      {"a style template that uses .ContentBody",
       [](const TempDir& d) {
         testing::writeFile(d.file("templates/modern.gohtml"), "<h1>{{.Title}}</h1>{{.ContentBody}}");
       },
       {},
       0,
       0,
       {"bucketpress: template {dir}/templates/modern.gohtml uses .ContentBody, which is empty in a "
        "style's own template (only the fallback article.gohtml gets it), so its pages have no "
        "body: compose the body with {{renderCompleteArticle .AIBlocks .Images .InjectAds "
        "\"modern\"}}\n"}},
      {"no row qualifies",
       [](const TempDir& d) {
         // The three updates touch separate rows, so each row has one reason to be left out: ids 1
         // to 3 and 4 make the 4 without images, ids 5 and 6 the 2 with blank content.
         testing::makeDatabase(d.file("data/posts.db"),
                               "UPDATE posts SET images = '[]' WHERE id <= 3;"
                               "UPDATE posts SET images = NULL WHERE id = 4;"
                               "UPDATE posts SET ai_content = '  ' WHERE id > 4;");
       },
       {},
       0,
       0,
       {"bucketpress: no article to export: 6 rows read from posts, all left out: 4 without "
        "images (images NULL, empty or []), 2 with no content (ai_content NULL, empty or only "
        "spaces)\n"}},
      {"an empty posts table",
       [](const TempDir& d) { testing::makeDatabase(d.file("data/posts.db"), "DELETE FROM posts;"); },
       {},
       0,
       0,
       {"bucketpress: no article to export: the posts table holds no row\n"}},
      {"a database under a name that is not read",
       [](const TempDir& d) {
         fs::rename(d.file("data/posts.db"), d.file("data/posts.sqlite3"));
         // Two real databases under unread names bring out the plural form of the message, with
         // the names in alphabetical order. The ending .sqlite3 does not pass as .sqlite.
         fs::copy_file(d.file("data/posts.sqlite3"), d.file("data/old.bak"));
       },
       {},
       1,
       1,
       {"bucketpress: no database file (*.db) in {dir}/data; old.bak and posts.sqlite3 look like "
        "databases, but only files ending in .db or .sqlite are read: rename them\n"}},
      {"an option after a word",
       [](const TempDir&) {},
       {"out", "-check", "-workers=2"},
       2,
       2,
       {"bucketpress: options after \"out\" are not read: -check -workers=2; put every option "
        "before any other argument\nUsage of "}},
      {"-check -deploy with the placeholder storage endpoint",
       [](const TempDir&) {},
       {"-deploy"},
       -1,
       0,
       {"bucketpress: storage_endpoint is https://storage.example.com, a placeholder: every "
        "page's canonical address, sitemap entry and script reference will name it; set "
        "storage_endpoint in config.json to your storage's public address\n"}},
      {"one template mistake on every page",
       [](const TempDir& d) { testing::writeFile(d.file("templates/modern.gohtml"), "{{.Nope}}"); },
       {},
       1,
       1,
       {},
       {"bucketpress: 3 of 3 sites exported no page\n"
        "bucketpress: 6 pages failed: error rendering template modern.gohtml: template: "
        "modern.gohtml:1:2: executing \"modern.gohtml\" at <.Nope>: can't evaluate field Nope in "
        "type ArticleData\n"
        "bucketpress: 6 failures (6 pages, 0 other), all in the warnings above; the first: "
        "error rendering a1: "}},
      {"a mapping file without a column",
       [](const TempDir& d) {
         testing::writeFile(d.file("CREATE.csv"), "bucket,folder,name\nb1,f1,A\n");
       },
       {},
       1,
       1,
       {"Error reading CREATE.csv: CSV missing required columns (bucket, foldering, name): no "
        "foldering in the header line \"bucket,folder,name\"\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeProject(dir);
    c.spoil(dir);
    auto fill = [&](std::string text) {
      for (size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, dir.path());
      }
      return text;
    };

    // Taken after the damage and before the check. The check runs before the real run, because
    // that one may write an export and would spoil the comparison.
    const std::map<std::string, int64_t> before = everything(dir.path());
    std::vector<std::string> args = {"-check"};
    // -check has to come first: reading of options stops at the first plain word, so behind the
    // "out" of one case it would be ignored.
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Set for each case, though only the one with -deploy needs them: without credentials its
    // check would end with status 1 instead of 0.
    setenv("AWS_ACCESS_KEY_ID", "id", 1);
    setenv("AWS_SECRET_ACCESS_KEY", "secret", 1);
    RunResult check = testing::runTool(dir.path(), args);
    unsetenv("AWS_ACCESS_KEY_ID");
    unsetenv("AWS_SECRET_ACCESS_KEY");
    EXPECT_EQ(check.status, c.checkStatus) << check.out << check.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(check.err.find(fill(line)), std::string::npos) << line << "\n" << check.err;
    }
    EXPECT_EQ(everything(dir.path()), before);

    // The deploy case ends here; its check has been tested, and a real run would try to upload.
    if (c.runStatus < 0) continue;
    RunResult run = testing::runTool(dir.path(), c.args);
    EXPECT_EQ(run.status, c.runStatus) << run.out << run.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(run.err.find(fill(line)), std::string::npos) << line << "\n" << run.err;
    }
    for (const std::string& line : c.runLines) {
      EXPECT_NE(run.err.find(fill(line)), std::string::npos) << line << "\n" << run.err;
    }
    if (c.runStatus == 2) {  // stopped before anything was read or written
      EXPECT_EQ(run.out, "");
      // The earlier snapshot still serves, since the check was just shown to have changed nothing
      // and this run stopped at its arguments.
      EXPECT_EQ(everything(dir.path()), before);
    } else if (c.runStatus == 0) {
      // Notes, not failures: the run ends as the summary says.
      EXPECT_NE(run.err.find(" failed, "), std::string::npos) << run.err;
      // The summary of a good run still counts failures, as in "0 failed, ", so that text must be
      // there. The closing line of a failed run, such as "6 failures (6 pages, 0 other)", must
      // not.
      EXPECT_EQ(run.err.find(" failures ("), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace bp
