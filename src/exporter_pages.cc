// Copyright 2026 The bucketpress Authors.
//
// Article pages: the texts derived from an article (title, description,
// structured data, address, page file), the page record handed to the
// template, and the sequential export that renders and writes a chunk page
// by page on the thread running the export.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/base/log.h"
#include "lib/text/date.h"
#include "lib/text/json.h"
#include "lib/text/tags.h"
#include "lib/text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace bp {

namespace {

constexpr std::string_view kFallbackTemplate = "article.gohtml";
constexpr std::string_view kDefaultStyle = "modern";

}  // namespace

std::vector<std::string> setupProblems(const Config& config) {
  std::vector<std::string> problems;
  const std::string injectDir = projectPath({config.InjectFolder});
  for (std::string_view name : kScriptFiles) {
    const std::string source = joinPath({injectDir, name});
    if (statPath(source) == PathState::kNotExist) {
      problems.push_back(
          fmt::format("script {} is missing: every page links it, and no site gets a copy",
                      source));
    }
  }
  const std::string style = config.Template.empty() ? std::string(kDefaultStyle) : config.Template;
  const std::string own = projectPath({"templates", style + ".gohtml"});
  const std::string fallback = projectPath({"templates", kFallbackTemplate});
  if (statPath(own) == PathState::kNotExist && statPath(fallback) == PathState::kNotExist) {
    problems.push_back(fmt::format(
        "style \"{}\" has no template: neither {} nor the fallback {} exists, so no page can be "
        "rendered",
        style, own, fallback));
  }
  return problems;
}

std::vector<std::string> templateNotes(const Config& config) {
  std::vector<std::string> notes;
  const std::string style = config.Template.empty() ? std::string(kDefaultStyle) : config.Template;
  const std::string own = projectPath({"templates", style + ".gohtml"});
  const std::string fallback = projectPath({"templates", kFallbackTemplate});
  const PathState ownState = statPath(own);
  if (ownState == PathState::kNotExist) {
    // A project that names no style is meant to use the fallback; one that
    // names a style whose file is missing (a misspelt name) is not.
    if (!config.Template.empty() && statPath(fallback) != PathState::kNotExist) {
      notes.push_back(fmt::format(
          "style \"{}\" has no template {}, so every page is rendered with the fallback {}",
          style, own, fallback));
    }
    return notes;
  }
  // .ContentBody is filled only for pages of the fallback: in a style's own
  // template (one copied from article.gohtml, say) it leaves every page
  // without its body, and nothing fails.
  if (Result<std::string> text = readWholeFile(own); text.ok()) {
    for (size_t at = 0; (at = text->find(".ContentBody", at)) != std::string::npos;) {
      at += std::string_view(".ContentBody").size();
      const char next = at < text->size() ? (*text)[at] : ' ';
      if (std::isalnum(static_cast<unsigned char>(next)) || next == '_') continue;
      notes.push_back(fmt::format(
          "template {} uses .ContentBody, which is empty in a style's own template (only the "
          "fallback {} gets it), so its pages have no body: compose the body with "
          "{{{{renderCompleteArticle .AIBlocks .Images .InjectAds \"{}\"}}}}",
          own, kFallbackTemplate, style));
      break;
    }
  }
  return notes;
}

// ---- Derivations ------------------------------------------------------------

std::string articleTitle(const Article& a) {
  if (!a.AITitle.empty()) return a.AITitle;
  return Ucwords(a.Keyword);
}

namespace {

// The meta description into `*out` (see articleDescription).
void appendDescription(std::string_view content, std::string_view title, std::string_view siteName,
                       std::string* out) {
  out->clear();
  if (!content.empty()) {
    appendFirstParagraph(out, content);
    if (out->size() > kDescriptionMax) {
      // Cut on a character boundary: a description must stay valid UTF-8.
      out->resize(utf8CutAtOrBefore(*out, kDescriptionMax));
      out->append("...");
    }
  }
  if (out->empty()) fmt::format_to(std::back_inserter(*out), "Read about {} on {}.", title, siteName);
}

// The JSON-LD of an article into `*out` (see articleSchemaJSON).
void appendSchemaJSON(std::string_view title, std::string_view firstImageURL,
                      std::string_view createdAt, std::string_view authorName, std::string* out) {
  out->assign(R"({"@context":"https://schema.org","@type":"Article","headline":")");
  appendJSONEscaped(out, title);
  out->append(R"(","image":")");
  appendJSONEscaped(out, firstImageURL);
  out->append(R"(","datePublished":")");
  appendJSONEscaped(out, createdAt);
  out->append(R"(","author":{"@type":"Person","name":")");
  appendJSONEscaped(out, authorName);
  out->append(R"("}})");
}

}  // namespace

std::string articleDescription(const Article& a, std::string_view title,
                               std::string_view siteName) {
  std::string description;
  appendDescription(a.AIContent, title, siteName, &description);
  return description;
}

std::string articleSchemaJSON(std::string_view title, std::string_view firstImageURL,
                              std::string_view createdAt, std::string_view authorName) {
  std::string schema;
  appendSchemaJSON(title, firstImageURL, createdAt, authorName, &schema);
  return schema;
}

namespace {

void appendPageAddress(std::string_view baseURL, std::string_view slug, std::string* out) {
  out->append(baseURL).append("/").append(slug).append(".html");
}

}  // namespace

std::string pageAddress(std::string_view baseURL, std::string_view slug) {
  std::string address;
  appendPageAddress(baseURL, slug, &address);
  return address;
}

std::optional<std::string> pagePath(std::string_view siteFolder, std::string_view slug) {
  if (!slug.empty() && slug[0] == '/') return std::nullopt;
  // Most slugs and folders need no cleaning; the page is then the folder, a
  // slash, the slug and ".html", which is built once.
  std::string path;
  path.reserve(siteFolder.size() + slug.size() + 6);
  path.append(siteFolder).append("/").append(slug).append(".html");
  if (!siteFolder.empty() && siteFolder != "/" && isCleanPath(path)) return path;
  std::optional<std::string> relative = pageFileInSite(slug);
  if (!relative) return std::nullopt;
  return joinPath({siteFolder, *relative});
}

std::optional<std::string> pageFileInSite(std::string_view slug) {
  if (!slug.empty() && slug[0] == '/') return std::nullopt;
  std::string relative = cleanPath(fmt::format("{}.html", slug));
  if (relative == ".." || relative.starts_with("../")) return std::nullopt;
  return relative;
}

// ---- Page record ------------------------------------------------------------

PageContext Exporter::pageContext() const {
  PageContext ctx;
  ctx.templateName = config_.Template.empty() ? std::string(kDefaultStyle) : config_.Template;
  ctx.headerInject = generateHeaderInjection();
  ctx.footerInject = injectFile("footer");
  ctx.adsInject = injectFile("adsinarticle");
  // The style's own template when its file exists; only a file that is
  // certainly absent selects the fallback. The template set is loaded once
  // per export, so the file is looked for once as well.
  const std::string tplFile = ctx.templateName + ".gohtml";
  ctx.fallback = statPath(projectPath({"templates", tplFile})) == PathState::kNotExist;
  ctx.pageTemplate = ctx.fallback ? std::string(kFallbackTemplate) : tplFile;
  return ctx;
}

PageJob Exporter::buildPage(const Article& row, std::string title, std::vector<ArticleMeta> related,
                            const PageContext& ctx) const {
  PageJob job;
  job.data.RelatedArticles = std::move(related);
  fillPage(row, title, ctx, &job);
  return job;
}

void Exporter::fillPage(const Article& row, std::string_view title, const PageContext& ctx,
                        PageJob* job) const {
  job->data.AIBlocks.resize(1);
  job->data.AIBlocks[0] = row.AIContent;
  job->data.Images = row.Images;
  fillAroundContent(row, title, ctx, job);
}

void Exporter::fillPageTakingContent(Article& row, std::string_view title,
                                     const PageContext& ctx, PageJob* job) const {
  // Swapped, not copied: a copy of a list of another length frees or makes
  // strings. The article goes back to the stream with the record's former
  // content and images, and the next row read into it reuses their storage.
  job->data.AIBlocks.resize(1);
  job->data.AIBlocks[0].swap(row.AIContent);
  job->data.Images.swap(row.Images);
  fillAroundContent(row, title, ctx, job);
}

// Every field is assigned, not constructed, so that the strings and lists of
// a reused record keep their storage. The content and the images are in the
// record already; the article's own are not read.
void Exporter::fillAroundContent(const Article& row, std::string_view title,
                                 const PageContext& ctx, PageJob* job) const {
  job->templateName = ctx.pageTemplate;
  ArticleData& d = job->data;
  const std::string& content = d.AIBlocks[0];
  const std::vector<Image>& images = d.Images;
  const std::string_view firstImageURL =
      images.empty() ? std::string_view() : std::string_view(images[0].ImageURL);
  appendDescription(content, title, siteName_, &d.Description);
  d.Canonical.clear();
  appendPageAddress(baseURL_, row.Slug, &d.Canonical);
  appendSchemaJSON(title, firstImageURL, row.CreatedAt, authorName_, &d.Schema);
  d.Title = title;
  d.SiteName = siteName_;
  d.AuthorName = authorName_;
  d.Date = displayDate(row.CreatedAt);
  d.CreatedAt = row.CreatedAt;
  d.HasRelated = !d.RelatedArticles.empty();
  d.InjectHeader = ctx.headerInject;
  d.InjectFooter = ctx.footerInject;
  d.InjectAds = ctx.adsInject;
  d.HasAIBlocks = !content.empty();
  if (ctx.fallback) {
    d.ContentBody = content;
  } else {
    d.ContentBody.clear();
  }
  if (!images.empty()) {
    d.MainImage = images[0];
    resizeImages(&d.AdditionalImages, images.size() - 1);
    std::copy(images.begin() + 1, images.end(), d.AdditionalImages.begin());
  } else {
    d.MainImage.reset();
    resizeImages(&d.AdditionalImages, 0);
  }
  d.HeaderInject = ctx.headerInject;
  d.FooterInject = ctx.footerInject;
}

std::optional<std::string> Exporter::outputPath(std::string_view slug) const {
  return pagePath(exportPath_, slug);
}

Status Exporter::writeSiteFile(const std::string& path, std::string_view text) const {
  return writeFileBuffered(path, text);
}

// ---- Sequential export -------------------------------------------------------

bool writesOnOwnThreads(int64_t workers) {
  return static_cast<int64_t>(processorsAvailable()) >= 2 * std::max<int64_t>(workers, 1);
}

Status Exporter::renderPage(const PageJob& job, std::string* out) const {
  out->clear();
  if (engine_ == nullptr) return noTemplateSet(job.templateName);
  return engine_->RenderTo(job.templateName, job.data, out);
}

void Exporter::processArticle(Article& row, const Article* next, bool listed, bool again,
                              PageOut* out) {
  if (!pageContext_) pageContext_ = pageContext();
  PageJob& job = scratch_.job;
  // Made in the storage of the entry that last left the window.
  ArticleMeta meta = std::move(spareMeta_);
  assignArticleMeta(row, &meta);
  scratch_.title = meta.Title;
  // The neighbours, assigned into the record's own entries so that their
  // strings keep their storage from page to page.
  Neighbours neighbours;
  job.data.Previous = previousMeta_;
  neighbours.previous = previousMeta_ ? previousSource_ : 0;
  if (next != nullptr) {
    if (!job.data.Next) job.data.Next.emplace();
    assignArticleMeta(*next, &*job.data.Next);
    neighbours.next = metaSource(*job.data.Next, &scratch_.sourceBytes);
  } else {
    job.data.Next.reset();
  }
  // Recorded before anything can fail: an article whose page is not written
  // still counts in the window, on the index page and as its neighbours'
  // neighbour.
  if (!previousMeta_) previousMeta_.emplace();
  *previousMeta_ = meta;
  if (pageCount_ > 1) chunkMetas_.push_back(meta);
  std::array<uint64_t, kRelatedCount> relatedSources;
  recordArticle(std::move(meta), &job.data.RelatedArticles, &relatedSources);
  previousSource_ = relatedSources_.back();  // the entry's, as it joined the window

  out->sitemapLine.clear();
  std::optional<std::string> path = outputPath(row.Slug);
  if (!path) {
    out->kind = PageOut::Kind::kSkipped;
    out->path.clear();
    out->failure = fmt::format("skipping {}: {}", row.Slug, kOutsideSiteFolder);
    return;
  }
  out->path = std::move(*path);

  const uint64_t source =
      pageSource(row, std::span(relatedSources).first(job.data.RelatedArticles.size()),
                 neighbours, &scratch_.sourceBytes);
  if (!again && keepsSource(out->path, source, &out->entry)) {
    // The file holds the page made from this very source: nothing to render.
    out->kind = PageOut::Kind::kUnchanged;
    if (listed) SitemapWriter::appendEntryLine(pageAddress(baseURL_, row.Slug), &out->sitemapLine);
    return;
  }

  fillPageTakingContent(row, scratch_.title, *pageContext_, &job);
  if (Status s = renderPage(job, &out->text); !s.ok()) {
    out->kind = PageOut::Kind::kRenderFailed;
    out->failure = fmt::format("error rendering {}: {}", row.Slug, s.message());
    out->cause = s.message();
    return;
  }
  out->kind = PageOut::Kind::kWrite;
  out->force = again;
  out->source = source;
  // Hashed here, not by the writer: writing is the longer half of a page.
  out->hash = hashContent(out->text);
  // Listed once rendered, whether or not the file can be written.
  if (listed) SitemapWriter::appendEntryLine(job.data.Canonical, &out->sitemapLine);
}

void Exporter::settlePage(PageOut& page, SitemapWriter* sitemap) {
  switch (page.kind) {
    case PageOut::Kind::kSkipped:
      tally_.pageFailed(warn(page.failure), kOutsideSiteFolder);
      break;
    case PageOut::Kind::kRenderFailed: {
      const std::string failure = warn(std::move(page.failure));
      renderFailed(siteRelative(page.path), failure);
      tally_.pageFailed(failure, page.cause);
      break;
    }
    case PageOut::Kind::kUnchanged:
      ++tally_.pagesUnchanged;
      produced_.add(siteRelative(page.path), std::move(page.entry));
      break;
    case PageOut::Kind::kWrite:
    case PageOut::Kind::kSuperseded: {
      ManifestEntry entry;
      if (writeOut(page, &tally_, &entry)) produced_.add(siteRelative(page.path), std::move(entry));
      break;
    }
  }
  if (sitemap != nullptr && !page.sitemapLine.empty()) sitemap->addLines(page.sitemapLine);
  pageSettled(page);
}

bool Exporter::writeOut(PageOut& page, ExportTally* tally, ManifestEntry* entry) const {
  if (page.kind == PageOut::Kind::kSuperseded) {
    // A later page of the chunk takes the file: counted as written, as the
    // sequential way writes both.
    ++tally->pagesWritten;
    return false;
  }
  Status failure;
  return countPage(
      putPage(page.path, page.text, page.hash, page.force, page.source, entry, &failure),
      failure, page.path, tally);
}

void Exporter::pageSettled(PageOut& page) const {
  if (progress_ != nullptr) progress_->add();
  if (page.text.capacity() > kPageStorageKept) std::string().swap(page.text);
}

void Exporter::prefetchTexts(const Article& next) {
  // Every cache line of the content, which the body is cut from and copied
  // out of; the first of the short texts. Only a hint: nothing waits for it.
  constexpr size_t kCacheLine = 64;
  const std::string_view content = next.AIContent;
  for (size_t at = 0; at < content.size(); at += kCacheLine) {
    __builtin_prefetch(content.data() + at, /*rw=*/0, /*locality=*/2);
  }
  __builtin_prefetch(next.Slug.data(), 0, 2);
  __builtin_prefetch(next.AITitle.data(), 0, 2);
  __builtin_prefetch(next.Keyword.data(), 0, 2);
}

// Pages are rendered on this thread and written on the writer's, in chunk
// order, between opening and closing the sitemap, then the listing pages,
// which the sitemap lists after them; the feed and the index page follow
// once the sitemap is complete.
void Exporter::runSequential(std::vector<Article>& articles) {
  relatedBuffer_.clear();
  relatedSources_.clear();
  firstArticles_.clear();
  articleCount_ = 0;
  previousMeta_.reset();
  chunkMetas_.clear();
  if (pageCount_ > 1) chunkMetas_.reserve(articles.size());
  if (!articles.empty()) {
    pageContext_ = pageContext();
    // A page whose file an earlier page of the chunk has written is
    // written again, whatever the manifest says: the later page replaces
    // the earlier one. Without a manifest every page is written anyway.
    std::vector<bool> repeated;
    if (previous_.files().empty()) {
      repeated.assign(articles.size(), false);
    } else {
      findRepeatedPageFiles(articles, nullptr, &repeated);
    }
    std::unique_ptr<SitemapWriter> sitemap = initSitemap();
    {
      // Declared after the sitemap, so that on every way out the writer
      // has settled what it was given before the sitemap goes.
      Relay<PageOut> writer(
          kPagesInFlight, [&](PageOut& page) { settlePage(page, sitemap.get()); },
          writesOnOwnThreads(1), "bp-write");
      size_t handedBack = 0;
      for (size_t i = 0; i < articles.size(); ++i) {
        ++articleCount_;
        if (i + 1 < articles.size()) prefetchTexts(articles[i + 1]);
        PageOut& out = writer.slot();
        processArticle(articles[i], i + 1 < articles.size() ? &articles[i + 1] : nullptr,
                       sitemap != nullptr, repeated[i], &out);
        // A page unchanged or failed costs the writer next to nothing: until
        // there is a page to write, there is no thread to hand it to.
        writer.push(/*worthAThread=*/out.kind == PageOut::Kind::kWrite);
        // The page holds what the writer needs: the article can go.
        if (i + 1 - handedBack == kArticlesDoneStretch || i + 1 == articles.size()) {
          articlesDone(std::span(articles).subspan(handedBack, i + 1 - handedBack));
          handedBack = i + 1;
        }
      }
      writer.finish();
    }
    std::string listingLines;
    generateListingPages(chunkMetas_, &listingLines);
    if (sitemap != nullptr) sitemap->addLines(listingLines);
    finalizeSitemap(std::move(sitemap));
    generateFeed();
    generateIndex();
  }
  printOut(fmt::format("Export completed for bucket: {} ({})\n", bucket_, foldering_));
}

}  // namespace bp
