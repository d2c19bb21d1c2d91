// Copyright 2026 The bucketpress Authors.
//
// The parallel export: a large chunk is cut into contiguous batches, one per
// worker thread. Page addresses and errors flow back through two queues,
// each drained by a collector thread; the calling thread then prints the
// errors, writes sitemap.xml in one go and renders the index page.

#include <latch>
#include <span>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lib/base/log.h"
#include "lib/base/queue.h"
#include "src/exporter.h"

namespace bp {

namespace {

// Counts a latch down when it goes out of scope, on every way out.
class CountDownOnExit {
 public:
  explicit CountDownOnExit(std::latch& latch) : latch_(latch) {}
  ~CountDownOnExit() { latch_.count_down(); }
  CountDownOnExit(const CountDownOnExit&) = delete;
  CountDownOnExit& operator=(const CountDownOnExit&) = delete;

 private:
  std::latch& latch_;
};

}  // namespace

bool Exporter::usesParallelExport(size_t articles) const {
  // At least 50 articles per worker; written as a division so that a huge
  // worker count cannot overflow.
  const int64_t w = config_.WorkerCount;
  return w >= 2 && static_cast<int64_t>(articles) / 50 >= w;
}

void Exporter::processBatch(int64_t workerID, std::span<const Article> batch,
                            std::span<const std::vector<ArticleMeta>> batchRelated,
                            BoundedQueue<std::string>& sitemapChan,
                            BoundedQueue<Status>& errChan) const {
  const PageContext ctx = pageContext();  // once per batch
  for (size_t i = 0; i < batch.size(); ++i) {
    const Article& row = batch[i];
    std::optional<std::string> path = outputPath(row.Slug);
    if (!path) {
      errChan.send(Status::Error(fmt::format(
          "worker {}: skipping {}: page path leads outside the site folder", workerID, row.Slug)));
      continue;
    }
    std::vector<ArticleMeta> related =
        i < batchRelated.size() ? batchRelated[i] : std::vector<ArticleMeta>();
    PageJob job = buildPage(row, articleTitle(row), std::move(related), ctx);
    Result<std::string> page = render(job.templateName, job.data);
    if (!page.ok()) {
      errChan.send(Status::Error(fmt::format("worker {}: error rendering {}: {}", workerID,
                                             row.Slug, page.status().message())));
      continue;
    }
    writeSiteFile(*path, *page);
    // Sent whether or not the file could be written, as in the sequential way.
    sitemapChan.send(job.data.Canonical);
  }
}

// The threads meet in this order: every worker renders and writes its batch
// and counts down `wg`; the closer thread sees `wg` reach zero and closes the
// sitemap queue, then the error queue; each collector drains its queue and
// counts down `collectors`; this thread resumes, joins them all, and only
// then touches the results. Each article sends exactly one message, so the
// queues (capacity n) never make a worker wait.
void Exporter::runParallel(const std::vector<Article>& articles) {
  const int64_t n = static_cast<int64_t>(articles.size());
  const int64_t workerCount = std::min(config_.WorkerCount, n);
  printOut(fmt::format("  Parallel mode: {} workers for {} articles\n", workerCount, n));

  // Everything random happens here, before any worker exists.
  const std::vector<std::vector<ArticleMeta>> relatedMap = preComputeRelated(articles);
  std::vector<ArticleMeta> firstArticles = preComputeFirstArticles(articles);

  BoundedQueue<std::string> sitemapChan(static_cast<size_t>(n));
  BoundedQueue<Status> errChan(static_cast<size_t>(n));
  const int64_t batchSize = (n + workerCount - 1) / workerCount;
  const int64_t actualWorkers = (n + batchSize - 1) / batchSize;

  std::latch wg(actualWorkers);
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<size_t>(actualWorkers) + 3);
  const std::span<const Article> chunk(articles);
  const std::span<const std::vector<ArticleMeta>> related(relatedMap);
  for (int64_t i = 0; i < actualWorkers; ++i) {
    const size_t start = static_cast<size_t>(i * batchSize);
    const size_t count = static_cast<size_t>(std::min(batchSize, n - i * batchSize));
    threads.emplace_back([this, &wg, &sitemapChan, &errChan, i, batch = chunk.subspan(start, count),
                          batchRelated = related.subspan(start, count)] {
      CountDownOnExit done(wg);
      processBatch(i, batch, batchRelated, sitemapChan, errChan);
    });
  }
  threads.emplace_back([&] {
    wg.wait();
    sitemapChan.close();
    errChan.close();
  });

  std::vector<std::string> allSitemapEntries;
  std::vector<Status> workerErrors;
  std::latch collectors(2);
  threads.emplace_back([&] {
    CountDownOnExit done(collectors);
    while (std::optional<std::string> e = sitemapChan.receive()) allSitemapEntries.push_back(*e);
  });
  threads.emplace_back([&] {
    CountDownOnExit done(collectors);
    while (std::optional<Status> e = errChan.receive()) workerErrors.push_back(*e);
  });
  collectors.wait();
  for (std::jthread& t : threads) t.join();

  std::string errors;
  for (const Status& e : workerErrors) errors += fmt::format("  Worker error: {}\n", e.message());
  printOut(errors);
  if (!allSitemapEntries.empty() && config_.Export.GenerateSitemap) writeSitemap(allSitemapEntries);
  firstArticles_ = std::move(firstArticles);
  generateIndex();
  printOut(fmt::format("  Parallel export completed: {} articles with {} workers\n", n,
                       actualWorkers));
  printOut(fmt::format("Export completed for bucket: {} ({})\n", bucket_, foldering_));
}

}  // namespace bp
