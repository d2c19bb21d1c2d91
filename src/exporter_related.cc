// Copyright 2026 The bucketpress Authors.
//
// Related articles and the first-articles list. Every page links to up to 10
// articles drawn at random from a window over the last 100 articles of the
// chunk (itself included); the index page lists the first 20. Each draw has
// a generator of its own, seeded from the site and the article's slug, so
// that a fixed seed gives the same lists on every run and any thread can
// make any page's draw. The sequential export keeps the window on the
// exporter and draws as it goes; the same rules can also be applied to a
// whole chunk in advance.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/base/hash.h"
#include "lib/text/unicode.h"

#include <ctime>
#include <deque>
#include <memory_resource>
#include <numeric>
#include <random>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace bp {

namespace {

// Drawn from the system's entropy source, with the clock and the process id
// mixed in should that source be unavailable.
uint64_t makeUnpredictableSeed() {
  uint64_t words[3] = {static_cast<uint64_t>(std::time(nullptr)), static_cast<uint64_t>(::getpid()),
                       static_cast<uint64_t>(std::clock())};
  try {
    std::random_device device;
    words[2] ^= (static_cast<uint64_t>(device()) << 32) | device();
  } catch (...) {
    // The clock and the process id will have to do.
  }
  return hash64(std::string_view(reinterpret_cast<const char*>(words), sizeof words), 0);
}

const uint64_t unpredictableSeed = makeUnpredictableSeed();

}  // namespace

uint64_t relatedSiteSeed(const std::optional<int64_t>& seed, std::string_view bucket,
                         std::string_view foldering) {
  if (!seed) return unpredictableSeed;
  // Bucket and folder apart by a NUL, which neither can hold as a name
  // ("a" and "b/c" must not seed like "a/b" and "c").
  std::string site;
  site.append(bucket).push_back('\0');
  site.append(foldering);
  return hash64(site, static_cast<uint64_t>(*seed));
}

SplitMix64 relatedGenerator(uint64_t siteSeed, std::string_view slug) {
  return SplitMix64(hash64(slug, siteSeed));
}

size_t drawRelatedPositions(size_t n, SplitMix64* rng,
                            std::array<size_t, kRelatedCount>* positions) {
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
    const size_t j = i + static_cast<size_t>(rng->below(n - i));
    const size_t vi = at(i);
    const size_t vj = at(j);
    set(i, vj);
    set(j, vi);
    (*positions)[i] = vj;
  }
  return kRelatedCount;
}

std::vector<ArticleMeta> drawRelated(const std::deque<ArticleMeta>& window, SplitMix64* rng) {
  std::array<size_t, kRelatedCount> positions;
  const size_t count = drawRelatedPositions(window.size(), rng, &positions);
  std::vector<ArticleMeta> picked;
  picked.reserve(count);
  for (size_t i = 0; i < count; ++i) picked.push_back(window[positions[i]]);
  return picked;
}

ArticleMeta articleMeta(const Article& a) {
  ArticleMeta meta;
  assignArticleMeta(a, &meta);
  return meta;
}

void assignArticleMeta(const Article& a, ArticleMeta* meta) {
  meta->Slug = a.Slug;
  assignUcwords(&meta->Keyword, a.Keyword);
  // The title as articleTitle gives it, the keyword capitalised only once.
  meta->Title = a.AITitle.empty() ? meta->Keyword : a.AITitle;
  if (a.Images.empty()) {
    meta->ImageURL.clear();
    meta->ImageTitle.clear();
  } else {
    meta->ImageURL = a.Images[0].ImageURL;
    meta->ImageTitle = a.Images[0].Title;
  }
}

std::vector<ArticleMeta> Exporter::recordArticle(const ArticleMeta& meta) {
  std::vector<ArticleMeta> related;
  recordArticle(meta, &related);
  return related;
}

void Exporter::recordArticle(ArticleMeta meta, std::vector<ArticleMeta>* related,
                             std::array<uint64_t, kRelatedCount>* sources) {
  if (firstArticles_.size() < kFirstArticlesMax) firstArticles_.push_back(meta);
  SplitMix64 rng = relatedGenerator(relatedSeed_, meta.Slug);
  // Each entry's source hash is taken once, as it joins the window.
  relatedSources_.push_back(metaSource(meta, &scratch_.sourceBytes));
  relatedBuffer_.push_back(std::move(meta));
  if (static_cast<int64_t>(relatedBuffer_.size()) > relatedBufferMax_) {
    spareMeta_ = std::move(relatedBuffer_.front());
    relatedBuffer_.pop_front();
    relatedSources_.pop_front();
  }
  // Drawn after the article joined the window: it may be among its own
  // related articles, and the first article of a chunk is its only one.
  // Assigned entry by entry, so that the strings of the list keep their
  // storage from page to page.
  std::array<size_t, kRelatedCount> positions;
  const size_t count = drawRelatedPositions(relatedBuffer_.size(), &rng, &positions);
  related->resize(count);
  for (size_t i = 0; i < count; ++i) (*related)[i] = relatedBuffer_[positions[i]];
  if (sources != nullptr) {
    for (size_t i = 0; i < count; ++i) (*sources)[i] = relatedSources_[positions[i]];
  }
}

std::vector<ArticleMeta> Exporter::getRelatedArticles() const {
  if (relatedBuffer_.empty()) return {};
  SplitMix64 rng = relatedGenerator(relatedSeed_, relatedBuffer_.back().Slug);
  return drawRelated(relatedBuffer_, &rng);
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
  ChunkPlan plan = planPageFiles(articles);
  planEntries(articles, 0, articles.size(), &plan);
  return plan;
}

void findRepeatedPageFiles(const std::vector<Article>& articles, std::vector<bool>* superseded,
                           std::vector<bool>* repeated) {
  const size_t n = articles.size();
  if (superseded != nullptr) superseded->assign(n, false);
  if (repeated != nullptr) repeated->assign(n, false);
  // A page file is named by its path inside the site folder less ".html":
  // for most slugs the slug itself, so that nothing is allocated for them.
  std::deque<std::string> cleaned;  // the names of the other slugs
  // The nodes come from one block that grows by the chunk, not from an
  // allocation per name: the serial step before the workers start stays
  // short.
  std::pmr::monotonic_buffer_resource nodes;
  std::pmr::unordered_map<std::string_view, size_t> lastWriter(&nodes);
  lastWriter.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string_view name = articles[i].Slug;
    if (name.empty() || name[0] == '/' || !isCleanPath(name)) {
      std::optional<std::string> file = pageFileInSite(name);
      if (!file) continue;  // outside the site folder: never written
      name = cleaned.emplace_back(std::move(*file));
      if (name.ends_with(".html")) name.remove_suffix(5);
    }
    auto [it, inserted] = lastWriter.try_emplace(name, i);
    if (!inserted) {
      if (superseded != nullptr) (*superseded)[it->second] = true;
      if (repeated != nullptr) (*repeated)[i] = true;
      it->second = i;
    }
  }
}

Exporter::ChunkPlan Exporter::planPageFiles(const std::vector<Article>& articles) const {
  const size_t n = articles.size();
  ChunkPlan plan;
  plan.metas.resize(n);
  plan.related.resize(n);
  plan.metaSources.resize(n);
  findRepeatedPageFiles(articles, &plan.superseded, nullptr);
  return plan;
}

void Exporter::planEntries(const std::vector<Article>& articles, size_t begin, size_t end,
                           ChunkPlan* plan) const {
  // The window is the last 100 positions of the chunk, the current one
  // included, exactly as recordArticle slides it.
  const size_t windowMax = static_cast<size_t>(kRelatedWindowMax);
  std::array<size_t, kRelatedCount> positions;
  std::string bytes;
  for (size_t i = begin; i < end; ++i) {
    plan->metas[i] = articleMeta(articles[i]);
    plan->metaSources[i] = metaSource(plan->metas[i], &bytes);
    const size_t windowStart = i + 1 > windowMax ? i + 1 - windowMax : 0;
    RelatedPicks& picks = plan->related[i];
    SplitMix64 rng = relatedGenerator(relatedSeed_, articles[i].Slug);
    picks.count =
        static_cast<uint32_t>(drawRelatedPositions(i + 1 - windowStart, &rng, &positions));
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
