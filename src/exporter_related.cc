// Copyright 2026 The bucketpress Authors.
//
// Related articles and the first-articles list. Every page links to up to 10
// articles drawn at random from a window over the last 100 articles of the
// chunk (itself included); the index page lists the first 20. The sequential
// export keeps the window on the exporter and draws as it goes; the same
// rules can also be applied to a whole chunk in advance.

#include "src/exporter.h"

#include "lib/text/unicode.h"

#include <ctime>
#include <numeric>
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

std::vector<ArticleMeta> drawRelated(const std::deque<ArticleMeta>& window) {
  const size_t n = window.size();
  if (n <= kRelatedCount) return std::vector<ArticleMeta>(window.begin(), window.end());
  // The first kRelatedCount steps of a Fisher-Yates shuffle: the positions
  // a uniformly random permutation puts first, each equally likely.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<ArticleMeta> picked;
  picked.reserve(kRelatedCount);
  for (size_t i = 0; i < kRelatedCount; ++i) {
    std::uniform_int_distribution<size_t> pick(i, n - 1);
    std::swap(order[i], order[pick(relatedGenerator)]);
    picked.push_back(window[order[i]]);
  }
  return picked;
}

ArticleMeta articleMeta(const Article& a) {
  return ArticleMeta{a.Slug, articleTitle(a), Ucwords(a.Keyword)};
}

std::vector<ArticleMeta> Exporter::recordArticle(const ArticleMeta& meta) {
  if (firstArticles_.size() < kFirstArticlesMax) firstArticles_.push_back(meta);
  relatedBuffer_.push_back(meta);
  if (static_cast<int64_t>(relatedBuffer_.size()) > relatedBufferMax_) relatedBuffer_.pop_front();
  // Drawn after the article joined the window: it may be among its own
  // related articles, and the first article of a chunk is its only one.
  return getRelatedArticles();
}

std::vector<ArticleMeta> Exporter::getRelatedArticles() const {
  return drawRelated(relatedBuffer_);
}

std::vector<std::vector<ArticleMeta>> Exporter::preComputeRelated(
    const std::vector<Article>& articles) const {
  std::deque<ArticleMeta> window;
  std::vector<std::vector<ArticleMeta>> related;
  related.reserve(articles.size());
  for (const Article& a : articles) {
    window.push_back(articleMeta(a));
    if (static_cast<int64_t>(window.size()) > kRelatedWindowMax) window.pop_front();
    related.push_back(drawRelated(window));
  }
  return related;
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
