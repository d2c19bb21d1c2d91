// Copyright 2026 The bucketpress Authors.
//
// The deploy step (-deploy): after a mapping's export, its site folder is
// compared with the objects under the site's key prefix and only what
// changed is uploaded; with delete_stale, objects without a file go.

#include "src/deploy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/base/manifest.h"
#include "lib/base/progress.h"
#include "lib/s3/client.h"
#include "lib/s3/digest.h"
#include "lib/text/unicode.h"

namespace bp {

namespace {

constexpr int kDefaultConcurrency = 16;
constexpr std::string_view kDefaultRegion = "us-east-1";
// Errors printed per site; the rest are only counted.
constexpr int64_t kErrorsShown = 20;
// deploy.stall_seconds beyond this (about 68 years) counts as this.
constexpr int64_t kMaxStallSeconds = int64_t{1} << 31;

// A file of the site folder.
struct LocalFile {
  std::string key;   // prefix + path below the folder, "/"-separated
  std::string path;  // on disk
  std::string md5;   // hex
  int64_t size = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "4688" -> "4,688".
std::string groupThousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return n < 0 ? "-" + out : out;
}

// "1 file", "4,688 files".
std::string countOf(int64_t n, std::string_view noun) {
  return fmt::format("{} {}{}", groupThousands(n), noun, n == 1 ? "" : "s");
}

// Bytes in decimal units with one decimal: "812 B", "4.1 MB".
std::string humanBytes(int64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1000;
  size_t unit = 0;
  while (v >= 999.95 && unit + 1 < std::size(kUnits)) {
    v /= 1000;
    ++unit;
  }
  return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

// A temporary file of a write in progress (see tempPathIn): never part of
// the site.
bool isTempFile(std::string_view name) {
  return name.starts_with(".bp-") && name.ends_with(".tmp");
}

// Every file under `folder`, with its key, in key order; the tool's own
// state folder `stateFolder` (inside a site folder only when the site is
// the export folder itself) is left out.
Status collectFiles(const std::string& folder, const std::string& keyPrefix,
                    const std::string& stateFolder, std::vector<LocalFile>* files) {
  Result<std::vector<DirEntry>> entries = listDir(folder);
  if (!entries.ok()) return entries.status();
  for (const DirEntry& e : *entries) {
    const std::string path = joinPath({folder, e.name});
    if (e.isDir) {
      if (path == stateFolder) continue;
      if (Status s = collectFiles(path, keyPrefix + e.name + "/", stateFolder, files); !s.ok()) {
        return s;
      }
    } else if (!isTempFile(e.name)) {
      files->push_back(LocalFile{keyPrefix + e.name, path, "", 0});
    }
  }
  return Status();
}

// The index page and the sitemap name the other pages: they go up last, so
// that what they link to is already there.
bool namesOtherPages(std::string_view relativeKey) {
  return relativeKey == "index.html" || relativeKey == "sitemap.xml";
}

class S3SiteDeployer : public SiteDeployer {
 public:
  S3SiteDeployer(const Config& config, s3::Credentials credentials)
      : config_(config), client_(clientOptions(config, std::move(credentials), this)) {}

  DeployStats deploy(const Mapping& mapping, Progress* progress) override {
    return deploySite(mapping, progress);
  }

  void setAllMappings(const std::vector<Mapping>& mappings) override {
    targets_.clear();
    for (const Mapping& m : mappings) targets_.push_back(parseBucketTarget(m.Bucket));
  }

 private:
  static s3::ClientOptions clientOptions(const Config& config, s3::Credentials credentials,
                                         S3SiteDeployer* self) {
    s3::ClientOptions o;
    o.endpoint = config.Deploy.Endpoint.empty() ? config.StorageEndpoint : config.Deploy.Endpoint;
    if (o.endpoint.empty()) o.endpoint = kDefaultStorageEndpoint;
    o.region = config.Deploy.Region.empty() ? std::string(kDefaultRegion) : config.Deploy.Region;
    o.credentials = std::move(credentials);
    o.concurrency = config.Deploy.Concurrency < 1
                        ? kDefaultConcurrency
                        : static_cast<int>(std::min<int64_t>(config.Deploy.Concurrency, INT32_MAX));
    // No answer for stall_seconds ends the deploy; a line on standard error
    // tells of the silence after a tenth of a minute, or half the bound when
    // that is shorter, and of every retry, at most every 30 s.
    o.stopAfterSilence = std::chrono::seconds(
        std::clamp<int64_t>(config.Deploy.StallSeconds, 1, kMaxStallSeconds));
    o.quietBeforeReport = std::min<std::chrono::milliseconds>(std::chrono::seconds(10),
                                                              o.stopAfterSilence / 2);
    o.reportEvery = std::chrono::seconds(30);
    o.report = [self](const s3::BatchReport& r) { self->reportTrouble(r); };
    return o;
  }

  // The MD5 of every file: taken from the site folder's manifest for the
  // files it lists with their size, read and hashed for the rest. The
  // manifest keeps the MD5s that had to be computed for its files, so that
  // the next deploy reads only what the next export changes.
  static Status hashFiles(const std::string& manifestPath, size_t prefixSize,
                          std::vector<LocalFile>* files) {
    std::optional<Manifest> manifest = Manifest::load(manifestPath);
    bool learned = false;
    for (LocalFile& f : *files) {
      ManifestEntry* entry =
          manifest ? manifest->find(std::string_view(f.key).substr(prefixSize)) : nullptr;
      if (entry != nullptr && !entry->md5.empty() && regularFileSize(f.path) == entry->size) {
        f.md5 = entry->md5;
        f.size = entry->size;
        continue;
      }
      Result<s3::Md5> digest = s3::md5OfFile(f.path, &f.size);
      if (!digest.ok()) return digest.status();
      f.md5 = s3::hex(*digest);
      if (entry != nullptr && entry->size == f.size) {
        entry->md5 = f.md5;
        learned = true;
      }
    }
    // Without the update the next deploy hashes these files again; nothing
    // else is lost.
    if (learned) (void)manifest->save(manifestPath);
    return Status();
  }

  // Prints an error of the site `name`, the first kErrorsShown of each site
  // unless `always`, and keeps the first one's text in `stats`.
  static void reportError(std::string_view name, std::string_view message, int64_t* shown,
                          DeployStats* stats, bool always = false) {
    if (stats->firstError.empty()) {
      stats->firstError = fmt::format("deploy of {}: {}", name, message);
    }
    if (always || (*shown)++ < kErrorsShown) {
      printErr(escapeControls(fmt::format("Error: deploy of {}: {}", name, message)) + "\n");
    }
  }

  // What the requests under way are, for the lines that tell of trouble:
  // the site, and the files of the site left once they are done (all of
  // them while its listing runs). `countsFiles`: each request is a file.
  void setBatch(std::string_view site, int64_t filesAfter, bool countsFiles) {
    batchSite_ = std::string(site);
    filesAfterBatch_ = filesAfter;
    batchCountsFiles_ = countsFiles;
  }

  // One line on standard error while requests are retried or the server is
  // silent, with or without a terminal.
  void reportTrouble(const s3::BatchReport& r) {
    const int64_t left =
        filesAfterBatch_ + (batchCountsFiles_ ? r.inFlight + r.retrying + r.notStarted : 0);
    const std::string server =
        r.silence >= std::chrono::seconds(1)
            ? fmt::format("{} has not answered for {} s", client_.endpoint(),
                          std::chrono::duration_cast<std::chrono::seconds>(r.silence).count())
            : client_.endpoint();
    printErr(fmt::format(
        "bucketpress: deploy of {}: {}: {} waiting, {} retried, {} failed; {} left\n",
        escapeControls(batchSite_), server, countOf(r.inFlight + r.retrying, "request"),
        groupThousands(r.retried), groupThousands(r.failed), countOf(left, "file")));
  }

  DeployStats deploySite(const Mapping& mapping, Progress* progress) {
    const auto start = std::chrono::steady_clock::now();
    DeployStats stats;
    stats.site = mapping.Bucket;
    const std::string& name = mapping.Bucket;
    int64_t shown = 0;
    std::vector<LocalFile> files;
    // A site that could not even be compared with its bucket still gets its
    // line on standard output; its files count as not compared.
    auto notCompared = [&](std::string_view why) {
      printOut(escapeControls(fmt::format("Deploy of {} failed: {}", name, why)) + "\n");
      stats.ok = false;
      stats.notCompared = static_cast<int64_t>(files.size());
      stats.notUploaded = stats.notCompared;
      stats.stopped = client_.stopReason();
      stats.totalSeconds = secondsSince(start);
      return stats;
    };
    auto fail = [&](std::string_view message) {
      reportError(name, message, &shown, &stats);
      return notCompared(message);
    };

    const BucketTarget target = parseBucketTarget(mapping.Bucket);
    if (target.bucket.empty()) return fail("the mapping names no bucket");
    // The same folder the export wrote; one that leads outside the export
    // folder was not written, and whatever is there is not this site.
    const std::string exportRoot = projectPath({config_.ExportFolder});
    const std::string folder = siteFolderPath(config_, mapping.Foldering);
    if (folder != exportRoot && !folder.starts_with(exportRoot == "/" ? "/" : exportRoot + "/")) {
      return fail(fmt::format("folder \"{}\" leads outside the export folder {}",
                              mapping.Foldering, exportRoot));
    }

    if (Status s = collectFiles(folder, target.prefix, stateFolderPath(config_), &files); !s.ok()) {
      return fail(s.message());
    }
    // After the server went silent, no site is compared: each says so on
    // standard output, and the closing note counts its files.
    if (client_.stopped()) {
      const std::string why = fmt::format("not started: {}", client_.stopReason());
      stats.firstError = fmt::format("deploy of {}: {}", name, why);
      return notCompared(why);
    }
    const auto hashStart = std::chrono::steady_clock::now();
    if (Status s = hashFiles(siteManifestPath(config_, folder), target.prefix.size(), &files);
        !s.ok()) {
      return fail(s.message());
    }
    stats.hashSeconds = secondsSince(hashStart);

    const auto listStart = std::chrono::steady_clock::now();
    setBatch(name, static_cast<int64_t>(files.size()), /*countsFiles=*/false);
    Result<std::vector<s3::ObjectInfo>> objects = client_.list(target.bucket, target.prefix);
    stats.listSeconds = secondsSince(listStart);
    if (!objects.ok()) return fail(objects.status().message());
    std::unordered_map<std::string, std::string> remote;
    remote.reserve(objects->size());
    for (s3::ObjectInfo& o : *objects) remote.emplace(std::move(o.key), std::move(o.etag));

    std::vector<s3::Upload> uploads;
    for (const LocalFile& f : files) {
      auto it = remote.find(f.key);
      if (it != remote.end() && it->second == f.md5) {
        ++stats.unchanged;
        continue;
      }
      uploads.push_back(s3::Upload{f.key, f.path, std::string(contentTypeFor(f.key)),
                                   config_.Deploy.CacheControl});
    }
    // The index page and the sitemap go up in a second round, once every
    // other file is stored, and only when all of them are: they name the
    // pages (and the sitemap's parts), and must never name one that is
    // missing. Otherwise their previous versions stay.
    const size_t prefixSize = target.prefix.size();
    auto split = std::stable_partition(uploads.begin(), uploads.end(), [&](const s3::Upload& u) {
      return !namesOtherPages(std::string_view(u.key).substr(prefixSize));
    });
    std::vector<s3::Upload> last(std::make_move_iterator(split),
                                 std::make_move_iterator(uploads.end()));
    uploads.erase(split, uploads.end());
    std::unordered_map<std::string_view, int64_t> sizes;
    for (const LocalFile& f : files) sizes.emplace(f.key, f.size);
    if (progress != nullptr) {
      progress->start(fmt::format("[{}] deploy", mapping.Foldering),
                      static_cast<int64_t>(uploads.size() + last.size()), "files");
    }
    auto upload = [&](const std::vector<s3::Upload>& round, int64_t filesAfter) {
      setBatch(name, filesAfter, /*countsFiles=*/true);
      std::vector<Status> put = client_.put(target.bucket, round, [&](size_t, const Status&) {
        if (progress != nullptr) progress->add();
      });
      for (size_t i = 0; i < put.size(); ++i) {
        if (put[i].ok()) {
          ++stats.uploaded;
          stats.bytesUploaded += sizes[round[i].key];
        } else {
          ++stats.failed;
          ++stats.notUploaded;
          // The requests a silent server left unanswered are told of once,
          // below.
          if (!client_.stopped()) reportError(name, put[i].message(), &shown, &stats);
        }
      }
    };
    upload(uploads, static_cast<int64_t>(last.size()));
    bool heldBack = false;
    if (stats.failed == 0) {
      upload(last, 0);
    } else if (!last.empty()) {
      // Held back: counted as failed.
      stats.failed += static_cast<int64_t>(last.size());
      stats.notUploaded += static_cast<int64_t>(last.size());
      heldBack = true;
    }
    if (progress != nullptr) progress->finish();

    // The silence that stopped the deploy, and the index page and sitemap
    // held back, are said however many errors came before; the silence
    // first, as it is the cause.
    bool stopNoted = false;
    auto noteStop = [&] {
      if (!client_.stopped() || stopNoted) return;
      stopNoted = true;
      stats.stopped = client_.stopReason();
      reportError(name,
                  fmt::format("deploy stopped: {}; {} of the site not uploaded, and no later site "
                              "is deployed",
                              client_.stopReason(), countOf(stats.notUploaded, "file")),
                  &shown, &stats, /*always=*/true);
    };
    noteStop();
    if (heldBack) {
      reportError(name,
                  fmt::format("{} not uploaded: some pages of the site did not go up",
                              last.size() == 1 ? std::string(baseName(last[0].key))
                                               : std::string("index.html and sitemap.xml")),
                  &shown, &stats, /*always=*/true);
    }
    if (config_.Deploy.DeleteStale && !client_.stopped()) {
      deleteStale(name, target, files, remote, &stats, &shown);
      noteStop();
    }
    if (stats.failed > 0) {
      stats.ok = false;
      if (shown > kErrorsShown) {
        printErr(escapeControls(fmt::format("Error: deploy of {}: {} more errors not shown", name,
                                            shown - kErrorsShown)) +
                 "\n");
      }
    }
    std::string line = fmt::format("Deployed {}: {} uploaded ({}), {} unchanged, {} deleted", name,
                                   groupThousands(stats.uploaded), humanBytes(stats.bytesUploaded),
                                   groupThousands(stats.unchanged), groupThousands(stats.deleted));
    if (stats.failed > 0) line += fmt::format(", {} failed", groupThousands(stats.failed));
    // A bucket name may hold any bytes; none reaches the terminal as a
    // control character, as in the error lines.
    printOut(escapeControls(line) + "\n");
    stats.totalSeconds = secondsSince(start);
    return stats;
  }

  // Deletes the objects under the prefix that have no file, unless an upload
  // failed (the site is then not what the folder holds) or there are more
  // than max_deletes of them (a wrong prefix or an empty folder would
  // otherwise empty the bucket).
  void deleteStale(std::string_view name, const BucketTarget& target,
                   const std::vector<LocalFile>& files,
                   const std::unordered_map<std::string, std::string>& remote, DeployStats* stats,
                   int64_t* shown) {
    std::unordered_set<std::string_view> local;
    local.reserve(files.size());
    for (const LocalFile& f : files) local.insert(f.key);
    std::vector<std::string> stale;
    for (const auto& [key, etag] : remote) {
      if (!local.contains(key) && !ownedByAnotherSite(target, key)) stale.push_back(key);
    }
    if (stale.empty()) return;
    std::sort(stale.begin(), stale.end());
    if (stats->failed > 0) {
      reportError(name,
                  fmt::format("{} stale objects kept in bucket \"{}\": uploads failed",
                              groupThousands(static_cast<int64_t>(stale.size())), target.bucket),
                  shown, stats);
      return;
    }
    if (static_cast<int64_t>(stale.size()) > config_.Deploy.MaxDeletes) {
      reportError(name,
                  fmt::format("{} stale objects would be deleted from bucket \"{}\", more than "
                              "deploy.max_deletes ({}); nothing deleted",
                              groupThousands(static_cast<int64_t>(stale.size())), target.bucket,
                              groupThousands(config_.Deploy.MaxDeletes)),
                  shown, stats);
      stats->ok = false;
      return;
    }
    std::vector<Status> removed = client_.remove(target.bucket, stale);
    for (const Status& s : removed) {
      if (s.ok()) {
        ++stats->deleted;
      } else {
        ++stats->failed;
        if (!client_.stopped()) reportError(name, s.message(), shown, stats);
      }
    }
  }

  // Whether `key`, listed under `target`'s prefix, lies under the longer
  // prefix of another mapping of the same bucket: that site's object, which
  // this one must never delete ("a3" and "a3/blog", "a3/x" and "a3/x/y").
  bool ownedByAnotherSite(const BucketTarget& target, std::string_view key) const {
    for (const BucketTarget& other : targets_) {
      if (other.bucket == target.bucket && other.prefix.size() > target.prefix.size() &&
          other.prefix.starts_with(target.prefix) && key.starts_with(other.prefix)) {
        return true;
      }
    }
    return false;
  }

  const Config config_;
  // The site and the files left of the requests under way (see setBatch);
  // declared before the client, whose report callback reads them.
  std::string batchSite_;
  int64_t filesAfterBatch_ = 0;
  bool batchCountsFiles_ = false;
  s3::Client client_;
  std::vector<BucketTarget> targets_;  // of every mapping of the mapping file
};

class DeployingExporter : public ChunkExporter {
 public:
  DeployingExporter(std::unique_ptr<ChunkExporter> exporter, SiteDeployer* deployer,
                    Mapping mapping)
      : exporter_(std::move(exporter)), deployer_(deployer), mapping_(std::move(mapping)) {}

  void Run(std::vector<Article> articles) override {
    exporter_->setProgress(progress_);
    exporter_->setLedger(ledger_);
    exporter_->setArticlesDone(articlesDone_);
    exporter_->Run(std::move(articles));
    tally_ = exporter_->tally();
    exporter_.reset();  // every page is written and every worker has ended
    deployed_ = deployer_->deploy(mapping_, progress_);
  }

  ExportTally tally() const override { return tally_; }
  std::optional<DeployStats> deployStats() const override { return deployed_; }

 private:
  std::unique_ptr<ChunkExporter> exporter_;
  ExportTally tally_;
  std::optional<DeployStats> deployed_;
  SiteDeployer* deployer_;
  Mapping mapping_;
};

}  // namespace

BucketTarget parseBucketTarget(std::string_view mappingBucket) {
  BucketTarget t;
  size_t slash = mappingBucket.find('/');
  t.bucket = std::string(mappingBucket.substr(0, slash));
  if (slash == std::string_view::npos) return t;
  std::string_view prefix = mappingBucket.substr(slash + 1);
  while (!prefix.empty() && prefix.front() == '/') prefix.remove_prefix(1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  if (!prefix.empty()) t.prefix = std::string(prefix) + "/";
  return t;
}

std::vector<std::string> targetClashes(const Config& config, const std::vector<Mapping>& mappings,
                                       std::string_view createCsv) {
  // The first row of each target with each folder, in file order.
  struct Seen {
    size_t row;
    std::string folder;
  };
  std::map<std::pair<std::string, std::string>, std::vector<Seen>> targets;
  std::vector<std::string> clashes;
  for (size_t row = 0; row < mappings.size(); ++row) {
    const BucketTarget t = parseBucketTarget(mappings[row].Bucket);
    std::vector<Seen>& seen = targets[{t.bucket, t.prefix}];
    const std::string folder = siteFolderPath(config, mappings[row].Foldering);
    if (std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.folder == folder; })) {
      continue;  // the same site again
    }
    if (!seen.empty()) {
      const Mapping& first = mappings[seen.front().row];
      // Spreadsheet rows: the header is row 1, the first mapping row 2.
      clashes.push_back(fmt::format(
          "rows {} (bucket \"{}\", folder \"{}\") and {} (bucket \"{}\", folder \"{}\") of {} "
          "deploy different folders to the same place, {}/{}; each would replace the other's "
          "files there",
          seen.front().row + 2, first.Bucket, first.Foldering, row + 2, mappings[row].Bucket,
          mappings[row].Foldering, createCsv, t.bucket, t.prefix));
    }
    seen.push_back(Seen{row, folder});
  }
  return clashes;
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"xml", "application/xml"},
      {"txt", "text/plain; charset=utf-8"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
  };
  std::string_view base = baseName(path);
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(base.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [e, type] : kTypes) {
      if (ext == e) return type;
    }
  }
  return "application/octet-stream";
}

Result<std::unique_ptr<SiteDeployer>> SiteDeployer::create(const Config& config) {
  Result<s3::Credentials> credentials = s3::credentialsFromEnvironment();
  if (!credentials.ok()) return credentials.status();
  return std::unique_ptr<SiteDeployer>(
      new S3SiteDeployer(config, std::move(credentials).value()));
}

ExporterFactory deployingFactory(ExporterFactory factory, SiteDeployer* deployer) {
  return [factory = std::move(factory), deployer](const Config& config, const Mapping& mapping)
             -> std::unique_ptr<ChunkExporter> {
    return std::make_unique<DeployingExporter>(factory(config, mapping), deployer, mapping);
  };
}

}  // namespace bp
