// Copyright 2026 The bucketpress Authors.
//
// Throughput of the article stream: 100,000 generated rows (a few KB of
// content and several images each) streamed to a consumer that only counts
// them, beside the sqlite3 command-line shell reading the same rows into
// /dev/null. Run: build with -DBP_BUILD_BENCH=ON, then ./stream_bench.

#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "src/database.h"
#include "src/main.h"

namespace {

constexpr int kRows = 100000;
constexpr int64_t kBatch = 1000;

// A temporary project whose data folder holds one database of kRows rows.
struct Corpus {
  std::filesystem::path root;

  Corpus() {
    root = std::filesystem::temp_directory_path() / fmt::format("bp-stream-bench-{}", getpid());
    std::filesystem::create_directories(root / "data");
    sqlite3* db = nullptr;
    sqlite3_open((root / "data" / "posts.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword "
                 "TEXT, slug TEXT, images TEXT, ai_title TEXT, ai_content TEXT, created_at "
                 "DATETIME); BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO posts VALUES (?, ?, ?, ?, ?, ?, ?)", -1, &ins, nullptr);
    std::mt19937 rng(42);
    std::string paragraph =
        "<p>Warm wood, soft linen and a palette of sage and cream make this room feel calm "
        "and lived in. Layer textures, keep surfaces clear and let daylight do the rest.</p>\n";
    for (int i = 1; i <= kRows; ++i) {
      std::string content = "<h2>Ideas</h2>\n";
      int paragraphs = 12 + static_cast<int>(rng() % 20);
      for (int p = 0; p < paragraphs; ++p) content += paragraph;
      std::string images = "[";
      int n = 2 + static_cast<int>(rng() % 5);
      for (int k = 0; k < n; ++k) {
        images += fmt::format(R"({}{{"image_url":"https://img.example.com/{}/{}.jpg","title":"Cozy room {}"}})",
                              k ? "," : "", i, k, k);
      }
      images += "]";
      std::string slug = fmt::format("cozy-room-ideas-{}", i);
      sqlite3_bind_int64(ins, 1, i);
      sqlite3_bind_text(ins, 2, "cozy room ideas", -1, SQLITE_STATIC);
      sqlite3_bind_text(ins, 3, slug.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 4, images.c_str(), -1, SQLITE_TRANSIENT);
      if (i % 10 < 7) {
        sqlite3_bind_text(ins, 5, "Cozy Room Ideas", -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_null(ins, 5);
      }
      sqlite3_bind_text(ins, 6, content.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 7, "2024-03-05 10:30:00", -1, SQLITE_STATIC);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    bp::setProjectRoot(root.string());
  }
  ~Corpus() { std::filesystem::remove_all(root); }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

// Streams the corpus to a consumer that counts the articles. With
// `recycle`, as the export driver streams: the consumer hands every article
// back, and the stream reads the next rows into them.
void streamCorpus(benchmark::State& state, bool recycle) {
  corpus();
  int64_t count = 0;
  for (auto _ : state) {
    bp::BoundedQueue<bp::Article> out(kBatch);
    bp::BoundedQueue<bp::Completion> done(1);
    bp::Recycler<bp::Article> spares(5000 + kBatch, 64);
    bp::Recycler<bp::Article>* pool = recycle ? &spares : nullptr;
    std::thread t([&] { bp::streamArticles("data", kBatch, out, done, pool); });
    count = 0;
    while (auto a = out.receive()) {
      ++count;
      if (pool != nullptr) pool->give(std::move(*a), /*flush=*/true);
    }
    t.join();
    if (!done.receive()->ok()) state.SkipWithError("stream failed");
  }
  state.counters["rows"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StreamArticles(benchmark::State& state) { streamCorpus(state, false); }
BENCHMARK(BM_StreamArticles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamRecycledArticles(benchmark::State& state) { streamCorpus(state, true); }
BENCHMARK(BM_StreamRecycledArticles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Shell(benchmark::State& state) {
  const std::string db = (corpus().root / "data" / "posts.db").string();
  const std::string cmd = fmt::format(
      "sqlite3 '{}' \"SELECT id, keyword, slug, images, ai_title, ai_content, created_at FROM "
      "posts WHERE id > 0 AND images IS NOT NULL AND images != '' AND images != '[]' AND "
      "ai_content IS NOT NULL AND TRIM(ai_content) != '' ORDER BY id ASC\" > /dev/null",
      db);
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Sqlite3Shell)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
