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
#include <string>
#include <string_view>
#include <vector>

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
};

/// JSON object "memory".
struct MemorySettings {
  int64_t BatchSize = 0;  // "batch_size": queue capacity and rows per query; 0 streams nothing
};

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
  // "storage_endpoint": public origin of the object storage, every trailing
  // "/" removed; empty or absent means kDefaultStorageEndpoint.
  std::string StorageEndpoint;
};

inline constexpr std::string_view kDefaultStorageEndpoint = "https://storage.example.com";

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

/// One site export: built for one mapping, run once with its chunk.
class ChunkExporter {
 public:
  virtual ~ChunkExporter() = default;
  virtual void Run(std::vector<Article> articles) = 0;
};

/// Builds the exporter of one mapping. The driver is handed one, so that
/// tests can record what each mapping receives.
using ExporterFactory =
    std::function<std::unique_ptr<ChunkExporter>(const Config& config, const Mapping& mapping)>;

/// The factory the binary uses.
ExporterFactory defaultExporterFactory();

/// Reads the mapping file, streams the articles, hands each mapping its chunk,
/// reports skipped mappings and prints the totals. Fatal errors end the
/// process.
void runExport(const Config& config, const std::string& createCsv, const ExporterFactory& factory);

/// The console dialogue that asks for split size, style and workers, then
/// confirms and runs the export.
void runInteractive(Config config, const std::vector<std::string>& templates,
                    const std::string& defaultTemplate, const std::string& createCsv,
                    const ExporterFactory& factory);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_MAIN_H_
