// Copyright 2026 The bucketpress Authors.
//
// Faults provoked around the real binary: folders that cannot be written, a
// disk that fills up, damaged, foreign and locked databases, unreadable and
// failing templates, and a run killed in the middle of an export. The tests
// run as root, where permission bits stop nothing, so failures come from a
// file standing where a folder should be, a path through a file, a small
// tmpfs or a read-only bind mount (skipped where the machine allows no
// mount). Each test checks what a user needs: a message naming the file and
// the cause, the export going on where it should, nothing written outside
// the export folder, and no half-written page.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <libxml/parser.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "src/preview.h"
#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;
using testing::tree;

// Every page ends with this line, so a page cut short shows.
constexpr const char* kPageEnd = "</html>\n";

constexpr const char* kStyleTemplate =
    "<html><title>{{.Title}}</title>\n"
    "{{renderCompleteArticle .AIBlocks .Images .InjectAds \"modern\"}}\n"
    "related:{{range .RelatedArticles}} {{.Slug}}{{end}}\n"
    "{{if eq .Title \"Bad\"}}{{slice .Images -1}}{{end}}"
    "</html>\n";
constexpr const char* kIndexTemplate =
    "<html>{{.SiteName}}\n{{range .Articles}}{{.Slug}}\n{{end}}</html>\n";

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q += c;
    if (c == '\'') q += '\'';
  }
  return q + "'";
}

struct Rows {
  int from = 1;
  int to = 1;
  size_t contentBytes = 20;                 // length of each article's paragraph
  std::map<int, std::string> titles;        // ai_title by row number (NULL otherwise)
  std::map<int, std::string> slugs;         // slug by row number (a<n> otherwise)
  std::map<int, size_t> contentBytesOf;     // a larger content for some rows
};

std::string postsSql(const Rows& rows) {
  std::string sql =
      "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
      "ai_title TEXT, ai_content TEXT, created_at TEXT);";
  for (int i = rows.from; i <= rows.to; ++i) {
    auto title = rows.titles.find(i);
    auto slug = rows.slugs.find(i);
    auto big = rows.contentBytesOf.find(i);
    size_t n = big == rows.contentBytesOf.end() ? rows.contentBytes : big->second;
    sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k" + std::to_string(i) + "', " +
           quote(slug == rows.slugs.end() ? "a" + std::to_string(i) : slug->second) +
           ", '[{\"image_url\":\"https://img/" + std::to_string(i) + ".jpg\",\"title\":\"I\"}]', " +
           (title == rows.titles.end() ? "NULL" : quote(title->second)) + ", '<p>" +
           std::string(n, 'x') + "</p>', '2024-03-05 14:30:00');";
  }
  return sql;
}

// Every entry under `root` with its kind, size and modification time, read
// without opening any file (closing a database file would drop the locks
// this process holds on it). `skip` names top-level entries to leave out.
std::map<std::string, std::string> snapshot(const std::string& root,
                                            const std::vector<std::string>& skip) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    std::error_code ec;
    fs::file_status st = it->symlink_status(ec);
    std::string line = std::to_string(static_cast<int>(st.type()));
    if (fs::is_regular_file(st)) {
      line += " " + std::to_string(fs::file_size(it->path(), ec)) + " " +
              std::to_string(fs::last_write_time(it->path(), ec).time_since_epoch().count());
    }
    entries[rel] = line;
  }
  return entries;
}

// Files whose name marks them as temporary.
std::vector<std::string> temporaryFiles(const std::map<std::string, std::string>& files) {
  std::vector<std::string> found;
  for (const auto& [name, content] : files) {
    std::string base = fs::path(name).filename().string();
    if (base == ".bucketpress") continue;  // the tool's state folder, where manifests live
    if (base.ends_with(".tmp") || base.starts_with(".")) found.push_back(name);
  }
  return found;
}

// Whether the folder `dir` holds a temporary file (names only, no reading).
bool hasTemporaryFile(const std::string& dir) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string base = it->path().filename().string();
    if (base.ends_with(".tmp") || base.starts_with(".")) return true;
  }
  return false;
}

// A mount that is undone when the object goes.
class Mount {
 public:
  // A tmpfs of `bytes` at `target`; null (with the reason in `*why`) when the
  // machine allows no mount.
  static std::unique_ptr<Mount> tmpfs(const std::string& target, size_t bytes, std::string* why) {
    fs::create_directories(target);
    std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      *why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return nullptr;
    }
    return std::unique_ptr<Mount>(new Mount(target));
  }
  // `target` bound onto itself, read-only.
  static std::unique_ptr<Mount> readOnly(const std::string& target, std::string* why) {
    if (::mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      *why = std::string("cannot bind-mount: ") + std::strerror(errno);
      return nullptr;
    }
    std::unique_ptr<Mount> m(new Mount(target));
    if (::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      *why = std::string("cannot remount read-only: ") + std::strerror(errno);
      return nullptr;
    }
    return m;
  }
  ~Mount() { ::umount2(target_.c_str(), MNT_DETACH); }

 private:
  explicit Mount(std::string target) : target_(std::move(target)) {}
  std::string target_;
};

class FaultTest : public ::testing::Test {
 protected:
  FaultTest() { fresh(); }

  // Starts over in a new, empty project folder.
  void fresh() { dir_ = std::make_unique<TempDir>(); }
  const std::string& root() const { return dir_->path(); }

  // A project with the given articles in data/posts.db, one site per mapping
  // row, the page templates and the inject folder.
  void project(const Rows& rows, const std::string& mappingRows, const std::string& configExtra,
               const std::string& dir = "") {
    const std::string root = dir.empty() ? this->root() : dir;
    testing::writeFile(root + "/config.json",
                       R"({"data_folder": "data", "export_folder": "out", "inject_folder": "inject",
                           "storage_endpoint": "https://s.example", "memory": {"batch_size": 10},
                           "export": {"generate_sitemap": true})" +
                           configExtra + "}");
    testing::writeFile(root + "/CREATE.csv", "bucket,foldering,name\n" + mappingRows);
    testing::makeDatabase(root + "/data/posts.db", postsSql(rows));
    testing::writeFile(root + "/templates/modern.gohtml", kStyleTemplate);
    testing::writeFile(root + "/templates/index.gohtml", kIndexTemplate);
    testing::writeFile(root + "/inject/footer.php", "<footer>F</footer>");
    testing::writeFile(root + "/inject/adsinarticle.php", "<ins>AD</ins>");
    for (const char* js : {"ars.js", "head1.js", "head2.js"}) {
      testing::writeFile(root + "/inject/" + js, std::string("// ") + js);
    }
  }

  // Everything of the project outside the export folder, the binary and its
  // preview module.
  std::map<std::string, std::string> outside() const {
    return snapshot(root(), {"out", "bucketpress", std::string(kPreviewModule)});
  }

  // Runs the tool and checks that it wrote nothing outside the export folder.
  RunResult run(const std::vector<std::string>& args = {}) {
    std::map<std::string, std::string> before = outside();
    RunResult r = testing::runTool(root(), args);
    EXPECT_EQ(outside(), before) << "the run changed files outside the export folder";
    return r;
  }

  std::string path(const std::string& rel) const { return dir_->file(rel); }

  // Checks that every page of `site` that exists is whole and that no
  // temporary file is left; returns the number of pages.
  int checkWholePages(const std::string& site) {
    int pages = 0;
    std::map<std::string, std::string> files = tree(path(site));
    for (const auto& [name, content] : files) {
      if (!name.ends_with(".html")) continue;
      ++pages;
      EXPECT_TRUE(content.ends_with(kPageEnd)) << site << "/" << name << " is cut short";
    }
    EXPECT_EQ(temporaryFiles(files), std::vector<std::string>()) << site;
    if (files.count("sitemap.xml")) {
      EXPECT_TRUE(files["sitemap.xml"].ends_with("</urlset>")) << "sitemap.xml is cut short";
    }
    return pages;
  }

  std::unique_ptr<TempDir> dir_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `s` as a warning shows it: a NUL byte escaped.
std::string shown(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\0' ? std::string("\\x00") : std::string(1, c);
  return out;
}

// `s` as an SQL blob literal cast to text: any bytes, NUL included.
std::string sqlText(const std::string& s) {
  std::string lit = "CAST(X'";
  for (unsigned char c : s) lit += fmt::format("{:02X}", c);
  return lit + "' AS TEXT)";
}

// The XML parser's complaint about `text`; "" when it is a well-formed
// document.
std::string xmlProblem(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "sitemap.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc != nullptr) {
    xmlFreeDoc(doc);
    return "";
  }
  const xmlError* e = xmlGetLastError();
  return e != nullptr && e->message != nullptr ? e->message : "not well-formed";
}

// ---- Folders that cannot be written ----------------------------------------

TEST_F(FaultTest, ExportOrSiteFolderNotWritable) {
  struct Case {
    const char* name;
    const char* exportFolder;      // configured export folder
    const char* blocker;           // a file created at this path (relative to the root)
    const char* folderMessage;     // the cause in the could-not-create-export-path line
    const char* blockedSite;       // the site folder that cannot be written
    const char* pageCause;         // the cause in each could-not-create-file line
    bool otherSiteWritten;         // the second mapping's site is written
  } cases[] = {
      {"export folder is a file", "out", "out", "mkdir {root}/out: not a directory", "out/f",
       "not a directory", false},
      {"site folder is a file", "out", "out/f", "mkdir {root}/out/f: not a directory", "out/f",
       "not a directory", true},
      {"export folder reached through a file", "config.json/out", nullptr,
       "mkdir {root}/config.json: not a directory", "config.json/out/f", "not a directory",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Rows rows;
    rows.to = 4;
    project(rows, "b,f,A\nc,g,B\n",
            std::string(R"(, "split_size": 2, "export_folder": ")") + c.exportFolder + "\"");
    if (c.blocker != nullptr) testing::writeFile(path(c.blocker), "not a folder");
    RunResult r = run();
    EXPECT_EQ(r.status, 1) << r.err;
    std::optional<testing::Summary> summary = testing::parseSummary(r.err);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->firstFailure.starts_with("could not create export path: "))
        << summary->firstFailure;
    std::string folderLine = std::string("Warning: could not create export path: ") +
                             c.folderMessage + "\n";
    folderLine.replace(folderLine.find("{root}"), 6, root());
    EXPECT_TRUE(contains(r.out, "[f] Bucket: b | Name: A | Articles: 2\n" + folderLine)) << r.out;
    const std::string page = path(std::string(c.blockedSite) + "/a1.html");
    EXPECT_TRUE(contains(r.out, "Warning: could not create file " + page + ": open " + page +
                                    ": " + c.pageCause + "\n"))
        << r.out;
    const std::string index = path(std::string(c.blockedSite) + "/index.html");
    EXPECT_TRUE(contains(r.out, "Warning: could not create sitemap: open " +
                                    path(std::string(c.blockedSite) + "/sitemap.xml")))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Warning: could not create file " + index + ": open " + index))
        << r.out;
    // The export goes on: both mappings finish and the totals are printed.
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: c (g)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "All exports completed!\n"));
    if (c.otherSiteWritten) {
      EXPECT_EQ(checkWholePages("out/g"), 3);  // a3, a4 and index.html
      EXPECT_EQ(testing::readFile(path("out/f")), "not a folder");
    }
  }
}

TEST_F(FaultTest, ReadOnlySiteFolder) {
  Rows rows;
  rows.to = 4;
  project(rows, "b,f,A\nc,g,B\n", R"(, "split_size": 2)");
  fs::create_directories(path("out/f"));
  testing::writeFile(path("out/f/a1.html"), "page of an earlier run");
  std::string why;
  std::unique_ptr<Mount> ro = Mount::readOnly(path("out/f"), &why);
  if (ro == nullptr) GTEST_SKIP() << why;
  RunResult r = run();
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string page = path("out/f/a2.html");
  EXPECT_TRUE(contains(r.out, "Warning: could not create file " + page + ": open " + page +
                                  ": read-only file system\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Warning: could not create sitemap: open " +
                                  path("out/f/sitemap.xml") + ": read-only file system\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n"));
  EXPECT_EQ(testing::readFile(path("out/f/a1.html")), "page of an earlier run");
  ro.reset();
  EXPECT_EQ(checkWholePages("out/g"), 3);
}

TEST_F(FaultTest, PageFilesThatCannotBeCreated) {
  Rows rows;
  rows.to = 4;
  rows.slugs = {{2, std::string(300, 'n')}, {3, "robots.txt/inside"}};
  project(rows, "b,f,A\n", R"(, "split_size": 10)");
  RunResult r = run();
  EXPECT_EQ(r.status, 1) << r.err;
  std::optional<testing::Summary> summary = testing::parseSummary(r.err);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->pagesWritten, 2);
  EXPECT_EQ(summary->pagesFailed, 2);
  const std::string longPage = path("out/f/" + std::string(300, 'n') + ".html");
  const std::string through = path("out/f/robots.txt/inside.html");
  EXPECT_TRUE(contains(r.out, "Warning: could not create file " + longPage + ": open " + longPage +
                                  ": file name too long\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Warning: could not create file " + through + ": open " + through +
                                  ": not a directory\n"))
      << r.out;
  // The other pages, the sitemap and the index page are written.
  EXPECT_EQ(checkWholePages("out/f"), 3);  // a1, a4, index.html
  EXPECT_TRUE(testing::exists(path("out/f/a4.html")));
  EXPECT_TRUE(contains(testing::readFile(path("out/f/sitemap.xml")), "/robots.txt/inside.html<"));
}

// A page is rendered on one thread and written on another where there are
// processors for both; whichever half a page's warning comes from, the
// warnings come in chunk order, and the run prints and writes what it does
// on one processor, where one thread does both halves.
TEST_F(FaultTest, PageWarningsInChunkOrderWhateverTheProcessors) {
  Rows rows;
  rows.to = 60;
  rows.titles = {{5, "Bad"}, {40, "Bad"}};
  rows.slugs = {{3, "robots.txt/inside"},
                {20, "../../escape"},
                {41, "robots.txt/again"},
                {59, std::string(300, 'n')}};
  project(rows, "b,f,A\n", R"(, "split_size": 100)");
  const auto warnings = [](const std::string& out) {
    std::vector<std::string> lines;
    for (size_t at = 0; (at = out.find("Warning: ", at)) != std::string::npos;) {
      const size_t end = out.find('\n', at);
      lines.push_back(out.substr(at, end - at));
      at = end;
    }
    return lines;
  };
  const std::vector<std::string> expected = {
      "Warning: could not create file " + path("out/f/robots.txt/inside.html"),
      "Warning: error rendering a5: ",
      "Warning: skipping ../../escape: page path leads outside the site folder",
      "Warning: error rendering a40: ",
      "Warning: could not create file " + path("out/f/robots.txt/again.html"),
      "Warning: could not create file " + path("out/f/" + std::string(300, 'n') + ".html"),
  };
  RunResult all = run();
  EXPECT_EQ(all.status, 1) << all.err;
  std::vector<std::string> seen = warnings(all.out);
  ASSERT_EQ(seen.size(), expected.size()) << all.out;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(seen[i].starts_with(expected[i])) << i << ": " << seen[i];
  }
  // The site without the related lists, drawn anew by every run.
  const auto siteFiles = [&] {
    std::map<std::string, std::string> files = tree(path("out/f"));
    for (auto& [name, content] : files) {
      const size_t at = content.find("\nrelated:");
      if (at != std::string::npos) content.erase(at, content.find('\n', at + 1) - at);
    }
    return files;
  };
  const std::map<std::string, std::string> site = siteFiles();
  EXPECT_EQ(checkWholePages("out/f"), 60 - 6 + 1);  // and index.html

  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  fs::remove_all(path("out"));
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  RunResult single = run();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(single.status, all.status);
  EXPECT_EQ(warnings(single.out), seen);
  EXPECT_EQ(siteFiles(), site);
}

// ---- Hostile rows and folders ---------------------------------------------------

// Rows as anyone who can write to the store can make them. A NUL byte would
// cut the name the system sees, so that page must not be written at all
// (not over the site's own ars.js or robots.txt); other bytes make odd but
// harmless file names. The sitemap stays well-formed XML, with the bytes XML
// cannot hold percent-encoded and everything else as stored.
TEST_F(FaultTest, HostileRows) {
  const struct {
    const char* name;
    std::string slug;
    std::string title;  // NULL when empty
    bool written;       // the page exists under its full name
    std::string loc;    // the sitemap entry after the bucket's address
  } cases[] = {
      {"NUL in slug, over a script", std::string("ars.js\0", 7), "", false, "ars.js%00.html"},
      {"NUL in slug, over robots.txt", std::string("robots.txt\0", 11), "", false,
       "robots.txt%00.html"},
      {"NUL in title", "nul-title", std::string("A\0B", 3), true, "nul-title.html"},
      {"invalid UTF-8", "a\xFF" "b", "", true, "a%FFb.html"},
      {"control character", "c\x01" "d", "\x1B[2J", true, "c%01d.html"},
      {"newline", "line\nbreak", "", true, "line%0Abreak.html"},
      {"noncharacter", "n\xEF\xBF\xBF", "", true, "n%EF%BF%BF.html"},
      {"valid text as stored", "caf\xC3\xA9 & <b>%41", "", true,
       "caf\xC3\xA9 &amp; &lt;b&gt;%41.html"},
  };
  Rows none;
  none.to = 0;
  project(none, "b,f,A\n", R"(, "split_size": 100)");
  std::string sql;
  int id = 0;
  for (const auto& c : cases) {
    sql += fmt::format(
        "INSERT INTO posts VALUES ({}, 'k', {}, '[{{\"image_url\":\"https://img/1.jpg\"}}]', {}, "
        "'<p>x</p>', '2024-03-05 14:30:00');",
        ++id, sqlText(c.slug), c.title.empty() ? "NULL" : sqlText(c.title));
  }
  testing::makeDatabase(path("data/posts.db"), sql);

  RunResult r = run();
  EXPECT_NE(r.status, -1) << r.err;  // ended, not killed
  EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n")) << r.out;
  const std::string sitemap = testing::readFile(path("out/f/sitemap.xml"));
  EXPECT_EQ(xmlProblem(sitemap), "") << sitemap;
  int written = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = path("out/f/" + c.slug + ".html");
    // (A page not written has a NUL in its name, which no file can have;
    // what the name before the NUL holds is checked below.)
    if (c.written) {
      EXPECT_TRUE(testing::exists(page));
    }
    written += c.written;
    EXPECT_EQ(contains(r.out, "Warning: could not create file " + shown(page) + ": open " +
                                  shown(page) + ": invalid argument\n"),
              !c.written)
        << r.out;
    EXPECT_TRUE(contains(sitemap, "<loc>https://s.example/b/" + c.loc + "</loc>")) << sitemap;
  }
  EXPECT_EQ(checkWholePages("out/f"), written + 1);  // and index.html
  EXPECT_EQ(testing::readFile(path("out/f/ars.js")), "// ars.js");
  EXPECT_TRUE(testing::readFile(path("out/f/robots.txt")).starts_with("User-agent: *\n"));
}

// Folders of the configuration and of the mappings are refused the same way:
// nothing is created under the name before the NUL.
TEST_F(FaultTest, FoldersWithNulByte) {
  const struct {
    const char* name;
    std::string config;
    std::string mapping;
    const char* cut;     // what the system would have seen
    std::string folder;  // the folder in the warning
  } cases[] = {
      {"export folder", R"(, "export_folder": "out/x\u0000y")", "b,f,A\n", "out/x",
       "out/x" + std::string("\0", 1) + "y/f"},
      {"mapping folder", "", "b,g" + std::string("\0", 1) + "h,A\n", "out/g",
       "out/g" + std::string("\0", 1) + "h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Rows rows;
    rows.to = 2;
    project(rows, c.mapping, c.config);
    RunResult r = run();
    EXPECT_NE(r.status, -1) << r.err;
    const std::string folder = path(c.folder);
    EXPECT_TRUE(contains(r.out, "Warning: could not create export path: mkdir " +
                                    shown(folder) + ": invalid argument\n"))
        << r.out;
    EXPECT_FALSE(testing::exists(path(c.cut)));
  }
}

// ---- A disk that fills up ---------------------------------------------------

TEST_F(FaultTest, DiskFillsUpDuringExport) {
  Rows rows;
  rows.to = 40;
  rows.contentBytes = 30000;  // pages of about 30 KB on a disk of 512 KiB
  project(rows, "b,f,A\nc,g,B\n", R"(, "split_size": 20)");
  std::string why;
  std::unique_ptr<Mount> disk = Mount::tmpfs(path("out"), 512 << 10, &why);
  if (disk == nullptr) GTEST_SKIP() << why;
  RunResult r = run();
  EXPECT_EQ(r.status, 1) << r.err;
  std::optional<testing::Summary> summary = testing::parseSummary(r.err);
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(contains(r.out, "Warning: could not write file " + path("out/"))) << r.out;
  EXPECT_TRUE(contains(r.out, ": no space left on device\n")) << r.out;
  // The export goes on to the end, page after page, site after site.
  EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n"));
  EXPECT_TRUE(contains(r.out, "Export completed for bucket: c (g)\n"));
  EXPECT_TRUE(contains(r.out, "All exports completed!\n"));
  // Pages that could be written are whole; the others are absent, never cut
  // short, and no temporary file is left behind.
  int pages = checkWholePages("out/f") + checkWholePages("out/g");
  EXPECT_GT(pages, 0);
  EXPECT_LT(pages, 42);
  // Every page that is missing was reported by name and counted.
  int missing = 0;
  for (int i = 1; i <= 40; ++i) {
    std::string site = i <= 20 ? "out/f/" : "out/g/";
    std::string page = path(site + "a" + std::to_string(i) + ".html");
    if (!testing::exists(page)) {
      ++missing;
      EXPECT_TRUE(contains(r.out, "Warning: could not write file " + page + ": ") ||
                  contains(r.out, "Warning: could not create file " + page + ": "))
          << page;
    }
  }
  EXPECT_EQ(summary->pagesFailed, missing);
  EXPECT_EQ(summary->pagesWritten, 40 - missing);
}

// ---- Databases --------------------------------------------------------------

// Runs the tool over data/ holding a good database a.db (5 articles, so one
// site of 5) followed by `bad` as b.db; checks the fatal line.
class DatabaseFaultTest : public FaultTest {
 protected:
  void SetUp() override {
    Rows rows;
    rows.to = 5;
    project(rows, "b,f,A\nc,g,B\nd,h,C\n", R"(, "split_size": 5)");
    fs::rename(path("data/posts.db"), path("data/a.db"));
  }

  // The fatal line (after the logger's date and time), with status 1.
  // The fatal line, after its date and time; the closing summary of what
  // was exported must follow it, counting it as a failure.
  std::string fatalLine(const RunResult& r) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_GT(r.err.size(), 20u);
    const size_t end = r.err.find('\n') + 1;
    std::optional<testing::Summary> summary = testing::parseSummary(r.err.substr(end));
    EXPECT_TRUE(summary && summary->failures >= 1) << r.err;
    return r.err.size() > 20 ? r.err.substr(20, end - 20) : r.err;
  }
};

TEST_F(DatabaseFaultTest, ForeignDamagedAndIncompleteDatabases) {
  const std::string b = path("data/b.db");
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* cause;  // the engine's text after the file's path
  } cases[] = {
      {"not a database", [&] { testing::writeFile(b, std::string(8192, 'x')); },
       "file is not a database"},
      {"no table posts", [&] { testing::makeDatabase(b, "CREATE TABLE other (x);"); },
       "no such table: posts"},
      {"no column slug",
       [&] {
         testing::makeDatabase(b,
                               "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, images "
                               "TEXT, ai_title TEXT, ai_content TEXT, created_at TEXT);");
       },
       "no such column: slug"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(b);
    c.make();
    RunResult r = run();
    EXPECT_EQ(fatalLine(r), "Error streaming articles: error querying database: " + b + ": " +
                                c.cause + "\n");
    // The full chunk of a.db was exported before the stream failed.
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Total articles streamed"));
    EXPECT_EQ(checkWholePages("out/f"), 6);
  }
}

// A database of 300 rows of about 3 KB each (so its rows fill many pages of
// the file), damaged in the middle.
TEST_F(DatabaseFaultTest, TruncatedOrOverwrittenInTheMiddleOfItsRows) {
  const std::string b = path("data/b.db");
  Rows big;
  big.from = 6;
  big.to = 305;
  big.contentBytes = 3000;
  for (const char* damage : {"truncated", "overwritten"}) {
    SCOPED_TRACE(damage);
    fs::remove_all(path("out"));
    fs::remove(b);
    testing::makeDatabase(b, postsSql(big));
    const auto size = fs::file_size(b);
    if (std::string(damage) == "truncated") {
      fs::resize_file(b, size / 2);
    } else {
      std::string content = testing::readFile(b);
      for (size_t i = size / 2; i < size / 2 + 16384; ++i) content[i] = static_cast<char>(i * 7);
      testing::writeFile(b, content);
    }
    RunResult r = run();
    std::string fatal = fatalLine(r);
    EXPECT_TRUE(fatal.starts_with("Error streaming articles: error ")) << fatal;
    EXPECT_TRUE(contains(fatal, b + ": database disk image is malformed")) << fatal;
    // Chunks that were complete before the damage are exported whole; the
    // stream never passes the damage off as the end of the table.
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Total articles streamed")) << r.out;
    EXPECT_FALSE(contains(r.out, "SKIPPED")) << r.out;
    for (const char* site : {"out/f", "out/g", "out/h"}) checkWholePages(site);
  }
}

// Holds a write lock on `db` from this process until released.
class WriteLock {
 public:
  explicit WriteLock(const std::string& db) {
    EXPECT_EQ(sqlite3_open(db.c_str(), &db_), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE; INSERT INTO posts (id) VALUES (1000);", nullptr,
                           nullptr, &err),
              SQLITE_OK)
        << (err ? err : "");
    sqlite3_free(err);
  }
  void release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }
  ~WriteLock() { release(); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(DatabaseFaultTest, LockedByAWriter) {
  const std::string b = path("data/b.db");
  Rows rows;
  rows.from = 6;
  rows.to = 8;
  testing::makeDatabase(b, postsSql(rows));

  // A writer that keeps its lock: the tool waits about five seconds, then
  // reports the locked file.
  {
    WriteLock lock(b);
    auto start = std::chrono::steady_clock::now();
    RunResult r = run();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(fatalLine(r),
              "Error streaming articles: error querying database: " + b + ": database is locked\n");
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n")) << r.out;
  }

  // A writer that finishes within the wait: the run reads the file after it.
  // (The writer's journal comes and goes meanwhile, so the run is not
  // checked for files changed outside the export folder.)
  fs::remove_all(path("out"));
  WriteLock lock(b);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    lock.release();
  });
  RunResult r = testing::runTool(root(), {});
  releaser.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "[g] Bucket: c | Name: B | Articles: 3\n")) << r.out;
  EXPECT_EQ(checkWholePages("out/g"), 4);
}

// Runs `sql` on `db` in a child process that then ends without closing the
// database, as a writer killed in the middle would: its write-ahead log and
// index, or its journal, stay behind.
void killedWriter(const std::string& db, const std::string& sql) {
  pid_t pid = fork();
  if (pid == 0) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open(db.c_str(), &h);
    if (rc == SQLITE_OK) rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr);
    _exit(rc == SQLITE_OK ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = -1;
  waitpid(pid, &status, 0);
  ASSERT_EQ(status, 0) << "the writer failed";
}

// The store only reads: every database file, log, index and journal is left
// byte for byte as it was, whatever state a writer left it in. A log of a
// killed writer is still read (row 8 is only there); what cannot be read
// without writing is reported by name.
TEST_F(DatabaseFaultTest, StoreIsLeftAsItWas) {
  const std::string b = path("data/b.db");
  Rows first;
  first.from = 6;
  first.to = 7;
  Rows last;
  last.from = 8;
  last.to = 8;
  const std::string lastRow = postsSql(last).substr(postsSql(last).find("INSERT"));
  const std::string walWithLastRow = "PRAGMA wal_autocheckpoint=0;" + lastRow;
  const struct {
    const char* name;
    std::function<void()> make;
    std::string fatal;  // the error after "Error streaming articles: ", or "" for success
  } cases[] = {
      {"rollback journal", [&] { testing::makeDatabase(b, postsSql(first) + lastRow); }, ""},
      {"WAL, closed cleanly",
       [&] { testing::makeDatabase(b, "PRAGMA journal_mode=WAL;" + postsSql(first) + lastRow); },
       ""},
      {"WAL of a killed writer",
       [&] {
         testing::makeDatabase(b, "PRAGMA journal_mode=WAL;" + postsSql(first));
         killedWriter(b, walWithLastRow);
         ASSERT_GT(fs::file_size(b + "-wal"), 0u);
         ASSERT_TRUE(testing::exists(b + "-shm"));
       },
       ""},
      {"log of a killed writer without its index",
       [&] {
         testing::makeDatabase(b, "PRAGMA journal_mode=WAL;" + postsSql(first));
         killedWriter(b, walWithLastRow);
         fs::remove(b + "-shm");
       },
       "error opening database " + b + ": its write-ahead log " + b + "-wal has no index " + b +
           "-shm, and reading the log would create one (open the database once with sqlite3 to "
           "fold the log in)"},
      {"journal of a killed writer",
       [&] {
         testing::makeDatabase(b, postsSql(first) + lastRow);
         killedWriter(b,
                      "PRAGMA cache_size=10; BEGIN; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
                      "SELECT x+1 FROM n WHERE x<200) INSERT INTO posts (id, ai_content) "
                      "SELECT 1000+x, hex(randomblob(2000)) FROM n;");
         ASSERT_TRUE(testing::exists(b + "-journal"));
       },
       "error querying database: " + b + ": the journal " + b +
           "-journal holds an unfinished write that must be rolled back first (open the "
           "database once with sqlite3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path("out"));
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(b + suffix);
    c.make();
    const std::map<std::string, std::string> before = tree(path("data"));
    RunResult r = run();
    EXPECT_EQ(tree(path("data")), before);
    if (c.fatal.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(contains(r.out, "[g] Bucket: c | Name: B | Articles: 3\n")) << r.out;
      EXPECT_EQ(checkWholePages("out/g"), 4);
    } else {
      EXPECT_EQ(fatalLine(r), "Error streaming articles: " + c.fatal + "\n");
    }
  }
}

// ---- Templates ----------------------------------------------------------------

TEST_F(FaultTest, TemplateFileThatCannotBeRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // given the templates folder
    std::string cause;                              // after "error parsing templates: "
  } cases[] = {
      {"a folder named like a template",
       [](const std::string& t) { fs::create_directories(t + "/broken.gohtml"); },
       "read {t}/broken.gohtml: is a directory"},
      {"a link to nothing",
       [](const std::string& t) { fs::create_symlink(t + "/gone", t + "/broken.gohtml"); },
       "open {t}/broken.gohtml: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Rows rows;
    rows.to = 2;
    project(rows, "b,f,A\n", "");
    c.make(path("templates"));
    const std::string earlierIndex = std::string("<html>earlier</html>\n");
    testing::writeFile(path("out/f/index.html"), earlierIndex);
    RunResult r = run();
    EXPECT_EQ(r.status, 1) << r.err;
    std::string cause = c.cause;
    cause.replace(cause.find("{t}"), 3, path("templates"));
    EXPECT_TRUE(contains(r.out, "Warning: template engine error: error parsing templates: " +
                                    cause + "\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Warning: error rendering a1: error rendering template "
                                "modern.gohtml: no template set loaded\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n"));
    // No page was written, and the index page of the earlier run stays.
    EXPECT_EQ(checkWholePages("out/f"), 1);
    EXPECT_EQ(testing::readFile(path("out/f/index.html")), earlierIndex);
  }
}

TEST_F(FaultTest, TemplateFailsForSomePagesOnlyInParallel) {
  Rows rows;
  rows.to = 100;
  rows.titles = {{7, "Bad"}, {73, "Bad"}};
  project(rows, "b,f,A\n", R"(, "split_size": 100, "worker_count": 2)");
  RunResult r = run();
  EXPECT_EQ(r.status, 1) << r.err;
  std::optional<testing::Summary> summary = testing::parseSummary(r.err);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->pagesWritten, 98);
  EXPECT_EQ(summary->pagesFailed, 2);
  EXPECT_TRUE(contains(r.out, "  Parallel mode: 2 workers for 100 articles\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Worker error: worker 0: error rendering a7: error rendering "
                              "template modern.gohtml: template: modern.gohtml:4:24: executing "
                              "\"modern.gohtml\" at <slice .Images -1>: error calling slice: "
                              "negative start index -1\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "  Worker error: worker 1: error rendering a73: error rendering "
                              "template modern.gohtml: template: modern.gohtml:4:24: executing "
                              "\"modern.gohtml\" at <slice .Images -1>: error calling slice: "
                              "negative start index -1\n"))
      << r.out;
  EXPECT_EQ(checkWholePages("out/f"), 99);  // 98 pages and index.html
  EXPECT_FALSE(testing::exists(path("out/f/a7.html")));
  EXPECT_FALSE(testing::exists(path("out/f/a73.html")));
  std::string sitemap = testing::readFile(path("out/f/sitemap.xml"));
  EXPECT_EQ(std::count(sitemap.begin(), sitemap.end(), '\n'), 2 + 98);
  EXPECT_FALSE(contains(sitemap, "/a7.html"));
  EXPECT_TRUE(contains(testing::readFile(path("out/f/index.html")), "\na7\n"));
}

// A template that loops without end, and one that pads text by the
// megabyte: every page fails with a render error that names the template,
// the line and the action, the run goes on to the index page, and it ends
// within a bound instead of running for hours or taking gigabytes.
TEST_F(FaultTest, RunawayTemplatesFailTheirPages) {
  std::string pads;
  for (int i = 0; i < 80; ++i) pads += "{{printf \"%999999f\" .}}";
  struct Case {
    const char* name;
    std::string style;
    std::string cause;  // the start of the render error
  } cases[] = {
      {"endless range", "<html>\n{{range 1000000000000}}{{end}}</html>\n",
       "template: modern.gohtml:2:8: executing \"modern.gohtml\" at <1000000000000>: exceeded "
       "maximum of 10000000 execution steps\n"},
      {"printf padding", pads, "template: modern.gohtml:1:2: executing \"modern.gohtml\" at <"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Rows rows;
    rows.to = 2;
    project(rows, "b,f,A\n", R"(, "split_size": 2)");
    testing::writeFile(path("templates/modern.gohtml"), c.style);
    auto start = std::chrono::steady_clock::now();
    RunResult r = run();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, testing::hangTimeout(std::chrono::seconds(90)).count());
    for (const char* slug : {"a1", "a2"}) {
      std::string warning = std::string("Warning: error rendering ") + slug +
                            ": error rendering template modern.gohtml: " + c.cause;
      EXPECT_TRUE(contains(r.out, warning)) << r.out;
      EXPECT_FALSE(testing::exists(path(std::string("out/f/") + slug + ".html")));
    }
    if (std::string(c.name) == "printf padding") {
      EXPECT_TRUE(contains(r.out, "exceeds 33554432 bytes\n")) << r.out;
    }
    EXPECT_TRUE(contains(r.out, "Export completed for bucket: b (f)\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "All exports completed!\n"));
    EXPECT_EQ(checkWholePages("out/f"), 1);  // index.html only
  }
}

// ---- A run killed in the middle -------------------------------------------------

// Temporary files of killed runs go from every folder under the export
// folder, also from site folders this run does not export (an earlier run's
// mappings or split size); files of running processes and every other file
// stay.
TEST_F(FaultTest, StaleTemporaryFilesLeaveEverySiteFolder) {
  Rows rows;
  rows.to = 2;
  project(rows, "b,f,A\n", "");
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string stale = ".bp-" + std::to_string(dead) + "-4.tmp";
  const std::vector<std::string> gone = {"out/f/" + stale, "out/old/" + stale,
                                         "out/old/deeper/" + stale};
  const std::vector<std::string> kept = {"out/old/.bp-1-0.tmp", "out/old/a1.html",
                                         "out/old/" + stale + ".html"};
  for (const auto& f : gone) testing::writeFile(path(f), "half a page");
  for (const auto& f : kept) testing::writeFile(path(f), "kept");
  RunResult r = run();
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& f : gone) EXPECT_FALSE(testing::exists(path(f))) << f;
  for (const auto& f : kept) EXPECT_TRUE(testing::exists(path(f))) << f;
}

// The site folders under `out`, each file with its size and a digest of its
// content, related lists and manifests included (the related lists are drawn
// from a fixed seed).
std::map<std::string, std::string> digests(const std::string& out) {
  std::map<std::string, std::string> files = tree(out);
  for (auto& [name, content] : files) {
    content = std::to_string(content.size()) + " bytes, digest " +
              std::to_string(std::hash<std::string>()(content));
  }
  return files;
}

TEST_F(FaultTest, KilledInTheMiddleThenRunAgain) {
  Rows rows;
  rows.to = 60;
  rows.contentBytes = 2000;
  // Large pages take a while to write, so the kill often lands in one.
  for (int i = 5; i <= 60; i += 5) rows.contentBytesOf[i] = 2 << 20;
  const std::string mappings = "b,f,A\nc,g,B\nd,h,C\n";
  const std::string config = R"(, "split_size": 20, "export": {"generate_sitemap": true,
                                                                "related_seed": 5})";
  project(rows, mappings, config);
  TempDir clean;
  project(rows, mappings, config, clean.path());
  RunResult expected = testing::runTool(clean.path(), {});
  ASSERT_EQ(expected.status, 0) << expected.err;

  // Kill runs until one leaves a temporary file behind (or five tries).
  testing::runTool(root(), {"-h"});  // puts the binary in place
  bool leftTemporary = false;
  for (int attempt = 0; attempt < 5 && !leftTemporary; ++attempt) {
    fs::remove_all(path("out"));
    pid_t pid = fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(root().c_str()) != 0) _exit(127);
      execl("./bucketpress", "./bucketpress", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // Kill it once a page is being written in the second site, or after 5 s.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5 + attempt);
    while (std::chrono::steady_clock::now() < deadline) {
      if (hasTemporaryFile(path("out/g"))) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    leftTemporary = !temporaryFiles(tree(path("out"))).empty();
  }

  RunResult again = run();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(digests(path("out")), digests(clean.file("out")));
  EXPECT_EQ(temporaryFiles(tree(path("out"))), std::vector<std::string>());
  if (!leftTemporary) std::cout << "note: no kill landed while a file was being written\n";
}

}  // namespace
}  // namespace bp
