// Copyright 2026 The bucketpress Authors.
//
// Article pages: the texts derived from an article (title, description,
// structured data, address, page file), the page record handed to the
// template, and the sequential export that renders and writes a chunk page
// by page on the driver's thread.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/text/date.h"
#include "lib/text/json.h"
#include "lib/text/tags.h"
#include "lib/text/unicode.h"

#include <fmt/format.h>

#include <utility>

namespace bp {

namespace {

constexpr std::string_view kFallbackTemplate = "article.gohtml";
constexpr std::string_view kDefaultStyle = "modern";

}  // namespace

// ---- Derivations ------------------------------------------------------------

std::string articleTitle(const Article& a) {
  if (!a.AITitle.empty()) return a.AITitle;
  return Ucwords(a.Keyword);
}

std::string articleDescription(const Article& a, std::string_view title,
                               std::string_view siteName) {
  std::string description;
  if (!a.AIContent.empty()) {
    description = extractFirstParagraph(a.AIContent);
    if (description.size() > kDescriptionMax) {
      // Cut on a character boundary: a description must stay valid UTF-8.
      description.resize(utf8CutAtOrBefore(description, kDescriptionMax));
      description += "...";
    }
  }
  if (description.empty()) description = fmt::format("Read about {} on {}.", title, siteName);
  return description;
}

std::string articleSchemaJSON(std::string_view title, std::string_view firstImageURL,
                              std::string_view createdAt, std::string_view authorName) {
  return fmt::format(
      R"({{"@context":"https://schema.org","@type":"Article","headline":"{}","image":"{}",)"
      R"("datePublished":"{}","author":{{"@type":"Person","name":"{}"}}}})",
      escapeJSON(title), escapeJSON(firstImageURL), escapeJSON(createdAt), escapeJSON(authorName));
}

std::string pageAddress(std::string_view baseURL, std::string_view slug) {
  return fmt::format("{}/{}.html", baseURL, slug);
}

std::optional<std::string> pagePath(std::string_view siteFolder, std::string_view slug) {
  if (!slug.empty() && slug[0] == '/') return std::nullopt;
  const std::string relative = cleanPath(fmt::format("{}.html", slug));
  if (relative == ".." || relative.starts_with("../")) return std::nullopt;
  return joinPath({siteFolder, relative});
}

// ---- Page record ------------------------------------------------------------

PageContext Exporter::pageContext() const {
  PageContext ctx;
  ctx.templateName = config_.Template.empty() ? std::string(kDefaultStyle) : config_.Template;
  ctx.headerInject = generateHeaderInjection();
  ctx.footerInject = injectFile("footer");
  ctx.adsInject = injectFile("adsinarticle");
  return ctx;
}

PageJob Exporter::buildPage(const Article& row, std::string title, std::vector<ArticleMeta> related,
                            const PageContext& ctx) const {
  PageJob job;
  // The style's own template when its file exists; only a file that is
  // certainly absent selects the fallback, which gets the content whole.
  const std::string tplFile = ctx.templateName + ".gohtml";
  const bool fallback = statPath(projectPath({"templates", tplFile})) == PathState::kNotExist;
  job.templateName = fallback ? std::string(kFallbackTemplate) : tplFile;

  ArticleData& d = job.data;
  const std::string_view firstImageURL =
      row.Images.empty() ? std::string_view() : std::string_view(row.Images[0].ImageURL);
  d.Description = articleDescription(row, title, siteName_);
  d.Canonical = pageAddress(baseURL_, row.Slug);
  d.Schema = articleSchemaJSON(title, firstImageURL, row.CreatedAt, authorName_);
  d.Title = std::move(title);
  d.SiteName = siteName_;
  d.AuthorName = authorName_;
  d.Date = displayDate(row.CreatedAt);
  d.CreatedAt = row.CreatedAt;
  d.AIBlocks = {row.AIContent};
  d.Images = row.Images;
  d.HasRelated = !related.empty();
  d.RelatedArticles = std::move(related);
  d.InjectHeader = ctx.headerInject;
  d.InjectFooter = ctx.footerInject;
  d.InjectAds = ctx.adsInject;
  d.HasAIBlocks = !row.AIContent.empty();
  if (fallback) d.ContentBody = row.AIContent;
  if (!row.Images.empty()) {
    d.MainImage = row.Images[0];
    d.AdditionalImages.assign(row.Images.begin() + 1, row.Images.end());
  }
  d.HeaderInject = ctx.headerInject;
  d.FooterInject = ctx.footerInject;
  return job;
}

std::optional<std::string> Exporter::outputPath(std::string_view slug) const {
  return pagePath(exportPath_, slug);
}

void Exporter::writeSiteFile(const std::string& path, std::string_view text) const {
  if (!exportPathError_.ok()) {
    printOut(
        fmt::format("Warning: could not create file {}: {}\n", path, exportPathError_.message()));
    return;
  }
  writeFileBuffered(path, text);
}

// ---- Sequential export -------------------------------------------------------

void Exporter::processArticle(const Article& row, SitemapWriter* sitemap) {
  ArticleMeta meta = articleMeta(row);
  std::string title = meta.Title;
  // Recorded before anything can fail: an article whose page is not written
  // still counts in the window and on the index page.
  std::vector<ArticleMeta> related = recordArticle(meta);

  std::optional<std::string> path = outputPath(row.Slug);
  if (!path) {
    printOut(
        fmt::format("Warning: skipping {}: page path leads outside the site folder\n", row.Slug));
    return;
  }

  PageJob job = buildPage(row, std::move(title), std::move(related), pageContext());
  Result<std::string> page = render(job.templateName, job.data);
  if (!page.ok()) {
    printOut(fmt::format("Warning: error rendering {}: {}\n", row.Slug, page.status().message()));
    return;
  }
  writeSiteFile(*path, *page);
  // Listed once rendered, whether or not the file could be written.
  if (sitemap != nullptr) sitemap->addEntry(job.data.Canonical);
}

// Pages are written in chunk order between opening and closing the sitemap;
// the index page follows once the sitemap is complete.
void Exporter::runSequential(const std::vector<Article>& articles) {
  relatedBuffer_.clear();
  firstArticles_.clear();
  articleCount_ = 0;
  if (!articles.empty()) {
    std::unique_ptr<SitemapWriter> sitemap = initSitemap();
    for (const Article& a : articles) {
      ++articleCount_;
      processArticle(a, sitemap.get());
    }
    finalizeSitemap(std::move(sitemap));
    generateIndex();
  }
  printOut(fmt::format("Export completed for bucket: {} ({})\n", bucket_, foldering_));
}

}  // namespace bp
