// Copyright 2026 The bucketpress Authors.
//
// Runs the real binary with -deploy against a real local S3 server (s3rver,
// with Signature Version 4 checked) and checks what reaches the buckets and
// what the console says.

#include "src/deploy.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <vector>

#include "lib/s3/client.h"
#include "lib/s3/digest.h"
#include "tests/proxy.h"
#include "tests/s3server.h"
#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::S3Server;
using testing::TempDir;

TEST(DeployHelpersTest, BucketTargets) {
  struct Case {
    std::string in, bucket, prefix;
  };
  const Case cases[] = {
      {"site-a", "site-a", ""},
      {"media/sites/a", "media", "sites/a/"},
      {"media/sites/a/", "media", "sites/a/"},
      {"media/", "media", ""},
      {"media//x", "media", "x/"},
  };
  for (const Case& c : cases) {
    BucketTarget t = parseBucketTarget(c.in);
    EXPECT_EQ(t.bucket, c.bucket) << c.in;
    EXPECT_EQ(t.prefix, c.prefix) << c.in;
  }
}

TEST(DeployHelpersTest, ContentTypes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.html", "text/html; charset=utf-8"}, {"dir.x/A.HTML", "text/html; charset=utf-8"},
      {"sitemap.xml", "application/xml"},     {"robots.txt", "text/plain; charset=utf-8"},
      {"ars.js", "text/javascript"},          {"s.css", "text/css"},
      {"p.JPG", "image/jpeg"},                {"p.svg", "image/svg+xml"},
      {"p.webp", "image/webp"},               {"noext", "application/octet-stream"},
      {"x.bin", "application/octet-stream"},  {".hidden", "application/octet-stream"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(contentTypeFor(path), want) << path;
}

constexpr const char* kSecret = "deploy-secret-5e8a1f";

// Sets a variable of the environment the tool inherits for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    S3Server::Options options;
    options.buckets = {"site-a", "media"};
    options.secret = kSecret;
    options.failFirst = failFirst_;
    options.stopAfter = stopAfter_;
    BP_START_S3SERVER(server_, options, dir_.file("s3"));
    writeConfig("");
    testing::writeFile(dir_.file("project/CREATE.csv"),
                       "bucket,foldering,name\nsite-a,a,Jane\nmedia/sites/b,b,Ben\n");
    testing::writeFile(dir_.file("project/templates/modern.gohtml"),
                       "<title>{{.Title}}</title>{{.InjectHeader}}");
    testing::writeFile(dir_.file("project/templates/index.gohtml"),
                       "{{range .Articles}}{{.Slug}}: {{.Title}}\n{{end}}");
    for (const char* js : {"ars.js", "head1.js", "head2.js"}) {
      testing::writeFile(dir_.file(std::string("project/inject/") + js), "// js");
    }
    articles({{"a1", "One"}, {"a2", "Two"}, {"a3", "Three"}, {"b1", "Four"}, {"b2", "Five"}});
  }

  void writeConfig(const std::string& deployExtra,
                   const std::string& exportExtra = R"(, "related_seed": 1)") {
    testing::writeFile(
        dir_.file("project/config.json"),
        R"({"split_size": 3, "data_folder": "data", "export_folder": "out",
                           "inject_folder": "inject", "storage_endpoint": ")" +
            server_->endpoint() + R"(", "export": {"generate_sitemap": true)" + exportExtra +
            R"(}, "memory": {"batch_size": 4}, "deploy": {"concurrency": 3)" + deployExtra + "}}");
  }

  // Rows (slug, title); the database is written anew.
  void articles(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string sql =
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);";
    int id = 0;
    for (const auto& [slug, title] : rows) {
      sql += "INSERT INTO posts VALUES (" + std::to_string(++id) + ", 'k', '" + slug +
             R"(', '[{"image_url":"https://img/1.jpg","title":"One"}]', ')" + title +
             "', '<p>c</p>', '2024-03-05 14:30:00');";
    }
    fs::remove(dir_.file("project/data/posts.db"));
    testing::makeDatabase(dir_.file("project/data/posts.db"), sql);
  }

  // Runs the tool with -deploy and the given secret; checks that the secret
  // appears in no output.
  RunResult deploy(const std::string& secret = kSecret, std::vector<std::string> args = {}) {
    server_->clearRequests();
    ScopedEnv id("AWS_ACCESS_KEY_ID", S3Server::Options().keyId);
    ScopedEnv key("AWS_SECRET_ACCESS_KEY", secret);
    args.push_back("-deploy");
    RunResult r = testing::runTool(dir_.file("project"), args);
    EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    return r;
  }

  // The objects the server was asked to store, with their content types.
  std::map<std::string, std::string> puts() {
    std::map<std::string, std::string> stored;
    for (const std::string& line : server_->requests()) {
      if (!line.starts_with("PUT ")) continue;
      // "PUT <path> <status> <type>"; no test key holds a space.
      size_t pathEnd = line.find(' ', 4);
      size_t statusEnd = line.find(' ', pathEnd + 1);
      EXPECT_EQ(line.substr(pathEnd + 1, statusEnd - pathEnd - 1), "200") << line;
      stored[line.substr(4, pathEnd - 4)] = line.substr(statusEnd + 1);
    }
    return stored;
  }

  std::set<std::string> deletes() {
    std::set<std::string> gone;
    for (const std::string& line : server_->requests()) {
      if (line.starts_with("DELETE ")) gone.insert(line.substr(7, line.find(' ', 7) - 7));
    }
    return gone;
  }

  std::vector<std::string> failFirst_;
  std::string stopAfter_;
  TempDir dir_;
  std::unique_ptr<S3Server> server_;
};

std::vector<std::string> deployLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t p = out.find("Deployed "); p != std::string::npos; p = out.find("Deployed ", p + 1)) {
    lines.push_back(out.substr(p, out.find('\n', p) - p));
  }
  return lines;
}

TEST_F(DeployTest, UploadsEverythingOnceThenOnlyWhatChanged) {
  RunResult first = deploy();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(deployLines(first.out),
            (std::vector<std::string>{"Deployed site-a: 9 uploaded (1.0 kB), 0 unchanged, 0 deleted",
                                      "Deployed media/sites/b: 8 uploaded (813 B), 0 unchanged, 0 deleted"}))
      << first.out;
  // Each site's line follows its own export lines.
  EXPECT_LT(first.out.find("Deployed site-a"), first.out.find("[b] Bucket"));
  const std::string html = "text/html; charset=utf-8";
  const std::map<std::string, std::string> want = {
      {"/site-a/a1.html", html},
      {"/site-a/a2.html", html},
      {"/site-a/a3.html", html},
      {"/site-a/index.html", html},
      {"/site-a/sitemap.xml", "application/xml"},
      {"/site-a/robots.txt", "text/plain; charset=utf-8"},
      {"/site-a/ars.js", "text/javascript"},
      {"/site-a/head1.js", "text/javascript"},
      {"/site-a/head2.js", "text/javascript"},
      {"/media/sites/b/b1.html", html},
      {"/media/sites/b/b2.html", html},
      {"/media/sites/b/index.html", html},
      {"/media/sites/b/sitemap.xml", "application/xml"},
      {"/media/sites/b/robots.txt", "text/plain; charset=utf-8"},
      {"/media/sites/b/ars.js", "text/javascript"},
      {"/media/sites/b/head1.js", "text/javascript"},
      {"/media/sites/b/head2.js", "text/javascript"},
  };
  EXPECT_EQ(puts(), want);

  RunResult again = deploy();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(deployLines(again.out),
            (std::vector<std::string>{"Deployed site-a: 0 uploaded (0 B), 9 unchanged, 0 deleted",
                                      "Deployed media/sites/b: 0 uploaded (0 B), 8 unchanged, 0 deleted"}));
  EXPECT_TRUE(puts().empty());

  // A new title changes the page and the index; a renamed slug also the
  // sitemap, and its old page stays without delete_stale.
  articles({{"a1", "One"}, {"a2", "Two, retitled"}, {"a3", "Three"}, {"b1", "Four"}, {"b9", "Five"}});
  RunResult changed = deploy();
  ASSERT_EQ(changed.status, 0) << changed.err;
  std::set<std::string> keys;
  for (const auto& [key, type] : puts()) keys.insert(key);
  EXPECT_EQ(keys, (std::set<std::string>{"/site-a/a2.html", "/site-a/index.html",
                                         "/media/sites/b/b9.html", "/media/sites/b/index.html",
                                         "/media/sites/b/sitemap.xml"}));
  EXPECT_TRUE(deletes().empty());
}

// The preview's reload script is added to its answers only: an export and
// a deploy after a preview hold none of it.
TEST_F(DeployTest, NothingOfThePreviewIsExportedOrUploaded) {
  {
    testing::ServeProcess preview(dir_.file("project"));
    ASSERT_GT(preview.port(), 0) << testing::readFile(dir_.file("project/serve.err"));
    const std::string page = testing::httpGet(preview.port(), "/site-a/a1.html");
    ASSERT_NE(page.find("EventSource"), std::string::npos) << page;
    EXPECT_EQ(preview.stop(SIGTERM), 0);
  }
  RunResult r = deploy();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(puts().empty());
  for (const char* folder : {"project/out", "project/out.preview", "s3"}) {
    for (const auto& e : fs::recursive_directory_iterator(dir_.file(folder))) {
      if (!e.is_regular_file()) continue;
      EXPECT_EQ(testing::readFile(e.path().string()).find("EventSource"), std::string::npos)
          << e.path();
    }
  }
}

// A bucket name may hold any bytes: the deploy's own lines escape them.
TEST_F(DeployTest, ControlBytesOfABucketNameReachNoTerminal) {
  testing::writeFile(dir_.file("project/CREATE.csv"),
                     "bucket,foldering,name\nsite-a,a,Jane\nmedia\x1b[2J,b,Ben\n");
  RunResult r = deploy();
  bool seen = false;
  for (std::string_view text : {std::string_view(r.out), std::string_view(r.err)}) {
    for (size_t at = text.find("media"); at != std::string_view::npos; at = text.find("media", at + 1)) {
      const size_t begin = text.rfind('\n', at) + 1;
      const std::string_view line = text.substr(begin, text.find('\n', at) - begin);
      if (!line.starts_with("Deploy") && !line.starts_with("Error: deploy")) continue;
      seen = true;
      EXPECT_EQ(line.find('\x1b'), std::string_view::npos) << line;
      EXPECT_NE(line.find("media\\x1b[2J"), std::string_view::npos) << line;
    }
  }
  EXPECT_TRUE(seen) << r.out << r.err;
}

// Each shard deploys its own sites; the other shard's objects stay, even
// with delete_stale.
TEST_F(DeployTest, AShardDeploysItsOwnSitesOnly) {
  writeConfig(R"(, "delete_stale": true)");
  RunResult second = deploy(kSecret, {"-shard", "1/2"});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(deployLines(second.out),
            (std::vector<std::string>{"Deployed media/sites/b: 8 uploaded (813 B), 0 unchanged, 0 deleted"}));
  for (const auto& [key, type] : puts()) EXPECT_TRUE(key.starts_with("/media/sites/b/")) << key;
  EXPECT_FALSE(fs::exists(dir_.file("project/out/a")));
  std::optional<testing::Summary> summary = testing::parseSummary(second.err);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->shard, "1/2");
  ASSERT_TRUE(summary->deploy.has_value());
  EXPECT_EQ((*summary->deploy)[0], 1);

  RunResult first = deploy(kSecret, {"-shard", "0/2"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(deployLines(first.out),
            (std::vector<std::string>{"Deployed site-a: 9 uploaded (1.0 kB), 0 unchanged, 0 deleted"}));
  for (const auto& [key, type] : puts()) EXPECT_TRUE(key.starts_with("/site-a/")) << key;
  EXPECT_TRUE(deletes().empty());
  // Together they published what one run does: a whole run finds nothing
  // to do.
  RunResult whole = deploy();
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(puts().empty());
  EXPECT_TRUE(deletes().empty());
}

TEST_F(DeployTest, DeleteStaleRemovesRenamedPagesUpToMaxDeletes) {
  writeConfig(R"(, "delete_stale": true, "max_deletes": 1)");
  ASSERT_EQ(deploy().status, 0);

  articles({{"a1", "One"}, {"a2", "Two"}, {"a3", "Three"}, {"b1", "Four"}, {"b9", "Five"}});
  fs::remove(dir_.file("project/out/b/b2.html"));  // what a fresh export would not have
  RunResult renamed = deploy();
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(deletes(), (std::set<std::string>{"/media/sites/b/b2.html"}));
  EXPECT_EQ(deployLines(renamed.out)[1],
            "Deployed media/sites/b: 3 uploaded (491 B), 5 unchanged, 1 deleted");

  // Two stale pages are more than max_deletes: nothing goes, the run fails.
  for (const char* page : {"a1.html", "a2.html"}) fs::remove(dir_.file("project/out/a/") + page);
  articles({{"x1", "One"}, {"x2", "Two"}, {"a3", "Three"}, {"b1", "Four"}, {"b9", "Five"}});
  RunResult mass = deploy();
  EXPECT_EQ(mass.status, 1);
  EXPECT_TRUE(deletes().empty());
  EXPECT_NE(mass.err.find("Error: deploy of site-a: 2 stale objects would be deleted from bucket "
                          "\"site-a\", more than deploy.max_deletes (1); nothing deleted\n"),
            std::string::npos)
      << mass.err;
}

// The files of the site folders under out/ with their contents.
std::map<std::string, std::string> siteFiles(const std::string& out) {
  std::map<std::string, std::string> files = testing::tree(out);
  std::erase_if(files, [](const auto& f) {
    return f.second == "<dir>" || f.first.starts_with(".bucketpress");
  });
  return files;
}

// The object key of a file of out/ ("b/x.html" is media's "sites/b/x.html").
std::string objectOf(const std::string& file) {
  return file.starts_with("a/") ? "/site-a/" + file.substr(2) : "/media/sites/" + file;
}

// Re-publishing with the related lists seeded: nothing changed, nothing goes
// up; a changed row sends exactly the files whose bytes changed; a deleted
// row's object goes with delete_stale, without clearing the folder by hand.
TEST_F(DeployTest, PublishesOnlyWhatChanged) {
  writeConfig(R"(, "delete_stale": true)");
  // Two sites of 12, so that related lists are drawn from full windows.
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 1; i <= 24; ++i) rows.emplace_back("p" + std::to_string(i), "T" + std::to_string(i));
  testing::writeFile(dir_.file("project/templates/modern.gohtml"),
                     "<title>{{.Title}}</title>{{range .RelatedArticles}} {{.Slug}}{{end}}");
  const std::string small = "\"split_size\": 3";
  std::string config = testing::readFile(dir_.file("project/config.json"));
  config.replace(config.find(small), small.size(), "\"split_size\": 12");
  testing::writeFile(dir_.file("project/config.json"), config);
  articles(rows);
  RunResult first = deploy();
  ASSERT_EQ(first.status, 0) << first.out << first.err;

  RunResult same = deploy();
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_TRUE(puts().empty());
  std::optional<testing::Summary> summary = testing::parseSummary(same.err);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->deploy, (std::array<int64_t, 6>{2, 0, 0, 36, 0, 0}));
  EXPECT_EQ(deployLines(same.out),
            (std::vector<std::string>{
                "Deployed site-a: 0 uploaded (0 B), 18 unchanged, 0 deleted",
                "Deployed media/sites/b: 0 uploaded (0 B), 18 unchanged, 0 deleted"}));
  // The first deploy left every file's MD5 in the manifest, so this one
  // read none of the files.
  const std::string manifest =
      testing::readFile(dir_.file("project/out/.bucketpress/manifests/b.manifest"));
  std::istringstream lines(manifest);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("bucketpress-manifest ") || line.starts_with("end ")) continue;
    std::istringstream fields(line);
    std::string hash, size, md5;
    fields >> hash >> size >> md5;
    EXPECT_EQ(md5.size(), 32u) << line;
  }
  EXPECT_NE(manifest.find(" p13.html\n"), std::string::npos) << manifest;

  // One title changes: its page, the index and the pages that list it.
  std::map<std::string, std::string> before = siteFiles(dir_.file("project/out"));
  rows[17].second = "T18, edited";
  articles(rows);
  ASSERT_EQ(deploy().status, 0);
  std::map<std::string, std::string> after = siteFiles(dir_.file("project/out"));
  std::set<std::string> changed;
  for (const auto& [file, content] : after) {
    if (before[file] != content) changed.insert(objectOf(file));
  }
  EXPECT_TRUE(changed.contains("/media/sites/b/p18.html"));
  std::set<std::string> uploaded;
  for (const auto& [key, type] : puts()) uploaded.insert(key);
  EXPECT_EQ(uploaded, changed);
  EXPECT_TRUE(deletes().empty());

  // The last row goes: its page leaves the folder and the bucket.
  rows.pop_back();
  articles(rows);
  RunResult removed = deploy();
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(testing::exists(dir_.file("project/out/b/p24.html")));
  EXPECT_EQ(deletes(), (std::set<std::string>{"/media/sites/b/p24.html"}));
}

// A mapping whose prefix holds another mapping's (the bucket's root and a
// folder in it, or nested folders) never deletes that site's objects as
// stale, in either order of the rows. Each case on a server of its own.
class SiblingDeployTest : public DeployTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SiblingDeployTest, NeverDeletesTheOtherSitesObjects) {
  writeConfig(R"(, "delete_stale": true)");
  testing::writeFile(dir_.file("project/CREATE.csv"),
                     std::string("bucket,foldering,name\n") + GetParam());
  for (int run = 0; run < 2; ++run) {
    RunResult r = deploy();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(deletes().empty()) << r.out;
    const std::vector<std::string> lines = deployLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    // Had one site deleted the other's objects, they would go up again.
    if (run == 1) {
      for (const std::string& line : lines) {
        EXPECT_NE(line.find(": 0 uploaded (0 B), "), std::string::npos) << line;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    RootAndNested, SiblingDeployTest,
    ::testing::Values("site-a/blog,blog,A\nsite-a,main,B\n", "site-a,main,B\nsite-a/blog,blog,A\n",
                      "site-a/x,x,A\nsite-a/x/y,y,B\n", "site-a/x/y,y,B\nsite-a/x,x,A\n"));

// Without a seed each deploy uploads every page whose related list was drawn
// anew; the run says so once.
TEST_F(DeployTest, HintWithoutARelatedSeed) {
  writeConfig("", "");
  RunResult r = deploy();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string hint =
      "bucketpress: export.related_seed is not set: every page's related list changes on each "
      "run, so every page is uploaded again; set it in config.json to upload only what changed\n";
  ASSERT_TRUE(r.err.starts_with(hint)) << r.err;
  EXPECT_TRUE(testing::parseSummary(r.err.substr(hint.size())).has_value());
}

TEST_F(DeployTest, WrongSecretFailsTheRunNamingBucketKeyAndCode) {
  RunResult r = deploy("not-the-secret-31c9");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: deploy of site-a: listing bucket \"site-a\" under \"\" failed: "
                       "SignatureDoesNotMatch: The request signature we calculated does not match "
                       "the signature you provided. Check your key and signing method. (HTTP 403)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("listing bucket \"media\" under \"sites/b/\" failed: SignatureDoesNotMatch"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(puts().empty());
  // The export itself went through.
  EXPECT_TRUE(testing::exists(dir_.file("project/out/b/b1.html")));
  // Each site says on standard output that its deploy failed, and the
  // closing summary counts both and names the first.
  EXPECT_NE(r.out.find("Deploy of site-a failed: listing bucket \"site-a\" under \"\" failed: "
                       "SignatureDoesNotMatch"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Deploy of media/sites/b failed: "), std::string::npos) << r.out;
  std::optional<testing::Summary> summary =
      testing::parseSummary(r.err.substr(r.err.find("bucketpress: ")));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->pagesFailed, 0);
  EXPECT_EQ(summary->deploy, (std::array<int64_t, 6>{2, 2, 0, 0, 0, 0}));
  EXPECT_EQ(summary->failures, 2);
  EXPECT_TRUE(summary->firstFailure.starts_with(
      "deploy of site-a: listing bucket \"site-a\" under \"\" failed: SignatureDoesNotMatch"))
      << summary->firstFailure;
}

TEST_F(DeployTest, MissingCredentialsEndTheRunBeforeTheExport) {
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  RunResult r = testing::runTool(dir_.file("project"), {"-deploy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(" Cannot deploy: the environment variables AWS_ACCESS_KEY_ID and "
                       "AWS_SECRET_ACCESS_KEY are not set\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(testing::exists(dir_.file("project/out")));
}

// libcurl is loaded only for a deploy; when it cannot be, every site's
// deploy fails naming it, and the export itself still goes through.
TEST_F(DeployTest, UnloadableLibcurlFailsEachDeployNamingIt) {
  testing::writeFile(dir_.file("libs/libcurl.so.4"), "not a library");
  ScopedEnv path("LD_LIBRARY_PATH", dir_.file("libs"));
  RunResult r = deploy();
  EXPECT_EQ(r.status, 1);
  for (const char* site : {"site-a", "media/sites/b"}) {
    EXPECT_NE(r.err.find(std::string("Error: deploy of ") + site + ": listing bucket"),
              std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("failed: cannot load libcurl.so.4: "), std::string::npos) << r.err;
  EXPECT_TRUE(puts().empty());
  EXPECT_TRUE(testing::exists(dir_.file("project/out/b/b1.html")));
}

TEST_F(DeployTest, MissingBucketFailsItsSiteOnly) {
  testing::writeFile(dir_.file("project/CREATE.csv"),
                     "bucket,foldering,name\nno-such-bucket,a,Jane\nmedia/sites/b,b,Ben\n");
  RunResult r = deploy();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error: deploy of no-such-bucket: listing bucket \"no-such-bucket\" under "
                       "\"\" failed: NoSuchBucket: The specified bucket does not exist (HTTP 404)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(deployLines(r.out),
            (std::vector<std::string>{"Deployed media/sites/b: 8 uploaded (813 B), 0 unchanged, 0 deleted"}));
}

// Deploying does not hide the export's own failures: they still count in
// the summary and the exit status.
TEST_F(DeployTest, ExportFailuresStillFailTheRun) {
  testing::writeFile(dir_.file("project/templates/modern.gohtml"), "{{.NoSuchField}}");
  RunResult r = deploy();
  EXPECT_EQ(r.status, 1) << r.err;
  std::optional<testing::Summary> summary = testing::parseSummary(r.err);
  ASSERT_TRUE(summary.has_value()) << r.err;
  EXPECT_EQ(summary->pagesFailed, 5) << r.err;
  EXPECT_EQ(deployLines(r.out).size(), 2u) << r.out;
}

class FlakyDeployTest : public DeployTest {
 protected:
  void SetUp() override {
    failFirst_ = {"2:/site-a/index.html"};
    DeployTest::SetUp();
  }
};

// The index page and the sitemap go up after every other file of their site
// has been stored.
TEST_F(DeployTest, IndexAndSitemapGoUpLast) {
  ASSERT_EQ(deploy().status, 0);
  for (const std::string site : {"/site-a/", "/media/sites/b/"}) {
    size_t lastPage = 0, firstNaming = SIZE_MAX, at = 0;
    for (const std::string& line : server_->requests()) {
      ++at;
      if (!line.starts_with("PUT " + site)) continue;
      const std::string key = line.substr(4 + site.size(), line.find(' ', 4) - 4 - site.size());
      if (key == "index.html" || key == "sitemap.xml") {
        firstNaming = std::min(firstNaming, at);
      } else {
        lastPage = at;
      }
    }
    EXPECT_LT(lastPage, firstNaming) << site;
  }
}

class FailingPageDeployTest : public DeployTest {
 protected:
  void SetUp() override {
    failFirst_ = {"9:/site-a/a2.html"};  // more than the tries of one run
    DeployTest::SetUp();
  }
};

// A page that cannot be stored keeps its site's index page and sitemap
// back: they would name a missing object.
TEST_F(FailingPageDeployTest, KeepsTheIndexAndSitemapBack) {
  RunResult r = deploy();
  EXPECT_EQ(r.status, 1);
  std::set<std::string> keys;  // stored
  for (const std::string& line : server_->requests()) {
    const size_t end = line.find(' ', 4);
    if (line.starts_with("PUT ") && line.compare(end, 5, " 200 ") == 0) {
      keys.insert(line.substr(4, end - 4));
    }
  }
  EXPECT_FALSE(keys.contains("/site-a/index.html"));
  EXPECT_FALSE(keys.contains("/site-a/sitemap.xml"));
  EXPECT_TRUE(keys.contains("/site-a/a1.html"));
  EXPECT_TRUE(keys.contains("/media/sites/b/index.html"));  // the other site is whole
  EXPECT_NE(r.err.find("Error: deploy of site-a: index.html and sitemap.xml not uploaded: some "
                       "pages of the site did not go up\n"),
            std::string::npos)
      << r.err;
}

TEST_F(FlakyDeployTest, ServerErrorsAreRetried) {
  RunResult r = deploy();
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> tries;
  for (const std::string& line : server_->requests()) {
    if (line.starts_with("PUT /site-a/index.html ")) tries.push_back(line.substr(23, 3));
  }
  EXPECT_EQ(tries, (std::vector<std::string>{"500", "500", "200"}));
  EXPECT_NE(r.out.find("Deployed site-a: 9 uploaded"), std::string::npos) << r.out;
}

// What each bucket holds under its site's prefix equals the site folder:
// the same files, with the same MD5s.
void expectBucketsEqualFolders(const S3Server& server, const std::string& out) {
  s3::ClientOptions options;
  options.endpoint = server.endpoint();
  options.credentials = {S3Server::Options().keyId, kSecret, ""};
  s3::Client client(options);
  const std::map<std::string, std::string> files = siteFiles(out);
  const struct {
    std::string bucket, prefix, folder;
  } sites[] = {{"site-a", "", "a/"}, {"media", "sites/b/", "b/"}};
  for (const auto& site : sites) {
    Result<std::vector<s3::ObjectInfo>> objects = client.list(site.bucket, site.prefix);
    ASSERT_TRUE(objects.ok()) << objects.status().message();
    std::map<std::string, std::string> stored, local;
    for (const s3::ObjectInfo& o : *objects) stored[o.key.substr(site.prefix.size())] = o.etag;
    for (const auto& [file, content] : files) {
      if (file.starts_with(site.folder)) {
        local[file.substr(site.folder.size())] = s3::hex(s3::md5(content));
      }
    }
    EXPECT_EQ(stored, local) << site.bucket;
  }
}

// The server stops (SIGSTOP) once it has answered the first upload: its
// kernel still takes connections, and nothing answers them. The deploy gives
// up after deploy.stall_seconds, says so, and holds the index page back; the
// next site is exported but not deployed. Once the server goes on, the next
// run uploads what is missing.
class StoppedServerDeployTest : public DeployTest {
 protected:
  void SetUp() override {
    stopAfter_ = "1:/site-a/";
    DeployTest::SetUp();
  }
};

TEST_F(StoppedServerDeployTest, EndsAfterStallSecondsAndALaterRunResumes) {
  writeConfig(R"(, "stall_seconds": 3)");
  const auto start = std::chrono::steady_clock::now();
  RunResult r = deploy();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds_to_end", std::to_string(seconds));
  EXPECT_LT(seconds, testing::hangTimeout(std::chrono::seconds(10)).count()) << r.err;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string server = server_->endpoint();
  const std::string silent = server + " has not answered for 3 s";

  // Nothing that names the pages went up.
  for (const std::string& line : server_->requests()) {
    EXPECT_FALSE(line.starts_with("PUT /site-a/index.html") ||
                 line.starts_with("PUT /site-a/sitemap.xml") || line.starts_with("GET /media"))
        << line;
  }
  // While the server was silent, a line told of it; then the site's error,
  // the held-back index page, the next site not started, and a closing note
  // that counts the files of each site that did not go up.
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("(^|\n)bucketpress: deploy of site-a: " + server +
                        " has not answered for [12] s: [1-3] requests? waiting, 0 retried, 0 "
                        "failed; [1-8] files? left\n")))
      << r.err;
  EXPECT_NE(r.err.find("Error: deploy of site-a: index.html and sitemap.xml not uploaded: some "
                       "pages of the site did not go up\n"),
            std::string::npos)
      << r.err;
  std::smatch stop;
  ASSERT_TRUE(std::regex_search(
      r.err, stop,
      std::regex("Error: deploy of site-a: deploy stopped: " + silent +
                 "; ([2-8]) files of the site not uploaded, and no later site is deployed\n")))
      << r.err;
  const int64_t leftA = std::stoll(stop[1]);
  EXPECT_NE(r.out.find("Deploy of media/sites/b failed: not started: " + silent + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(testing::exists(dir_.file("project/out/b/b1.html")));  // exported all the same
  const std::string note = "bucketpress: deploy stopped: " + silent + "; " +
                           std::to_string(leftA + 8) + " files did not go up: " +
                           std::to_string(leftA) +
                           " of site-a, 8 of media/sites/b; a later run with -deploy uploads "
                           "them\n";
  const size_t at = r.err.find(note);
  ASSERT_NE(at, std::string::npos) << r.err;
  std::optional<testing::Summary> summary = testing::parseSummary(r.err.substr(at + note.size()));
  ASSERT_TRUE(summary.has_value());
  EXPECT_TRUE(summary->firstFailure.starts_with("deploy of site-a: deploy stopped: " + silent))
      << summary->firstFailure;
  // Every file counted once: uploaded, failed (the index page and sitemap
  // among them), or not compared.
  EXPECT_EQ(summary->deploy, (std::array<int64_t, 6>{2, 2, 9 - leftA, 0, 0, leftA}));
  EXPECT_EQ(summary->notCompared, 8);

  server_->resume();
  RunResult again = deploy();
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  expectBucketsEqualFolders(*server_, dir_.file("project/out"));
}

// A server that answers every request slowly, a few bytes at a time, is not
// taken for one that stopped: no gap reaches stall_seconds, though the
// deploy, and a listing alone, take longer.
TEST_F(DeployTest, ASlowButSteadyServerIsNotTakenForAStoppedOne) {
  // A busy machine stretches both the pauses and the bound alike.
  const int64_t scale = testing::hangTimeout(std::chrono::seconds(1)).count();
  testing::LoopbackProxy proxy(
      server_->endpoint(), {.pause = std::chrono::milliseconds(150 * scale), .pieceBytes = 128});
  const int64_t stall = 2 * scale;
  writeConfig(R"(, "endpoint": ")" + proxy.endpoint() + R"(", "stall_seconds": )" +
              std::to_string(stall));
  for (int run = 0; run < 2; ++run) {
    const auto start = std::chrono::steady_clock::now();
    RunResult r = deploy();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("deploy stopped"), std::string::npos) << r.err;
    EXPECT_EQ(deployLines(r.out).size(), 2u) << r.out;
    // The proxy slows the deploy down enough for the test to mean something.
    EXPECT_GT(took, std::chrono::seconds(stall)) << r.out;
  }
  expectBucketsEqualFolders(*server_, dir_.file("project/out"));
}

// Two rows that deploy different folders to one bucket and prefix would
// replace each other's files there on every run: the deploy refuses them
// before any request, and -check -deploy reports them. Rows that share
// the folder as well are one site.
TEST_F(DeployTest, TwoFoldersOnOneTargetAreRefused) {
  const struct {
    std::string rows;
    std::string clash;  // empty: deployed
  } cases[] = {
      {"media/s,site1,A\nmedia/s,site2,B\n",
       "rows 2 (bucket \"media/s\", folder \"site1\") and 3 (bucket \"media/s\", folder "
       "\"site2\") of CREATE.csv deploy different folders to the same place, media/s/; each would "
       "replace the other's files there"},
      {"site-a,a,A\nmedia,m,B\nsite-a/,./b/../c,C\n",
       "rows 2 (bucket \"site-a\", folder \"a\") and 4 (bucket \"site-a/\", folder \"./b/../c\") "
       "of CREATE.csv deploy different folders to the same place, site-a/; each would replace "
       "the other's files there"},
      {"site-a,a,A\nsite-a,./a,B\n", ""},
  };
  for (const auto& c : cases) {
    testing::writeFile(dir_.file("project/CREATE.csv"), "bucket,foldering,name\n" + c.rows);
    fs::remove_all(dir_.file("project/out"));
    RunResult r = deploy();
    RunResult check = deploy(kSecret, {"-check"});
    if (c.clash.empty()) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(check.status, 0) << check.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.rows;
    EXPECT_NE(r.err.find(" Cannot deploy: " + c.clash + "\n"), std::string::npos) << r.err;
    EXPECT_TRUE(server_->requests().empty()) << c.rows;
    EXPECT_FALSE(testing::exists(dir_.file("project/out"))) << c.rows;
    EXPECT_EQ(check.status, 1) << c.rows;
    EXPECT_NE(check.err.find("bucketpress: cannot deploy: " + c.clash + "\n"), std::string::npos)
        << check.err;
  }
}

}  // namespace
}  // namespace bp
