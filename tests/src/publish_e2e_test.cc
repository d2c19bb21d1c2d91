// Copyright 2026 The bucketpress Authors.
//
// Publishing again, with the real binary on a small generated database: the
// same data give the same sites with any number of workers, a second run
// leaves every file (and its modification time) alone, a changed row
// rewrites only the pages whose bytes change, a deleted row's page goes,
// and what is not the tool's own stays.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::modificationTimes;
using testing::RunResult;
using testing::TempDir;
using testing::tree;

// Two sites of 120 articles (enough for two workers to share a chunk).
constexpr int kSplit = 120;
constexpr int kRows = 2 * kSplit;

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= kRows; ++i) titles_[i] = "Title " + std::to_string(i);
    writeConfig(2);
    testing::writeFile(file("CREATE.csv"), "bucket,foldering,name\nb1,f,Ann\nb2,g,Bob\n");
    testing::writeFile(file("templates/modern.gohtml"),
                       "<h1>{{.Title}}</h1>\n{{range .RelatedArticles}}related: {{.Slug}} "
                       "{{.Title}}\n{{end}}");
    testing::writeFile(file("templates/index.gohtml"),
                       "{{range .Articles}}{{.Slug}}: {{.Title}}\n{{end}}");
    for (const char* js : {"ars.js", "head1.js", "head2.js"}) {
      testing::writeFile(file(std::string("inject/") + js), "// js");
    }
    writeDatabase();
  }

  std::string file(const std::string& rel) const { return dir_.file(rel); }

  void writeConfig(int workers, const std::string& extra = "") {
    testing::writeFile(file("config.json"), R"({"split_size": )" + std::to_string(kSplit) +
                                                R"(, "worker_count": )" + std::to_string(workers) +
                                                R"(, "data_folder": "data", "export_folder": "out",
                           "inject_folder": "inject", "memory": {"batch_size": 50},
                           "export": {"generate_sitemap": true, "related_seed": 2026})" +
                                                extra + "}");
  }

  // The rows of titles_, written anew.
  void writeDatabase() {
    std::string sql =
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);";
    for (const auto& [id, title] : titles_) {
      const auto slug = slugs_.find(id);
      sql += "INSERT INTO posts VALUES (" + std::to_string(id) + ", 'k', '" +
             (slug != slugs_.end() ? slug->second : "p" + std::to_string(id)) +
             "', '[{\"image_url\":\"https://img/1.jpg\"}]', '" + title + "', '<p>text " +
             std::to_string(id) + "</p>', '2024-03-05 14:30:00');";
    }
    fs::remove(file("data/posts.db"));
    testing::makeDatabase(file("data/posts.db"), sql);
  }

  // Runs the tool; returns the summary of a run that succeeded.
  testing::Summary run(const std::vector<std::string>& args = {}, int status = 0) {
    RunResult r = testing::runTool(dir_.path(), args);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    std::optional<testing::Summary> summary = testing::parseSummary(r.err);
    return summary.value_or(testing::Summary());
  }

  // The site folders' files, without the tool's state folder.
  std::map<std::string, std::string> sites(const std::string& root = "") {
    std::map<std::string, std::string> files = tree((root.empty() ? dir_.path() : root) + "/out");
    std::erase_if(files, [](const auto& f) { return f.first.starts_with(".bucketpress"); });
    return files;
  }

  // The sites of an export of the project as it is now into an empty
  // export folder, made in a copy of the project.
  std::map<std::string, std::string> freshSites() {
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    fs::remove_all(copy.file("out"));
    RunResult r = testing::runTool(copy.path(), {});
    EXPECT_EQ(r.status, 0) << r.err;
    return sites(copy.path());
  }

  // The files of the sites whose modification time differs between
  // `before` and now.
  std::set<std::string> touchedSince(const std::map<std::string, int64_t>& before) {
    std::set<std::string> touched;
    for (const auto& [path, time] : modificationTimes(file("out"))) {
      if (path.starts_with(".bucketpress/")) continue;
      auto it = before.find(path);
      if (it == before.end() || it->second != time) touched.insert(path);
    }
    return touched;
  }

  TempDir dir_;
  std::map<int, std::string> titles_;
  std::map<int, std::string> slugs_;  // "p<id>" when none
};

TEST_F(PublishTest, SameDataGiveTheSameSitesWithAnyNumberOfWorkers) {
  std::map<int, std::map<std::string, std::string>> byWorkers;
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    fs::remove_all(file("out"));
    writeConfig(workers);
    const testing::Summary first = run();
    EXPECT_EQ(first.pagesWritten, kRows);
    byWorkers[workers] = sites();
    const std::map<std::string, int64_t> times = modificationTimes(file("out"));

    // Nothing changed: every file, the index pages and sitemaps too, is
    // left as it is.
    const testing::Summary again = run();
    EXPECT_EQ(again.pagesWritten, 0);
    EXPECT_EQ(again.pagesUnchanged, kRows);
    EXPECT_EQ(again.pagesRemoved, 0);
    EXPECT_EQ(sites(), byWorkers[workers]);
    EXPECT_EQ(touchedSince(times), std::set<std::string>());
    EXPECT_EQ(modificationTimes(file("out")), times);  // the manifests too
  }
  EXPECT_EQ(byWorkers[1], byWorkers[2]);
  // The related lists are drawn, not the whole window in order.
  EXPECT_NE(byWorkers[1]["f/p50.html"].find("related: "), std::string::npos);
}

TEST_F(PublishTest, AChangedRowRewritesOnlyThePagesWhoseBytesChange) {
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    writeConfig(workers);
    run();
    const std::map<std::string, std::string> before = sites();
    const std::map<std::string, int64_t> times = modificationTimes(file("out"));

    titles_[150] = "Title 150, edited " + std::to_string(workers);
    writeDatabase();
    const testing::Summary summary = run();
    const std::map<std::string, std::string> after = sites();
    std::set<std::string> changed;
    for (const auto& [path, content] : after) {
      if (before.at(path) != content) changed.insert(path);
    }
    // The page itself and the later pages that list it; nothing of site f.
    EXPECT_TRUE(changed.contains("g/p150.html"));
    EXPECT_LT(changed.size(), 30u);
    for (const std::string& path : changed) EXPECT_TRUE(path.starts_with("g/")) << path;
    EXPECT_EQ(touchedSince(times), changed);
    EXPECT_EQ(summary.pagesWritten, static_cast<int64_t>(changed.size()));
    EXPECT_EQ(summary.pagesUnchanged, kRows - summary.pagesWritten);
  }
}

// Whatever a page is made from changes, the next run gives the sites a
// fresh export gives.
TEST_F(PublishTest, ARunOverAnEarlierExportEqualsAFreshExport) {
  testing::writeFile(
      file("templates/modern.gohtml"),
      "<h1>{{.Title}}</h1>{{.Date}} {{.InjectFooter}} {{.Canonical}} {{.AuthorName}}\n"
      "{{range .RelatedArticles}}related: {{.Slug}} {{.Title}}\n{{end}}");
  testing::writeFile(file("inject/footer.php"), "<footer>one</footer>");
  run();
  const struct {
    const char* change;
    std::function<void()> make;
    bool pagesChange = true;
  } cases[] = {
      {"a title",
       [&] {
         titles_[5] = "Title 5, edited";
         writeDatabase();
       }},
      {"the page template",
       [&] {
         testing::writeFile(file("templates/modern.gohtml"),
                            "<h2>{{.Title}}</h2>{{.Date}} {{.InjectFooter}} {{.Canonical}} "
                            "{{.AuthorName}}\n");
       }},
      {"another template file", [&] { testing::writeFile(file("templates/extra.gohtml"), "x"); },
       false},
      {"the footer snippet", [&] { testing::writeFile(file("inject/footer.php"), "<footer/>"); }},
      {"an author",
       [&] {
         testing::writeFile(file("CREATE.csv"), "bucket,foldering,name\nb1,f,Ann\nb2,g,Eve\n");
       }},
      {"the storage endpoint",
       [&] { writeConfig(2, R"(, "storage_endpoint": "https://x.example")"); }},
      {"the seed", [&] { writeConfig(2, R"(, "export": {"related_seed": 7})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    const testing::Summary summary = run();
    EXPECT_EQ(summary.pagesWritten > 0, c.pagesChange);
    EXPECT_EQ(sites(), freshSites());
  }
}

TEST_F(PublishTest, ADeletedRowsPageGoesAndOtherFilesStay) {
  run();
  testing::writeFile(file("out/f/mine.html"), "the user's own page");
  testing::writeFile(file("out/f/notes/todo.txt"), "the user's own notes");

  // Row 7 goes: site f now ends with row 121, which leaves site g.
  titles_.erase(7);
  writeDatabase();
  const testing::Summary summary = run();
  EXPECT_EQ(summary.pagesRemoved, 2);
  EXPECT_FALSE(testing::exists(file("out/f/p7.html")));
  EXPECT_TRUE(testing::exists(file("out/f/p121.html")));
  EXPECT_FALSE(testing::exists(file("out/g/p121.html")));
  EXPECT_EQ(testing::readFile(file("out/f/mine.html")), "the user's own page");
  EXPECT_EQ(testing::readFile(file("out/f/notes/todo.txt")), "the user's own notes");
  EXPECT_EQ(testing::readFile(file("out/f/sitemap.xml")).find("p7.html"), std::string::npos);

  // A site whose files the user removed by hand is written again.
  fs::remove(file("out/g/p200.html"));
  fs::remove(file("out/g/index.html"));
  const testing::Summary again = run();
  EXPECT_EQ(again.pagesWritten, 1);
  EXPECT_TRUE(testing::exists(file("out/g/p200.html")));
  EXPECT_TRUE(testing::exists(file("out/g/index.html")));
}

// A file of the earlier export that this one does not write but keeps (the
// sitemap, once sitemaps are switched off) does not hide the pages listed
// after it from the look-up that tells the stale pages.
TEST_F(PublishTest, SwitchingSitemapsOffKeepsEveryPage) {
  for (int id : {3, 4, 5}) slugs_[id] = "t" + std::to_string(id);
  slugs_[6] = "zebra";
  writeDatabase();
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    fs::remove_all(file("out"));
    writeConfig(workers);
    run();
    const std::map<std::string, std::string> before = sites();
    ASSERT_TRUE(before.contains("f/sitemap.xml"));
    ASSERT_TRUE(before.contains("f/zebra.html"));

    writeConfig(workers, R"(, "export": {"generate_sitemap": false, "related_seed": 2026})");
    const testing::Summary summary = run();
    EXPECT_EQ(summary.pagesRemoved, 0);
    EXPECT_EQ(summary.pagesUnchanged, kRows);
    EXPECT_EQ(sites(), before);  // the earlier sitemap stays
  }
}

TEST_F(PublishTest, ADamagedManifestMeansEveryFileIsWritten) {
  run();
  const std::string manifest = file("out/.bucketpress/manifests/f.manifest");
  const std::string text = testing::readFile(manifest);
  ASSERT_TRUE(text.starts_with("bucketpress-manifest 1\n")) << text;
  const struct {
    const char* name;
    std::string damaged;
  } cases[] = {
      {"cut short", text.substr(0, text.size() / 2)},
      {"no closing line", text.substr(0, text.rfind("end "))},
      {"another format", "bucketpress-manifest 0\n" + text.substr(text.find('\n') + 1)},
      {"a path outside the folder",
       "bucketpress-manifest 1\n"
       "00000000000000000000000000000000 1 - - ../escape.html\nend 1\n"},
      {"not a manifest", std::string("\0\xff garbage", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeFile(manifest, c.damaged);
    const std::map<std::string, int64_t> times = modificationTimes(file("out"));
    const testing::Summary summary = run();
    EXPECT_EQ(summary.pagesWritten, kSplit);  // site f's pages; g's manifest is whole
    EXPECT_EQ(summary.pagesRemoved, 0);
    std::set<std::string> touched = touchedSince(times);
    EXPECT_TRUE(touched.contains("f/p1.html"));
    EXPECT_FALSE(touched.contains("g/p200.html"));
    EXPECT_EQ(testing::readFile(manifest), text);  // made anew
  }
  EXPECT_TRUE(testing::exists(file("out/g")));
}

TEST_F(PublishTest, AFailingRunRemovesNothing) {
  run();
  titles_.erase(3);
  writeDatabase();
  testing::writeFile(file("templates/index.gohtml"), "{{.NoSuchField}}");
  const testing::Summary failed = run({}, 1);
  EXPECT_EQ(failed.pagesRemoved, 0);
  EXPECT_TRUE(testing::exists(file("out/f/p3.html")));
  EXPECT_TRUE(testing::exists(file("out/g/p121.html")));

  // Once the export succeeds, the stale pages go.
  testing::writeFile(file("templates/index.gohtml"), "{{range .Articles}}{{.Slug}}\n{{end}}");
  const testing::Summary fixed = run();
  EXPECT_EQ(fixed.pagesRemoved, 2);
  EXPECT_FALSE(testing::exists(file("out/f/p3.html")));
  EXPECT_FALSE(testing::exists(file("out/g/p121.html")));
}

// A page edited by hand to the same size stays as edited (the tool does not
// read its pages back), until -write-all writes every file again.
TEST_F(PublishTest, WriteAllWritesEveryFileAgain) {
  run();
  std::string edited = testing::readFile(file("out/f/p1.html"));
  edited[1] = 'H';
  testing::writeFile(file("out/f/p1.html"), edited);
  EXPECT_EQ(run().pagesWritten, 0);
  EXPECT_EQ(testing::readFile(file("out/f/p1.html")), edited);

  const std::map<std::string, int64_t> times = modificationTimes(file("out"));
  const testing::Summary summary = run({"-write-all"});
  EXPECT_EQ(summary.pagesWritten, kRows);
  EXPECT_EQ(summary.pagesUnchanged, 0);
  std::set<std::string> touched = touchedSince(times);
  for (const char* path : {"f/p1.html", "g/p240.html", "f/index.html", "g/sitemap.xml"}) {
    EXPECT_TRUE(touched.contains(path)) << path;
  }
  EXPECT_TRUE(testing::readFile(file("out/f/p1.html")).starts_with("<h1>"));
}

// Two mappings that share a folder keep each other's pages: neither takes
// the other's pages of the previous run for stale ones.
TEST_F(PublishTest, MappingsThatShareAFolder) {
  testing::writeFile(file("CREATE.csv"), "bucket,foldering,name\nb1,f,Ann\nb2,f,Ann\n");
  run();
  const std::map<std::string, std::string> first = sites();
  const std::map<std::string, int64_t> times = modificationTimes(file("out"));
  const testing::Summary again = run();
  EXPECT_EQ(again.pagesRemoved, 0);
  EXPECT_EQ(sites(), first);
  EXPECT_TRUE(testing::exists(file("out/f/p1.html")));
  EXPECT_TRUE(testing::exists(file("out/f/p240.html")));

  // A row of the second mapping goes: only its page is removed.
  titles_.erase(240);
  writeDatabase();
  const testing::Summary removed = run();
  EXPECT_EQ(removed.pagesRemoved, 1);
  EXPECT_FALSE(testing::exists(file("out/f/p240.html")));
  EXPECT_TRUE(testing::exists(file("out/f/p1.html")));
  EXPECT_FALSE(touchedSince(times).contains("f/p1.html"));
}

}  // namespace
}  // namespace bp
