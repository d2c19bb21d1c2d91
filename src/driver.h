// Copyright 2026 The bucketpress Authors.
//
// The export driver: reads the mapping file, streams the articles, cuts
// the stream into one chunk per mapping (a shard's run only its own), hands
// each chunk to its mapping's exporter, keeps the run's tallies and prints
// the totals and the closing summary. It runs chunk exporters through their
// interface and uses the units below it and lib/.

#ifndef BUCKETPRESS_SRC_DRIVER_H_
#define BUCKETPRESS_SRC_DRIVER_H_

#include "src/chunk_exporter.h"
#include "src/project.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bp {

/// What deploying the sites of a run did.
struct DeployTally {
  int64_t sites = 0;  // sites whose deploy was tried
  int64_t failedSites = 0;
  int64_t uploaded = 0;
  int64_t unchanged = 0;
  int64_t deleted = 0;
  int64_t failed = 0;       // objects whose upload or delete failed, and files held back
  int64_t notCompared = 0;  // files of sites that were never compared with their bucket
  double seconds = 0;
  // Why the deploy stopped, when the server went silent; else empty.
  std::string stopped;
  // The sites some of whose files did not go up, with how many, in order.
  std::vector<std::pair<std::string, int64_t>> notUploaded;

  void add(const DeployStats& site);
};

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
  int64_t sitesWithoutPages = 0;       // sites exported of which no page was written or kept
  int64_t articles = 0;                // in the chunks exported, one page each
  int64_t beyondIndex = 0;             // of those, the ones index.html does not list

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

/// The note for a project that writes no sitemap (without "bucketpress: "):
/// `beyondIndex` of `pages` pages, the ones no index.html lists, can only be
/// reached through the links of the user's templates; it names the keys
/// that make them findable. Empty when sitemaps are on or every page is on
/// an index page.
std::string unlistedNote(const ExportSettings& settings, int64_t pages, int64_t beyondIndex);

/// The pages of a chunk of `articles` articles that its index.html does
/// not list.
int64_t beyondIndex(int64_t articles);

/// When the deploy stopped because its server went silent, the note that
/// says so before the closing summary, naming the server, the time and the
/// files of each site that did not go up; else empty.
std::string deployStopNote(const ExportSummary& summary);

/// The closing summary on standard error: one line of figures (and one for
/// the deploy), a line on the sites of which no page was exported when there
/// are some, and when something failed, the failures grouped by cause (when
/// there are two or more) and a last line with their number, split into
/// pages and other failures, and the first one's text. Each line begins with
/// "bucketpress: ", followed in a shard's run by "shard K/N: ".
std::string summaryText(const ExportSummary& summary);

/// Reads the mapping file, streams the articles, hands each mapping its chunk,
/// reports skipped mappings, prints the totals and then the closing summary
/// on standard error. A shard's run exports its own mappings only, and
/// passes over the rows of the other chunks without reading them in full.
/// Shows a progress line while a site is written when standard error is a
/// terminal. Fatal errors end the process.
ExportSummary runExport(const Config& config, const std::string& createCsv,
                        const ExporterFactory& factory);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_DRIVER_H_
