// Copyright 2026 The bucketpress Authors.
//
// The preview (-serve): the sites exported for an endpoint on this machine,
// into a folder of their own, then served over HTTP from there as their
// buckets would serve them, until Ctrl-C or SIGTERM. It runs the export
// through the driver, serves files with the deploy's content types, and uses
// the units below them and lib/.

#ifndef BUCKETPRESS_SRC_PREVIEW_H_
#define BUCKETPRESS_SRC_PREVIEW_H_

#include "src/project.h"

#include "lib/base/status.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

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

}  // namespace bp

#endif  // BUCKETPRESS_SRC_PREVIEW_H_
