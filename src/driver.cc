// Copyright 2026 The bucketpress Authors.
//
// The export driver: cuts the article stream into chunks and hands each
// chunk to the next mapping's exporter.

#include "src/driver.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lib/base/log.h"
#include "lib/base/progress.h"
#include "lib/base/recycler.h"
#include "lib/text/unicode.h"
#include "src/exporter.h"

namespace bp {

namespace {

// Room reserved up front for a chunk; a chunk can still grow past it.
constexpr int64_t kMaxChunkReserve = 1 << 16;

// Articles given back at once to a stream waiting for a spare one.
constexpr size_t kRecycleStretch = 64;

// Exports `chunk` to `mapping`: prints the mapping line, builds the
// exporter, runs it to the end, adds its figures to `summary`, and releases
// both before returning. Every article of the chunk goes back to `spares`,
// most of them while the exporter runs.
void exportChunk(const Config& config, const Mapping& mapping, std::vector<Article> chunk,
                 const ExporterFactory& factory, Progress& progress, FolderLedger& ledger,
                 Recycler<Article>& spares, ExportSummary& summary) {
  const size_t n = chunk.size();
  printOut(fmt::format("\n[{}] Bucket: {} | Name: {} | Articles: {}\n", mapping.Foldering,
                       mapping.Bucket, mapping.Name, n));
  progress.start(fmt::format("[{}]", mapping.Foldering), static_cast<int64_t>(n), "pages");
  std::atomic<size_t> handedBack = 0;
  // The articles the exporter kept (one that hands back nothing, or one that
  // stopped early, even by an exception) are dropped with the chunk; the
  // stream must not wait for them.
  struct ForgetKept {
    Recycler<Article>& spares;
    const size_t n;
    const std::atomic<size_t>& handedBack;
    ~ForgetKept() { spares.forget(n - std::min(n, handedBack.load())); }
  } forgetKept{spares, n, handedBack};
  std::unique_ptr<ChunkExporter> exporter = factory(config, mapping);
  exporter->setProgress(&progress);
  exporter->setLedger(&ledger);
  exporter->setArticlesDone([&](std::span<Article> done) {
    // The last ones wake the stream at once, whatever the exporter does
    // next (a deploy can take minutes).
    spares.giveAll(done, /*flush=*/(handedBack += done.size()) == n);
  });
  exporter->Run(std::move(chunk));
  progress.finish();
  ++summary.sites;
  summary.articles += static_cast<int64_t>(n);
  summary.beyondIndex += beyondIndex(static_cast<int64_t>(n));
  const ExportTally tally = exporter->tally();
  summary.tally.add(tally);
  if (tally.pagesWritten + tally.pagesUnchanged == 0) ++summary.sitesWithoutPages;
  if (summary.firstFailure.empty()) summary.firstFailure = tally.firstFailure;
  if (std::optional<DeployStats> deployed = exporter->deployStats()) {
    if (!summary.deploy) summary.deploy.emplace();
    summary.deploy->add(*deployed);
    if (summary.firstFailure.empty() && !deployed->ok) {
      summary.firstFailure = deployed->firstError;
    }
  }
}

// Runs one chunk's export at a time on a thread of its own, so that the
// driver goes on taking the next chunk's articles meanwhile. An exception
// from the export is thrown again by wait().
class ExportThread {
 public:
  ~ExportThread() {
    if (thread_.joinable()) thread_.join();
  }

  template <typename F>
  void start(F&& work) {
    wait();
    thread_ = std::thread([this, work = std::forward<F>(work)]() mutable {
      pthread_setname_np(pthread_self(), "bp-export");
      try {
        work();
      } catch (...) {
        error_ = std::current_exception();
      }
    });
  }

  /// Waits until the running export, if any, has ended.
  void wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::thread thread_;
  std::exception_ptr error_;
};

// The stream of a shard's run: the chunks of its mappings are read in full;
// the one with the last mapping counts the rows left over after it.
StreamShare shardStream(const ShardSettings& shard, int64_t mappings, int64_t splitSize) {
  StreamShare share;
  share.nextRun = [=](int64_t pos) {
    const int64_t chunk = pos / splitSize;
    // The first chunk from `chunk` on whose mapping is the shard's.
    const int64_t own = chunk + ((shard.index - chunk % shard.count) + shard.count) % shard.count;
    if (own >= mappings) return StreamShare::Run{};
    return StreamShare::Run{own * splitSize, (own + 1) * splitSize};
  };
  share.countRest = shard.takes(static_cast<size_t>(mappings - 1));
  return share;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lines about what the project lacks, for a run that exported a site.
std::string setupNotes(const Config& config, const ExportSummary& summary) {
  std::string notes;
  if (summary.sites == 0) return notes;
  for (const std::string& problem : setupProblems(config)) {
    notes += "bucketpress: " + escapeControls(problem) + "\n";
  }
  for (const std::string& note : templateNotes(config)) {
    notes += "bucketpress: " + escapeControls(note) + "\n";
  }
  return notes;
}

std::vector<Article> newChunk(int64_t splitSize) {
  std::vector<Article> chunk;
  chunk.reserve(static_cast<size_t>(std::min(splitSize, kMaxChunkReserve)));
  return chunk;
}

}  // namespace

std::string countOf(int64_t n, std::string_view noun) {
  return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

std::string leftoverNote(int64_t leftOver, int64_t sites, int64_t splitSize) {
  return fmt::format("{} not exported: the mapping file's {} {} {} each",
                     countOf(leftOver, "article"), countOf(sites, "site"),
                     sites == 1 ? "takes" : "take", splitSize);
}

int64_t beyondIndex(int64_t articles) {
  return std::max<int64_t>(0, articles - static_cast<int64_t>(kFirstArticlesMax));
}

std::string unlistedNote(const ExportSettings& settings, int64_t pages, int64_t beyondIndex) {
  if (settings.GenerateSitemap || beyondIndex <= 0) return std::string();
  if (settings.ListingPages) {
    return fmt::format(
        "{} of {} are in no sitemap: crawlers reach them only through the links of your "
        "templates (listing pages, related lists); set export.generate_sitemap to true in "
        "config.json",
        beyondIndex, countOf(pages, "page"));
  }
  return fmt::format(
      "{} of {} are in no sitemap and on no index page: crawlers reach them only through the "
      "links of your templates (related lists, older and newer links); set "
      "export.generate_sitemap or export.listing_pages to true in config.json",
      beyondIndex, countOf(pages, "page"));
}

void DeployTally::add(const DeployStats& site) {
  ++sites;
  if (!site.ok) ++failedSites;
  uploaded += site.uploaded;
  unchanged += site.unchanged;
  deleted += site.deleted;
  failed += site.failed;
  notCompared += site.notCompared;
  seconds += site.totalSeconds;
  if (stopped.empty()) stopped = site.stopped;
  if (site.notUploaded > 0) notUploaded.emplace_back(site.site, site.notUploaded);
}

std::string deployStopNote(const ExportSummary& summary) {
  if (!summary.deploy || summary.deploy->stopped.empty()) return {};
  const DeployTally& d = *summary.deploy;
  int64_t files = 0;
  std::string sites;
  for (const auto& [site, n] : d.notUploaded) {
    files += n;
    sites += fmt::format("{}{} of {}", sites.empty() ? "" : ", ", n, site);
  }
  return "bucketpress: " +
         escapeControls(fmt::format("deploy stopped: {}; {} did not go up: {}; a later run with "
                                    "-deploy uploads them",
                                    d.stopped, countOf(files, "file"), sites)) +
         "\n";
}

namespace {

// Causes of failures the closing summary names one by one; the rest are
// counted in one line.
constexpr size_t kCausesShown = 5;

// The summary's lines on the causes of the run's failures, most frequent
// first (pages failing for one template mistake are one line, however many),
// adding up to the number of failures.
std::string failureCauses(const ExportSummary& summary, std::string_view lead) {
  std::vector<FailureCause> causes = summary.tally.causes;
  std::stable_sort(causes.begin(), causes.end(),
                   [](const FailureCause& a, const FailureCause& b) { return a.count > b.count; });
  std::string text;
  int64_t rest = summary.tally.otherCauses;
  size_t shown = 0;
  for (const FailureCause& c : causes) {
    if (shown == kCausesShown) {
      rest += c.count;
      continue;
    }
    ++shown;
    text += fmt::format("{}{}: {}\n", lead,
                        c.pages ? countOf(c.count, "page") + " failed"
                                : countOf(c.count, "other failure"),
                        escapeControls(c.text));
  }
  if (summary.deploy && summary.deploy->failedSites > 0) {
    text += fmt::format("{}{} not deployed in full: see the Error: lines above\n", lead,
                        countOf(summary.deploy->failedSites, "site"));
  }
  if (rest > 0) {
    text += fmt::format("{}{} of other causes, in the warnings above\n", lead,
                        countOf(rest, "more failure"));
  }
  return text;
}

}  // namespace

std::string summaryText(const ExportSummary& summary) {
  const std::string lead =
      summary.shard
          ? fmt::format("bucketpress: shard {}/{}: ", summary.shard->index, summary.shard->count)
          : std::string("bucketpress: ");
  const ExportTally& t = summary.tally;
  const int64_t done = t.pagesWritten + t.pagesUnchanged;
  // The export's own time: the deploys ran within the run.
  const double exportSeconds =
      std::max(0.0, summary.seconds - (summary.deploy ? summary.deploy->seconds : 0.0));
  const double rate = exportSeconds > 0 ? static_cast<double>(done) / exportSeconds : 0;
  std::string text = fmt::format(
      "{}{} exported, {}: {} written, {} unchanged, {} removed, {} failed, {:.2f} s "
      "({:.0f} pages/s)\n",
      lead, countOf(summary.sites, "site"), countOf(done + t.pagesFailed, "page"), t.pagesWritten,
      t.pagesUnchanged, t.pagesRemoved, t.pagesFailed, exportSeconds, rate);
  if (const std::optional<DeployTally>& d = summary.deploy) {
    // Every file of the sites is counted once; those never compared only
    // when there are some.
    const std::string notCompared =
        d->notCompared > 0 ? fmt::format(", {} not compared", d->notCompared) : std::string();
    text += fmt::format(
        "{}{} deployed, {} failed: {} uploaded, {} unchanged, {} deleted, {} failed{}, "
        "{:.2f} s\n",
        lead, countOf(d->sites, "site"), d->failedSites, countOf(d->uploaded, "file"), d->unchanged,
        d->deleted, d->failed, notCompared, d->seconds);
  }
  if (summary.sitesWithoutPages > 0) {
    text += fmt::format("{}{} of {} exported no page\n", lead, summary.sitesWithoutPages,
                        countOf(summary.sites, "site"));
  }
  if (summary.failures() > 0) {
    // A deploy's failures are "Error:" lines, not warnings.
    const int64_t failedDeploys = summary.deploy ? summary.deploy->failedSites : 0;
    if (summary.failures() > 1) text += failureCauses(summary, lead);
    // The first failure's text stays on its line even when a slug or a
    // template name brought a line break or another control byte into it.
    const std::string first =
        escapeControls(summary.firstFailure.empty() ? t.firstFailure : summary.firstFailure);
    text += fmt::format("{}{} ({}, {} other), all in the {} above; the first: {}\n", lead,
                        countOf(summary.failures(), "failure"), countOf(t.pagesFailed, "page"),
                        summary.failures() - t.pagesFailed,
                        failedDeploys > 0 ? "warnings and errors" : "warnings", first);
  }
  return text;
}

// The driver runs in three phases. First it reads the mappings (a bad file
// ends the run before any article is read). Second it receives articles from
// the stream thread until the article queue closes; whenever the current
// chunk is full and a mapping is left, it hands the chunk to the export
// thread and goes on filling the next one. The exporter hands every article
// back once its page is done, and the stream refills it (see Recycler): no
// more than one chunk and one page of rows exist at once, however many
// chunks are exported. Third it reads the stream's completion value,
// exports a last partial chunk, ends the stream thread (which has freed the
// articles handed back since it read its last row), reports the mappings
// that got nothing and prints the totals. Console lines keep their order:
// one export runs at a time, and this thread prints only once the running
// export has ended.
ExportSummary runExport(const Config& config, const std::string& createCsv,
                        const ExporterFactory& factory) {
  const auto started = std::chrono::steady_clock::now();
  ExportSummary summary;
  summary.shard = config.Shard;
  Progress progress(Progress::stderrIsTerminal());
  Result<std::vector<Mapping>> all = readCreateCsv(createCsv);
  if (!all.ok()) fatal(fmt::format("Error reading CREATE.csv: {}", all.status().message()));
  printOut(fmt::format("Found {} bucket mappings in {}\n", all->size(), createCsv));
  printOut("Streaming articles from database...\n");
  // Every mapping's folder is in the ledger, a shard's or not: a folder
  // that another shard's mapping shares is never cleared of stale pages.
  std::vector<std::string> folders;
  folders.reserve(all->size());
  for (const Mapping& m : *all) folders.push_back(siteFolderPath(config, m.Foldering));
  FolderLedger ledger(folders);
  const int64_t splitSize = effectiveSplitSize(config);
  // The mappings this run exports, in file order: each gets the next chunk
  // the stream sends.
  std::vector<Mapping> ownMappings;
  std::optional<StreamShare> share;
  if (config.Shard) {
    for (size_t i = 0; i < all->size(); ++i) {
      if (config.Shard->takes(i)) ownMappings.push_back((*all)[i]);
    }
    share = shardStream(*config.Shard, static_cast<int64_t>(all->size()), splitSize);
  } else {
    ownMappings = std::move(*all);
  }

  BoundedQueue<Article> articles(static_cast<size_t>(config.Memory.BatchSize));
  BoundedQueue<Completion> completion(1);
  // One chunk, and one page of rows in the queue or being read: the least
  // that never leaves the stream waiting for an article while the driver
  // waits for the stream's page (the stream hands over a page once it has
  // read all of it).
  Recycler<Article> spares(
      static_cast<size_t>(splitSize) + static_cast<size_t>(config.Memory.BatchSize),
      kRecycleStretch);
  std::thread stream([&] {
    pthread_setname_np(pthread_self(), "bp-stream");  // names the thread in profiles
    streamArticles(config.DataFolder, config.Memory.BatchSize, articles, completion, &spares,
                   share ? &*share : nullptr);
    // Reads no more: frees the articles that come back from here on, on
    // this thread, which would otherwise be idle, instead of leaving them
    // to be freed at the end.
    spares.drainUntilClosed();
  });
  ExportThread exporting;
  size_t mappingIdx = 0;
  auto exportOnThread = [&](std::vector<Article> chunk) {
    const Mapping& mapping = ownMappings[mappingIdx++];
    exporting.start([&, chunk = std::move(chunk)]() mutable {
      exportChunk(config, mapping, std::move(chunk), factory, progress, ledger, spares, summary);
    });
  };
  std::vector<Article> chunk = newChunk(splitSize);
  int64_t totalArticles = 0;
  int64_t leftOver = 0;  // articles that came when every mapping had its chunk
  while (std::optional<Article> a = articles.receive()) {
    ++totalArticles;
    if (mappingIdx >= ownMappings.size()) {  // counted, exported nowhere
      ++leftOver;
      // Flushed: this thread waits for the stream next, which may be
      // waiting for this very article.
      spares.give(std::move(*a), /*flush=*/true);
      continue;
    }
    chunk.push_back(std::move(*a));
    if (static_cast<int64_t>(chunk.size()) == splitSize) {
      exportOnThread(std::move(chunk));
      chunk = newChunk(splitSize);
    }
  }
  // The stream has read everything; it ends once no article can come back,
  // on every way out from here.
  struct EndStream {
    Recycler<Article>& spares;
    std::thread& stream;
    void operator()() {
      if (!stream.joinable()) return;
      spares.close();
      stream.join();
    }
    ~EndStream() { (*this)(); }
  } endStream{spares, stream};
  exporting.wait();
  Completion done = completion.receive().value_or(Completion());
  if (!done.ok()) {
    // The chunk being filled is not exported; what was is summed up after
    // the error, with the error as the run's last failure.
    endStream();
    const std::string error = fmt::format("Error streaming articles: {}", done.message());
    summary.tally.otherFailed(error);
    if (summary.firstFailure.empty()) summary.firstFailure = summary.tally.firstFailure;
    summary.seconds = secondsSince(started);
    fatal(error, setupNotes(config, summary) + deployStopNote(summary) + summaryText(summary));
  }

  if (!chunk.empty() && mappingIdx < ownMappings.size()) {
    exportChunk(config, ownMappings[mappingIdx++], std::move(chunk), factory, progress, ledger,
                spares, summary);
  }
  endStream();
  for (; mappingIdx < ownMappings.size(); ++mappingIdx) {
    printOut(fmt::format("\n[{}] SKIPPED - no articles left\n", ownMappings[mappingIdx].Foldering));
  }
  printOut(fmt::format("\nTotal articles streamed: {}\n{}\nAll exports completed!\n",
                       totalArticles, std::string(40, '=')));
  summary.seconds = secondsSince(started);
  // A queue of no articles reads none: every mapping was skipped above, and
  // a user who left the key out would otherwise publish nothing unawares.
  // So does a data folder without a database file.
  if (config.Memory.BatchSize == 0) {
    summary.nothingRead = true;
    printErr("bucketpress: memory.batch_size is 0: no article is read\n");
  } else if (Result<std::vector<std::string>> databases = databaseFiles(config.DataFolder);
             databases.ok() && databases->empty()) {
    summary.nothingRead = true;
    printErr("bucketpress: " + escapeControls(noDatabaseMessage(config.DataFolder)) + "\n");
  } else if (databases.ok() && totalArticles == 0 && (!share || share->positions == 0)) {
    // Not a failure (a store may be empty for now), but a run that exports
    // nothing says why: which rows it read and what left each out.
    if (Result<PostsRows> rows = countPostsRows(config.DataFolder); rows.ok()) {
      printErr("bucketpress: " + noArticleNote(*rows) + "\n");
    }
  }
  if (const std::string notes = setupNotes(config, summary); !notes.empty()) printErr(notes);
  // Not a failure (a store may hold more than the sites are meant to take),
  // but never silent. Of the shards, the one with the last mapping counts
  // them.
  const int64_t sites = static_cast<int64_t>(folders.size());
  if (share && share->countRest) leftOver = std::max<int64_t>(0, share->positions - sites * splitSize);
  if (leftOver > 0) printErr("bucketpress: " + leftoverNote(leftOver, sites, splitSize) + "\n");
  if (const std::string note = unlistedNote(config.Export, summary.articles, summary.beyondIndex);
      !note.empty()) {
    printErr("bucketpress: " + note + "\n");
  }
  printErr(deployStopNote(summary) + summaryText(summary));
  return summary;
}

}  // namespace bp
