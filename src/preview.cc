// Copyright 2026 The bucketpress Authors.
//
// The preview (-serve): the sites exported for an endpoint on this machine,
// into a folder of their own, then served from there as their buckets
// would serve them, until Ctrl-C or SIGTERM.

#include "src/preview.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/text/html.h"
#include "lib/text/unicode.h"
#include "src/deploy.h"
#include "src/driver.h"
#include "src/exporter.h"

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

// A path for an address: unreserved bytes and "/" stay, every other byte
// is written as %XX.
std::string percentEncodePathForLink(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The landing page: a link to the index page of every site.
std::string landingPage(const std::vector<PreviewSite>& sites,
                        const std::vector<std::string>& names) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>bucketpress preview</title></head>\n<body><h1>bucketpress preview</h1>\n<ul>\n";
  for (size_t i = 0; i < sites.size(); ++i) {
    html += fmt::format("<li><a href=\"/{}/index.html\">{}</a> (folder {})</li>\n",
                        htmlEscape(percentEncodePathForLink(sites[i].bucket)),
                        htmlEscape(sites[i].bucket), htmlEscape(names[i]));
  }
  html += "</ul>\n</body></html>\n";
  return html;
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

std::optional<std::string> previewFile(const std::vector<PreviewSite>& sites,
                                       std::string_view urlPath) {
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
  if (site == nullptr || key.empty()) return std::nullopt;
  // Every element of the key a plain name: no "", ".", "..", and not the
  // tool's state folder.
  for (size_t at = 0; at <= key.size();) {
    size_t slash = key.find('/', at);
    if (slash == std::string_view::npos) slash = key.size();
    const std::string_view element = key.substr(at, slash - at);
    if (element.empty() || element == "." || element == ".." ||
        (at == 0 && element == kStateFolder)) {
      return std::nullopt;
    }
    at = slash + 1;
  }
  // Links may lead anywhere; the file they reach must still lie in the
  // site folder, and be a regular file.
  const std::optional<std::string> folder = realPath(site->folder);
  const std::optional<std::string> file = realPath(joinPath({site->folder, key}));
  if (!folder || !file || !isWithinFolder(*file, *folder) || *file == *folder) return std::nullopt;
  if (statPath(*file) != PathState::kExists || regularFileSize(*file) < 0) return std::nullopt;
  return file;
}

int runServe(Config config, const std::string& createCsv, const ServeAddress& address) {
  Result<std::vector<Mapping>> mappings = readCreateCsv(createCsv);
  if (!mappings.ok()) fatal(fmt::format("Error reading CREATE.csv: {}", mappings.status().message()));

  // The preview's own export folder, beside the export folder (inside the
  // root when the export folder is the root), so that the real one is
  // never touched. Every site folder must lie inside it.
  const std::string exportFolder = projectPath({config.ExportFolder});
  const bool atRoot = exportFolder == projectRoot() || exportFolder == projectPath({""});
  config.ExportFolder = atRoot ? std::string(".preview") : config.ExportFolder + ".preview";
  const std::string previewFolder = projectPath({config.ExportFolder});
  std::vector<PreviewSite> sites;
  std::vector<std::string> names;  // the mappings' folders, for the landing page
  for (const Mapping& m : *mappings) {
    const std::string folder = siteFolderPath(config, m.Foldering);
    if (folder == previewFolder || !isWithinFolder(folder, previewFolder)) {
      printErr(fmt::format(
          "bucketpress: -serve: the folder \"{}\" of bucket {} lies outside the export folder, "
          "so the preview cannot keep it apart from the real export\n",
          escapeControls(m.Foldering), escapeControls(m.Bucket)));
      return 1;
    }
    sites.push_back(PreviewSite{m.Bucket, folder});
    names.push_back(m.Foldering);
  }

  httplib::Server server;
  const int port = address.port == 0 ? server.bind_to_any_port(address.host)
                                     : (server.bind_to_port(address.host, address.port)
                                            ? address.port
                                            : -1);
  if (port < 0) {
    printErr(fmt::format("bucketpress: -serve: cannot listen on {}:{}\n",
                         escapeControls(address.host), address.port));
    return 1;
  }
  const std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  const std::string origin = fmt::format("http://{}:{}", host, port);
  config.StorageEndpoint = origin;

  const ExportSummary summary = runExport(config, createCsv, defaultExporterFactory());
  (void)summary;  // its failures are in the summary above; the preview shows what there is

  const std::string landing = landingPage(sites, names);
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      res.set_content("method not allowed\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == "/") {
      res.set_content(landing, "text/html; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    const std::optional<std::string> file = previewFile(sites, req.path);
    Result<std::string> content =
        file ? readWholeFile(*file) : Result<std::string>(Status::Error("not found"));
    if (!content.ok()) {
      res.status = 404;
      res.set_content("not found\n", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_content(std::move(content).value(), std::string(contentTypeFor(*file)));
    return httplib::Server::HandlerResponse::Handled;
  });

  // Ctrl-C and SIGTERM stop the server: a thread of its own waits for them,
  // the server's threads never get them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::atomic<bool> signalled = false;
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    signalled = true;
    server.stop();
  });
  printOut(fmt::format("\nPreview of {} at {}/ (Ctrl-C stops it)\n",
                       sites.size() == 1 ? "1 site" : fmt::format("{} sites", sites.size()),
                       origin));
  server.listen_after_bind();
  // Stopped other than by a signal: wake the waiting thread.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  printOut("Preview stopped.\n");
  return 0;
}

}  // namespace bp
