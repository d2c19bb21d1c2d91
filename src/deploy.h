// Copyright 2026 The bucketpress Authors.
//
// The deploy of a site (-deploy): after a mapping's export, its site folder
// is compared with the objects under the site's key prefix in its bucket,
// and only what changed is uploaded over the S3 API; with delete_stale,
// objects without a file go. It wraps chunk exporters, so that each site is
// deployed right after its export, and uses the project unit, the chunk
// exporter interface and lib/ (the S3 client among them).

#ifndef BUCKETPRESS_SRC_DEPLOY_H_
#define BUCKETPRESS_SRC_DEPLOY_H_

#include "src/chunk_exporter.h"
#include "src/project.h"

#include "lib/base/progress.h"
#include "lib/base/status.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

/// Where a mapping's site goes: the bucket is the mapping's bucket up to its
/// first "/"; the rest, with a "/" appended, is the key prefix
/// ("media/sites/a" is bucket "media", keys under "sites/a/").
struct BucketTarget {
  std::string bucket;
  std::string prefix;  // empty, or ending in "/"
};
BucketTarget parseBucketTarget(std::string_view mappingBucket);

/// The pairs of rows of `mappings` that deploy different site folders to one
/// bucket and prefix, where each would replace the other's files (its
/// index.html and sitemap.xml, and with delete_stale its pages): one text
/// per pair, naming both rows as a spreadsheet numbers them (the header of
/// the mapping file `createCsv` is row 1), their bucket and folder, and the
/// target. Rows that share a folder and a target are no clash.
std::vector<std::string> targetClashes(const Config& config, const std::vector<Mapping>& mappings,
                                       std::string_view createCsv);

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

#endif  // BUCKETPRESS_SRC_DEPLOY_H_
