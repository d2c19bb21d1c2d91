// Copyright 2026 The bucketpress Authors.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

#include <fmt/format.h>

#include "src/driver.h"
#include "tests/testutil.h"

namespace bp {
namespace {

// Records the chunks each mapping receives.
struct Recorder {
  struct Export {
    std::string folder;
    std::vector<std::string> slugs;
  };
  std::vector<Export> exports;
  std::set<std::string> failing;

  ExporterFactory factory() {
    // Writes every page but those whose slug is in `failing`.
    struct RecordingExporter : ChunkExporter {
      Recorder* rec;
      std::string folder;
      ExportTally counts;
      void Run(std::vector<Article> articles) override {
        Export e{folder, {}};
        for (const auto& a : articles) {
          e.slugs.push_back(a.Slug);
          if (rec->failing.count(a.Slug)) {
            counts.pageFailed("error rendering " + a.Slug + ":\nbad", "bad");
          } else {
            ++counts.pagesWritten;
          }
        }
        rec->exports.push_back(e);
      }
      ExportTally tally() const override { return counts; }
    };
    return [this](const Config&, const Mapping& m) {
      auto e = std::make_unique<RecordingExporter>();
      e->rec = this;
      e->folder = m.Foldering;
      return e;
    };
  }
};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { setProjectRoot(root_.path()); }
  void TearDown() override { setProjectRoot(""); }

  // A database of `n` articles a1..an, and a mapping file with `mappings` rows,
  // in the project folder `dir`.
  static void makeProject(const testing::TempDir& dir, int n, int mappings) {
    std::string sql =
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);";
    for (int i = 1; i <= n; ++i) {
      sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k', 'a" + std::to_string(i) +
             "', '[{\"image_url\":\"x\"}]', NULL, '<p>c</p>', '2024-01-01');";
    }
    testing::makeDatabase(dir.file("data/posts.db"), sql);
    std::string csv = "bucket,foldering,name\n";
    const char* names[] = {"Ada", "Ben", "Cal", "Dot", "Eve", "Fay"};
    for (int i = 1; i <= mappings; ++i) {
      csv += "b" + std::to_string(i) + ",f" + std::to_string(i) + "," + names[i - 1] + "\n";
    }
    testing::writeFile(dir.file("CREATE.csv"), csv);
  }

  std::string run(int64_t splitSize, int64_t batchSize) {
    Config config;
    config.SplitSize = splitSize;
    config.DataFolder = "data";
    config.Memory.BatchSize = batchSize;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    summary_ = runExport(config, "CREATE.csv", recorder_.factory());
    err_ = ::testing::internal::GetCapturedStderr();
    return ::testing::internal::GetCapturedStdout();
  }

  ExportSummary summary_;
  std::string err_;  // the closing summary

  testing::TempDir root_;
  Recorder recorder_;
};

TEST_F(DriverTest, WorkedExample) {
  makeProject(root_, 8, 4);
  std::string out = run(3, 2);
  EXPECT_EQ(out,
            "Found 4 bucket mappings in CREATE.csv\n"
            "Streaming articles from database...\n"
            "\n[f1] Bucket: b1 | Name: Ada | Articles: 3\n"
            "\n[f2] Bucket: b2 | Name: Ben | Articles: 3\n"
            "\n[f3] Bucket: b3 | Name: Cal | Articles: 2\n"
            "\n[f4] SKIPPED - no articles left\n"
            "\nTotal articles streamed: 8\n"
            "========================================\n"
            "All exports completed!\n");
  ASSERT_EQ(recorder_.exports.size(), 3u);
  EXPECT_EQ(recorder_.exports[0].slugs, (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(recorder_.exports[2].folder, "f3");
  EXPECT_EQ(recorder_.exports[2].slugs, (std::vector<std::string>{"a7", "a8"}));
}

// Articles beyond the last mapping go straight back to the stream. With a
// batch larger than a chunk, the stream can be waiting for exactly those
// articles while the driver waits for the stream's next page; the run must
// still read every row to the end.
TEST_F(DriverTest, ArticlesBeyondTheMappingsNeverStallTheStream) {
  makeProject(root_, 400, 1);
  std::future<std::string> out =
      std::async(std::launch::async, [this] { return run(/*splitSize=*/5, /*batchSize=*/10); });
  if (out.wait_for(testing::hangTimeout(std::chrono::seconds(60))) != std::future_status::ready) {
    ADD_FAILURE() << "the export stalled";
    std::fflush(stdout);
    std::_Exit(1);  // the stalled threads cannot be joined
  }
  EXPECT_NE(out.get().find("Total articles streamed: 400\n"), std::string::npos);
  ASSERT_EQ(recorder_.exports.size(), 1u);
  EXPECT_EQ(recorder_.exports[0].slugs.size(), 5u);
}

TEST_F(DriverTest, FiguresOfTheSitesAreSummed) {
  makeProject(root_, 8, 4);
  recorder_.failing = {"a5", "a8"};
  run(3, 2);
  EXPECT_EQ(summary_.sites, 3);  // f4 is skipped and not counted
  EXPECT_EQ(summary_.tally.pagesWritten, 6);
  EXPECT_EQ(summary_.tally.pagesFailed, 2);
  EXPECT_EQ(summary_.exitStatus(), 1);
  // The first failure is that of the earliest site; a line break in its text
  // would break the summary's lines.
  EXPECT_EQ(summary_.tally.firstFailure, "error rendering a5:\nbad");
  EXPECT_TRUE(err_.ends_with(
      "bucketpress: 2 pages failed: bad\n"
      "bucketpress: 2 failures (2 pages, 0 other), all in the warnings above; the first: error "
      "rendering a5:\\nbad\n"))
      << err_;
  // Before it, what the project lacks: it has no scripts and no templates.
  const std::string notes = err_.substr(0, err_.size() - summaryText(summary_).size());
  EXPECT_EQ(err_, notes + summaryText(summary_));
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 4) << notes;
  EXPECT_NE(notes.find("bucketpress: script " + root_.file("head1.js") +
                       " is missing: every page links it, and no site gets a copy\n"),
            std::string::npos)
      << notes;

  ExportSummary clean;
  clean.sites = 1;
  clean.tally.pagesWritten = 1;
  clean.seconds = 0.5;
  EXPECT_EQ(summaryText(clean),
            "bucketpress: 1 site exported, 1 page: 1 written, 0 unchanged, 0 removed, 0 failed, "
            "0.50 s (2 pages/s)\n");
  EXPECT_EQ(clean.exitStatus(), 0);
}

// A data folder without a database file (none at all, or only files of
// other names) is said, and fails the run; the console lines stay as they
// are.
TEST_F(DriverTest, NoDatabaseFile) {
  for (const char* other : {"", "posts.sqlite3"}) {
    SCOPED_TRACE(other);
    testing::TempDir dir;
    setProjectRoot(dir.path());
    makeProject(dir, 3, 1);
    std::filesystem::remove(dir.file("data/posts.db"));
    if (*other != '\0') testing::writeFile(dir.file(std::string("data/") + other), "x");
    const std::string out = run(5, 10);
    const std::string lookalike =
        *other == '\0' ? ""
                        : std::string("; ") + other +
                              " looks like a database, but only files ending in .db or .sqlite "
                              "are read: rename it";
    EXPECT_TRUE(err_.starts_with("bucketpress: no database file (*.db) in " + dir.file("data") +
                                 lookalike + "\nbucketpress: 0 sites exported"))
        << err_;
    EXPECT_EQ(summary_.exitStatus(), 1);
    EXPECT_NE(out.find("[f1] SKIPPED - no articles left"), std::string::npos) << out;
  }
}

// The closing summary groups failures by cause, most frequent first, in
// numbers that add up to the failure line's, which splits them into pages
// and the rest; it says how many sites exported no page.
TEST(SummaryText, GroupsFailuresByCause) {
  ExportTally site1;
  for (int i = 0; i < 4; ++i) site1.pageFailed("error rendering a" + std::to_string(i) + ": T", "T");
  site1.otherFailed("error rendering index: I");
  ExportTally site2;
  site2.pagesWritten = 3;
  site2.pageFailed("error rendering b: T", "T");
  site2.otherFailed("error rendering index: I");
  for (int i = 0; i < 6; ++i) site2.pageFailed("x" + std::to_string(i));
  ExportSummary summary;
  summary.sites = 2;
  summary.sitesWithoutPages = 1;
  summary.tally = site1;
  summary.tally.add(site2);
  summary.seconds = 1;
  summary.deploy.emplace();
  summary.deploy->sites = 2;
  summary.deploy->failedSites = 1;
  EXPECT_EQ(summaryText(summary),
            "bucketpress: 2 sites exported, 14 pages: 3 written, 0 unchanged, 0 removed, 11 failed, "
            "1.00 s (3 pages/s)\n"
            "bucketpress: 2 sites deployed, 1 failed: 0 files uploaded, 0 unchanged, 0 deleted, 0 "
            "failed, 0.00 s\n"
            "bucketpress: 1 of 2 sites exported no page\n"
            "bucketpress: 5 pages failed: T\n"
            "bucketpress: 2 other failures: error rendering index: I\n"
            "bucketpress: 1 page failed: x0\n"
            "bucketpress: 1 page failed: x1\n"
            "bucketpress: 1 page failed: x2\n"
            "bucketpress: 1 site not deployed in full: see the Error: lines above\n"
            "bucketpress: 3 more failures of other causes, in the warnings above\n"
            "bucketpress: 14 failures (11 pages, 3 other), all in the warnings and errors above; "
            "the first: error rendering a0: T\n");

  // One failure is said once, by the last line.
  ExportSummary one;
  one.sites = 1;
  one.tally.otherFailed("could not create sitemap: full");
  one.seconds = 1;
  EXPECT_EQ(summaryText(one),
            "bucketpress: 1 site exported, 0 pages: 0 written, 0 unchanged, 0 removed, 0 failed, "
            "1.00 s (0 pages/s)\n"
            "bucketpress: 1 failure (0 pages, 1 other), all in the warnings above; the first: "
            "could not create sitemap: full\n");

  // Causes past the ones a tally keeps are still counted.
  ExportTally many;
  for (size_t i = 0; i < ExportTally::kMaxCauses + 3; ++i) many.pageFailed(std::to_string(i));
  EXPECT_EQ(many.causes.size(), ExportTally::kMaxCauses);
  EXPECT_EQ(many.otherCauses, 3);
}

TEST(UnlistedNote, OnlyWithoutSitemapsAndForPagesBeyondTheIndex) {
  ExportSettings off;
  ExportSettings sitemap;
  sitemap.GenerateSitemap = true;
  ExportSettings listing;
  listing.ListingPages = true;
  EXPECT_EQ(beyondIndex(20), 0);
  EXPECT_EQ(beyondIndex(21), 1);
  EXPECT_EQ(unlistedNote(off, 20, 0), "");
  EXPECT_EQ(unlistedNote(sitemap, 5000, 4980), "");
  EXPECT_EQ(unlistedNote(off, 5000, 4980),
            "4980 of 5000 pages are in no sitemap and on no index page: crawlers reach them only "
            "through the links of your templates (related lists, older and newer links); set "
            "export.generate_sitemap or export.listing_pages to true in config.json");
  EXPECT_EQ(unlistedNote(listing, 21, 1),
            "1 of 21 pages are in no sitemap: crawlers reach them only through the links of your "
            "templates (listing pages, related lists); set export.generate_sitemap to true in "
            "config.json");
}

TEST_F(DriverTest, ChunkingTable) {
  const struct {
    int articles, mappings;
    int64_t split, batch;
    std::vector<size_t> chunks;
    int skipped;
  } cases[] = {
      {8, 2, 3, 2, {3, 3}, 0},        // surplus articles are counted, exported nowhere
      {6, 3, 3, 1, {3, 3}, 1},        // exact multiple: no partial chunk, f3 skipped
      {2, 3, 5, 10, {2}, 2},          // shorter than one chunk
      {4, 2, 0, 0, {}, 2},            // batch size 0 streams nothing
      {7, 2, -1, 0, {}, 2},           // split size below 1 means 5000
      {7, 2, -1, 3, {7}, 1},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    setProjectRoot(dir.path());
    recorder_.exports.clear();
    makeProject(dir, c.articles, c.mappings);
    std::string out = run(c.split, c.batch);
    std::vector<size_t> sizes;
    for (const auto& e : recorder_.exports) sizes.push_back(e.slugs.size());
    EXPECT_EQ(sizes, c.chunks) << c.articles << " articles";
    size_t skipped = 0;
    for (size_t p = out.find("SKIPPED"); p != std::string::npos; p = out.find("SKIPPED", p + 1)) {
      ++skipped;
    }
    EXPECT_EQ(skipped, static_cast<size_t>(c.skipped));
    // Articles beyond what the mappings take are said, without failing.
    size_t exported = 0;
    for (size_t n : sizes) exported += n;
    const size_t leftOver = c.batch == 0 ? 0 : c.articles - exported;
    const std::string said =
        fmt::format("bucketpress: {} article{} not exported: the mapping file's {} site{} take{} "
                    "{} each\n",
                    leftOver, leftOver == 1 ? "" : "s", c.mappings, c.mappings == 1 ? "" : "s",
                    c.mappings == 1 ? "s" : "", c.split < 1 ? 5000 : c.split);
    EXPECT_EQ(err_.find(said) != std::string::npos, leftOver > 0) << err_;
    // A batch size of 0 reads nothing, and the run says so and fails.
    EXPECT_EQ(err_.starts_with("bucketpress: memory.batch_size is 0: no article is read\n"),
              c.batch == 0);
    EXPECT_EQ(summary_.exitStatus(), c.batch == 0 ? 1 : 0);
    EXPECT_NE(out.find("Total articles streamed: " + std::to_string(c.batch ? c.articles : 0)),
              std::string::npos);
  }
}

}  // namespace
}  // namespace bp
