// Copyright 2026 The bucketpress Authors.
//
// Shards, with the real binary on a small generated database: the shards of
// a run together write exactly the sites of one whole run, each prints the
// lines of its own mappings only, and none touches another's site folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;
using testing::tree;

// Five sites of 30 articles and 7 articles more than they take; two workers
// share a chunk.
constexpr int kSplit = 30;
constexpr int kMappings = 5;
constexpr int kRows = kMappings * kSplit + 7;

class ShardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(file("config.json"),
                       R"({"split_size": 30, "worker_count": 2, "data_folder": "data",
                           "export_folder": "out", "inject_folder": "inject",
                           "memory": {"batch_size": 8},
                           "export": {"generate_sitemap": true, "related_seed": 7}})");
    std::string csv = "bucket,foldering,name\n";
    for (int i = 0; i < kMappings; ++i) {
      csv += "b" + std::to_string(i) + ",f" + std::to_string(i) + ",N" + std::to_string(i) + "\n";
    }
    testing::writeFile(file("CREATE.csv"), csv);
    testing::writeFile(file("templates/modern.gohtml"),
                       "<h1>{{.Title}}</h1>\n{{range .RelatedArticles}}related: {{.Slug}}\n{{end}}");
    testing::writeFile(file("templates/index.gohtml"), "{{range .Articles}}{{.Slug}}\n{{end}}");
    testing::writeScripts(file("inject"));
    writeDatabase(0);
  }

  std::string file(const std::string& rel) const { return dir_.file(rel); }

  // kRows rows, with ids that leave gaps and a few rows between them that
  // do not qualify (no images, blank content), which a shard must pass over
  // like a whole run does. `skip`: a qualifying row left out (0: none).
  void writeDatabase(int skip) {
    std::string sql =
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);";
    for (int i = 1; i <= kRows; ++i) {
      const std::string id = std::to_string(3 * i);
      if (i != skip) {
        sql += "INSERT INTO posts VALUES (" + id + ", 'k', 'p" + std::to_string(i) +
               "', '[{\"image_url\":\"https://img/1.jpg\"}]', 'Title " + std::to_string(i) +
               "', '<p>text</p>', '2024-03-05 14:30:00');";
      }
      if (i % 10 == 0) {
        sql += "INSERT INTO posts VALUES (" + id + " + 1, 'k', 'x" + id +
               "', '[]', 'none', '<p>text</p>', '2024-03-05');";
        sql += "INSERT INTO posts VALUES (" + id + " + 2, 'k', 'y" + id +
               "', '[{\"image_url\":\"u\"}]', 'blank', '   ', '2024-03-05');";
      }
    }
    fs::remove(file("data/posts.db"));
    testing::makeDatabase(file("data/posts.db"), sql);
  }

  RunResult run(const std::vector<std::string>& args) {
    return testing::runTool(dir_.path(), args);
  }

  TempDir dir_;
};

// The site folders' files, without the tool's state folder.
std::map<std::string, std::string> sites(const std::string& out) {
  std::map<std::string, std::string> files = tree(out);
  std::erase_if(files, [](const auto& f) { return f.first.starts_with(".bucketpress"); });
  return files;
}

// Standard error from the closing summary on.
std::string summaryOf(const std::string& err) {
  const size_t at = err.find("bucketpress: shard ");
  return at == std::string::npos ? err : err.substr(at);
}

TEST_F(ShardTest, ShardsTogetherWriteTheSitesOfOneRun) {
  RunResult whole = run({});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::map<std::string, std::string> want = sites(file("out"));
  ASSERT_EQ(want.count("f4/p150.html"), 1u);
  ASSERT_NE(whole.err.find("bucketpress: 7 articles not exported"), std::string::npos);

  for (int n : {2, 3, 7}) {
    SCOPED_TRACE(n);
    fs::remove_all(file("out"));
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(k);
      const std::string shard = std::to_string(k) + "/" + std::to_string(n);
      RunResult r = run({"-shard", shard});
      ASSERT_EQ(r.status, 0) << r.err;
      // Its own mappings' lines, and those only.
      int own = 0;
      for (int i = 0; i < kMappings; ++i) {
        const bool mine = i % n == k;
        own += mine ? 1 : 0;
        const std::string line = "[f" + std::to_string(i) + "] Bucket: b" + std::to_string(i);
        EXPECT_EQ(r.out.find(line) != std::string::npos, mine) << line << "\n" << r.out;
        EXPECT_EQ(fs::exists(file("out/f" + std::to_string(i))), i % n <= k) << i;
      }
      EXPECT_EQ(r.out.find("SKIPPED"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Total articles streamed: " + std::to_string(own * kSplit) + "\n"),
                std::string::npos)
          << r.out;
      // The shard of the last mapping reports the articles no site takes.
      std::string err = r.err;
      const std::string leftover =
          "bucketpress: 7 articles not exported: the mapping file's 5 sites take 30 each\n";
      const bool last = (kMappings - 1) % n == k;
      if (last) {
        ASSERT_TRUE(err.starts_with(leftover)) << err;
        err.erase(0, leftover.size());
      }
      std::optional<testing::Summary> summary = testing::parseSummary(err);
      ASSERT_TRUE(summary.has_value());
      EXPECT_EQ(summary->shard, shard);
      EXPECT_EQ(summary->sites, own);
      EXPECT_EQ(summary->pagesWritten, own * kSplit);
    }
    EXPECT_EQ(sites(file("out")), want);
  }
}

TEST_F(ShardTest, AShardLeavesTheOtherShardsFoldersAlone) {
  ASSERT_EQ(run({}).status, 0);
  const std::map<std::string, int64_t> before = testing::modificationTimes(file("out"));
  // A row of the first chunk goes: every chunk after it shifts by one, so
  // every site changes and the last page of each would be stale.
  writeDatabase(5);
  RunResult r = run({"-shard", "1/3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<testing::Summary> summary = testing::parseSummary(summaryOf(r.err));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->sites, 2);  // f1 and f4
  EXPECT_GT(summary->pagesRemoved, 0);
  const std::map<std::string, int64_t> after = testing::modificationTimes(file("out"));
  for (const auto& [path, time] : before) {
    if (path.starts_with("f1/") || path.starts_with("f4/") || path.starts_with(".bucketpress/")) {
      continue;
    }
    ASSERT_TRUE(after.contains(path)) << path << " is gone";
    EXPECT_EQ(after.at(path), time) << path;
  }
}

// Mappings of two shards that share a folder: neither shard takes the
// other's pages for stale ones, whatever order they run in.
TEST_F(ShardTest, AFolderOfTwoShardsKeepsBothShardsPages) {
  testing::writeFile(file("CREATE.csv"), "bucket,foldering,name\nb0,f,A\nb1,f,B\n");
  for (const char* shard : {"0/2", "1/2", "0/2", "1/2"}) {
    SCOPED_TRACE(shard);
    RunResult r = run({"-shard", shard});
    ASSERT_EQ(r.status, 0) << r.err;
    std::optional<testing::Summary> summary = testing::parseSummary(summaryOf(r.err));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->pagesRemoved, 0);
  }
  for (int i = 1; i <= 2 * kSplit; ++i) {
    EXPECT_TRUE(fs::exists(file("out/f/p" + std::to_string(i) + ".html"))) << i;
  }
}

TEST_F(ShardTest, MalformedShardsAreOptionErrors) {
  for (const char* bad : {"3/3", "-1/2", "a/b", "0/0", "1", "1/", "/2", "1/2/3", "+1/2", " 1/2", ""}) {
    SCOPED_TRACE(bad);
    RunResult r = run({"-shard", bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("invalid value \"" + std::string(bad) + "\" for flag -shard: "))
        << r.err;
    EXPECT_NE(r.err.find("\nUsage of "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(file("out")));
  }
}

}  // namespace
}  // namespace bp
