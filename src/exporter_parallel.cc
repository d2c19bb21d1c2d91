// Copyright 2026 The bucketpress Authors.
//
// The parallel export: worker threads take a large chunk's pages in small
// blocks, each error naming the worker of its page's share of the chunk.
// Each worker renders its pages and a writer thread beside it writes them.
// Each block keeps its sitemap lines and errors; once the workers have
// ended, the calling thread prints the errors, renders the listing pages,
// writes the sitemap in one go, then the feed and the index page.

#include "src/exporter.h"

#include "lib/base/log.h"
#include "lib/text/unicode.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <pthread.h>
#include <span>
#include <thread>
#include <vector>

namespace bp {

bool Exporter::usesParallelExport(size_t articles) const {
  // At least 50 articles per worker; written as a division so that a huge
  // worker count cannot overflow.
  const int64_t w = config_.WorkerCount;
  return w >= 2 && static_cast<int64_t>(articles) / 50 >= w;
}

// Nothing a worker does per page is shared with another worker: each has
// its own page buffers and writer, each block its own results, which only
// the writer of the worker that took the block changes, and the plan is
// only read.
void Exporter::processPages(std::vector<Article>& articles, size_t begin, size_t end, size_t block,
                            size_t share, const ChunkPlan& plan, const PageContext& ctx,
                            PageScratch* scratch, Relay<PageOut>* writer) const {
  // The block's articles are handed back on every way out of this call.
  struct DoneOnExit {
    const Exporter* exporter;
    std::span<Article> block;
    ~DoneOnExit() { exporter->articlesDone(block); }
  } done{this, std::span(articles).subspan(begin, end - begin)};
  const bool listed = config_.Export.GenerateSitemap;
  for (size_t i = begin; i < end; ++i) {
    if (i + 1 < end) prefetchTexts(articles[i + 1]);
    Article& row = articles[i];
    const size_t workerID = i / share;
    PageOut& out = writer->slot();
    out.block = block;
    out.sitemapLine.clear();
    std::optional<std::string> path = outputPath(row.Slug);
    if (!path) {
      out.kind = PageOut::Kind::kSkipped;
      out.path.clear();
      out.failure =
          fmt::format("worker {}: skipping {}: {}", workerID, row.Slug, kOutsideSiteFolder);
      writer->push(/*worthAThread=*/false);
      continue;
    }
    out.path = std::move(*path);
    const RelatedPicks& picks = plan.related[i];
    const bool hasNext = i + 1 < plan.metas.size();
    const Neighbours neighbours{i > 0 ? plan.metaSources[i - 1] : 0,
                                hasNext ? plan.metaSources[i + 1] : 0};
    uint64_t source = 0;
    if (!plan.superseded[i]) {
      std::array<uint64_t, kRelatedCount> relatedSources;
      for (size_t k = 0; k < picks.count; ++k) {
        relatedSources[k] = plan.metaSources[picks.at[k]];
      }
      source = pageSource(row, std::span(relatedSources).first(picks.count), neighbours,
                          &scratch->sourceBytes);
      if (keepsSource(out.path, source, &out.entry)) {
        // The file holds the page made from this very source.
        out.kind = PageOut::Kind::kUnchanged;
        if (listed) {
          SitemapWriter::appendEntryLine(pageAddress(baseURL_, row.Slug), &out.sitemapLine);
        }
        writer->push(/*worthAThread=*/false);
        continue;
      }
    }
    std::vector<ArticleMeta>& related = scratch->job.data.RelatedArticles;
    related.resize(picks.count);
    for (size_t k = 0; k < picks.count; ++k) related[k] = plan.metas[picks.at[k]];
    std::optional<ArticleMeta>& previous = scratch->job.data.Previous;
    std::optional<ArticleMeta>& next = scratch->job.data.Next;
    if (i > 0) {
      previous = plan.metas[i - 1];
    } else {
      previous.reset();
    }
    if (hasNext) {
      next = plan.metas[i + 1];
    } else {
      next.reset();
    }
    fillPageTakingContent(row, plan.metas[i].Title, ctx, &scratch->job);
    if (Status s = renderPage(scratch->job, &out.text); !s.ok()) {
      out.kind = PageOut::Kind::kRenderFailed;
      out.failure =
          fmt::format("worker {}: error rendering {}: {}", workerID, row.Slug, s.message());
      out.cause = s.message();
      writer->push(/*worthAThread=*/false);
      continue;
    }
    // A page whose file a later page of the chunk takes is rendered (its
    // failure counts) but not written (see writeOut).
    out.kind = plan.superseded[i] ? PageOut::Kind::kSuperseded : PageOut::Kind::kWrite;
    out.force = false;
    out.source = source;
    if (!plan.superseded[i]) out.hash = hashContent(out.text);
    // Listed whether or not the file can be written, as in the sequential
    // way.
    if (listed) SitemapWriter::appendEntryLine(scratch->job.data.Canonical, &out.sitemapLine);
    writer->push(/*worthAThread=*/out.kind == PageOut::Kind::kWrite);
  }
}

void Exporter::settleBlockPage(PageOut& page, BlockResult* result) const {
  switch (page.kind) {
    case PageOut::Kind::kSkipped:
      result->tally.pageFailed(page.failure, kOutsideSiteFolder);
      result->errors.push_back(std::move(page.failure));
      break;
    case PageOut::Kind::kRenderFailed:
      renderFailed(siteRelative(page.path), page.failure);
      result->tally.pageFailed(page.failure, page.cause);
      result->errors.push_back(std::move(page.failure));
      break;
    case PageOut::Kind::kUnchanged:
      ++result->tally.pagesUnchanged;
      result->addFile(siteRelative(page.path), std::move(page.entry));
      break;
    case PageOut::Kind::kWrite:
    case PageOut::Kind::kSuperseded: {
      ManifestEntry entry;
      if (writeOut(page, &result->tally, &entry)) {
        result->addFile(siteRelative(page.path), std::move(entry));
      }
      break;
    }
  }
  result->sitemapLines.append(page.sitemapLine);
  pageSettled(page);
}

// The chunk is cut into equal shares, one per worker, and every error names
// the worker of the page's share. The worker threads take the pages in small
// blocks from a shared counter, so that a worker slowed down by the stream
// or the system does not leave the other idle at the end. Each block keeps
// its own results (counts, sitemap lines, errors), read in chunk order once
// every worker has ended: the sitemap lists the pages in chunk order, as the
// sequential way does, the errors print in chunk order, and the first
// failure is the same whichever thread took it.
//
// The page files named twice are found before any worker starts; the
// entries and related lists are planned by this thread while the workers
// run, ahead of them: a worker waits until its block and the first
// position after it are planned; a page links to pages before it and to
// the one after it, planned by then. Each worker makes the
// paths of its own pages.
void Exporter::runParallel(std::vector<Article>& articles) {
  const int64_t n = static_cast<int64_t>(articles.size());
  const int64_t workerCount = std::min(config_.WorkerCount, n);
  printOut(fmt::format("  Parallel mode: {} workers for {} articles\n", workerCount, n));

  ChunkPlan plan = planPageFiles(articles);

  const int64_t share = (n + workerCount - 1) / workerCount;
  const int64_t actualWorkers = (n + share - 1) / share;

  constexpr size_t kBlock = 32;
  const size_t blocks = (static_cast<size_t>(n) + kBlock - 1) / kBlock;
  std::vector<BlockResult> results(blocks);  // each written by its taker's writer only
  std::atomic<size_t> nextBlock{0};
  // Positions planned so far; kPlanAbandoned once planning has failed, which
  // ends the workers without their remaining blocks.
  constexpr size_t kPlanAbandoned = SIZE_MAX;
  std::atomic<size_t> planned{0};
  const bool ownWriters = writesOnOwnThreads(actualWorkers);
  std::vector<std::jthread> workers;
  workers.reserve(static_cast<size_t>(actualWorkers));
  for (int64_t w = 0; w < actualWorkers; ++w) {
    workers.emplace_back([&] {
      pthread_setname_np(pthread_self(), "bp-worker");
      const PageContext ctx = pageContext();  // once per worker
      PageScratch scratch;
      // Writes the worker's pages while it renders the next ones; each
      // block's results are changed on the writer's thread only.
      Relay<PageOut> writer(
          kPagesInFlight, [&](PageOut& page) { settleBlockPage(page, &results[page.block]); },
          ownWriters, "bp-write");
      for (size_t b = nextBlock++; b < blocks; b = nextBlock++) {
        const size_t begin = b * kBlock;
        const size_t end = std::min(static_cast<size_t>(n), begin + kBlock);
        // The last page of the block names the next position's entry.
        const size_t needed = std::min(static_cast<size_t>(n), end + 1);
        size_t ready = planned.load(std::memory_order_acquire);
        while (ready < needed) {
          planned.wait(ready, std::memory_order_acquire);
          ready = planned.load(std::memory_order_acquire);
        }
        if (ready == kPlanAbandoned) break;
        processPages(articles, begin, end, b, static_cast<size_t>(share), plan, ctx, &scratch,
                     &writer);
      }
      writer.finish();
    });
  }

  // Everything random happens here, on this thread, in chunk order. Every
  // block planned is published at once, so that no worker waits longer than
  // the planning of its own block.
  std::exception_ptr planError;
  try {
    for (size_t begin = 0; begin < static_cast<size_t>(n); begin += kBlock) {
      const size_t end = std::min(static_cast<size_t>(n), begin + kBlock);
      planEntries(articles, begin, end, &plan);
      planned.store(end, std::memory_order_release);
      planned.notify_all();
    }
  } catch (...) {
    planError = std::current_exception();
    planned.store(kPlanAbandoned, std::memory_order_release);
    planned.notify_all();
  }
  std::vector<ArticleMeta> firstArticles;
  if (!planError) {
    firstArticles.assign(plan.metas.begin(),
                         plan.metas.begin() + std::min<int64_t>(n, kFirstArticlesMax));
  }

  for (std::jthread& t : workers) t.join();
  if (planError) std::rethrow_exception(planError);

  std::string errors;
  std::vector<std::string> sitemapLines;  // the lines of a block in each
  sitemapLines.reserve(blocks);
  for (BlockResult& r : results) {
    tally_.add(r.tally);
    for (const std::string& e : r.errors) {
      errors += fmt::format("  Worker error: {}\n", escapeControls(e));
    }
    if (!r.sitemapLines.empty()) sitemapLines.push_back(std::move(r.sitemapLines));
    size_t at = 0;
    for (auto& [length, entry] : r.files) {
      produced_.add(std::string_view(r.filePaths).substr(at, length), std::move(entry));
      at += length;
    }
  }
  printOut(errors);
  std::string listingLines;
  generateListingPages(plan.metas, &listingLines);
  if (!listingLines.empty()) sitemapLines.push_back(std::move(listingLines));
  if (!sitemapLines.empty() && config_.Export.GenerateSitemap) writeSitemap(sitemapLines);
  generateFeed();
  firstArticles_ = std::move(firstArticles);
  generateIndex();
  printOut(
      fmt::format("  Parallel export completed: {} articles with {} workers\n", n, actualWorkers));
  printOut(fmt::format("Export completed for bucket: {} ({})\n", bucket_, foldering_));
}

}  // namespace bp
