// Copyright 2026 The bucketpress Authors.
//
// The index page of a site and the listing pages after it. index.html
// presents the site and links to the first 20 articles of the chunk,
// whether or not their own pages could be rendered; with listing pages,
// page-2.html, page-3.html, ... list the next 20 each, rendered with the
// same template, so that every article is a few links from index.html.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/text/json.h"

#include <fmt/format.h>

#include <charconv>

namespace bp {

namespace {

constexpr std::string_view kIndexFile = "index.html";

// The number k when `name` is "<stem><k>.html" with k a decimal number
// without leading zeros; 0 otherwise.
int64_t listingNumber(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem) || !name.ends_with(".html")) return 0;
  const std::string_view digits = name.substr(stem.size(), name.size() - stem.size() - 5);
  if (digits.empty() || digits[0] == '0') return 0;
  int64_t k = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return k;
}

}  // namespace

int64_t listingPageCount(size_t articles) {
  if (articles == 0) return 1;
  return static_cast<int64_t>((articles + kListingPageSize - 1) / kListingPageSize);
}

std::string listingStem(const std::vector<Article>& articles, int64_t pageCount) {
  // The page files of the chunk that look like listing pages of some stem;
  // most chunks have none, and the first stem is then the answer.
  std::vector<std::string> candidates;
  for (const Article& a : articles) {
    if (a.Slug.find("page-") == std::string::npos && a.Slug.find("list-") == std::string::npos) {
      continue;
    }
    if (std::optional<std::string> file = pageFileInSite(a.Slug)) {
      candidates.push_back(std::move(*file));
    }
  }
  auto taken = [&](std::string_view stem) {
    for (const std::string& file : candidates) {
      const int64_t k = listingNumber(file, stem);
      if (k >= 2 && k <= pageCount) return true;
    }
    return false;
  };
  if (!taken("page-")) return "page-";
  if (!taken("list-")) return "list-";
  for (int64_t n = 1;; ++n) {
    std::string stem = fmt::format("list-{}-", n);
    if (!taken(stem)) return stem;
  }
}

void Exporter::planListing(const std::vector<Article>& articles) {
  chunkMetas_.clear();
  if (!config_.Export.ListingPages) {
    pageCount_ = 1;
    listingStem_.clear();
    return;
  }
  pageCount_ = listingPageCount(articles.size());
  listingStem_ = listingStem(articles, pageCount_);
}

std::string Exporter::listingPageName(int64_t page) const {
  if (page <= 1) return std::string(kIndexFile);
  return fmt::format("{}{}.html", listingStem_, page);
}

IndexData Exporter::indexData() const {
  IndexData d;
  d.SiteName = siteName_;
  d.AuthorName = authorName_;
  d.Description = fmt::format("Explore our curated list of design inspirations on {}.", siteName_);
  d.Canonical = fmt::format("{}/index.html", baseURL_);
  const std::string name = escapeJSON(siteName_);
  d.Schema = fmt::format(
      R"({{"@context":"https://schema.org","@type":"CollectionPage","name":"{} Blog Ideas",)"
      R"("description":"Explore our curated list of design inspirations on {}.","url":"{}/index.html"}})",
      name, name, escapeJSON(baseURL_));
  d.Articles = firstArticles_;
  const PageContext ctx = pageContext();
  d.InjectHeader = ctx.headerInject;
  d.InjectFooter = ctx.footerInject;
  d.Style = ctx.templateName;
  d.Page = 1;
  d.PageCount = pageCount_;
  if (pageCount_ > 1) d.NextPage = listingPageName(2);
  d.Pages.reserve(static_cast<size_t>(pageCount_));
  for (int64_t page = 1; page <= pageCount_; ++page) {
    d.Pages.push_back(PageLink{page, listingPageName(page)});
  }
  return d;
}

void Exporter::fillListingPage(int64_t page, std::span<const ArticleMeta> articles,
                               IndexData* d) const {
  d->Canonical = fmt::format("{}/{}", baseURL_, listingPageName(page));
  const std::string name = escapeJSON(siteName_);
  d->Schema = fmt::format(
      R"({{"@context":"https://schema.org","@type":"CollectionPage","name":"{} Blog Ideas",)"
      R"("description":"Explore our curated list of design inspirations on {}.","url":"{}"}})",
      name, name, escapeJSON(d->Canonical));
  d->Articles.assign(articles.begin(), articles.end());
  d->Page = page;
  d->PreviousPage = listingPageName(page - 1);
  d->NextPage = page < pageCount_ ? listingPageName(page + 1) : std::string();
}

void Exporter::generateIndex() {
  Result<std::string> page = render("index.gohtml", indexData());
  if (!page.ok()) {
    // index.html of an earlier run, if any, is left as it was.
    const std::string failure =
        warn(fmt::format("error rendering index: {}", page.status().message()));
    renderFailed(kIndexFile, failure);
    tally_.otherFailed(failure);
    return;
  }
  if (Status s = putSiteFile(siteFile(kIndexFile), *page); !s.ok()) {
    tally_.otherFailed(s.message());
  }
}

void Exporter::generateListingPages(std::span<const ArticleMeta> metas,
                                    std::string* sitemapLines) {
  if (pageCount_ <= 1) return;
  IndexData data = indexData();
  for (int64_t page = 2; page <= pageCount_; ++page) {
    const size_t begin = static_cast<size_t>(page - 1) * kListingPageSize;
    if (begin >= metas.size()) break;
    const size_t count = std::min(kListingPageSize, metas.size() - begin);
    fillListingPage(page, metas.subspan(begin, count), &data);
    Result<std::string> text = render("index.gohtml", data);
    if (!text.ok()) {
      // Like index.html, an earlier run's page is left as it was.
      const std::string failure = warn(fmt::format(
          "error rendering listing page {}: {}", listingPageName(page), text.status().message()));
      renderFailed(listingPageName(page), failure);
      tally_.otherFailed(failure);
      continue;
    }
    if (Status s = putSiteFile(siteFile(listingPageName(page)), *text); !s.ok()) {
      tally_.otherFailed(s.message());
    }
    // Listed once rendered, as an article's page is.
    SitemapWriter::appendEntryLine(data.Canonical, sitemapLines);
  }
}

}  // namespace bp
