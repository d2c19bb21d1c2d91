// Copyright 2026 The bucketpress Authors.
//
// Related articles and the first-articles list. Every page links to up to 10
// articles drawn at random from a window over the last 100 articles of the
// chunk (itself included); the index page lists the first 20. The sequential
// export keeps the window on the exporter and draws as it goes; the same
// rules can also be applied to a whole chunk in advance.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/text/unicode.h"

#include <ctime>
#include <deque>
#include <memory_resource>
#include <numeric>
#include <unordered_map>
#include <unistd.h>
#include <utility>

namespace bp {

namespace {

// Seeds from the system's entropy source, with the clock and the process id
// mixed in should that source be unavailable.
std::mt19937_64 makeSeededGenerator() {
  std::seed_seq::result_type words[6] = {
      static_cast<std::seed_seq::result_type>(std::time(nullptr)),
      static_cast<std::seed_seq::result_type>(::getpid()),
      static_cast<std::seed_seq::result_type>(std::clock())};
  try {
    std::random_device device;
    for (int i = 3; i < 6; ++i) words[i] = device();
  } catch (...) {
    // The clock and the process id will have to do.
  }
  std::seed_seq seq(std::begin(words), std::end(words));
  return std::mt19937_64(seq);
}

std::mt19937_64 relatedGenerator = makeSeededGenerator();

}  // namespace

std::mt19937_64& relatedRandom() { return relatedGenerator; }

void seedRelatedRandom(uint64_t seed) { relatedGenerator.seed(seed); }

size_t drawRelatedPositions(size_t n, std::array<size_t, kRelatedCount>* positions) {
  if (n <= kRelatedCount) {
    std::iota(positions->begin(), positions->begin() + static_cast<std::ptrdiff_t>(n), size_t{0});
    return n;
  }
  // The first kRelatedCount steps of a Fisher-Yates shuffle: the positions
  // a uniformly random permutation puts first, each equally likely. Only
  // the positions the shuffle has touched differ from the identity, so they
  // are kept in a small table instead of a permutation of the whole window.
  std::array<std::pair<size_t, size_t>, 2 * kRelatedCount> moved;
  size_t movedCount = 0;
  auto at = [&](size_t i) {
    for (size_t k = 0; k < movedCount; ++k) {
      if (moved[k].first == i) return moved[k].second;
    }
    return i;
  };
  auto set = [&](size_t i, size_t v) {
    for (size_t k = 0; k < movedCount; ++k) {
      if (moved[k].first == i) {
        moved[k].second = v;
        return;
      }
    }
    moved[movedCount++] = {i, v};
  };
  for (size_t i = 0; i < kRelatedCount; ++i) {
    std::uniform_int_distribution<size_t> pick(i, n - 1);
    const size_t j = pick(relatedGenerator);
    const size_t vi = at(i);
    const size_t vj = at(j);
    set(i, vj);
    set(j, vi);
    (*positions)[i] = vj;
  }
  return kRelatedCount;
}

std::vector<ArticleMeta> drawRelated(const std::deque<ArticleMeta>& window) {
  std::array<size_t, kRelatedCount> positions;
  const size_t count = drawRelatedPositions(window.size(), &positions);
  std::vector<ArticleMeta> picked;
  picked.reserve(count);
  for (size_t i = 0; i < count; ++i) picked.push_back(window[positions[i]]);
  return picked;
}

ArticleMeta articleMeta(const Article& a) {
  const Image* first = a.Images.empty() ? nullptr : &a.Images[0];
  return ArticleMeta{a.Slug, articleTitle(a), Ucwords(a.Keyword),
                     first ? first->ImageURL : std::string(), first ? first->Title : std::string()};
}

std::vector<ArticleMeta> Exporter::recordArticle(const ArticleMeta& meta) {
  std::vector<ArticleMeta> related;
  recordArticle(meta, &related);
  return related;
}

void Exporter::recordArticle(ArticleMeta meta, std::vector<ArticleMeta>* related) {
  if (firstArticles_.size() < kFirstArticlesMax) firstArticles_.push_back(meta);
  relatedBuffer_.push_back(std::move(meta));
  if (static_cast<int64_t>(relatedBuffer_.size()) > relatedBufferMax_) relatedBuffer_.pop_front();
  // Drawn after the article joined the window: it may be among its own
  // related articles, and the first article of a chunk is its only one.
  // Assigned entry by entry, so that the strings of the list keep their
  // storage from page to page.
  std::array<size_t, kRelatedCount> positions;
  const size_t count = drawRelatedPositions(relatedBuffer_.size(), &positions);
  related->resize(count);
  for (size_t i = 0; i < count; ++i) (*related)[i] = relatedBuffer_[positions[i]];
}

std::vector<ArticleMeta> Exporter::getRelatedArticles() const {
  return drawRelated(relatedBuffer_);
}

std::vector<std::vector<ArticleMeta>> Exporter::preComputeRelated(
    const std::vector<Article>& articles) const {
  const ChunkPlan plan = planChunk(articles);
  std::vector<std::vector<ArticleMeta>> related(articles.size());
  for (size_t i = 0; i < articles.size(); ++i) {
    for (size_t k = 0; k < plan.related[i].count; ++k) {
      related[i].push_back(plan.metas[plan.related[i].at[k]]);
    }
  }
  return related;
}

Exporter::ChunkPlan Exporter::planChunk(const std::vector<Article>& articles) const {
  ChunkPlan plan = planSharedFiles(articles);
  planEntries(articles, 0, articles.size(), &plan);
  return plan;
}

Exporter::ChunkPlan Exporter::planSharedFiles(const std::vector<Article>& articles) const {
  const size_t n = articles.size();
  ChunkPlan plan;
  plan.metas.resize(n);
  plan.related.resize(n);
  plan.shared.assign(n, false);
  // A page file is named by its path inside the site folder less ".html":
  // for most slugs the slug itself, so that nothing is allocated for them.
  std::deque<std::string> cleaned;  // the names of the other slugs
  // The nodes come from one block that grows by the chunk, not from an
  // allocation per name: the serial step before the workers start stays
  // short.
  std::pmr::monotonic_buffer_resource nodes;
  std::pmr::unordered_map<std::string_view, size_t> firstWriter(&nodes);
  firstWriter.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string_view name = articles[i].Slug;
    if (name.empty() || name[0] == '/' || !isCleanPath(name)) {
      std::optional<std::string> file = pageFileInSite(name);
      if (!file) continue;  // outside the site folder: never written
      name = cleaned.emplace_back(std::move(*file));
      if (name.ends_with(".html")) name.remove_suffix(5);
    }
    auto [it, inserted] = firstWriter.try_emplace(name, i);
    if (!inserted) {
      plan.shared[i] = true;
      plan.shared[it->second] = true;
    }
  }
  return plan;
}

void Exporter::planEntries(const std::vector<Article>& articles, size_t begin, size_t end,
                           ChunkPlan* plan) const {
  // The window is the last 100 positions of the chunk, the current one
  // included, exactly as recordArticle slides it.
  const size_t windowMax = static_cast<size_t>(kRelatedWindowMax);
  std::array<size_t, kRelatedCount> positions;
  for (size_t i = begin; i < end; ++i) {
    plan->metas[i] = articleMeta(articles[i]);
    const size_t windowStart = i + 1 > windowMax ? i + 1 - windowMax : 0;
    RelatedPicks& picks = plan->related[i];
    picks.count = static_cast<uint32_t>(drawRelatedPositions(i + 1 - windowStart, &positions));
    for (size_t k = 0; k < picks.count; ++k) {
      picks.at[k] = static_cast<uint32_t>(windowStart + positions[k]);
    }
  }
}

std::vector<ArticleMeta> Exporter::preComputeFirstArticles(
    const std::vector<Article>& articles) const {
  std::vector<ArticleMeta> first;
  for (size_t i = 0; i < articles.size() && i < kFirstArticlesMax; ++i) {
    first.push_back(articleMeta(articles[i]));
  }
  return first;
}

}  // namespace bp
