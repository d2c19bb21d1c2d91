// Copyright 2026 The bucketpress Authors.

#include <gtest/gtest.h>

#include "src/main.h"
#include "tests/testutil.h"

namespace bp {
namespace {

// Records the chunks each mapping receives.
struct Recorder {
  // One entry is added per Run call, in call order, so the index of an entry is the position of
  // the chunk in the run.
  struct Export {
    std::string folder;
    std::vector<std::string> slugs;
  };
  std::vector<Export> exports;

  // The returned lambda holds a raw pointer to this recorder, and every exporter it makes gets the
  // same one. The recorder must therefore stay in place until the export that uses the factory has
  // ended.
  ExporterFactory factory() {
    struct RecordingExporter : ChunkExporter {
      Recorder* rec;
      std::string folder;
      void Run(std::vector<Article> articles) override {
        Export e{folder, {}};
        // Only the slugs are kept: they are enough to show which articles landed in which chunk,
        // and in what order.
        for (const auto& a : articles) e.slugs.push_back(a.Slug);
        rec->exports.push_back(e);
      }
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
  // runExport gets the relative names "CREATE.csv" and "data", which are found under this root, so
  // it must be set before run().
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
    // There are six names, so `mappings` must not exceed 6: row i takes names[i - 1]. Row 2, for
    // example, reads "b2,f2,Ben".
    const char* names[] = {"Ada", "Ben", "Cal", "Dot", "Eve", "Fay"};
    for (int i = 1; i <= mappings; ++i) {
      csv += "b" + std::to_string(i) + ",f" + std::to_string(i) + "," + names[i - 1] + "\n";
    }
    testing::writeFile(dir.file("CREATE.csv"), csv);
  }

  // Returns the console text of one export. The recorder is not cleared here, so a test that calls
  // this more than once has to empty `exports` itself.
  std::string run(int64_t splitSize, int64_t batchSize) {
    Config config;
    config.SplitSize = splitSize;
    config.DataFolder = "data";
    config.Memory.BatchSize = batchSize;
    ::testing::internal::CaptureStdout();
    runExport(config, "CREATE.csv", recorder_.factory());
    return ::testing::internal::GetCapturedStdout();
  }

  testing::TempDir root_;
  Recorder recorder_;
};

TEST_F(DriverTest, WorkedExample) {
  makeProject(root_, 8, 4);
  // The chunks do not follow the batches: with a split of 3 and batches of 2, the second batch
  // (a3, a4) is divided between f1 and f2. The 8 articles make chunks of 3, 3 and 2, and f4 finds
  // nothing left.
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

TEST_F(DriverTest, ChunkingTable) {
  // `chunks` holds the expected chunk sizes in mapping order, and `skipped` the number of mappings
  // left without articles. In the last row a split of -1 becomes 5000, so all 7 articles go to the
  // first mapping and the second is skipped.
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
    // Each case has a folder of its own, which replaces the root that SetUp chose; TearDown resets
    // it after the last case.
    setProjectRoot(dir.path());
    // The recorder is shared by all cases, so chunks of the case before would otherwise be counted
    // again.
    recorder_.exports.clear();
    makeProject(dir, c.articles, c.mappings);
    std::string out = run(c.split, c.batch);
    std::vector<size_t> sizes;
    for (const auto& e : recorder_.exports) sizes.push_back(e.slugs.size());
    EXPECT_EQ(sizes, c.chunks) << c.articles << " articles";
    size_t skipped = 0;
    // The search resumes one character after each hit; starting at the hit itself would find it
    // forever.
    for (size_t p = out.find("SKIPPED"); p != std::string::npos; p = out.find("SKIPPED", p + 1)) {
      ++skipped;
    }
    EXPECT_EQ(skipped, static_cast<size_t>(c.skipped));
    // The total counts articles read, not exported: the first case prints 8 although its two
    // chunks hold 6.
    EXPECT_NE(out.find("Total articles streamed: " + std::to_string(c.batch ? c.articles : 0)),
              std::string::npos);
  }
}

}  // namespace
}  // namespace bp
