// Copyright 2026 The bucketpress Authors.
//
// The check of a project (-check): everything a run would read, read; the
// first page and the index page of every site rendered to memory; nothing
// written and no server contacted.

#include "src/check.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "lib/base/log.h"
#include "lib/text/unicode.h"
#include "src/deploy.h"
#include "src/driver.h"
#include "src/exporter.h"
#include "src/template.h"

namespace bp {

namespace {

// What the check found for one mapping.
struct SiteCheck {
  int64_t articles = 0;
  bool checked = false;  // its first articles were rendered
  std::string error;     // the first error of its pages; empty when they rendered
};

// Streams the first articles of every mapping's chunk (as many as its
// index page lists) and renders them as checkSite does, passing over the
// rest of the rows by id; fills `sites` and `*rows`, the number of
// qualifying rows (up to the error, if any), and returns the stream's
// completion.
Status checkSites(const Config& config, const std::vector<Mapping>& mappings, int64_t splitSize,
                  std::shared_ptr<const TemplateEngine> engine, std::vector<SiteCheck>* sites,
                  int64_t* rows) {
  const int64_t take = std::min<int64_t>(splitSize, static_cast<int64_t>(kFirstArticlesMax));
  const int64_t chunks = static_cast<int64_t>(mappings.size());
  StreamShare share;
  share.nextRun = [=](int64_t pos) {
    int64_t chunk = pos / splitSize;
    if (pos >= chunk * splitSize + take) ++chunk;
    if (chunk >= chunks) return StreamShare::Run{};
    return StreamShare::Run{chunk * splitSize, chunk * splitSize + take};
  };
  share.countRest = true;
  BoundedQueue<Article> articles(static_cast<size_t>(config.Memory.BatchSize));
  BoundedQueue<Completion> completion(1);
  std::thread stream([&] {
    pthread_setname_np(pthread_self(), "bp-stream");
    streamArticles(config.DataFolder, config.Memory.BatchSize, articles, completion, nullptr,
                   &share);
  });
  std::vector<Article> first;
  size_t site = 0;
  auto check = [&] {
    SiteCheck& s = (*sites)[site++];
    s.checked = true;
    if (Status st = checkSite(config, mappings[site - 1], engine, first); !st.ok()) {
      s.error = st.message();
    }
    first.clear();
  };
  while (std::optional<Article> a = articles.receive()) {
    first.push_back(std::move(*a));
    if (static_cast<int64_t>(first.size()) == take) check();
  }
  stream.join();
  Completion done = completion.receive().value_or(Completion());
  *rows = share.positions;
  if (!done.ok()) return done;
  if (!first.empty()) check();
  return Status();
}

}  // namespace

int runCheck(const Config& config, const std::string& createCsv, bool deploy) {
  const auto started = std::chrono::steady_clock::now();
  // Problems fail the check; notes are said and fail nothing, as in a run.
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  std::vector<Mapping> mappings;
  std::vector<SiteCheck> sites;
  int64_t total = 0;

  if (deploy) {
    // Reads the credentials from the environment, sends them nowhere.
    if (Result<std::unique_ptr<SiteDeployer>> d = SiteDeployer::create(config); !d.ok()) {
      problems.push_back(fmt::format("cannot deploy: {}", d.status().message()));
    }
  }
  Result<std::vector<Mapping>> read = readCreateCsv(createCsv);
  if (!read.ok()) {
    problems.push_back(fmt::format("Error reading CREATE.csv: {}", read.status().message()));
  } else {
    mappings = std::move(read).value();
    if (deploy) {
      for (const std::string& clash : targetClashes(config, mappings, createCsv)) {
        problems.push_back("cannot deploy: " + clash);
      }
    }
  }
  const int64_t splitSize = effectiveSplitSize(config);
  bool readable = true;
  if (config.Memory.BatchSize == 0) {
    problems.push_back("memory.batch_size is 0: no article is read");
    readable = false;
  }
  if (Result<std::vector<std::string>> databases = databaseFiles(config.DataFolder);
      !databases.ok()) {
    problems.push_back(databases.status().message());
    readable = false;
  } else if (databases->empty()) {
    problems.push_back(noDatabaseMessage(config.DataFolder));
    readable = false;
  }
  Result<std::shared_ptr<const TemplateEngine>> engine =
      NewTemplateEngine(projectPath({"templates"}));
  if (!engine.ok()) {
    problems.push_back(fmt::format("template engine error: {}", engine.status().message()));
  }
  for (std::string& problem : setupProblems(config)) problems.push_back(std::move(problem));
  for (std::string& note : templateNotes(config)) notes.push_back(std::move(note));
  if (deploy && config.StorageEndpoint == kDefaultStorageEndpoint) {
    notes.push_back(fmt::format(
        "storage_endpoint is {}, a placeholder: every page's canonical address, sitemap entry and "
        "script reference will name it; set storage_endpoint in config.json to your storage's "
        "public address",
        kDefaultStorageEndpoint));
  }

  sites.resize(mappings.size());
  bool streamed = false;
  if (readable && !mappings.empty()) {
    const Status streamedAll = checkSites(config, mappings, splitSize,
                                          engine.ok() ? *engine : nullptr, &sites, &total);
    streamed = streamedAll.ok();
    if (!streamed) {
      problems.push_back(fmt::format("Error streaming articles: {}", streamedAll.message()));
    }
    for (size_t i = 0; i < sites.size(); ++i) {
      const int64_t before = static_cast<int64_t>(i) * splitSize;
      sites[i].articles = std::clamp<int64_t>(total - before, 0, splitSize);
    }
    if (streamed && total == 0) {
      if (Result<PostsRows> rows = countPostsRows(config.DataFolder); rows.ok()) {
        notes.push_back(noArticleNote(*rows));
      }
    }
    const int64_t taken = static_cast<int64_t>(mappings.size()) * splitSize;
    if (streamed && total > taken) {
      notes.push_back(
          leftoverNote(total - taken, static_cast<int64_t>(mappings.size()), splitSize));
    }
    int64_t pages = 0;
    int64_t unlisted = 0;
    for (const SiteCheck& site : sites) {
      pages += site.articles;
      unlisted += beyondIndex(site.articles);
    }
    if (std::string note = unlistedNote(config.Export, pages, unlisted); !note.empty()) {
      notes.push_back(std::move(note));
    }
  }
  if (!mappings.empty() && !config.Export.GenerateSitemap) {
    notes.push_back(
        "robots.txt names each site's sitemap.xml, which is not written while "
        "export.generate_sitemap is false");
  }

  // One line per site, in mapping file order.
  int64_t ok = 0, failed = 0, unchecked = 0;
  std::string firstSiteError;
  std::string out;
  for (size_t i = 0; i < mappings.size(); ++i) {
    const SiteCheck& s = sites[i];
    std::string verdict;
    if (s.checked && s.error.empty()) {
      verdict = "ok";
      ++ok;
    } else if (s.checked) {
      verdict = s.error;
      ++failed;
      if (firstSiteError.empty()) firstSiteError = mappings[i].Foldering + ": " + s.error;
    } else {
      verdict = streamed ? "skipped: no articles left" : "not checked";
      ++unchecked;
    }
    out += fmt::format("[{}] Bucket: {} | Articles: {} | {}\n", escapeControls(mappings[i].Foldering),
                       escapeControls(mappings[i].Bucket), s.articles, escapeControls(verdict));
  }
  printOut(out);

  // Standard error: the project's problems, the notes, the summary.
  std::string err;
  for (const std::string& p : problems) err += "bucketpress: " + escapeControls(p) + "\n";
  for (const std::string& n : notes) err += "bucketpress: " + escapeControls(n) + "\n";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  err += fmt::format(
      "bucketpress: checked {}, {}: {} ok, {} failed, {} not rendered, nothing written, {:.2f} s\n",
      countOf(static_cast<int64_t>(mappings.size()), "site"), countOf(total, "article"), ok, failed,
      unchecked, seconds);
  const int64_t failures = static_cast<int64_t>(problems.size()) + failed;
  if (failures > 0) {
    const std::string& first = problems.empty() ? firstSiteError : problems.front();
    err += fmt::format("bucketpress: {}, all in the lines above; the first: {}\n",
                       countOf(failures, "problem"), escapeControls(first));
  }
  printErr(err);
  return failures > 0 ? 1 : 0;
}

}  // namespace bp
