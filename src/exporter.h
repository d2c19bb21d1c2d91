// Copyright 2026 The bucketpress Authors.
//
// The site exporter: turns one chunk of articles into one site folder for one
// bucket mapping. The folder receives one HTML page per article, index.html
// listing the first 20 articles, optionally sitemap.xml, robots.txt, and
// copies of three script files; every public address points into the
// bucket's address on the object storage, where the folder is served. It
// implements the chunk exporter interface and uses the project, database and
// template units and lib/.
//
// Files are never left half-written. Pages are written the cheapest way, an
// open, one write and a close at their final path, and removed again when
// the write fails; index.html, sitemap.xml, robots.txt, the script copies
// and, in a parallel export, a page whose path occurs more than once in the
// chunk are written into a temporary file beside their destination and
// renamed into place once complete. Nothing is written outside the site
// folder.
//
// Pages are rendered on the thread that drives the export and, where the
// process has processors to spare (see writesOnOwnThreads), written in
// chunk order on a thread of their own (one per worker in a parallel
// export), so that a page is written while the next one renders; the
// writer prints a page's warnings, counts it and lists it, so that the
// console, the counts, the sitemap and the manifest are what one thread
// doing both would make.
//
// Thread safety: an Exporter is driven by one thread. Its const members may be
// called from several threads at once while no non-const member runs; they
// only read the configuration, the addresses, the template set and the
// snippet table, all fixed at construction. writeFileBuffered, the page
// derivations and the related-article draws keep no shared state.

#ifndef BUCKETPRESS_SRC_EXPORTER_H_
#define BUCKETPRESS_SRC_EXPORTER_H_

#include "src/chunk_exporter.h"
#include "src/database.h"
#include "src/project.h"
#include "src/template.h"

#include "lib/base/fs.h"
#include "lib/base/manifest.h"
#include "lib/base/random.h"
#include "lib/base/relay.h"
#include "lib/base/status.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bp {

/// Bytes buffered before a page, index or sitemap file is written.
inline constexpr size_t kWriteBufferSize = 65536;
/// Capacity of the sliding window the related articles are drawn from.
inline constexpr int64_t kRelatedWindowMax = 100;
/// Entries of a related list; the configured related_articles_count is not
/// consulted.
inline constexpr size_t kRelatedCount = 10;
/// The script files copied into every site folder and referenced from every
/// page's head, in this order.
inline constexpr std::string_view kScriptFiles[] = {"ars.js", "head1.js", "head2.js"};
/// Articles listed on the index page.
inline constexpr size_t kFirstArticlesMax = 20;
/// Bytes of the first paragraph kept in a page's meta description.
inline constexpr size_t kDescriptionMax = 160;
/// Articles listed on each listing page after index.html.
inline constexpr size_t kListingPageSize = kFirstArticlesMax;
/// Entries of feed.xml.
inline constexpr size_t kFeedEntries = 20;
/// Pages rendered and not yet written that a writer thread holds at most:
/// a 1-worker export took 2 to 4% longer with 16 than with 32, and 5 to 8%
/// longer with 6 than with 16; 64 gained nothing over 32.
inline constexpr size_t kPagesInFlight = 32;
/// A page's text longer than this does not keep its storage once written,
/// so that the pages in flight hold no more than a few large pages' worth.
inline constexpr size_t kPageStorageKept = size_t{1} << 20;

/// Whether the pages of `workers` rendering threads are written on threads
/// of their own, one beside each: when the process may run on at least
/// twice as many processors, so that a writer never takes a processor a
/// renderer needs, and the two halves of a page's work overlap.
bool writesOnOwnThreads(int64_t workers);

/// Why a page whose slug would put it outside its site folder is skipped.
inline constexpr std::string_view kOutsideSiteFolder = "page path leads outside the site folder";

/// Prints the line "Warning: <text>" and returns `text`, so that a failure
/// is counted with the very text the console shows.
std::string warn(std::string text);

/// What the project lacks that its pages need, one line each (without a
/// line feed) for standard error once a run is over: a script file of
/// kScriptFiles missing from the inject folder (the pages link it, and no
/// site gets a copy), and a style with neither its own template nor the
/// fallback article.gohtml (then every page fails with the template
/// engine's message, which names neither).
std::vector<std::string> setupProblems(const Config& config);

/// What the templates do that pages may not show as meant, one line each
/// (without a line feed), said but failing nothing: a style named in the
/// configuration that has no template of its own, so that every page is
/// rendered with the fallback article.gohtml, and a style's own template
/// that uses .ContentBody, which only the fallback gets.
std::vector<std::string> templateNotes(const Config& config);

// ---- Per-article derivations ----------------------------------------------
// Pure functions shared by every way of exporting a chunk.

/// The page title: AITitle when not empty (kept as is, even all white space),
/// else the keyword capitalised word by word.
std::string articleTitle(const Article& a);

/// The entry of the article in related and index lists, with its first
/// image's address and title when it has one.
ArticleMeta articleMeta(const Article& a);

/// articleMeta into `*meta`, whose strings keep their storage.
void assignArticleMeta(const Article& a, ArticleMeta* meta);

/// The meta description: the plain text of the first paragraph of the
/// content, cut to at most 160 bytes on a character boundary with "..."
/// appended when longer; "Read about <title> on <siteName>." when that text
/// is empty.
std::string articleDescription(const Article& a, std::string_view title, std::string_view siteName);

/// The article's JSON-LD structured data, one compact line.
std::string articleSchemaJSON(std::string_view title, std::string_view firstImageURL,
                              std::string_view createdAt, std::string_view authorName);

/// The public address of the page of `slug`: "<baseURL>/<slug>.html", the
/// slug used as stored.
std::string pageAddress(std::string_view baseURL, std::string_view slug);

/// The file of the page of `slug` in `siteFolder`: the folder joined with the
/// slug and ".html", cleaned lexically. Nothing when that file would lie
/// outside the folder (an absolute slug, or one that climbs out with "..").
std::optional<std::string> pagePath(std::string_view siteFolder, std::string_view slug);

/// The same file named inside its site folder: the slug and ".html",
/// cleaned lexically; nothing when it would lie outside the folder. Two
/// slugs reach the same page file exactly when these are equal.
std::optional<std::string> pageFileInSite(std::string_view slug);

/// The positions of `articles` whose page file another position names too
/// (told apart by pageFileInSite, without making their paths): in
/// `*superseded` where a later one does, in `*repeated` where an earlier
/// one does. Either may be null; a page outside the site folder is never
/// marked.
void findRepeatedPageFiles(const std::vector<Article>& articles, std::vector<bool>* superseded,
                           std::vector<bool>* repeated);

// ---- Listing pages and the feed ---------------------------------------------

/// The pages that list a chunk of `articles` articles, 20 each, index.html
/// (page 1) included; at least 1.
int64_t listingPageCount(size_t articles);

/// The stem of the names of a site's listing pages: page k (from 2) is the
/// file "<stem><k>.html". "page-", unless the page file of an article of
/// `articles` has one of the names of pages 2 to `pageCount`; then the
/// first of "list-", "list-1-", "list-2-", ... that none has. A listing
/// page never takes an article's file.
std::string listingStem(const std::vector<Article>& articles, int64_t pageCount);

/// One entry of feed.xml.
struct FeedEntry {
  std::string title;
  std::string address;  // absolute, unescaped
  std::string updated;  // RFC 3339, UTC: "2024-03-05T10:00:00Z"
  std::string summary;  // the page's meta description
};

/// The creation date of an article in RFC 3339 (UTC, whole seconds); nothing
/// when it cannot be read.
std::optional<std::string> feedDate(std::string_view createdAt);

/// feed.xml of a site: an Atom 1.0 feed titled `siteName` by `authorName`,
/// with `entries` in their order. Its updated date is the first entry's,
/// 1970-01-01T00:00:00Z without entries, so that the same entries give the
/// same bytes.
std::string feedXML(std::string_view siteName, std::string_view authorName,
                    std::string_view baseURL, const std::vector<FeedEntry>& entries);

// ---- Related-article draws ------------------------------------------------
// Each article's list is drawn with a generator of its own, seeded from the
// site's seed and the article's slug: the draw of one page depends on
// nothing but its site, its slug and its window, whichever thread makes it
// and in whatever order.

/// The seed of a site's draws: made of `seed` (the configured related_seed),
/// the bucket and the folder when `seed` is set, so that the same data give
/// the same lists on every run; else of a number drawn unpredictably once per
/// process, so that the lists differ from run to run.
uint64_t relatedSiteSeed(const std::optional<int64_t>& seed, std::string_view bucket,
                         std::string_view foldering);

/// The generator of the related draw of the article `slug` of a site.
SplitMix64 relatedGenerator(uint64_t siteSeed, std::string_view slug);

/// The positions a related list takes from a window of `n` entries (oldest
/// first), in list order: all of them when n is at most 10; otherwise 10
/// distinct positions picked uniformly, in random order (the first 10 of a
/// random permutation of the window). Returns their number.
size_t drawRelatedPositions(size_t n, SplitMix64* rng,
                            std::array<size_t, kRelatedCount>* positions);

/// The related list drawn from `window` with drawRelatedPositions.
std::vector<ArticleMeta> drawRelated(const std::deque<ArticleMeta>& window, SplitMix64* rng);

/// The hash of an entry of a related list, as a page's source hash takes
/// it. `*bytes` is scratch space.
uint64_t metaSource(const ArticleMeta& meta, std::string* bytes);

/// The metaSource of the entries of a page's neighbours in its chunk; 0
/// where there is none.
struct Neighbours {
  uint64_t previous = 0;
  uint64_t next = 0;
};

/// A related list as positions in its chunk: what a page of a parallel
/// export links to, drawn in advance without copying any entry.
struct RelatedPicks {
  uint32_t count = 0;
  std::array<uint32_t, kRelatedCount> at{};

  bool operator==(const RelatedPicks&) const = default;
};

// ---- Output files ---------------------------------------------------------

/// Writes a file through a 64 KiB buffer into a temporary file beside its
/// destination and renames it into place on commit(), so that the destination
/// holds either its former content or the whole new content. Not committing
/// (or a failure) removes the temporary file.
class FileWriter {
 public:
  /// Creates the temporary file for `path`. Fails, with an error naming
  /// `path` ("open <path>: <reason>"), when `path` is a folder, its folder is
  /// missing, or the file cannot be created.
  static Result<std::unique_ptr<FileWriter>> create(std::string path);

  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  /// Appends `data`. After the first failure further data is dropped; the
  /// failure is returned by commit().
  void write(std::string_view data);

  /// Flushes the buffer, closes the file and renames it into place. Returns
  /// the first failure of any step; the destination is then unchanged.
  Status commit();

  /// Drops what was written: the temporary file goes, the destination stays
  /// as it is.
  void abandon() { discard(); }

  const std::string& path() const { return path_; }
  /// Changes the destination commit() renames the file to; it must be in
  /// the same folder as the former one, where the temporary file lies.
  void setPath(std::string path) { path_ = std::move(path); }
  /// The hash and the size of everything written so far.
  ContentHash hash() const { return hasher_.digest(); }
  int64_t size() const { return size_; }

 private:
  FileWriter(std::string path, std::string tmp, int fd);
  void flushBuffer();
  void discard();

  std::string path_;
  std::string tmp_;
  int fd_ = -1;
  std::string buf_;
  Status error_;
  ContentHasher hasher_;
  int64_t size_ = 0;
};

/// Writes `content` as the file `path` (see FileWriter). Prints "Warning:
/// could not create file <path>: <error>" when the file cannot be created and
/// "Warning: could not write file <path>: <error>" when writing it fails, and
/// returns that failure with the warning's text.
Status writeFileBuffered(const std::string& path, std::string_view content);

/// Writes the page `content` as the file `path` in place: created or
/// truncated, written and closed, and removed again when writing fails. A
/// symbolic link in its place is replaced through writeFileBuffered instead
/// of followed. Prints the warnings of writeFileBuffered and returns the
/// failure with the warning's text. With `folder`, a path inside it is
/// opened relative to it.
Status writePageFile(const std::string& path, std::string_view content,
                     const OpenFolder* folder = nullptr);

/// The most addresses and bytes one sitemap file may hold: what search
/// engines accept.
struct SitemapLimits {
  size_t entries = 50000;
  int64_t bytes = int64_t{50} * 1024 * 1024;
};

/// A site's sitemap being written entry by entry. It is sitemap.xml as long
/// as the entries fit the limits of one file; past either limit they go
/// into sitemap-1.xml, sitemap-2.xml, ..., each within both limits, and
/// sitemap.xml becomes the sitemap index that names them.
class SitemapWriter {
 public:
  /// Completes one file of the sitemap: commits it, or abandons it when its
  /// destination holds these very bytes, and records it. Returns the
  /// failure, warned about.
  using Complete = std::function<Status(FileWriter* file)>;

  /// The sitemap of the site folder `folder`, whose public address is
  /// `baseURL` (what the index names the parts by). Without `complete`, a
  /// file is committed (see commitFile).
  SitemapWriter(std::string folder, std::string baseURL, Complete complete = nullptr,
                SitemapLimits limits = {});

  /// Creates sitemap.xml's temporary file and writes the XML declaration
  /// and the opening urlset line. Fails with "open <path>: <reason>".
  Status open();

  /// Writes the entry line of the (unescaped) page address: XML-escaped,
  /// with the bytes XML text cannot hold percent-encoded.
  void addEntry(std::string_view address);

  /// The entry line addEntry writes for `address`, appended to `*out`: made
  /// apart by the workers of a parallel export, and written with addLines.
  static void appendEntryLine(std::string_view address, std::string* out);
  /// Writes whole lines made by appendEntryLine, one entry each.
  void addLines(std::string_view lines);

  /// Writes the closing tag, completes the last file and, when there are
  /// parts, writes the index. Returns the first failure, warned about ("could
  /// not create sitemap: <error>", "could not write file <path>: <error>");
  /// after a failure nothing more is written, and no index names a part that
  /// is missing.
  Status finish();

  /// Commits `file`; on failure prints "Warning: could not write file
  /// <path>: <error>" and returns that failure with the warning's text.
  static Status commitFile(FileWriter* file);

  /// The files of the sitemap, "sitemap-<k>.xml" for part k.
  static std::string partName(size_t k);
  /// Whether `name` (a path inside a site folder) is a part's.
  static bool isPartName(std::string_view name);

 private:
  void addLine(std::string_view line);
  // Completes the file being written as the next part and starts another.
  void nextPart();
  Status complete(FileWriter* file);
  void fail(Status s);

  std::string folder_;
  std::string baseURL_;
  Complete complete_;
  SitemapLimits limits_;
  std::unique_ptr<FileWriter> file_;
  size_t entries_ = 0;  // in file_
  size_t parts_ = 0;    // completed
  Status error_;
  std::string line_;  // addEntry's line, its storage kept from page to page
};

// ---- The exporter ---------------------------------------------------------

/// The texts every page of one export takes from the exporter.
struct PageContext {
  std::string templateName;  // the configured style, "modern" when none
  // The template every page is rendered with: the style's file when it
  // exists in the templates folder when the context is made, else
  // "article.gohtml", which also receives the content in ContentBody.
  std::string pageTemplate;
  bool fallback = false;
  std::string headerInject;  // the three script tags
  std::string footerInject;  // snippet "footer", empty when absent
  std::string adsInject;     // snippet "adsinarticle", empty when absent
};

/// A page ready to render: the template to use and its record.
struct PageJob {
  std::string templateName;
  ArticleData data;
};

/// What one thread reuses from page to page: the record keeps its
/// capacity, so that once it has grown a page costs next to no
/// allocations.
struct PageScratch {
  PageJob job;
  std::string title;
  std::string sourceBytes;  // what a source hash is taken of
};

/// A page on its way from the thread that makes it to the thread that
/// writes it (see Relay): what became of it so far, and what the writer
/// needs to write, count, list and record it, in chunk order. Its strings
/// keep their storage from page to page.
struct PageOut {
  enum class Kind {
    kWrite,         // rendered: `text` goes to `path`, unless the file holds it
    kSuperseded,    // rendered, but a later page of the chunk takes its file
    kUnchanged,     // the file holds the page made from this source: `entry`
    kSkipped,       // its path leads outside the site folder: `failure`
    kRenderFailed,  // `failure`, the template engine's message in `cause`
  };
  Kind kind = Kind::kWrite;
  std::string path;  // the page file; empty for kSkipped
  std::string text;  // the rendered page
  ContentHash hash;  // of `text`
  uint64_t source = 0;  // see Exporter::pageSource
  bool force = false;   // written whatever the manifest says
  ManifestEntry entry;  // kUnchanged
  std::string failure;  // the text of the warning
  std::string cause;    // what the failure has in common with others
  // The page's sitemap entry line (SitemapWriter::appendEntryLine); empty
  // when it is not listed.
  std::string sitemapLine;
  size_t block = 0;  // parallel export: the block whose results it goes into
};

/// The state of one site export: built for one mapping by NewExporter, run
/// once with that mapping's chunk, then dropped.
class Exporter : public ChunkExporter {
 public:
  /// Writes the script copies and robots.txt, then the pages, the sitemap
  /// and the index page; prints its warnings and a completion line. A file
  /// whose content is what the site folder's manifest lists, and that is
  /// there with that size, is left as it is. Then the pages the manifest
  /// lists and this run did not produce are removed: not when anything of
  /// the export failed, and in a folder that several mappings of the run
  /// share only by the last of them. Last, the new manifest is saved.
  void Run(std::vector<Article> articles) override;

  /// Exports `articles` one by one on the calling thread, handing the
  /// articles back a few at a time once their pages are done (see
  /// articlesDone).
  void runSequential(std::vector<Article>& articles);

  /// True when a chunk of `articles` articles is exported by several worker
  /// threads: worker_count at least 2 and at least 50 articles per worker.
  bool usesParallelExport(size_t articles) const;

  /// Exports `articles` with worker threads that take its pages in small
  /// blocks, each error naming the worker of its page's share; related
  /// lists are drawn on the calling thread, in chunk order, a block ahead of
  /// the workers. Each worker drops an article's text once its page is done.
  /// Every thread has ended when it returns.
  void runParallel(std::vector<Article>& articles);

  /// What runParallel works out for the whole chunk: every article's entry,
  /// related positions, and whether a later page replaces its file.
  struct ChunkPlan {
    std::vector<ArticleMeta> metas;
    std::vector<RelatedPicks> related;
    // The metaSource of each entry, for the source hashes of the pages
    // that list it.
    std::vector<uint64_t> metaSources;
    // True where a later position of the chunk has the same page file: the
    // page is rendered but not written, so that the file ends up holding
    // the last of them, as in a sequential export, and no two workers
    // write one file.
    std::vector<bool> superseded;
  };

  /// The whole plan of a chunk at once (planPageFiles, then planEntries
  /// over every position): the related lists drawn exactly as the
  /// sequential export would, and the pages whose file a later one takes.
  ChunkPlan planChunk(const std::vector<Article>& articles) const;

  /// The first step of planChunk: which page files occur more than once,
  /// told apart by their names inside the site folder (pageFileInSite)
  /// without making their paths; the entries and related lists are sized
  /// but left empty.
  ChunkPlan planPageFiles(const std::vector<Article>& articles) const;

  /// The second step of planChunk, for the positions `begin` to `end`: their
  /// entries and related lists. Called in order over the whole chunk, it
  /// draws exactly what planChunk draws; it writes only those positions.
  void planEntries(const std::vector<Article>& articles, size_t begin, size_t end,
                   ChunkPlan* plan) const;

  /// What the pages of one block of a parallel export left: their counts,
  /// the sitemap lines of the pages that rendered, and the errors, each
  /// naming the worker of its page's share of the chunk. On a cache line of
  /// its own, since two workers fill neighbouring blocks at once.
  struct alignas(64) BlockResult {
    ExportTally tally;
    std::string sitemapLines;
    std::vector<std::string> errors;
    // The manifest entries of the pages written or found unchanged, each
    // with the length of its path; the paths one after another in
    // filePaths (one string per block, not one per page).
    std::vector<std::pair<size_t, ManifestEntry>> files;
    std::string filePaths;

    void addFile(std::string_view path, ManifestEntry entry) {
      filePaths.append(path);
      files.emplace_back(path.size(), std::move(entry));
    }
  };

  /// Asks the processor to bring the texts of the page to make after the
  /// current one into its caches while the current one is made and
  /// written: the stream wrote them a chunk ago, often from another core.
  static void prefetchTexts(const Article& next);

  /// Renders the pages `begin` to `end` of the chunk, block `block`, on a
  /// worker thread and hands each to `writer`, whose thread writes it and
  /// records what it left in the block's results (see settleBlockPage);
  /// hands the articles back once their pages are rendered. `share`: the
  /// pages of each worker's share of the chunk, for the worker an error
  /// names.
  void processPages(std::vector<Article>& articles, size_t begin, size_t end, size_t block,
                    size_t share, const ChunkPlan& plan, const PageContext& ctx,
                    PageScratch* scratch, Relay<PageOut>* writer) const;

  /// Writes a page of a parallel export as the worker made it, and records
  /// it in `*result`, its block's: counts, errors, manifest entry, sitemap
  /// line. Runs on the worker's writer thread, the only one that touches
  /// the block's results.
  void settleBlockPage(PageOut& page, BlockResult* result) const;

  /// Derives and records the page of `row` and renders it into `*out`,
  /// which the writer then settles (see settlePage). Takes the article's
  /// content (see fillPageTakingContent). `next`: the article after it in
  /// the chunk, if any. `listed`: a sitemap is being written. `again`: an
  /// earlier page of the export has written the same file, which is then
  /// written whatever the manifest says. Changes nothing that settlePage
  /// reads or changes, so that the two run on two threads at once.
  void processArticle(Article& row, const Article* next, bool listed, bool again, PageOut* out);

  /// Writes a page of the sequential export as processArticle made it,
  /// prints its warning, counts it, records it in the new manifest and adds
  /// its entry to `sitemap` when one is open; in chunk order, on the
  /// writer's thread.
  void settlePage(PageOut& page, SitemapWriter* sitemap);

  // Bookkeeping of the related window and the first-articles list.

  /// Records `meta` in the first-articles list (while it holds fewer than 20)
  /// and in the window (dropping the oldest beyond 100), then draws the
  /// article's related list from the window.
  std::vector<ArticleMeta> recordArticle(const ArticleMeta& meta);

  /// recordArticle into `*related`, whose entries are assigned in place;
  /// with `sources`, the metaSource of each entry of the list too.
  void recordArticle(ArticleMeta meta, std::vector<ArticleMeta>* related,
                     std::array<uint64_t, kRelatedCount>* sources = nullptr);

  /// A related list drawn from the window as it is now, for its newest
  /// article.
  std::vector<ArticleMeta> getRelatedArticles() const;

  /// The related list of every position of `articles`, drawn from a window
  /// that slides over the chunk exactly as recordArticle's does. Reads and
  /// changes nothing on the exporter.
  std::vector<std::vector<ArticleMeta>> preComputeRelated(
      const std::vector<Article>& articles) const;

  /// The entries of the first min(n, 20) articles of `articles`.
  std::vector<ArticleMeta> preComputeFirstArticles(const std::vector<Article>& articles) const;

  // Page building; safe on several threads at once.

  /// The context of every page of one export; looks once whether the
  /// style's template file exists.
  PageContext pageContext() const;

  /// The record of the page of `row` and the template it is rendered with
  /// (see PageContext).
  PageJob buildPage(const Article& row, std::string title, std::vector<ArticleMeta> related,
                    const PageContext& ctx) const;

  /// buildPage into `*job`, reusing its storage. The caller has put the
  /// related list into job->data.RelatedArticles.
  void fillPage(const Article& row, std::string_view title, const PageContext& ctx,
                PageJob* job) const;

  /// fillPage for an article that is done with once its page is written:
  /// its content and images move into the record instead of being copied,
  /// and the article is left with the record's former ones (their storage to
  /// reuse).
  void fillPageTakingContent(Article& row, std::string_view title, const PageContext& ctx,
                             PageJob* job) const;

  /// Renders through the template set; an error naming the template when the
  /// set failed to load.
  Result<std::string> render(std::string_view name, const ArticleData& data) const;
  Result<std::string> render(std::string_view name, const IndexData& data) const;

  /// The file of the page of `slug` in the site folder, or nothing when it
  /// would lie outside the site folder.
  std::optional<std::string> outputPath(std::string_view slug) const;

  /// Writes `text` as the file `path` of the site folder with
  /// writeFileBuffered; returns its failure.
  Status writeSiteFile(const std::string& path, std::string_view text) const;

  /// Renders `job` into `*out` (cleared first); an error naming the
  /// template when the set failed to load.
  Status renderPage(const PageJob& job, std::string* out) const;

  /// What became of a rendered page.
  enum class PageOutcome { kWritten, kUnchanged, kFailed };

  /// Writes the rendered page `text`, of content hash `hash`, as the file
  /// `path` with writePageFile, unless the site folder's manifest says the
  /// file already holds it (see keepsContent); with `force`, writes it in
  /// any case. `*entry` receives the page's manifest entry, with `source`
  /// (see pageSource). Failures are warned about and counted by the caller,
  /// with `*failure` their text.
  PageOutcome putPage(const std::string& path, std::string_view text, ContentHash hash, bool force,
                      uint64_t source, ManifestEntry* entry, Status* failure) const;

  /// Writes a rendered page as settlePage and settleBlockPage do (kWrite,
  /// see putPage) or counts it as written (kSuperseded), in `*tally`; true,
  /// with `*entry` its manifest entry, when it belongs in the new manifest.
  bool writeOut(PageOut& page, ExportTally* tally, ManifestEntry* entry) const;

  /// What follows every page settled: the progress line counts it, and a
  /// large page's text gives its storage back (see kPageStorageKept).
  void pageSettled(PageOut& page) const;

  /// Counts a page's `outcome` (with its `failure`) in `*tally`, the page
  /// at `path`; true when the page's entry belongs in the new manifest.
  static bool countPage(PageOutcome outcome, const Status& failure, std::string_view path,
                        ExportTally* tally);

  // Sitemaps.

  /// Opens sitemap.xml for streaming when sitemaps are enabled; nothing when
  /// they are not or the file cannot be created (after a warning).
  std::unique_ptr<SitemapWriter> initSitemap();

  /// Completes and closes a streaming sitemap; accepts nothing.
  void finalizeSitemap(std::unique_ptr<SitemapWriter> sitemap);

  /// Writes sitemap.xml in one go with `entryLines` in their order, each
  /// text one or more lines made by SitemapWriter::appendEntryLine. Does not
  /// look at whether sitemaps are enabled.
  void writeSitemap(const std::vector<std::string>& entryLines);

  /// The limits of each sitemap file; tests make them small.
  void setSitemapLimits(SitemapLimits limits) { sitemapLimits_ = limits; }

  // Site assets and the index page.

  /// Copies ars.js, head1.js and head2.js from the inject folder into the
  /// site folder, each only when absent there. Silent.
  void copyJsFiles() const;

  /// Writes robots.txt naming the site's sitemap.xml, unless it already
  /// says so. Silent.
  void generateRobotsTxt();

  /// The three script tags of the bucket, joined by line feeds.
  std::string generateHeaderInjection() const;

  /// The record of the index page: the site's names and addresses and the
  /// first-articles list.
  IndexData indexData() const;

  /// Renders and writes index.html from the first-articles list.
  void generateIndex();

  /// Works out how many listing pages the site gets for `articles` and
  /// their names (see listingStem); one page, index.html, without listing
  /// pages.
  void planListing(const std::vector<Article>& articles);

  /// The file of listing page `page`: index.html for page 1.
  std::string listingPageName(int64_t page) const;

  /// Turns `*d`, the record of the index page or of another listing page,
  /// into that of listing page `page` (from 2) listing `articles`.
  void fillListingPage(int64_t page, std::span<const ArticleMeta> articles, IndexData* d) const;

  /// Renders and writes listing pages 2 and on from `metas`, the entries of
  /// every article of the chunk in order; appends the sitemap line of each
  /// page rendered to `*sitemapLines`.
  void generateListingPages(std::span<const ArticleMeta> metas, std::string* sitemapLines);

  /// The entries of feed.xml when feeds are enabled: the 20 newest articles
  /// of `articles` by creation date, newest first, those of one date in
  /// chunk order; an article whose date cannot be read is left out. Made
  /// before the pages take the articles' content.
  void planFeed(const std::vector<Article>& articles);

  /// Writes feed.xml from the planned entries when feeds are enabled.
  void generateFeed();

  // The site folder's manifest: what this export wrote there, so that the
  // next one leaves unchanged files alone and removes stale pages.

  /// Reads the manifest the previous export of the folder left; none when
  /// it is missing or damaged, and every file is then written.
  void loadManifest();

  /// Whether the file `path` of the site folder already holds the content
  /// of hash `hash` and size `size`: the manifest read at the start lists
  /// it so and the file is there with that size (never with -write-all).
  /// `*entry` receives the file's entry for the new manifest, with the MD5
  /// carried over when the content is the one the manifest lists.
  bool keepsContent(const std::string& path, ContentHash hash, int64_t size,
                    ManifestEntry* entry) const;

  /// The hash of everything the page of `row` is made from: the article's
  /// texts and images, its date as shown, its related list and its
  /// neighbours in the chunk (given by the metaSource of each entry, 0 for
  /// a missing neighbour), and what every page of the site is made from
  /// (siteSource). Never 0. `*bytes` is scratch space.
  uint64_t pageSource(const Article& row, std::span<const uint64_t> related,
                      const Neighbours& neighbours, std::string* bytes) const;

  /// The hash of what every page of the site is made from besides its own
  /// article: this program, the template files, the snippets, the style
  /// and the site's addresses and names.
  uint64_t siteSource(const PageContext& ctx) const;

  /// Whether the page file `path` already holds the page made from
  /// `source`: the manifest read at the start lists it with that source
  /// hash and the file is there with its size (never with -write-all, or
  /// without a template set). Then `*entry` receives its entry, and the
  /// page need not even be rendered.
  bool keepsSource(const std::string& path, uint64_t source, ManifestEntry* entry) const;

  /// Writes the file `path` of the site folder with writeFileBuffered
  /// unless keepsContent, and records it in the new manifest; returns the
  /// failure it warned about.
  Status putSiteFile(const std::string& path, std::string_view content);

  /// The path of `path` inside the site folder ("a/b.html").
  std::string_view siteRelative(const std::string& path) const;

  /// Records the script copies present in the site folder, removes the
  /// stale pages of an earlier export (see Run) and saves the new manifest.
  void finishManifest();
  void recordScriptCopies();
  void removeStalePages();
  void saveManifest();

  // State, for the driver and tests.

  const Config& config() const { return config_; }
  const std::string& bucket() const { return bucket_; }
  const std::string& foldering() const { return foldering_; }
  const std::string& authorName() const { return authorName_; }
  const std::string& baseURL() const { return baseURL_; }
  const std::string& siteName() const { return siteName_; }
  const std::string& exportPath() const { return exportPath_; }
  bool hasEngine() const { return engine_ != nullptr; }
  const std::map<std::string, std::string>& injectFiles() const { return injectFiles_; }
  const std::deque<ArticleMeta>& relatedBuffer() const { return relatedBuffer_; }
  const std::vector<ArticleMeta>& firstArticles() const { return firstArticles_; }
  int64_t articleCount() const { return articleCount_; }
  /// Pages written and failures so far; every warning about a page, the
  /// site folder, the template set, sitemap.xml or index.html is counted.
  ExportTally tally() const override { return tally_; }

 private:
  friend std::unique_ptr<Exporter> NewExporter(Config config, std::string bucket,
                                               std::string foldering, std::string authorName);
  friend Status checkSite(const Config& config, const Mapping& mapping,
                          std::shared_ptr<const TemplateEngine> engine,
                          std::span<const Article> first);
  Exporter() = default;

  /// Sets what every page of the site takes from its mapping and the
  /// configuration: names, addresses, snippets and the related seed.
  void setSite(Config config, std::string bucket, std::string foldering, std::string authorName);

  /// A sitemap of the site folder whose files are recorded in the new
  /// manifest and left alone when unchanged.
  std::unique_ptr<SitemapWriter> newSitemap();
  /// Completes `sitemap` (see SitemapWriter::finish) and counts its failure.
  void finishSitemap(SitemapWriter* sitemap);
  /// fillPage with the content already in job->data.AIBlocks[0] and the
  /// images in job->data.Images.
  void fillAroundContent(const Article& row, std::string_view title, const PageContext& ctx,
                         PageJob* job) const;
  /// The file `name` in the site folder.
  std::string siteFile(std::string_view name) const;
  std::string injectFile(const std::string& key) const;
  /// The render error of every page when the template set failed to load.
  static Status noTemplateSet(std::string_view name);

  Config config_;
  std::string bucket_;
  std::string foldering_;
  std::string authorName_;
  std::string baseURL_;
  std::string siteName_;
  std::string exportPath_;
  // The site folder, held open for the pages' opens.
  OpenFolder siteFolder_;
  std::shared_ptr<const TemplateEngine> engine_;  // null when loading failed
  std::map<std::string, std::string> injectFiles_;
  std::deque<ArticleMeta> relatedBuffer_;
  std::deque<uint64_t> relatedSources_;  // the metaSource of each entry of the window
  // The last entry to leave the window, its strings' storage kept for the
  // next article's entry.
  ArticleMeta spareMeta_;
  uint64_t relatedSeed_ = 0;  // see relatedSiteSeed
  int64_t relatedBufferMax_ = kRelatedWindowMax;
  std::vector<ArticleMeta> firstArticles_;
  int64_t articleCount_ = 0;
  // The entry of the article the sequential export handled last, and its
  // metaSource: the next page's Previous.
  std::optional<ArticleMeta> previousMeta_;
  uint64_t previousSource_ = 0;
  // The listing pages: their number (index.html included), the stem of
  // their names, and, in a sequential export, the entries of every article
  // of the chunk so far.
  int64_t pageCount_ = 1;
  std::string listingStem_;
  std::vector<ArticleMeta> chunkMetas_;
  std::vector<FeedEntry> feed_;
  // The sequential export's page context, made when it starts, and its
  // reused page buffers.
  std::optional<PageContext> pageContext_;
  PageScratch scratch_;
  // Changed on the thread running the export only; workers return tallies
  // of their own.
  ExportTally tally_;
  // The manifest the previous export of the folder left (empty when it was
  // missing or damaged), and the entries of the files this one produced.
  Manifest previous_;
  bool previousFound_ = false;
  Manifest produced_;
  uint64_t siteSource_ = 0;  // see siteSource; set when the export starts
  SitemapLimits sitemapLimits_;
};

/// What an export of `mapping` renders first, rendered to memory: the page
/// of the first of `first` and the index page listing `first` (at most 20),
/// with the template set `engine` (null: the set failed to load). Creates,
/// writes and prints nothing. Returns the first error, in the words of the
/// export's warning.
Status checkSite(const Config& config, const Mapping& mapping,
                 std::shared_ptr<const TemplateEngine> engine, std::span<const Article> first);

/// Builds the exporter of one mapping: creates the site folder (the mapping's
/// folder joined to the export folder, as written: "../other" is a sibling
/// of the export folder), loads the template set and the snippets.
/// Never fails; problems are printed as warnings and construction goes on.
std::unique_ptr<Exporter> NewExporter(Config config, std::string bucket, std::string foldering,
                                      std::string authorName);

/// The factory the binary uses: NewExporter for each mapping.
ExporterFactory defaultExporterFactory();

/// The snippets of the inject folder (resolved under the project root):
/// "footer" from footer.php and "adsinarticle" from adsinarticle.php, each
/// byte for byte; a file that cannot be read is left out.
std::map<std::string, std::string> loadInjectFiles(const std::string& injectFolder);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_EXPORTER_H_
