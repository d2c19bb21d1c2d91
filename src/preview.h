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

#include <cstdint>
#include <functional>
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
/// bucket is the longest leading part of the path, and the folder's
/// index.html for a key that is empty or ends in "/", as a website endpoint
/// serves it. Nothing for a path with a NUL or a backslash, an empty, "."
/// or ".." element, the tool's state folder, a file that is missing or not
/// a regular file, or one that a symbolic link puts outside the site
/// folder.
std::optional<std::string> previewFile(const std::vector<PreviewSite>& sites,
                                       std::string_view urlPath);

/// The file previewFile would serve for `urlPath`, whether or not it exists
/// (for a page whose render failed, which may have no file): the site
/// folder joined with the key, or nothing when the path names no site or an
/// element is not a plain name.
std::optional<std::string> previewTarget(const std::vector<PreviewSite>& sites,
                                         std::string_view urlPath);

// ---- What the preview adds to pages -----------------------------------------

/// The address of the preview's event stream: one event "rebuilt" after
/// every rebuild.
inline constexpr std::string_view kPreviewEvents = "/__bucketpress/events";

/// `html` with the reload script before its last "</body>" (at its end when
/// there is none). The script listens to the event stream and, after each
/// rebuild, reloads the page when the page's ETag is no longer `etag`. It is
/// added to the preview's answers only, never written into a file.
std::string withReloadScript(std::string_view html, std::string_view etag);

/// The error page for a page that could not be made: `error` as the
/// console prints it, escaped, and, when it names a place in a template
/// ("template: FILE:LINE:..."), the lines of templates/FILE around that
/// line, `templatesDir` being the templates folder.
std::string errorPage(std::string_view error, const std::string& templatesDir);

/// One site as the landing page shows it.
struct LandingSite {
  std::string bucket;
  std::string name;   // the site's name: the mapping's name and " Ideas"
  std::string style;  // the configured style
  int64_t pages = 0;  // HTML files in its folder
};

/// The landing page at "/": every site with its name, style and page count,
/// linking its index page.
std::string landingPage(const std::vector<LandingSite>& sites);

// ---- Serving -----------------------------------------------------------------

/// Reads the configuration again after config.json changed: the file
/// decoded, with the command line's options applied; an error in the words
/// of the run's fatal message otherwise.
using ConfigLoader = std::function<Result<Config>()>;

/// -serve: exports the sites for the endpoint http://<address> into a
/// preview folder beside the export folder (`<export folder>.preview`, or
/// `.preview` in the root when the root is the export folder), then serves
/// GET and HEAD /<bucket>/<key> from them and a landing page at /, until
/// Ctrl-C or SIGTERM. While it serves, it watches the templates, the inject
/// folder, config.json (read again with `reload`), the mapping file and the
/// data folder, and exports again after each change, printing one line per
/// rebuild; open pages reload themselves, and a page that cannot be made
/// shows its error. Returns the process status: 0 once stopped, 1 when it
/// cannot listen or a site folder would lie outside the preview folder.
///
/// The server lives in a module of its own, kPreviewModule, loaded from
/// beside the executable (or from the library folder of an installed tool)
/// when -serve is given: the HTTP library and the TLS and compression
/// libraries it brings are then not loaded by a run that only exports. When
/// the module cannot be loaded, says why on standard error and returns 1.
int runServe(Config config, const std::string& createCsv, const ServeAddress& address,
             ConfigLoader reload = nullptr);

/// What runServe runs once the module is loaded; defined in the module.
int servePreview(Config config, const std::string& createCsv, const ServeAddress& address,
                 ConfigLoader reload);

/// The file name of the preview's module and the name of its entry, a
/// function of servePreview's type.
inline constexpr std::string_view kPreviewModule = "bucketpress-preview.so";
inline constexpr const char* kPreviewEntry = "bucketpress_serve_preview";

}  // namespace bp

#endif  // BUCKETPRESS_SRC_PREVIEW_H_
