// Copyright 2026 The bucketpress Authors.
//
// The preview's server (-serve): the sites exported for an endpoint on this
// machine, into a folder of their own, then served from there as their
// buckets would serve them, until Ctrl-C or SIGTERM. Built as a module of
// its own that the tool loads only for -serve (see preview_load.cc), with
// the HTTP library and what that brings. While it serves, a thread
// watches the project and exports again after each change; open pages
// learn of each rebuild from an event stream and reload themselves when
// they changed.

#include "src/preview.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "lib/base/fs.h"
#include "lib/base/hash.h"
#include "lib/base/log.h"
#include "lib/base/watch.h"
#include "lib/text/unicode.h"
#include "src/deploy.h"
#include "src/driver.h"
#include "src/exporter.h"

namespace bp {

namespace {

// Threads of the server: enough for a browser's connections, a crawler's
// and the event streams of a few open tabs at once, so that clients that
// send nothing (each is dropped after kReadTimeoutSeconds) never hold every one.
constexpr size_t kServerThreads = 128;
constexpr time_t kReadTimeoutSeconds = 2;
constexpr time_t kKeepAliveSeconds = 2;
// A burst of saves is one rebuild: it starts once the project has been
// quiet this long, and no later than kMostWait after the first change.
constexpr std::chrono::milliseconds kQuiet(80);
constexpr std::chrono::milliseconds kMostWait(1000);
// How long a stop waits for the server's threads before the process ends
// without them: a stop ends the process within a second, whatever
// connections are open.
constexpr std::chrono::milliseconds kStopGrace(300);

constexpr std::string_view kFavicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\"><rect width=\"32\" "
    "height=\"32\" rx=\"8\" fill=\"#1c1917\"/><path d=\"M8 22V10h9a4 4 0 0 1 0 8h-5\" "
    "fill=\"none\" stroke=\"#fff\" stroke-width=\"3\"/></svg>";

// What the server's threads read and a rebuild changes, under one lock.
struct PreviewState {
  std::mutex mu;
  std::condition_variable rebuilt;
  std::vector<PreviewSite> sites;
  std::string landing;
  // The pages of the last export that failed to render, by file, with the
  // failure as the console printed it.
  std::map<std::string, std::string> failures;
  // Why the last rebuild made no page at all (templates that do not load,
  // a configuration or mapping file with an error); empty when it ran.
  std::string buildError;
  uint64_t build = 0;
  bool stopping = false;
};

// The failures of one export, told by its exporters from any thread.
struct FailureLog {
  std::mutex mu;
  std::map<std::string, std::string> byFile;
};

ExporterFactory recordingFactory(FailureLog* log) {
  ExporterFactory base = defaultExporterFactory();
  return [base, log](const Config& config, const Mapping& mapping) {
    std::unique_ptr<ChunkExporter> exporter = base(config, mapping);
    const std::string folder = siteFolderPath(config, mapping.Foldering);
    exporter->setRenderFailures([log, folder](std::string_view file, std::string_view error) {
      std::lock_guard<std::mutex> lock(log->mu);
      log->byFile[joinPath({folder, file})] = std::string(error);
    });
    return exporter;
  };
}

// The configuration the preview exports with: its own export folder beside
// the real one (inside the root when the export folder is the root), so
// that the real one is never touched, and addresses on this machine.
Config previewConfig(Config config, const std::string& origin) {
  const std::string exportFolder = projectPath({config.ExportFolder});
  const bool atRoot = exportFolder == projectRoot() || exportFolder == projectPath({""});
  config.ExportFolder = atRoot ? std::string(".preview") : config.ExportFolder + ".preview";
  config.StorageEndpoint = origin;
  return config;
}

// The sites of `mappings`, each of whose folders must lie inside the
// preview folder.
Result<std::vector<PreviewSite>> previewSites(const Config& config,
                                              const std::vector<Mapping>& mappings) {
  const std::string previewFolder = projectPath({config.ExportFolder});
  std::vector<PreviewSite> sites;
  for (const Mapping& m : mappings) {
    const std::string folder = siteFolderPath(config, m.Foldering);
    if (folder == previewFolder || !isWithinFolder(folder, previewFolder)) {
      return Status::Error(fmt::format(
          "-serve: the folder \"{}\" of bucket {} lies outside the export folder, so the preview "
          "cannot keep it apart from the real export",
          escapeControls(m.Foldering), escapeControls(m.Bucket)));
    }
    sites.push_back(PreviewSite{m.Bucket, folder});
  }
  return sites;
}

std::string landingFor(const Config& config, const std::vector<Mapping>& mappings,
                       const std::vector<PreviewSite>& sites) {
  std::vector<LandingSite> shown;
  for (size_t i = 0; i < sites.size() && i < mappings.size(); ++i) {
    LandingSite s;
    s.bucket = sites[i].bucket;
    s.name = mappings[i].Name + " Ideas";
    s.style = config.Template.empty() ? "modern" : config.Template;
    if (Result<std::vector<DirEntry>> files = listDir(sites[i].folder); files.ok()) {
      s.pages = std::count_if(files->begin(), files->end(), [](const DirEntry& e) {
        return !e.isDir && std::string_view(e.name).ends_with(".html");
      });
    }
    if (s.pages > 0) shown.push_back(std::move(s));
  }
  return landingPage(shown);
}

// The folders a preview's sites are made from, each with the names in it
// that count.
std::vector<WatchedFolder> watchedFolders(const Config& config, const std::string& createCsv) {
  const std::string mapping = projectPath({createCsv});
  const std::string mappingName(baseName(mapping));
  auto noScratch = [](std::string_view name) {
    // An editor's swap and backup files come and go with every keystroke.
    return !name.starts_with(".") && !name.ends_with("~") && !name.ends_with(".swp");
  };
  return {
      {projectRoot(), [](std::string_view name) { return name == "config.json"; }},
      {dirName(mapping), [mappingName](std::string_view name) { return name == mappingName; }},
      {projectPath({"templates"}),
       [](std::string_view name) { return name.ends_with(".gohtml"); }},
      {projectPath({config.InjectFolder}),
       [noScratch](std::string_view name) {
         return noScratch(name) && (name.ends_with(".php") || name.ends_with(".js"));
       }},
      {projectPath({config.DataFolder}),
       [](std::string_view name) {
         const std::string lower = toLower(name);
         return lower.find(".db") != std::string::npos || lower.find(".sqlite") != std::string::npos;
       }},
  };
}

// "templates/a.gohtml", or "templates/a.gohtml and 2 more files".
std::string describeChanges(const std::vector<std::string>& changed) {
  const std::string& root = projectRoot();
  std::string first = changed.front();
  if (isWithinFolder(first, root)) first = first.substr(root.size() + (root.ends_with('/') ? 0 : 1));
  if (changed.size() == 1) return escapeControls(first);
  return fmt::format("{} and {} more {}", escapeControls(first), changed.size() - 1,
                     changed.size() == 2 ? "file" : "files");
}

// The lines of a rebuild's console that say what failed: the warnings and
// the workers' errors, as the export printed them.
std::string failureLines(const CapturedConsole& console) {
  std::string lines;
  for (std::string_view text : {std::string_view(console.out), std::string_view(console.err)}) {
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      if (line.starts_with("Warning: ") || line.starts_with("  Worker error: ") ||
          line.starts_with("Error: ")) {
        lines.append(line).push_back('\n');
      }
      at = end + 1;
    }
  }
  return lines;
}

std::string etagOf(std::string_view content) {
  return fmt::format("\"{:016x}\"", hash64(content, 0));
}

// The HTTP library listens with a queue of 5 connections not yet accepted:
// a browser opening its connections at once, or a crawler, while the
// accepting thread waits for a CPU, would find it full and wait a second
// for each connection to be tried again. Listening again on the same socket
// widens the queue; the socket is the one of this process that listens on
// `port`.
void widenListenBacklog(int port) {
  constexpr int kBacklog = 512;
  Result<std::vector<DirEntry>> fds = listDir("/proc/self/fd");
  if (!fds.ok()) return;
  for (const DirEntry& e : *fds) {
    int fd = -1;
    const auto [end, ec] = std::from_chars(e.name.data(), e.name.data() + e.name.size(), fd);
    if (ec != std::errc() || end != e.name.data() + e.name.size()) continue;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    sockaddr_storage addr{};
    socklen_t addrSize = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrSize) != 0) continue;
    int boundPort = -1;
    if (addr.ss_family == AF_INET) {
      boundPort = ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      boundPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    }
    if (boundPort == port) ::listen(fd, kBacklog);
  }
}

// The preview: its settings, its state, the rebuilds and the server.
class Preview {
 public:
  Preview(Config config, std::string createCsv, ConfigLoader reload)
      : config_(std::move(config)), createCsv_(std::move(createCsv)), reload_(std::move(reload)) {}

  int run(const ServeAddress& address);

 private:
  // The first export, with the console lines of a run.
  void exportFirst(const std::vector<Mapping>& mappings);
  // Watches the project and exports again after each change, until stopped.
  void watchAndRebuild();
  void rebuild(const std::vector<std::string>& changed);
  // Publishes the outcome of an export, or of a rebuild that could not run.
  void publish(std::vector<PreviewSite> sites, std::string landing,
               std::map<std::string, std::string> failures, std::string buildError);
  // Why the templates cannot be used, in the words of the export's
  // warning; empty when they load.
  static std::string templateError();

  void handle(const httplib::Request& req, httplib::Response& res);
  void serveEvents(httplib::Response& res);
  // Answers with `html` and the reload script (the server leaves the body
  // out for HEAD).
  void serveHtml(httplib::Response& res, int status, const std::string& html);

  Config config_;  // the preview's own: its export folder and origin
  std::string createCsv_;
  ConfigLoader reload_;
  std::string origin_;
  PreviewState state_;
  std::unique_ptr<FolderWatch> watch_;
};

std::string Preview::templateError() {
  Result<std::shared_ptr<const TemplateEngine>> engine =
      NewTemplateEngine(projectPath({"templates"}));
  if (engine.ok()) return std::string();
  return fmt::format("template engine error: {}", engine.status().message());
}

void Preview::publish(std::vector<PreviewSite> sites, std::string landing,
                      std::map<std::string, std::string> failures, std::string buildError) {
  std::lock_guard<std::mutex> lock(state_.mu);
  if (!sites.empty() || buildError.empty()) state_.sites = std::move(sites);
  if (!landing.empty()) state_.landing = std::move(landing);
  if (buildError.empty()) state_.failures = std::move(failures);
  state_.buildError = std::move(buildError);
  ++state_.build;
  state_.rebuilt.notify_all();
}

void Preview::exportFirst(const std::vector<Mapping>& mappings) {
  FailureLog log;
  const std::string error = templateError();
  const ExportSummary summary = runExport(config_, createCsv_, recordingFactory(&log));
  (void)summary;  // its failures are in the summary above; the preview shows what there is
  Result<std::vector<PreviewSite>> sites = previewSites(config_, mappings);
  publish(*sites, landingFor(config_, mappings, *sites), std::move(log.byFile), error);
}

void Preview::rebuild(const std::vector<std::string>& changed) {
  const auto started = std::chrono::steady_clock::now();
  const std::string what = describeChanges(changed);
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  auto fail = [&](std::string error) {
    printOut(fmt::format("Rebuild after {} changed failed: {} ({:.2f} s)\n", what,
                         escapeControls(error), seconds()));
    publish({}, std::string(), {}, std::move(error));
  };

  Config config = config_;
  const std::string configPath = projectPath({"config.json"});
  if (reload_ && std::find(changed.begin(), changed.end(), configPath) != changed.end()) {
    Result<Config> read = reload_();
    if (!read.ok()) return fail(read.status().message());
    config = previewConfig(std::move(read).value(), origin_);
  }
  Result<std::vector<Mapping>> mappings = readCreateCsv(createCsv_);
  if (!mappings.ok()) {
    return fail(fmt::format("Error reading CREATE.csv: {}", mappings.status().message()));
  }
  Result<std::vector<PreviewSite>> sites = previewSites(config, *mappings);
  if (!sites.ok()) return fail(sites.status().message());
  if (std::string error = templateError(); !error.empty()) return fail(std::move(error));
  config_ = config;
  if (watch_) watch_->watch(watchedFolders(config_, createCsv_));

  // The export's own lines are kept back; its failures are printed as it
  // printed them, then one line for the whole rebuild.
  FailureLog log;
  CapturedConsole console;
  ExportSummary summary;
  std::string fatalError;
  {
    ConsoleCapture capture(&console);
    FatalThrows throws;
    try {
      summary = runExport(config_, createCsv_, recordingFactory(&log));
    } catch (const FatalError& e) {
      fatalError = e.message;
    }
  }
  printOut(failureLines(console));
  if (!fatalError.empty()) return fail(fatalError);
  const ExportTally& t = summary.tally;
  printOut(fmt::format("Rebuilt after {} changed: {} written, {} unchanged, {} failed, {:.2f} s\n",
                       what, countOf(t.pagesWritten, "page"), t.pagesUnchanged, t.failures(),
                       seconds()));
  std::string landing = landingFor(config_, *mappings, *sites);
  publish(std::move(sites).value(), std::move(landing), std::move(log.byFile), std::string());
}

void Preview::watchAndRebuild() {
  for (;;) {
    const std::vector<std::string> changed = watch_->wait(kQuiet, kMostWait);
    if (changed.empty()) return;  // stopped
    rebuild(changed);
  }
}

void Preview::serveHtml(httplib::Response& res, int status, const std::string& html) {
  const std::string etag = etagOf(html);
  res.status = status;
  res.set_header("ETag", etag);
  res.set_header("Cache-Control", "no-store");
  res.set_content(withReloadScript(html, etag), "text/html; charset=utf-8");
}

void Preview::serveEvents(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  uint64_t seen;
  {
    std::lock_guard<std::mutex> lock(state_.mu);
    seen = state_.build;
  }
  res.set_chunked_content_provider(
      "text/event-stream", [this, seen](size_t, httplib::DataSink& sink) mutable {
        std::unique_lock<std::mutex> lock(state_.mu);
        // A comment every few seconds finds out a closed connection.
        state_.rebuilt.wait_for(lock, std::chrono::seconds(5),
                                [&] { return state_.stopping || state_.build != seen; });
        if (state_.stopping) return false;
        std::string event = ": waiting\n\n";
        if (state_.build != seen) {
          seen = state_.build;
          event = fmt::format("event: rebuilt\ndata: {}\n\n", seen);
        }
        lock.unlock();
        return sink.write(event.data(), event.size());
      });
}

void Preview::handle(const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/") {
    std::string landing;
    {
      std::lock_guard<std::mutex> lock(state_.mu);
      landing = state_.landing;
    }
    return serveHtml(res, 200, landing);
  }
  if (req.path == "/favicon.ico") {
    res.set_content(std::string(kFavicon), "image/svg+xml");
    return;
  }
  if (req.path == kPreviewEvents) {
    if (req.method == "HEAD") {
      res.set_header("Content-Type", "text/event-stream");
      return;
    }
    return serveEvents(res);
  }

  std::vector<PreviewSite> sites;
  std::string buildError;
  std::optional<std::string> failure;
  std::optional<std::string> target;
  {
    std::lock_guard<std::mutex> lock(state_.mu);
    sites = state_.sites;
    buildError = state_.buildError;
    target = previewTarget(sites, req.path);
    if (target) {
      if (auto it = state_.failures.find(*target); it != state_.failures.end()) {
        failure = it->second;
      }
    }
  }
  // A bucket's address without its slash: the site's index page is one
  // level down, as a website endpoint redirects.
  for (const PreviewSite& s : sites) {
    if (req.path.size() == s.bucket.size() + 1 && std::string_view(req.path).substr(1) == s.bucket) {
      res.status = 301;
      res.set_header("Location", req.path + "/");
      return;
    }
  }
  const bool page = target && target->ends_with(".html");
  if (page && !buildError.empty()) {
    return serveHtml(res, 500, errorPage(buildError, projectPath({"templates"})));
  }
  if (page && failure) {
    return serveHtml(res, 500, errorPage(*failure, projectPath({"templates"})));
  }
  const std::optional<std::string> file = previewFile(sites, req.path);
  Result<std::string> content =
      file ? readWholeFile(*file) : Result<std::string>(Status::Error("not found"));
  if (!content.ok()) {
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
    return;
  }
  const std::string_view type = contentTypeFor(*file);
  if (type.starts_with("text/html")) return serveHtml(res, 200, *content);
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::move(content).value(), std::string(type));
}

int Preview::run(const ServeAddress& address) {
  Result<std::vector<Mapping>> mappings = readCreateCsv(createCsv_);
  if (!mappings.ok()) fatal(fmt::format("Error reading CREATE.csv: {}", mappings.status().message()));
  config_ = previewConfig(std::move(config_), "");
  if (Result<std::vector<PreviewSite>> sites = previewSites(config_, *mappings); !sites.ok()) {
    printErr("bucketpress: " + sites.status().message() + "\n");
    return 1;
  }

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_read_timeout(kReadTimeoutSeconds, 0);
  server.set_write_timeout(kReadTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  const int port = address.port == 0 ? server.bind_to_any_port(address.host)
                                     : (server.bind_to_port(address.host, address.port)
                                            ? address.port
                                            : -1);
  if (port < 0) {
    printErr(fmt::format("bucketpress: -serve: cannot listen on {}:{}\n",
                         escapeControls(address.host), address.port));
    return 1;
  }
  widenListenBacklog(port);
  const std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  origin_ = fmt::format("http://{}:{}", host, port);
  config_.StorageEndpoint = origin_;

  // Watched from before the first export, so that no change made while it
  // runs goes unseen.
  if (Result<std::unique_ptr<FolderWatch>> made = FolderWatch::create(); made.ok()) {
    watch_ = std::move(made).value();
    watch_->watch(watchedFolders(config_, createCsv_));
  } else {
    printErr(fmt::format("bucketpress: -serve: cannot watch the project ({}): pages are not "
                         "rebuilt after changes\n",
                         made.status().message()));
  }
  exportFirst(*mappings);

  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      res.set_content("method not allowed\n", "text/plain; charset=utf-8");
    } else {
      handle(req, res);
    }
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
  std::atomic<bool> said = false;  // "Preview stopped." printed
  std::mutex doneMu;
  std::condition_variable doneCv;
  bool done = false;
  auto sayStopped = [&] {
    if (!said.exchange(true)) {
      // Straight to the file: a rebuild may hold the console captured.
      constexpr std::string_view kStopped = "Preview stopped.\n";
      std::fflush(stdout);
      (void)!::write(STDOUT_FILENO, kStopped.data(), kStopped.size());
    }
  };
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    signalled = true;
    {
      std::lock_guard<std::mutex> lock(state_.mu);
      state_.stopping = true;
      state_.rebuilt.notify_all();
    }
    if (watch_) watch_->stop();
    server.stop();
    // The server's threads end once their connections do, a rebuild once
    // its export does; the process does not wait for either for long.
    std::unique_lock<std::mutex> lock(doneMu);
    if (!doneCv.wait_for(lock, kStopGrace, [&] { return done; })) {
      sayStopped();
      std::_Exit(0);
    }
  });
  std::thread watcher;
  if (watch_) {
    watcher = std::thread([this] {
      pthread_setname_np(pthread_self(), "bp-watch");
      watchAndRebuild();
    });
  }
  printOut(fmt::format("\nPreview of {} at {}/ (Ctrl-C stops it)\n",
                       countOf(static_cast<int64_t>(mappings->size()), "site"), origin_));
  server.listen_after_bind();
  // Stopped other than by a signal: wake the waiting thread.
  if (!signalled) pthread_kill(stopper.native_handle(), SIGTERM);
  if (watcher.joinable()) watcher.join();
  sayStopped();
  {
    std::lock_guard<std::mutex> lock(doneMu);
    done = true;
  }
  doneCv.notify_all();
  stopper.join();
  return 0;
}

}  // namespace

int servePreview(Config config, const std::string& createCsv, const ServeAddress& address,
                 ConfigLoader reload) {
  Preview preview(std::move(config), createCsv, std::move(reload));
  return preview.run(address);
}

}  // namespace bp

// The entry the tool looks up in this module (see kPreviewEntry).
extern "C" int bucketpress_serve_preview(bp::Config config, const std::string& createCsv,
                                         const bp::ServeAddress& address,
                                         bp::ConfigLoader reload) {
  return bp::servePreview(std::move(config), createCsv, address, std::move(reload));
}
