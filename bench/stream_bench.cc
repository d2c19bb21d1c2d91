// Copyright 2026 The bucketpress Authors.
//
// Throughput of the article stream: 100,000 generated rows (a few KB of
// content and several images each) streamed to a consumer that only counts
// them, beside the sqlite3 command-line shell reading the same rows into
// /dev/null. Run: build with -DBP_BUILD_BENCH=ON, then ./stream_bench, or
// BP_STREAM_BENCH_PROJECT=<project folder> ./stream_bench for the rows of
// that project's data folder instead.

#include <sqlite3.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/database.h"
#include "src/project.h"

namespace {

constexpr int kRows = 100000;
constexpr int64_t kBatch = 1000;

// A temporary project whose data folder holds one database of kRows rows,
// or the project named by BP_STREAM_BENCH_PROJECT (the corpus of
// bench/run_export_bench.sh, say: rows of varying size), streamed as it is.
struct Corpus {
  std::filesystem::path root;
  bool owned = true;

  Corpus() {
    if (const char* project = std::getenv("BP_STREAM_BENCH_PROJECT"); project && *project) {
      root = project;
      owned = false;
      bp::setProjectRoot(root.string());
      return;
    }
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
  ~Corpus() {
    if (owned) std::filesystem::remove_all(root);
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

// How the consumer of a benchmark hands articles back to the stream.
enum class Recycling {
  kNone,      // drops them: the stream makes a new one for every row
  kAtOnce,    // gives each back as it arrives
  kByChunks,  // keeps a chunk of 5,000 and gives it back whole, as an export does:
              // the stream then fills articles that held other rows a chunk ago
};

// Streams the corpus to a consumer that counts the articles.
void streamCorpus(benchmark::State& state, Recycling recycling) {
  constexpr size_t kChunk = 5000;
  corpus();
  int64_t count = 0;
  for (auto _ : state) {
    bp::BoundedQueue<bp::Article> out(kBatch);
    bp::BoundedQueue<bp::Completion> done(1);
    bp::Recycler<bp::Article> spares(kChunk + kBatch, 64);
    bp::Recycler<bp::Article>* pool = recycling == Recycling::kNone ? nullptr : &spares;
    std::thread t([&] { bp::streamArticles("data", kBatch, out, done, pool); });
    count = 0;
    std::vector<bp::Article> chunk;
    while (auto a = out.receive()) {
      ++count;
      if (recycling == Recycling::kAtOnce) {
        pool->give(std::move(*a), /*flush=*/true);
      } else if (recycling == Recycling::kByChunks) {
        chunk.push_back(std::move(*a));
        if (chunk.size() == kChunk) {
          pool->giveAll(chunk, /*flush=*/true);
          chunk.clear();
        }
      }
    }
    t.join();
    if (!done.receive()->ok()) state.SkipWithError("stream failed");
  }
  state.counters["rows"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_StreamArticles(benchmark::State& state) { streamCorpus(state, Recycling::kNone); }
BENCHMARK(BM_StreamArticles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamRecycledArticles(benchmark::State& state) {
  streamCorpus(state, Recycling::kAtOnce);
}
BENCHMARK(BM_StreamRecycledArticles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamRecycledByChunks(benchmark::State& state) {
  streamCorpus(state, Recycling::kByChunks);
}
BENCHMARK(BM_StreamRecycledByChunks)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char* kShellFilter =
    "FROM posts WHERE id > 0 AND images IS NOT NULL AND images != '' AND images != '[]' AND "
    "ai_content IS NOT NULL AND TRIM(ai_content) != ''";

// The rows of the database file `db` that the stream delivers.
int64_t rowsDelivered(const std::string& db) {
  sqlite3* handle = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int64_t rows = 0;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(handle, fmt::format("SELECT count(*) {}", kShellFilter).c_str(), -1,
                         &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    rows = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return rows;
}

void BM_Sqlite3Shell(benchmark::State& state) {
  const std::string db = (corpus().root / "data" / "posts.db").string();
  if (!std::filesystem::exists(db)) {
    state.SkipWithError("the project has no data/posts.db");
    return;
  }
  const std::string cmd = fmt::format(
      "sqlite3 '{}' \"SELECT id, keyword, slug, images, ai_title, ai_content, created_at {} "
      "ORDER BY id ASC\" > /dev/null",
      db, kShellFilter);
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlite3 failed");
  }
  state.SetItemsProcessed(state.iterations() * rowsDelivered(db));
}
BENCHMARK(BM_Sqlite3Shell)->Unit(benchmark::kMillisecond)->UseRealTime();

// A shard's way to its chunk: the time from the start of the stream to the
// first row of the last chunk of 5,000 (as for the last mapping of a run),
// the rows before it passed over by id. Compare with BM_StreamArticles, the
// whole stream, which a run without the id pass would read to get there.
void BM_ShardReachesTheLastChunk(benchmark::State& state) {
  constexpr int64_t kChunk = 5000;
  corpus();
  int64_t first = -1;
  for (auto _ : state) {
    // The rows of every file, counted with the stream's own rule.
    int64_t rows = 0;
    for (const auto& e : std::filesystem::directory_iterator(corpus().root / "data")) {
      if (e.path().extension() == ".db") rows += rowsDelivered(e.path().string());
    }
    const int64_t lastChunk = (rows - 1) / kChunk;
    bp::StreamShare share;
    share.nextRun = [&](int64_t pos) {
      return pos < (lastChunk + 1) * kChunk
                 ? bp::StreamShare::Run{lastChunk * kChunk, (lastChunk + 1) * kChunk}
                 : bp::StreamShare::Run{};
    };
    bp::BoundedQueue<bp::Article> out(kBatch);
    bp::BoundedQueue<bp::Completion> done(1);
    const auto start = std::chrono::steady_clock::now();
    std::thread t([&] { bp::streamArticles("data", kBatch, out, done, nullptr, &share); });
    std::optional<bp::Article> a = out.receive();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    first = a ? a->ID : -1;
    while (out.receive()) {
    }
    t.join();
    if (!done.receive()->ok() || !a) state.SkipWithError("stream failed");
    state.counters["passed_over"] = static_cast<double>(lastChunk * kChunk);
  }
  state.counters["first_id"] = static_cast<double>(first);
}
BENCHMARK(BM_ShardReachesTheLastChunk)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
