// Copyright 2026 The bucketpress Authors.
//
// The project: the configuration records of config.json and their decoding,
// the project root and the paths under it, the mapping file and the list of
// style templates. The bottom of the tool's units: it uses only lib/ and
// knows nothing of articles, pages or runs.

#ifndef BUCKETPRESS_SRC_PROJECT_H_
#define BUCKETPRESS_SRC_PROJECT_H_

#include "lib/base/status.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // "listing_pages": besides index.html, page-2.html, page-3.html, ... list
  // the rest of the chunk, 20 articles each.
  bool ListingPages = false;
  bool Feed = false;  // "feed": feed.xml, an Atom feed of the 20 newest articles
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
  // "stall_seconds": a deploy with no answer from the server for this long
  // stops; absent means 120, less than 1 is an error
  int64_t StallSeconds = 120;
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

/// Decodes the text of config.json. Errors carry the decoder's text. Keys
/// that name no setting are ignored; with `unknownKeys`, a line for each is
/// appended there (without "bucketpress: "): its path, and the known key it
/// is closest to when it looks like a misspelling of one.
Result<Config> decodeConfig(std::string_view text,
                            std::vector<std::string>* unknownKeys = nullptr);

/// Reads and decodes config.json at the root; ends the process with the
/// logger's fatal message on failure. Says each unknown key on standard
/// error.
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

// ---- Style templates -------------------------------------------------------

/// The base names of the style templates in the root's templates folder,
/// sorted by byte value; index, article and layout are never styles.
std::vector<std::string> getAvailableTemplates();

}  // namespace bp

#endif  // BUCKETPRESS_SRC_PROJECT_H_
