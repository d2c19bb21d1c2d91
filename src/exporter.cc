// Copyright 2026 The bucketpress Authors.
//
// Exporter setup (site folder, public addresses, template set, snippets), the
// site assets that do not depend on the articles (script copies, robots.txt,
// the script tags of every page's head), and the entry of one export.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/text/unicode.h"

#include <fmt/format.h>

#include <mutex>
#include <set>
#include <utility>

namespace bp {

namespace {

// The snippet files of the inject folder, in the order they are read.
constexpr std::string_view kSnippetFiles[] = {"footer.php", "adsinarticle.php"};

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kAssetMode = 0644;

// The object-storage origin of the configuration, with its documented default.
std::string_view storageEndpoint(const Config& config) {
  if (config.StorageEndpoint.empty()) return kDefaultStorageEndpoint;
  return config.StorageEndpoint;
}

// Removes the temporary files that killed runs left anywhere under the
// export folder `root`: in the site folders this run exports and in those of
// earlier runs it does not (another split size, other mappings), which would
// otherwise keep them for good. Once per export folder and process: every
// chunk's exporter asks, and the walk covers every site.
void removeStaleTempFilesOnce(const std::string& root) {
  static std::mutex mu;
  static std::set<std::string> done;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!done.insert(root).second) return;
  }
  removeStaleTempFiles(root);
}

}  // namespace

std::string warn(std::string text) {
  // A slug, title or file name may hold any bytes; none reaches the
  // terminal as a control character.
  printOut(fmt::format("Warning: {}\n", escapeControls(text)));
  return text;
}

std::map<std::string, std::string> loadInjectFiles(const std::string& injectFolder) {
  const std::string dir = projectPath({injectFolder});
  std::map<std::string, std::string> files;
  for (std::string_view name : kSnippetFiles) {
    Result<std::string> content = readWholeFile(joinPath({dir, name}));
    if (!content.ok()) continue;  // a missing snippet reads as empty text
    files.emplace(std::string(name.substr(0, name.rfind('.'))), std::move(content).value());
  }
  return files;
}

std::unique_ptr<Exporter> NewExporter(Config config, std::string bucket, std::string foldering,
                                      std::string authorName) {
  std::unique_ptr<Exporter> e(new Exporter());
  // The site folder is the mapping's folder joined to the export folder. The
  // mapping file is the operator's own configuration, like the export folder,
  // so a folder that climbs out ("../other-site") is taken as written.
  e->exportPath_ = siteFolderPath(config, foldering);
  if (Status s = makeDirs(e->exportPath_, kFolderMode); !s.ok()) {
    e->tally_.otherFailed(warn(fmt::format("could not create export path: {}", s.message())));
  }
  e->siteFolder_ = OpenFolder(e->exportPath_);

  Result<std::shared_ptr<const TemplateEngine>> engine =
      NewTemplateEngine(projectPath({"templates"}));
  if (engine.ok()) {
    e->engine_ = std::move(engine).value();
  } else {
    e->tally_.otherFailed(
        warn(fmt::format("template engine error: {}", engine.status().message())));
  }
  e->setSite(std::move(config), std::move(bucket), std::move(foldering), std::move(authorName));
  return e;
}

void Exporter::setSite(Config config, std::string bucket, std::string foldering,
                       std::string authorName) {
  injectFiles_ = loadInjectFiles(config.InjectFolder);
  std::string base = fmt::format("{}/{}", storageEndpoint(config), bucket);
  while (!base.empty() && base.back() == '/') base.pop_back();
  baseURL_ = std::move(base);
  siteName_ = fmt::format("{} Ideas", authorName);
  relatedSeed_ = relatedSiteSeed(config.Export.RelatedSeed, bucket, foldering);
  config_ = std::move(config);
  bucket_ = std::move(bucket);
  foldering_ = std::move(foldering);
  authorName_ = std::move(authorName);
}

Status checkSite(const Config& config, const Mapping& mapping,
                 std::shared_ptr<const TemplateEngine> engine, std::span<const Article> first) {
  Exporter e;
  e.exportPath_ = siteFolderPath(config, mapping.Foldering);
  e.engine_ = std::move(engine);
  e.setSite(config, mapping.Bucket, mapping.Foldering, mapping.Name);
  const PageContext ctx = e.pageContext();
  Status result;
  for (size_t i = 0; i < first.size() && i < kFirstArticlesMax; ++i) {
    const Article& row = first[i];
    ArticleMeta meta = articleMeta(row);
    const std::string title = meta.Title;
    std::vector<ArticleMeta> related;
    e.recordArticle(std::move(meta), &related);
    if (i > 0) continue;  // the first page stands for the others
    if (!pageFileInSite(row.Slug)) {
      result = Status::Error(
          fmt::format("skipping {}: page path leads outside the site folder", row.Slug));
      continue;
    }
    PageJob job = e.buildPage(row, title, std::move(related), ctx);
    if (first.size() > 1) job.data.Next = articleMeta(first[1]);
    std::string page;
    if (Status s = e.renderPage(job, &page); !s.ok()) {
      result = Status::Error(fmt::format("error rendering {}: {}", row.Slug, s.message()));
    }
  }
  if (!result.ok()) return result;
  if (Result<std::string> index = e.render("index.gohtml", e.indexData()); !index.ok()) {
    return Status::Error(fmt::format("error rendering index: {}", index.status().message()));
  }
  return Status();
}

std::string Exporter::siteFile(std::string_view name) const {
  return joinPath({exportPath_, name});
}

std::string Exporter::injectFile(const std::string& key) const {
  auto it = injectFiles_.find(key);
  return it == injectFiles_.end() ? std::string() : it->second;
}

void Exporter::copyJsFiles() const {
  const std::string injectDir = projectPath({config_.InjectFolder});
  for (std::string_view name : kScriptFiles) {
    const std::string source = joinPath({injectDir, name});
    if (statPath(source) != PathState::kExists) continue;
    const std::string dest = siteFile(name);
    // An existing copy is kept, even when the source has changed since.
    if (statPath(dest) != PathState::kNotExist) continue;
    Result<std::string> content = readWholeFile(source);
    if (!content.ok()) continue;
    // Through a temporary file, so that a failed copy leaves no partial
    // script that a later run would then keep.
    (void)replaceFile(dest, *content, kAssetMode);
  }
}

void Exporter::generateRobotsTxt() {
  const std::string path = siteFile("robots.txt");
  const std::string text =
      fmt::format("User-agent: *\nAllow: /\nSitemap: {}/sitemap.xml\n", baseURL_);
  ManifestEntry entry;
  if (keepsContent(path, hashContent(text), static_cast<int64_t>(text.size()), &entry) ||
      replaceFile(path, text, kAssetMode).ok()) {
    produced_.add(siteRelative(path), std::move(entry));
  }
}

std::string Exporter::generateHeaderInjection() const {
  // The bucket is used exactly as the mapping gives it: the scripts sit at
  // the bucket's root, where the site folder is served.
  const std::string_view endpoint = storageEndpoint(config_);
  std::string out;
  for (std::string_view name : kScriptFiles) {
    if (!out.empty()) out.push_back('\n');
    out += fmt::format("<script src=\"{}/{}/{}\"></script>", endpoint, bucket_, name);
  }
  return out;
}

Status Exporter::noTemplateSet(std::string_view name) {
  return Status::Error(fmt::format("error rendering template {}: no template set loaded", name));
}

Result<std::string> Exporter::render(std::string_view name, const ArticleData& data) const {
  if (engine_ == nullptr) return noTemplateSet(name);
  return engine_->Render(name, data);
}

Result<std::string> Exporter::render(std::string_view name, const IndexData& data) const {
  if (engine_ == nullptr) return noTemplateSet(name);
  return engine_->Render(name, data);
}

void Exporter::Run(std::vector<Article> articles) {
  // A run killed while writing leaves its temporary file in a site folder;
  // nothing else would ever remove it, and it would be published with the
  // site.
  const std::string exportRoot = projectPath({config_.ExportFolder});
  removeStaleTempFilesOnce(exportRoot);
  // A mapping's folder may also lie beside the export folder.
  if (!isWithinFolder(exportPath_, exportRoot)) removeStaleTempFilesOnce(exportPath_);
  loadManifest();
  produced_.reserve(articles.size() + std::size(kScriptFiles) + 3);
  siteSource_ = siteSource(pageContext());
  copyJsFiles();
  generateRobotsTxt();
  planListing(articles);
  planFeed(articles);
  if (usesParallelExport(articles.size())) {
    runParallel(articles);
  } else {
    runSequential(articles);
  }
  finishManifest();
}

ExporterFactory defaultExporterFactory() {
  return [](const Config& config, const Mapping& mapping) -> std::unique_ptr<ChunkExporter> {
    return NewExporter(config, mapping.Bucket, mapping.Foldering, mapping.Name);
  };
}

}  // namespace bp
