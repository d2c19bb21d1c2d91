// Copyright 2026 The bucketpress Authors.
//
// What a site's manifest costs an export: the digest of each row that a
// page's source hash is made from, listing the pages as they are written,
// sorting them by path, and the text form saved at the end. A site of 5,000
// pages, named like the pages of a generated corpus and listed in the order
// a chunk gives them.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "lib/base/hash.h"
#include "lib/base/manifest.h"
#include "lib/base/random.h"
#include "src/database.h"

namespace bp {
namespace {

constexpr size_t kPages = 5000;

std::vector<std::string> pagePaths() {
  static const char* const kWords[] = {"garden", "kitchen", "window", "olive", "river",
                                       "stone",  "coffee",  "paper",  "light", "table"};
  SplitMix64 rng(1);
  std::vector<std::string> paths;
  for (size_t i = 0; i < kPages; ++i) {
    paths.push_back(fmt::format("{}-{}-{}-{}.html", kWords[rng.below(10)], kWords[rng.below(10)],
                                kWords[rng.below(10)], rng.below(100000)));
  }
  return paths;
}

ManifestEntry pageEntry(const std::string& path, int64_t n) {
  return ManifestEntry{18000 + n, hashContent(path), "", hash64(path, 1)};
}

// Lists the pages and sorts the list, as an export does with its pages.
void BM_ManifestListAndSort(benchmark::State& state) {
  const std::vector<std::string> paths = pagePaths();
  for (auto _ : state) {
    Manifest m;
    m.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      m.add(paths[i], pageEntry(paths[i], static_cast<int64_t>(i)));
    }
    m.sort();
    benchmark::DoNotOptimize(m.files().data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}
BENCHMARK(BM_ManifestListAndSort);

// The text form of a sorted list.
void BM_ManifestSerialize(benchmark::State& state) {
  const std::vector<std::string> paths = pagePaths();
  Manifest m;
  for (size_t i = 0; i < paths.size(); ++i) {
    m.add(paths[i], pageEntry(paths[i], static_cast<int64_t>(i)));
  }
  m.sort();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = m.serialize();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(m.files().size()));
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ManifestSerialize);

// The digest of a row of about 8 KB of content and six images, as the
// stream takes it for every row it reads.
void BM_ArticleDigest(benchmark::State& state) {
  Article a;
  a.Keyword = "blue kitchen ideas";
  a.Slug = "blue-kitchen-ideas-for-small-spaces";
  a.AITitle = "Blue Kitchen Ideas for Small Spaces";
  a.CreatedAt = "2024-01-02T10:00:00Z";
  while (a.AIContent.size() < 8000) {
    a.AIContent +=
        "<p>Lorem ipsum dolor sit amet, <strong>consectetur</strong> adipiscing elit, "
        "sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>\n";
  }
  for (int i = 0; i < 6; ++i) {
    a.Images.push_back({fmt::format("https://cdn.example.com/bucket/image-{}.jpg", i),
                        fmt::format("Blue kitchen idea {}", i)});
  }
  std::string scratch;
  for (auto _ : state) benchmark::DoNotOptimize(articleDigest(a, &scratch));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.AIContent.size()));
}
BENCHMARK(BM_ArticleDigest);

}  // namespace
}  // namespace bp

BENCHMARK_MAIN();
