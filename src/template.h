// Copyright 2026 The bucketpress Authors.
//
// Template rendering: the page records handed to the user's templates
// (ArticleData, IndexData, ArticleMeta), the style catalogue (block wrappers
// and image figures per style), the composition of an article body, and the
// TemplateEngine that loads a folder of *.gohtml files with the tool's
// function map and renders a named template against a page record. It uses
// the database unit's article records, the buffered writer and lib/ (the
// template-language engine among them).
//
// Thread safety: everything here is safe to call from several threads at
// once. A loaded TemplateEngine is immutable; Render keeps all its state in
// the call.

#ifndef BUCKETPRESS_SRC_TEMPLATE_H_
#define BUCKETPRESS_SRC_TEMPLATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/status.h"
#include "src/database.h"

namespace bp {

/// Short description of an article used in link lists (related, index).
struct ArticleMeta {
  std::string Slug;
  std::string Title;
  std::string Keyword;
  // The article's first image (its main image on its own page), for
  // thumbnails in link lists; both empty when it has none. Texts rather than
  // an Image, so that printing a whole entry stays deterministic. Default
  // initialisers let an entry still be written as {slug, title, keyword}.
  std::string ImageURL{};
  std::string ImageTitle{};

  bool operator==(const ArticleMeta&) const = default;
};

/// The record of one article page. Field names are part of the template
/// contract.
struct ArticleData {
  std::string Title;
  std::string Description;
  std::string Canonical;
  std::string Schema;
  std::string SiteName;
  std::string AuthorName;
  std::string Date;
  std::string CreatedAt;
  std::vector<std::string> AIBlocks;
  std::vector<Image> Images;
  std::vector<ArticleMeta> RelatedArticles;
  std::string InjectHeader;
  std::string InjectFooter;
  std::string InjectAds;
  bool HasAIBlocks = false;
  bool HasRelated = false;
  std::string ContentBody;
  std::optional<Image> MainImage;  // absent when the article has no image
  std::vector<Image> AdditionalImages;
  std::string HeaderInject;
  std::string FooterInject;
  std::map<std::string, std::string> SchemaMap;  // never filled
  // The entries of the articles just before and after this one in the
  // chunk; absent at its ends.
  std::optional<ArticleMeta> Previous;
  std::optional<ArticleMeta> Next;
};

/// A listing page as the page-number links of listing pages name it.
struct PageLink {
  int64_t Number = 1;
  std::string File;  // "index.html" for page 1

  bool operator==(const PageLink&) const = default;
};

/// The record of the index page and of the listing pages after it.
struct IndexData {
  std::string SiteName;
  std::string AuthorName;
  std::string Description;
  std::string Canonical;
  std::string Schema;
  std::vector<ArticleMeta> Articles;
  std::string InjectHeader;
  std::string InjectFooter;
  std::string Style;  // the configured style, "modern" when none
  // The page's number among the listing pages (1: index.html), their
  // number, and the files of the pages before and after it (empty when
  // there is none). Without listing pages, index.html is page 1 of 1.
  int64_t Page = 1;
  int64_t PageCount = 1;
  std::string PreviousPage;
  std::string NextPage;
  // Every listing page in order, for links to each by its number.
  std::vector<PageLink> Pages;
};

// ---- Style catalogue -------------------------------------------------------

/// Wraps one content block in the block wrapper of `templateType`; styles
/// without a wrapper return `content` unchanged.
std::string renderParagraphHTML(std::string_view content, std::string_view templateType);

/// The figure (image with caption) of `img` in the markup of `templateType`.
std::string renderImageHTML(const Image& img, std::string_view templateType);

// ---- Body composition ------------------------------------------------------

/// Cuts the content into blocks at closing block-level tags, wraps each block
/// for the style, and places the images and the advertisement snippet.
std::string renderCompleteArticle(std::span<const std::string> aiBlocks,
                                  std::span<const Image> images, std::string_view injectAds,
                                  std::string_view templateType);

/// renderCompleteArticle appending to `*out`.
void appendCompleteArticle(std::string* out, std::span<const std::string> aiBlocks,
                           std::span<const Image> images, std::string_view injectAds,
                           std::string_view templateType);

// ---- Template engine -------------------------------------------------------

namespace tmpl {
struct Env;
}

/// The page records and the function map that every engine parses its
/// templates against (read-only, shared); lets tests and fuzzers parse
/// templates held in memory with lib/tmpl directly.
const std::shared_ptr<const tmpl::Env>& templateEnv();

class TemplateEngine;

/// Loads every *.gohtml file of `templateDir` (in byte order of the names)
/// into one set; each file becomes a template named by its file name. One bad
/// file fails the whole set: "error parsing templates: <cause>".
Result<std::shared_ptr<const TemplateEngine>> NewTemplateEngine(const std::string& templateDir);

class TemplateEngine {
 public:
  ~TemplateEngine();
  TemplateEngine(const TemplateEngine&) = delete;
  TemplateEngine& operator=(const TemplateEngine&) = delete;

  /// Renders the template `name` against the record. On failure returns
  /// "error rendering template <name>: <cause>" and no text.
  Result<std::string> Render(std::string_view name, const ArticleData& data) const;
  Result<std::string> Render(std::string_view name, const IndexData& data) const;

  /// Renders like Render into `*out`, which is cleared first; its capacity
  /// is kept, so that a caller rendering page after page into one string
  /// allocates nothing once it has grown. On failure `*out` holds no page.
  Status RenderTo(std::string_view name, const ArticleData& data, std::string* out) const;

 private:
  friend Result<std::shared_ptr<const TemplateEngine>> NewTemplateEngine(const std::string&);
  struct Impl;
  explicit TemplateEngine(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bp

#endif  // BUCKETPRESS_SRC_TEMPLATE_H_
