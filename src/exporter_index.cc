// Copyright 2026 The bucketpress Authors.
//
// The index page of a site: presents the site and links to the first
// articles of the chunk, whether or not their own pages could be rendered.

#include "src/exporter.h"

#include "lib/base/fs.h"
#include "lib/text/json.h"

#include <fmt/format.h>

namespace bp {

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
  return d;
}

void Exporter::generateIndex() {
  Result<std::string> page = render("index.gohtml", indexData());
  if (!page.ok()) {
    // index.html of an earlier run, if any, is left as it was.
    tally_.otherFailed(warn(fmt::format("error rendering index: {}", page.status().message())));
    return;
  }
  if (Status s = putSiteFile(joinPath({exportPath_, "index.html"}), *page); !s.ok()) {
    tally_.otherFailed(s.message());
  }
}

}  // namespace bp
