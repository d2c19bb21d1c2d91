// Copyright 2026 The bucketpress Authors.
//
// The fixture of the export tests: a project folder with a configuration,
// a mapping file, a database of rows, templates that show every field the
// tests look at and snippets, run with the real binary; and the expected
// texts of the files every site gets.

#ifndef BUCKETPRESS_TESTS_SRC_EXPORT_RUN_H_
#define BUCKETPRESS_TESTS_SRC_EXPORT_RUN_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace bp {

namespace fs = std::filesystem;

// config() writes this as the storage endpoint and the helpers at the end build their expected
// addresses from it, so both sides change together.
inline constexpr const char* kEndpoint = "https://s.example";

// The defaults make a complete article, so a test sets only the fields it looks at.
struct Row {
  std::string slug;
  std::string keyword = "k";
  std::string aiTitle;  // NULL when empty
  std::string content = "<p>c</p>";
  std::string images = R"([{"image_url":"https://img/1.jpg","title":"One"}])";
  std::string createdAt = "2024-03-05 14:30:00";
};

inline Row makeRow(std::string slug, std::string keyword = "k", std::string content = "<p>c</p>") {
  Row r;
  r.slug = std::move(slug);
  r.keyword = std::move(keyword);
  r.content = std::move(content);
  return r;
}

// Makes an SQL text literal. A single quote inside is doubled, so "it's" becomes 'it''s'; without
// that the literal would end early and break the whole INSERT.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

// Rows a<from>..a<to> with default values.
inline std::vector<Row> numbered(int from, int to) {
  // The range includes both ends; it is empty when `to` is below `from`.
  std::vector<Row> rows;
  for (int i = from; i <= to; ++i) rows.push_back(makeRow("a" + std::to_string(i)));
  return rows;
}

// Templates that show every field the tests look at, one per line.
inline constexpr const char* kStyleTemplate =
    "<title>{{.Title}}</title>\n"
    "description: {{.Description}}\n"
    "canonical: {{.Canonical}}\n"
    "schema: {{.Schema}}\n"
    "site: {{.SiteName}} | {{.AuthorName}} | {{.Date}} | {{.CreatedAt}}\n"
    "{{.InjectHeader}}\n"
    "{{if .MainImage}}main: {{.MainImage.ImageURL}}{{end}} more: {{len .AdditionalImages}}\n"
    "body: [{{.ContentBody}}] blocks: {{len .AIBlocks}} {{.HasAIBlocks}}\n"
    "ads: [{{.InjectAds}}]\n"
    "related:{{range .RelatedArticles}} {{.Slug}}{{end}}\n"
    "footer: [{{.InjectFooter}}]";
// The opening "fallback:" does not occur in the style template, so the text of a page shows which
// of the two rendered it.
inline constexpr const char* kFallbackTemplate =
    "fallback: [{{.ContentBody}}]\n"
    "description: {{.Description}}\n"
    "related:{{range .RelatedArticles}} {{.Slug}}{{end}}\n";
inline constexpr const char* kIndexTemplate =
    "{{.SiteName}} | {{.AuthorName}} | {{.Description}} | {{.Canonical}}\n"
    "{{.Schema}}\n"
    "{{.InjectHeader}}\n"
    "{{range .Articles}}{{.Slug}}: {{.Title}} / {{.Keyword}}\n{{end}}"
    "footer: [{{.InjectFooter}}]";

// A test first writes its inputs with config(), mappings(), articles(), templates() and inject(),
// in no fixed order, then calls run() and reads the results with page() and tree(). Inputs stay in
// the folder between runs, so a test can change one of them and run again to see what an existing
// export does.
class ExportRunTest : public ::testing::Test {
 protected:
  // `extra` is pasted in before the closing brace, so it must be empty or start with a comma, as
  // in `, "split_size": 200`. The batch size has to be there, since without it the tool reads no
  // article.
  void config(const std::string& extra) {
    testing::writeFile(dir_.file("config.json"),
                       R"({"data_folder": "data", "export_folder": "out", "inject_folder": "inject",
                           "storage_endpoint": ")" +
                           std::string(kEndpoint) + R"(", "memory": {"batch_size": 7})" + extra +
                           "}");
  }
  // Each row is bucket, folder, name and ends with a line break. The bucket appears in the
  // addresses of the site, the folder is its place under out/.
  void mappings(const std::string& rows) {
    testing::writeFile(dir_.file("CREATE.csv"), "bucket,foldering,name\n" + rows);
  }
  // Rows get the ids 1, 2, 3 and so on in the order given. Tests that change the articles between
  // runs remove posts.db first, because a plain CREATE TABLE fails where the table already exists.
  void articles(const std::vector<Row>& rows) {
    std::string sql =
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);";
    int id = 0;
    for (const Row& r : rows) {
      sql += "INSERT INTO posts VALUES (" + std::to_string(++id) + ", " + quote(r.keyword) + ", " +
             quote(r.slug) + ", " + quote(r.images) + ", " +
             (r.aiTitle.empty() ? "NULL" : quote(r.aiTitle)) + ", " + quote(r.content) + ", " +
             quote(r.createdAt) + ");";
    }
    testing::makeDatabase(dir_.file("data/posts.db"), sql);
  }
  // Passing false only skips writing the style template; one written earlier stays in place.
  void templates(bool withStyle = true) {
    if (withStyle) testing::writeFile(dir_.file("templates/modern.gohtml"), kStyleTemplate);
    testing::writeFile(dir_.file("templates/article.gohtml"), kFallbackTemplate);
    testing::writeFile(dir_.file("templates/index.gohtml"), kIndexTemplate);
  }
  void inject() {
    testing::writeFile(dir_.file("inject/footer.php"), "<footer>F</footer>\n");
    testing::writeFile(dir_.file("inject/adsinarticle.php"), "<ins>AD</ins>");
    // header() expects script tags for these same three names, so the two lists must be kept
    // alike.
    for (const char* js : {"ars.js", "head1.js", "head2.js"}) {
      testing::writeFile(dir_.file(std::string("inject/") + js), std::string("// new ") + js);
    }
  }

  // Runs the tool; returns the console from the driver's first line on. The
  // closing summary goes to summary_; the status is 1 exactly when it counts
  // failures.
  std::string run() {
    testing::RunResult r = testing::runTool(dir_.path(), {});
    // Without a readable summary a default one takes its place, so figures of an earlier run are
    // never left behind.
    summary_ = testing::parseSummary(r.err).value_or(testing::Summary());
    EXPECT_EQ(r.status, summary_.failures > 0 ? 1 : 0) << r.err;
    size_t found = r.out.find("Found ");
    EXPECT_NE(found, std::string::npos) << r.out;
    // The missing line is already recorded as a failure above. The whole text is returned then,
    // because substr() with npos as its start would throw.
    return found == std::string::npos ? r.out : r.out.substr(found);
  }

  // Every file under out/<folder> with its content.
  std::map<std::string, std::string> tree(const std::string& folder) {
    // Keys are paths relative to the site's folder, so the trees of two runs can be compared
    // directly. Directories are listed as "<dir>", which makes even an empty one count as a
    // difference. A site folder that does not exist makes the iterator throw.
    std::map<std::string, std::string> files;
    const fs::path base = dir_.file("out/" + folder);
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      std::string rel = fs::relative(e.path(), base).string();
      files[rel] = e.is_directory() ? "<dir>" : testing::readFile(e.path().string());
    }
    return files;
  }
  std::string page(const std::string& folder, const std::string& name) {
    return testing::readFile(dir_.file("out/" + folder + "/" + name));
  }

  testing::TempDir dir_;
  testing::Summary summary_;  // of the last run()
};

// Returns the first line after a line break that starts with `prefix`, without its own line break,
// or "" when there is none. The first line of the text has no break before it, so it is tried
// separately, and only if no later line matches.
inline std::string lineOf(const std::string& text, const std::string& prefix) {
  size_t p = text.find("\n" + prefix);
  if (p == std::string::npos)
    return text.rfind(prefix, 0) == 0 ? text.substr(0, text.find('\n')) : "";
  p += 1;
  // On a last line without a line break find() gives npos; the count is then huge and substr()
  // stops at the end of the text.
  return text.substr(p, text.find('\n', p) - p);
}

// The numbers n of the "related:" line's slugs a<n>.
inline std::vector<int> related(const std::string& pageText) {
  // Skips the 8 characters of "related:". A page without that line gives "", and substr(8) on it
  // throws, so a missing line is not mistaken for an empty list.
  std::istringstream in(lineOf(pageText, "related:").substr(8));
  std::vector<int> numbers;
  for (std::string slug; in >> slug;) numbers.push_back(std::stoi(slug.substr(1)));
  return numbers;
}

// The complete expected sitemap.xml, with addresses in the order of `slugs` and no line break at
// the end.
inline std::string sitemap(const std::vector<std::string>& slugs, const std::string& bucket) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const auto& slug : slugs) {
    s +=
        "  <url><loc>" + std::string(kEndpoint) + "/" + bucket + "/" + slug + ".html</loc></url>\n";
  }
  return s + "</urlset>";
}

// The script tags in the order pages must carry them, with line breaks between them but none after
// the last.
inline std::string header(const std::string& bucket) {
  std::string h;
  for (const char* js : {"ars.js", "head1.js", "head2.js"}) {
    if (!h.empty()) h += "\n";
    h += "<script src=\"" + std::string(kEndpoint) + "/" + bucket + "/" + js + "\"></script>";
  }
  return h;
}

inline std::string robots(const std::string& bucket) {
  return "User-agent: *\nAllow: /\nSitemap: " + std::string(kEndpoint) + "/" + bucket +
         "/sitemap.xml\n";
}


}  // namespace bp

#endif  // BUCKETPRESS_TESTS_SRC_EXPORT_RUN_H_
