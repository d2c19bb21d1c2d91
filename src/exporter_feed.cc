// Copyright 2026 The bucketpress Authors.
//
// feed.xml: an Atom 1.0 feed of a site's 20 newest articles by creation
// date, with their titles, addresses, dates and descriptions. Readers
// follow it, and search engines take it as a list of recent pages.

#include "src/exporter.h"

#include "lib/text/date.h"
#include "lib/text/xml.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace bp {

namespace {

constexpr std::string_view kNoDate = "1970-01-01T00:00:00Z";

}  // namespace

std::optional<std::string> feedDate(std::string_view createdAt) {
  const std::optional<DateTime> t = tryParseTime(createdAt);
  if (!t) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t->year, t->month, t->day, t->hour,
                     t->minute, t->second);
}

std::string feedXML(std::string_view siteName, std::string_view authorName,
                    std::string_view baseURL, const std::vector<FeedEntry>& entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>";
  appendXmlText(&out, siteName);
  out += "</title>\n  <link href=\"";
  appendXmlAddress(&out, fmt::format("{}/index.html", baseURL));
  out += "\"/>\n  <link rel=\"self\" href=\"";
  const std::string self = fmt::format("{}/feed.xml", baseURL);
  appendXmlAddress(&out, self);
  out += "\"/>\n  <id>";
  appendXmlAddress(&out, self);
  out += "</id>\n  <updated>";
  out += entries.empty() ? kNoDate : std::string_view(entries.front().updated);
  out += "</updated>\n  <author><name>";
  appendXmlText(&out, authorName);
  out += "</name></author>\n";
  for (const FeedEntry& e : entries) {
    out += "  <entry>\n    <title>";
    appendXmlText(&out, e.title);
    out += "</title>\n    <link href=\"";
    appendXmlAddress(&out, e.address);
    out += "\"/>\n    <id>";
    appendXmlAddress(&out, e.address);
    out += "</id>\n    <updated>";
    out += e.updated;
    out += "</updated>\n    <summary>";
    appendXmlText(&out, e.summary);
    out += "</summary>\n  </entry>\n";
  }
  out += "</feed>\n";
  return out;
}

void Exporter::planFeed(const std::vector<Article>& articles) {
  feed_.clear();
  if (!config_.Export.Feed) return;
  // Every readable date as a sortable key with its position; the newest
  // 20 are sorted, the rest only set apart.
  struct Dated {
    DateTime t;
    size_t at;
  };
  std::vector<Dated> dated;
  dated.reserve(articles.size());
  for (size_t i = 0; i < articles.size(); ++i) {
    // A page outside the site folder is never written: the feed would
    // link to nothing.
    if (!pageFileInSite(articles[i].Slug)) continue;
    if (std::optional<DateTime> t = tryParseTime(articles[i].CreatedAt)) dated.push_back({*t, i});
  }
  auto newer = [](const Dated& a, const Dated& b) {
    const auto key = [](const DateTime& t) {
      return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond);
    };
    if (key(a.t) != key(b.t)) return key(a.t) > key(b.t);
    return a.at < b.at;
  };
  const size_t n = std::min(kFeedEntries, dated.size());
  std::partial_sort(dated.begin(), dated.begin() + static_cast<std::ptrdiff_t>(n), dated.end(),
                    newer);
  for (size_t k = 0; k < n; ++k) {
    const Article& a = articles[dated[k].at];
    FeedEntry& e = feed_.emplace_back();
    e.title = articleTitle(a);
    e.address = pageAddress(baseURL_, a.Slug);
    e.updated = *feedDate(a.CreatedAt);
    e.summary = articleDescription(a, e.title, siteName_);
  }
}

void Exporter::generateFeed() {
  if (!config_.Export.Feed) return;
  if (Status s = putSiteFile(siteFile("feed.xml"), feedXML(siteName_, authorName_, baseURL_, feed_));
      !s.ok()) {
    tally_.otherFailed(s.message());
  }
}

}  // namespace bp
