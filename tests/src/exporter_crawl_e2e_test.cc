// Copyright 2026 The bucketpress Authors.
//
// What makes a site crawlable, run with the real binary: the neighbour
// links of article pages, the listing pages after index.html, the sitemap
// index of a site too large for one sitemap file, and feed.xml.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/src/export_run.h"
#include "tests/testutil.h"

namespace bp {
namespace {

// An article template and an index template that print the neighbours and
// the listing fields, one per line.
constexpr const char* kNeighbourTemplate =
    "{{.Title}}\n"
    "prev: {{with .Previous}}{{.Slug}} {{.Title}}{{end}}\n"
    "next: {{with .Next}}{{.Slug}} {{.Title}}{{end}}\n"
    "related:{{range .RelatedArticles}} {{.Slug}}{{end}}\n";
// The number, neighbours and address of a listing page come first, then its page list, then one
// slug per line, so tests can check the start and the end of a page separately.
constexpr const char* kListingTemplate =
    "page {{.Page}}/{{.PageCount}} prev={{.PreviousPage}} next={{.NextPage}}\n"
    "canonical: {{.Canonical}}\n"
    "pages:{{range .Pages}} {{.Number}}={{.File}}{{end}}\n"
    "{{range .Articles}}{{.Slug}}\n{{end}}";

class CrawlTest : public ExportRunTest {
 protected:
  // Takes the place of templates(); no article.gohtml is written, so pages here depend on the
  // style template.
  void listingTemplates() {
    testing::writeFile(dir_.file("templates/modern.gohtml"), kNeighbourTemplate);
    testing::writeFile(dir_.file("templates/index.gohtml"), kListingTemplate);
  }
  // The <loc> texts of a sitemap file, in order.
  static std::vector<std::string> locs(const std::string& xml) {
    std::vector<std::string> found;
    // Stepping over the 5 characters of "<loc>" also moves the next search past this entry;
    // otherwise the loop would find the same one forever. Entities in the text are left as they
    // are.
    for (size_t at = xml.find("<loc>"); at != std::string::npos; at = xml.find("<loc>", at)) {
      at += 5;
      found.push_back(xml.substr(at, xml.find("</loc>", at) - at));
    }
    return found;
  }
  // Runs xmllint on `file`; its error output, empty when the file is
  // well-formed.
  static std::string xmllint(const std::string& file) {
    // The first argument after the script becomes $0, so the shell never parses the path as code.
    // With exec the status is that of xmllint itself; if the program is not installed, the shell's
    // own error status makes the result non-empty and the test fails.
    testing::RunResult r =
        testing::runProgram("/bin/sh", {"-c", "exec xmllint --noout --nonet \"$0\"", file}, "/");
    return r.status == 0 ? std::string() : "status " + std::to_string(r.status) + ": " + r.err;
  }
};

TEST_F(CrawlTest, NeighboursAndListingPagesAreTheSameSequentialOrParallel) {
  mappings("pics,f,Jane\n");
  articles(numbered(1, 130));  // 7 listing pages: 6 of 20 and one of 10
  listingTemplates();
  inject();
  std::map<std::string, std::string> sites[2];
  for (int workers : {1, 2}) {
    // Both runs start from an empty output folder, so the second one has to write every file
    // itself instead of keeping those of the first.
    std::filesystem::remove_all(dir_.file("out"));
    // A split size of 200 puts all 130 articles into one site. The seed is the same for both runs
    // because the pages print their related lists, which are part of the comparison.
    config(R"(, "split_size": 200, "worker_count": )" + std::to_string(workers) +
           R"(, "export": {"generate_sitemap": true, "listing_pages": true, "related_seed": 7})");
    const std::string out = run();
    EXPECT_EQ(out.find("Parallel mode") != std::string::npos, workers == 2) << out;
    EXPECT_EQ(summary_.failures, 0);
    sites[workers - 1] = tree("f");
  }
  // Compares file names as well as contents, so a file that only one mode writes is caught too.
  EXPECT_EQ(sites[0], sites[1]);

  // Not const, because operator[] needs a mutable map. A page that is missing reads as "" and
  // fails its check.
  std::map<std::string, std::string>& site = sites[0];
  const struct {
    std::string page, prev, next;
  } neighbours[] = {
      {"a1.html", "prev: \n", "next: a2 K\n"},
      {"a50.html", "prev: a49 K\n", "next: a51 K\n"},
      {"a130.html", "prev: a129 K\n", "next: \n"},
  };
  // The two lines are searched as one text, so they must follow each other. The first article has
  // no previous one and the last no next one; the list does not wrap round.
  for (const auto& n : neighbours) {
    EXPECT_NE(site[n.page].find(n.prev + n.next), std::string::npos) << n.page << site[n.page];
  }

  const std::string pages =
      "pages: 1=index.html 2=page-2.html 3=page-3.html 4=page-4.html 5=page-5.html "
      "6=page-6.html 7=page-7.html\n";
  // The first page is index.html rather than page-1.html, both in its own address and in the links
  // of the others.
  EXPECT_TRUE(site["index.html"].starts_with("page 1/7 prev= next=page-2.html\n"
                                             "canonical: https://s.example/pics/index.html\n" +
                                             pages + "a1\n"))
      << site["index.html"];
  // Page p starts at article (p - 1) * 20 + 1, so page 2 runs from a21 to a40.
  EXPECT_EQ(site["page-2.html"],
            "page 2/7 prev=index.html next=page-3.html\n"
            "canonical: https://s.example/pics/page-2.html\n" +
                pages +
                "a21\na22\na23\na24\na25\na26\na27\na28\na29\na30\n"
                "a31\na32\na33\na34\na35\na36\na37\na38\na39\na40\n");
  EXPECT_TRUE(site["page-7.html"].starts_with("page 7/7 prev=page-6.html next=\n"))
      << site["page-7.html"];
  // Six full pages take 120 articles, which leaves a121 to a130 for the last.
  EXPECT_TRUE(site["page-7.html"].ends_with("\na121\na122\na123\na124\na125\na126\na127\na128\n"
                                            "a129\na130\n"));
  EXPECT_FALSE(site.count("page-8.html"));

  // The sitemap lists the articles, then the listing pages after index.html.
  std::vector<std::string> want;
  for (int i = 1; i <= 130; ++i) want.push_back("https://s.example/pics/a" + std::to_string(i) + ".html");
  for (int p = 2; p <= 7; ++p) want.push_back("https://s.example/pics/page-" + std::to_string(p) + ".html");
  EXPECT_EQ(locs(site["sitemap.xml"]), want);
}

TEST_F(CrawlTest, ListingPagesFollowTheChunkAndGoWhenSwitchedOff) {
  // The fixed seed matters for the second run below: the pages print their related lists, and a
  // new draw would rewrite them.
  config(R"(, "export": {"listing_pages": true, "related_seed": 7})");
  mappings("pics,f,Jane\n");
  listingTemplates();
  inject();
  // 45 articles make three listing pages of 20, 20 and 5.
  articles(numbered(1, 45));
  run();
  const std::string page3 = dir_.file("out/f/page-3.html");
  // An assertion, since the later check that this file is gone would prove nothing if it had never
  // existed.
  ASSERT_TRUE(testing::exists(page3));
  EXPECT_EQ(summary_.pagesWritten, 45);  // the listing pages count among the other files

  // No change: nothing is written, the listing pages keep their times.
  const auto times = testing::modificationTimes(dir_.file("out/f"));
  run();
  EXPECT_EQ(summary_.pagesWritten, 0);
  // Comparing times also catches a file that was written again with the same content.
  EXPECT_EQ(testing::modificationTimes(dir_.file("out/f")), times);

  // A smaller chunk: the last listing page goes, the one before it changes.
  std::filesystem::remove(dir_.file("data/posts.db"));
  // 25 articles leave two listing pages, of 20 and 5, so page 2 loses its link to a next page.
  articles(numbered(1, 25));
  run();
  EXPECT_FALSE(testing::exists(page3));
  EXPECT_TRUE(page("f", "page-2.html").starts_with("page 2/2 prev=index.html next=\n"));

  // Switched off: index.html is page 1 of 1 and the listing pages go.
  config(R"(, "export": {"related_seed": 7})");
  // The articles are the same as before, so the configuration alone makes the old listing page go.
  run();
  EXPECT_FALSE(testing::exists(dir_.file("out/f/page-2.html")));
  EXPECT_TRUE(page("f", "index.html").starts_with("page 1/1 prev= next=\n"));
}

// Two articles occupy names a listing page might use. The listing pages then move to another
// prefix as a set, here "list-1-", so that their names stay uniform and no article is overwritten.
TEST_F(CrawlTest, ListingPagesNeverTakeAnArticlesFile) {
  config(R"(, "export": {"listing_pages": true, "generate_sitemap": true})");
  mappings("pics,f,Jane\n");
  listingTemplates();
  inject();
  std::vector<Row> rows = numbered(1, 45);
  rows[4].slug = "page-2";
  // This article is a41. Its slug has a leading "./", yet its file is list-3.html, so a comparison
  // of the raw slugs would miss the clash.
  rows[40].slug = "./list-3";
  articles(rows);
  run();
  EXPECT_EQ(summary_.failures, 0);
  EXPECT_TRUE(page("f", "page-2.html").starts_with("K\nprev: a4 K\n")) << page("f", "page-2.html");
  EXPECT_TRUE(page("f", "list-3.html").starts_with("K\nprev: a40 K\n"));
  EXPECT_TRUE(page("f", "list-1-2.html").starts_with("page 2/3 prev=index.html next=list-1-3.html\n"));
  EXPECT_NE(page("f", "index.html").find("pages: 1=index.html 2=list-1-2.html 3=list-1-3.html\n"),
            std::string::npos);
  const std::vector<std::string> entries = locs(page("f", "sitemap.xml"));
  // 45 articles and the two listing pages after index.html make 47. If a listing page shared the
  // address of an article, the set would be smaller.
  EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()).size(), 47u);
}

TEST_F(CrawlTest, SitemapIndexPastFiftyThousandAddresses) {
  // The split size is above the number of articles, so all of them land in one site and its
  // sitemap has to be divided.
  config(R"(, "split_size": 60000, "export": {"generate_sitemap": true, "related_seed": 7})");
  mappings("pics,f,Jane\n");
  testing::writeFile(dir_.file("templates/modern.gohtml"), "{{.Title}}");
  testing::writeFile(dir_.file("templates/index.gohtml"), "{{len .Articles}}");
  inject();
  // Builds the rows inside SQLite, counting i from 1 to n, instead of sending 50,001 INSERT
  // statements. The first row is made before the limit is tested, so n must be at least 1.
  auto makeArticles = [&](int n) {
    testing::makeDatabase(
        dir_.file("data/posts.db"),
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(n) +
            ") INSERT INTO posts SELECT i, 'k', 'a' || i, "
            "'[{\"image_url\":\"https://img/1.jpg\",\"title\":\"One\"}]', NULL, '<p>c</p>', "
            "'2024-03-05' FROM n;");
  };
  // Removing a file that does not exist is no error, so this is harmless on the first run.
  std::filesystem::remove(dir_.file("data/posts.db"));
  makeArticles(50001);
  run();
  ASSERT_EQ(summary_.failures, 0);
  EXPECT_EQ(summary_.pagesWritten, 50001);

  const std::string index = page("f", "sitemap.xml");
  EXPECT_EQ(index,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
            "  <sitemap><loc>https://s.example/pics/sitemap-1.xml</loc></sitemap>\n"
            "  <sitemap><loc>https://s.example/pics/sitemap-2.xml</loc></sitemap>\n"
            "</sitemapindex>");
  EXPECT_EQ(xmllint(dir_.file("out/f/sitemap.xml")), "");
  std::vector<std::string> all;
  for (const char* part : {"sitemap-1.xml", "sitemap-2.xml"}) {
    const std::string file = dir_.file(std::string("out/f/") + part);
    EXPECT_EQ(xmllint(file), "") << part;
    // The sitemap protocol limits each file to 50 MB uncompressed and 50,000 addresses; one
    // article more than that forces a second part.
    EXPECT_LE(std::filesystem::file_size(file), 50u * 1024 * 1024) << part;
    const std::vector<std::string> entries = locs(testing::readFile(file));
    EXPECT_LE(entries.size(), 50000u) << part;
    all.insert(all.end(), entries.begin(), entries.end());
  }
  // The total and the number of distinct addresses must both be 50,001: the first shows that none
  // was lost at the cut, the second that none was listed twice.
  ASSERT_EQ(all.size(), 50001u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 50001u);
  EXPECT_EQ(all.front(), "https://s.example/pics/a1.html");
  EXPECT_EQ(all.back(), "https://s.example/pics/a50001.html");

  // Back under the limits: one sitemap.xml again, and the parts go.
  std::filesystem::remove(dir_.file("data/posts.db"));
  makeArticles(30);
  run();
  // A single <sitemapindex> entry would give 1 here, so 30 also shows that sitemap.xml is a plain
  // list again.
  EXPECT_EQ(locs(page("f", "sitemap.xml")).size(), 30u);
  EXPECT_FALSE(testing::exists(dir_.file("out/f/sitemap-1.xml")));
  EXPECT_FALSE(testing::exists(dir_.file("out/f/sitemap-2.xml")));
}

TEST_F(CrawlTest, FeedListsTheTwentyNewestArticles) {
  config(R"(, "export": {"feed": true, "related_seed": 7})");
  mappings("pics,f,Jane\n");
  listingTemplates();
  inject();
  // 30 articles a day apart, stored out of order; one date cannot be read,
  // two articles share the newest date, one title carries control bytes.
  std::vector<Row> rows = numbered(1, 30);
  for (int i = 0; i < 30; ++i) {
    // 7 and 30 share no factor, so each day comes up once: i = 0 gives day 1, i = 1 day 8, i = 5
    // day 6.
    const int day = (i * 7) % 30 + 1;  // a permutation of 1..30
    rows[i].createdAt = std::string("2024-04-") + (day < 10 ? "0" : "") + std::to_string(day) +
                        " 08:00:00";
  }
  rows[3].createdAt = "yesterday";
  rows[10].createdAt = rows[0].createdAt;  // a1's date, day 1
  // This row is a13. The one after it, a14, gets the same moment in another notation, so both
  // forms must be read as equal for chunk order to decide between them.
  rows[12].createdAt = "2024-05-01T10:00:00Z";
  // Each control byte must come out as a space, which gives two spaces after "and" and after
  // "bells". The space after \x01 also ends the escape; a "b" directly behind it would be read as
  // another hex digit.
  rows[12].aiTitle = "Tabs\tand\x01 bells\x07 & <more>";
  rows[13].createdAt = "2024-05-01 10:00:00";
  rows[12].content = "<p>First paragraph.</p><p>Second.</p>";
  articles(rows);
  run();
  EXPECT_EQ(summary_.failures, 0);
  const std::string feed = page("f", "feed.xml");
  EXPECT_EQ(xmllint(dir_.file("out/f/feed.xml")), "") << feed;
  for (char c : feed) {
    // The cast is needed where char is signed: bytes of UTF-8 text above 0x7F would be negative
    // there and fail the comparison.
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
  }
  // The <updated> of the feed is the date of its newest entry, and the summary takes only the
  // first of the article's two paragraphs.
  EXPECT_TRUE(feed.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
                               "  <title>Jane Ideas</title>\n"
                               "  <link href=\"https://s.example/pics/index.html\"/>\n"
                               "  <link rel=\"self\" href=\"https://s.example/pics/feed.xml\"/>\n"
                               "  <id>https://s.example/pics/feed.xml</id>\n"
                               "  <updated>2024-05-01T10:00:00Z</updated>\n"
                               "  <author><name>Jane</name></author>\n"
                               "  <entry>\n"
                               "    <title>Tabs and  bells  &amp; &lt;more&gt;</title>\n"
                               "    <link href=\"https://s.example/pics/a13.html\"/>\n"
                               "    <id>https://s.example/pics/a13.html</id>\n"
                               "    <updated>2024-05-01T10:00:00Z</updated>\n"
                               "    <summary>First paragraph.</summary>\n"
                               "  </entry>\n"))
      << feed;

  // 20 entries, newest first, those of one date in chunk order.
  std::vector<std::string> links;
  std::vector<std::string> dates;
  // Each search starts at an <entry>, which passes over the link and date of the feed itself. The
  // offsets 12 and 9 are the lengths of the searched tags, and 20 is that of a date such as
  // 2024-05-01T10:00:00Z.
  for (size_t at = feed.find("<entry>"); at != std::string::npos; at = feed.find("<entry>", at + 1)) {
    const size_t href = feed.find("<link href=\"", at) + 12;
    links.push_back(feed.substr(href, feed.find('"', href) - href));
    const size_t updated = feed.find("<updated>", at) + 9;
    dates.push_back(feed.substr(updated, 20));
  }
  // 29 of the 30 articles have a readable date, so the limit of 20 does cut the list. The
  // assertion also guards the indexing below.
  ASSERT_EQ(links.size(), 20u);
  EXPECT_EQ(links[0], "https://s.example/pics/a13.html");
  EXPECT_EQ(links[1], "https://s.example/pics/a14.html");
  // Dates of this fixed form sort as text in the order of time, so comparing the strings is
  // enough.
  for (size_t i = 1; i < dates.size(); ++i) EXPECT_GE(dates[i - 1], dates[i]) << i;
  for (const std::string& link : links) {
    EXPECT_NE(link, "https://s.example/pics/a4.html");  // its date cannot be read
  }
  // After the two articles of May comes the latest day of April, which belongs to a18: 17 * 7 % 30
  // + 1 is 30.
  EXPECT_EQ(dates[2], "2024-04-30T08:00:00Z");
}

// A project without the new keys writes none of the new files.
TEST_F(CrawlTest, NothingNewWithoutTheKeys) {
  config(R"(, "export": {"generate_sitemap": true})");
  mappings("pics,f,Jane\n");
  templates();
  inject();
  // Enough articles for three listing pages, so page-2.html would appear if they were on without
  // their key.
  articles(numbered(1, 45));
  run();
  const std::map<std::string, std::string> site = tree("f");
  for (const char* name : {"page-2.html", "feed.xml", "sitemap-1.xml"}) {
    EXPECT_FALSE(site.count(name)) << name;
  }
}

}  // namespace
}  // namespace bp
