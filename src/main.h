// Copyright 2026 The bucketpress Authors.
//
// The command front end: project root and configuration, the command line
// and its run modes, the interactive dialogue, the bucket mapping file and
// the export driver that cuts the article stream into one chunk per mapping.

#ifndef BUCKETPRESS_SRC_MAIN_H_
#define BUCKETPRESS_SRC_MAIN_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/base/progress.h"
#include "lib/base/status.h"
#include "src/database.h"

namespace bp {

// ---- Configuration ---------------------------------------------------------

/// Switches of the site export (JSON object "export").
struct ExportSettings {
  bool GenerateSitemap = false;  // "generate_sitemap": false writes no sitemap.xml
  bool GenerateIndex = false;    // "generate_index": read and carried; index.html is always written
  bool GenerateAbout = false;    // "generate_about": read and carried; no effect
  int64_t RelatedCount = 0;      // "related_articles_count": read and carried; no effect
  // "related_seed": when set, each page's related list is drawn from a seed
  // made of it, the site and the article's slug, so that the same data give
  // the same pages on every run; absent, the draws differ from run to run.
  std::optional<int64_t> RelatedSeed;
};

/// JSON object "memory".
struct MemorySettings {
  int64_t BatchSize = 0;  // "batch_size": queue capacity and rows per query; 0 streams nothing
};

/// JSON object "deploy": where and how -deploy uploads each site to its
/// bucket over the S3 API.
struct DeploySettings {
  std::string Endpoint;      // "endpoint": API origin, trailing "/" removed; empty means storage_endpoint
  std::string Region;        // "region": signing region; empty means us-east-1
  int64_t Concurrency = 0;   // "concurrency": requests in flight; 0 or negative means 16
  bool DeleteStale = false;  // "delete_stale": delete objects under the prefix that have no file
  int64_t MaxDeletes = 256;  // "max_deletes": most objects one site may delete per run; absent means 256
  std::string CacheControl;  // "cache_control": Cache-Control of every upload; empty sends none
};

/// A share of a run for one of several processes, each on its own machine
/// perhaps: the mappings whose position in the mapping file (0 the first)
/// is `index` modulo `count`. Each still gets the chunk of the stream it
/// gets in a whole run.
struct ShardSettings {
  int64_t index = 0;
  int64_t count = 1;

  bool takes(size_t position) const {
    return static_cast<int64_t>(position % static_cast<size_t>(count)) == index;
  }
};

/// Reads "K/N": decimal digits, 0 <= K < N. The error says what is wrong.
Result<ShardSettings> parseShard(std::string_view text);

/// The configuration record of config.json. An absent key leaves its zero.
struct Config {
  int64_t SplitSize = 0;     // "split_size": articles per site; 0 or negative means 5000
  int64_t WorkerCount = 0;   // "worker_count": 0 or negative means 1 (sequential)
  std::string Template;      // "template": style name; empty means "modern"
  std::string ExportFolder;  // "export_folder": under the root; empty is the root itself
  std::string DataFolder;    // "data_folder": scanned for databases; empty is the root
  std::string InjectFolder;  // "inject_folder": snippets and scripts; empty is the root
  ExportSettings Export;     // "export"
  MemorySettings Memory;     // "memory"
  DeploySettings Deploy;     // "deploy"
  // "storage_endpoint": public origin of the object storage, every trailing
  // "/" removed; empty or absent means kDefaultStorageEndpoint.
  std::string StorageEndpoint;
  // Not a key of config.json: set by -write-all for one run, writes every
  // file even where the site folder's manifest says it is unchanged.
  bool WriteAll = false;
  // Not a key of config.json: set by -shard for one run, which then exports
  // only the shard's mappings.
  std::optional<ShardSettings> Shard;
};

inline constexpr std::string_view kDefaultStorageEndpoint = "https://storage.example.com";

/// The articles per site a run uses: split_size, or 5000 when it is 0 or
/// negative.
inline int64_t effectiveSplitSize(const Config& config) {
  return config.SplitSize < 1 ? 5000 : config.SplitSize;
}

// ---- Project root and paths -----------------------------------------------

/// Fixes the project root: the first folder among the executable's folder,
/// its parent, the working directory and its parent that holds an entry named
/// config.json; the working directory when none does. Runs once at start-up.
void discoverProjectRoot();

/// Sets the root directly (tests).
void setProjectRoot(std::string root);
const std::string& projectRoot();

/// The root followed by `parts`, joined and cleaned lexically ("." dropped,
/// ".." removes the element before it, repeated separators collapse). An
/// absolute part is still placed under the root.
std::string projectPath(std::initializer_list<std::string_view> parts);

/// The site folder of a mapping: its folder joined to the export folder, as
/// written ("../other" is a sibling of the export folder).
std::string siteFolderPath(const Config& config, std::string_view foldering);

/// The tool's own state in the export folder: the site folders' manifests.
inline constexpr std::string_view kStateFolder = ".bucketpress";

/// The state folder of the configured export folder.
std::string stateFolderPath(const Config& config);

/// Where the manifest of the site folder `siteFolder` is kept: a file of
/// "manifests" in the state folder, named after the folder's path. Outside
/// every site folder but one that is the export folder itself (which leaves
/// it out), so that it is never served, uploaded or listed.
std::string siteManifestPath(const Config& config, const std::string& siteFolder);

/// Decodes the text of config.json. Errors carry the decoder's text.
Result<Config> decodeConfig(std::string_view text);

/// Reads and decodes config.json at the root; ends the process with the
/// logger's fatal message on failure.
Config readConfig();

// ---- Mapping file ----------------------------------------------------------

/// One data row of the mapping file, values trimmed of white space.
struct Mapping {
  std::string Bucket;
  std::string Foldering;
  std::string Name;

  bool operator==(const Mapping&) const = default;
};

/// Reads the mapping file `file` (resolved under the project root). Returns at
/// least one mapping, or an error.
Result<std::vector<Mapping>> readCreateCsv(const std::string& file);

// ---- Command line ----------------------------------------------------------

/// The base names of the style templates in the root's templates folder,
/// sorted by byte value; index, article and layout are never styles.
std::vector<std::string> getAvailableTemplates();

/// The program's entry: root discovery has run; parses `args` (without the
/// program name), reads the configuration, picks a mode and runs it. Returns
/// the process status.
int runMain(const std::string& program, const std::vector<std::string>& args);

// ---- Export driver ---------------------------------------------------------

/// What site exports wrote and what failed: the figures behind the run's
/// exit status and closing summary.
struct ExportTally {
  int64_t pagesWritten = 0;
  int64_t pagesUnchanged = 0;  // their file already held their bytes: not written
  int64_t pagesRemoved = 0;    // stale pages of an earlier export removed from the site folder
  int64_t pagesFailed = 0;     // not rendered, not written, or skipped for their path
  int64_t otherFailures = 0;   // site folder, template set, sitemap.xml, index.html
  std::string firstFailure;   // the text of the first failure's warning

  /// Counts a failed page or another failure; `text` is its warning's text
  /// (without "Warning: ") and is kept when it is the first failure.
  void pageFailed(std::string_view text);
  void otherFailed(std::string_view text);
  /// Adds the counts of `later`, whose failures came after these.
  void add(const ExportTally& later);
  int64_t failures() const { return pagesFailed + otherFailures; }
};

/// What the exports of one run put into the site folders, for folders that
/// several mappings share: a file that one mapping of the run produced is
/// never removed as stale by another, and the stale pages of a folder are
/// removed only by the last of its mappings, when no export into the folder
/// had failures. Used by one export at a time.
class FolderLedger {
 public:
  struct Folder {
    int64_t pending = 0;  // mappings of the run with this folder not yet exported
    bool failed = false;  // an export into the folder had failures
    // What the run's exports into the folder produced so far, kept only
    // while another of its mappings is still to come.
    std::vector<std::string> produced;
  };

  /// `folders`: the site folder of every mapping of the run.
  explicit FolderLedger(const std::vector<std::string>& folders);

  /// The record of `folder`; nullptr when no mapping of the run has it.
  Folder* find(const std::string& folder);

 private:
  std::unordered_map<std::string, Folder> folders_;
};

/// What deploying one site did.
struct DeployStats {
  int64_t uploaded = 0;
  int64_t unchanged = 0;
  int64_t deleted = 0;
  int64_t failed = 0;         // objects whose upload or delete failed
  int64_t bytesUploaded = 0;
  double hashSeconds = 0;     // reading and hashing the local files
  double listSeconds = 0;     // listing the objects under the prefix
  double totalSeconds = 0;
  bool ok = true;             // false: the site counts as a failure of the run
  std::string firstError;     // the text of its first error, "deploy of <bucket>: ..."
};

/// What deploying the sites of a run did.
struct DeployTally {
  int64_t sites = 0;  // sites whose deploy was tried
  int64_t failedSites = 0;
  int64_t uploaded = 0;
  int64_t unchanged = 0;
  int64_t deleted = 0;
  int64_t failed = 0;  // objects whose upload or delete failed
  double seconds = 0;

  void add(const DeployStats& site);
};

/// One site export: built for one mapping, run once with its chunk.
class ChunkExporter {
 public:
  virtual ~ChunkExporter() = default;
  virtual void Run(std::vector<Article> articles) = 0;
  /// What Run wrote and what failed; read once Run has returned.
  virtual ExportTally tally() const { return ExportTally(); }
  /// What deploying the site did, when Run deployed it.
  virtual std::optional<DeployStats> deployStats() const { return std::nullopt; }
  /// Where Run counts each page it has dealt with; none unless set.
  void setProgress(Progress* progress) { progress_ = progress; }
  /// The run's record of the site folders; without one, the export is taken
  /// for the only one into its folder.
  void setLedger(FolderLedger* ledger) { ledger_ = ledger; }
  /// Called for the articles Run is done with, a few consecutive ones at a
  /// time, each article once, from whichever thread dealt with them, with
  /// the articles to take (their text may be reused); none unless set. The
  /// driver hands the articles back to the stream this way, so that it can
  /// read the next chunk while this one is exported.
  void setArticlesDone(std::function<void(std::span<Article>)> done) {
    articlesDone_ = std::move(done);
  }

 protected:
  /// How many articles are handed back at once at most: a handful of pages,
  /// so that the stream gets them soon, and one call for all of them.
  static constexpr size_t kArticlesDoneStretch = 32;

  /// Hands `done`, which nothing needs once their pages are done, to the
  /// callback, or drops their text when there is none. Safe on several
  /// threads at once for distinct articles.
  void articlesDone(std::span<Article> done) const {
    if (articlesDone_) {
      articlesDone_(done);
    } else {
      for (Article& a : done) a = Article();
    }
  }

  Progress* progress_ = nullptr;
  FolderLedger* ledger_ = nullptr;
  std::function<void(std::span<Article>)> articlesDone_;
};

/// Builds the exporter of one mapping. The driver is handed one, so that
/// tests can record what each mapping receives.
using ExporterFactory =
    std::function<std::unique_ptr<ChunkExporter>(const Config& config, const Mapping& mapping)>;

/// The factory the binary uses.
ExporterFactory defaultExporterFactory();

/// The figures of a whole export run.
struct ExportSummary {
  int64_t sites = 0;   // mappings that received a chunk
  ExportTally tally;   // summed over the sites
  double seconds = 0;  // from reading the mapping file to the totals, deploys included
  // The run could read no article: memory.batch_size is 0, or the data
  // folder holds no database file.
  bool nothingRead = false;
  std::optional<DeployTally> deploy;  // with -deploy
  // The text of the run's first failure, of an export or a deploy; when
  // empty, the tally's.
  std::string firstFailure;
  std::optional<ShardSettings> shard;  // the run's shard, named in the summary

  int64_t failures() const { return tally.failures() + (deploy ? deploy->failedSites : 0); }
  /// The process status the run ends with: 1 when anything failed or no
  /// article could be read, else 0.
  int exitStatus() const { return failures() > 0 || nothingRead ? 1 : 0; }
};

/// "1 site", "2 sites": `n` and the noun, plural unless `n` is 1.
std::string countOf(int64_t n, std::string_view noun);

/// The note on articles that no site takes (without "bucketpress: "):
/// "3 articles not exported: the mapping file's 2 sites take 100 each".
std::string leftoverNote(int64_t leftOver, int64_t sites, int64_t splitSize);

/// The closing summary on standard error: one line of figures, and when
/// something failed a second line with the number of failures and the first
/// one's text. Each line begins with "bucketpress: ", followed in a shard's
/// run by "shard K/N: ".
std::string summaryText(const ExportSummary& summary);

/// Reads the mapping file, streams the articles, hands each mapping its chunk,
/// reports skipped mappings, prints the totals and then the closing summary
/// on standard error. A shard's run exports its own mappings only, and
/// passes over the rows of the other chunks without reading them in full. Shows a progress line while a site is written when
/// standard error is a terminal. Fatal errors end the process.
ExportSummary runExport(const Config& config, const std::string& createCsv,
                        const ExporterFactory& factory);

/// The console dialogue that asks for split size, style and workers, then
/// confirms and runs the export. Returns the process status: the export's,
/// or 0 when the user cancels.
int runInteractive(Config config, const std::vector<std::string>& templates,
                   const std::string& defaultTemplate, const std::string& createCsv,
                   const ExporterFactory& factory);

/// Checks the project as a run of `createCsv` would read it (-check), and
/// with `deploy` the deploy credentials, writing nothing and contacting no
/// server: one line per site on standard output (its article count, and ok
/// or the first error of its first page and index page), the project's
/// problems and a summary on standard error. Returns 1 on any problem.
int runCheck(const Config& config, const std::string& createCsv, bool deploy);

// ---- Preview ---------------------------------------------------------------

/// Where -serve listens: a host name or address and a port (0: any free one).
struct ServeAddress {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
};

/// Reads "HOST:PORT" ("[::1]:8080" for IPv6); the error says what is wrong.
Result<ServeAddress> parseServeAddress(std::string_view text);

/// One site of the preview: its mapping's bucket (with its key prefix, as
/// in the mapping file) and its folder.
struct PreviewSite {
  std::string bucket;
  std::string folder;
};

/// The file the preview serves for the decoded request path `urlPath`
/// ("/<bucket>/<key>"): the key's file in the folder of the site whose
/// bucket is the longest leading part of the path. Nothing for a path with
/// a NUL or a backslash, an empty, "." or ".." element, the tool's state
/// folder, a file that is missing or not a regular file, or one that a
/// symbolic link puts outside the site folder.
std::optional<std::string> previewFile(const std::vector<PreviewSite>& sites,
                                       std::string_view urlPath);

/// -serve: exports the sites for the endpoint http://<address> into a
/// preview folder beside the export folder (`<export folder>.preview`, or
/// `.preview` in the root when the root is the export folder), then serves
/// GET and HEAD /<bucket>/<key> from them and a landing page at /, until
/// Ctrl-C or SIGTERM. Returns the process status: 0 once stopped, 1 when
/// it cannot listen or a site folder would lie outside the preview folder.
int runServe(Config config, const std::string& createCsv, const ServeAddress& address);

// ---- Deploy ----------------------------------------------------------------

/// Where a mapping's site goes: the bucket is the mapping's bucket up to its
/// first "/"; the rest, with a "/" appended, is the key prefix
/// ("media/sites/a" is bucket "media", keys under "sites/a/").
struct BucketTarget {
  std::string bucket;
  std::string prefix;  // empty, or ending in "/"
};
BucketTarget parseBucketTarget(std::string_view mappingBucket);

/// The Content-Type of a file, by its extension (any letter case);
/// "application/octet-stream" for an unknown one.
std::string_view contentTypeFor(std::string_view path);


/// Uploads each exported site folder to its bucket (-deploy): lists the
/// objects under the site's prefix, uploads the files that are new or whose
/// MD5 differs from the object's ETag, and with delete_stale deletes objects
/// that have no file (at most max_deletes, and never after a failed upload).
/// Prints one line per site on standard output and each error on standard
/// error. Used by one export at a time.
class SiteDeployer {
 public:
  /// Reads the credentials from the environment; an error naming the
  /// missing variables when there are none.
  static Result<std::unique_ptr<SiteDeployer>> create(const Config& config);
  virtual ~SiteDeployer() = default;

  /// Deploys the site folder of `mapping`; counts each finished upload on
  /// `progress` when one is given.
  virtual DeployStats deploy(const Mapping& mapping, Progress* progress) = 0;

  /// Every mapping of the mapping file, whichever this run exports: an
  /// object under another mapping's prefix is never stale to a mapping
  /// whose prefix holds that one.
  virtual void setAllMappings(const std::vector<Mapping>& mappings) = 0;
};

/// `factory` with each mapping's site deployed by `deployer` right after its
/// export.
ExporterFactory deployingFactory(ExporterFactory factory, SiteDeployer* deployer);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_MAIN_H_
