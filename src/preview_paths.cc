// Copyright 2026 The bucketpress Authors.
//
// The preview's addresses: the -serve option's HOST:PORT, and the file a
// request path names in the sites' folders. No HTTP here: the tool reads
// the option before it loads the preview's server (see preview_load.cc).

#include "src/preview.h"

#include <limits.h>
#include <stdlib.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/fs.h"
#include "src/project.h"

namespace bp {

namespace {

// The real path of an existing `path`: links resolved.
std::optional<std::string> realPath(const std::string& path) {
  const char* p = sysPath(path);
  if (p == nullptr) return std::nullopt;
  char resolved[PATH_MAX];
  if (::realpath(p, resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

}  // namespace

Result<ServeAddress> parseServeAddress(std::string_view text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return Status::Error("want HOST:PORT, such as 127.0.0.1:8080 (port 0 picks a free one)");
  }
  ServeAddress a;
  a.host = std::string(text.substr(0, colon));
  if (a.host.size() >= 2 && a.host.front() == '[' && a.host.back() == ']') {
    a.host = a.host.substr(1, a.host.size() - 2);  // [::1]
  }
  const std::string_view port = text.substr(colon + 1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n, 10);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || n < 0 ||
      n > 65535) {
    return Status::Error("the port must be a number from 0 to 65535");
  }
  if (a.host.empty() || a.host.find_first_of("/ \t") != std::string::npos) {
    return Status::Error("want HOST:PORT, such as 127.0.0.1:8080 (port 0 picks a free one)");
  }
  a.port = static_cast<int>(n);
  return a;
}

namespace {

// The site a request path names and the file it asks for in the site's
// folder (see previewTarget).
struct Resolved {
  const PreviewSite* site;
  std::string file;
};

std::optional<Resolved> resolve(const std::vector<PreviewSite>& sites, std::string_view urlPath) {
  // A NUL would cut the name the system sees; a backslash is no separator
  // here but is on other systems' servers.
  if (urlPath.empty() || urlPath[0] != '/' ||
      urlPath.find_first_of(std::string_view("\0\\", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view path = urlPath.substr(1);
  // The site whose bucket (with its key prefix) is the longest leading part
  // of the path, as the deploy puts "a3/blog" under its own prefix.
  const PreviewSite* site = nullptr;
  std::string_view key;
  for (const PreviewSite& s : sites) {
    if (path.size() <= s.bucket.size() || !path.starts_with(s.bucket) ||
        path[s.bucket.size()] != '/') {
      continue;
    }
    if (site == nullptr || s.bucket.size() > site->bucket.size()) {
      site = &s;
      key = path.substr(s.bucket.size() + 1);
    }
  }
  if (site == nullptr) return std::nullopt;
  // A folder's address serves its index page, as a website endpoint does.
  std::string file(key);
  if (file.empty() || file.back() == '/') file += "index.html";
  // Every element of the key a plain name: no "", ".", "..", and not the
  // tool's state folder.
  const std::string_view checked = file;
  for (size_t at = 0; at <= checked.size();) {
    size_t slash = checked.find('/', at);
    if (slash == std::string_view::npos) slash = checked.size();
    const std::string_view element = checked.substr(at, slash - at);
    if (element.empty() || element == "." || element == ".." ||
        (at == 0 && element == kStateFolder)) {
      return std::nullopt;
    }
    at = slash + 1;
  }
  return Resolved{site, joinPath({site->folder, file})};
}

}  // namespace

std::optional<std::string> previewTarget(const std::vector<PreviewSite>& sites,
                                         std::string_view urlPath) {
  std::optional<Resolved> r = resolve(sites, urlPath);
  if (!r) return std::nullopt;
  return std::move(r->file);
}

std::optional<std::string> previewFile(const std::vector<PreviewSite>& sites,
                                       std::string_view urlPath) {
  const std::optional<Resolved> r = resolve(sites, urlPath);
  if (!r) return std::nullopt;
  // Links may lead anywhere; the file they reach must still lie in the
  // site folder, and be a regular file.
  const std::optional<std::string> folder = realPath(r->site->folder);
  const std::optional<std::string> file = realPath(r->file);
  if (!folder || !file || !isWithinFolder(*file, *folder) || *file == *folder) return std::nullopt;
  if (statPath(*file) != PathState::kExists || regularFileSize(*file) < 0) return std::nullopt;
  return file;
}

}  // namespace bp
