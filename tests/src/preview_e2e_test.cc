// Copyright 2026 The bucketpress Authors.
//
// The preview (-serve) through the real binary: it exports into a folder of
// its own for its own address, serves the sites there by bucket, answers
// hostile paths with 404 without leaving the site folders, and stops with
// status 0 on SIGTERM.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "src/preview.h"
#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sends `request` as it stands to 127.0.0.1:`port`; returns the whole
// answer, or "" when nothing could be sent.
std::string sendRaw(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string get(int port, const std::string& target, const std::string& method = "GET") {
  return sendRaw(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

int statusOf(const std::string& answer) {
  return answer.size() > 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : -1;
}

std::string header(const std::string& answer, const std::string& name) {
  const size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t begin = at + name.size() + 4;
  return answer.substr(begin, answer.find("\r\n", begin) - begin);
}

// A project of two sites whose folders are not named like their buckets,
// one of them under a key prefix, and an earlier real export.
class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::writeFile(file("config.json"),
                       R"({"split_size": 2, "export_folder": "out", "data_folder": "data",
                           "inject_folder": "inject", "memory": {"batch_size": 4},
                           "export": {"generate_sitemap": true, "related_seed": 3}})");
    testing::writeFile(file("CREATE.csv"),
                       "bucket,foldering,name\nhome-ideas,site-one,Ann\nmedia/blog,two,Ben\n");
    std::string sql =
        "CREATE TABLE posts (id INTEGER PRIMARY KEY, keyword TEXT, slug TEXT, images TEXT, "
        "ai_title TEXT, ai_content TEXT, created_at TEXT);";
    for (int i = 1; i <= 4; ++i) {
      sql += "INSERT INTO posts VALUES (" + std::to_string(i) + ", 'k', 'a" + std::to_string(i) +
             "', '[{\"image_url\":\"x\"}]', NULL, '<p>c</p>', '2024-01-01');";
    }
    testing::makeDatabase(file("data/posts.db"), sql);
    testing::writeFile(file("templates/modern.gohtml"),
                       "<html><head>{{.InjectHeader}}</head><body>{{.Title}}</body></html>");
    testing::writeFile(file("templates/index.gohtml"), "{{range .Articles}}{{.Slug}} {{end}}");
    testing::writeScripts(file("inject"));
    testing::writeFile(file("secret.txt"), "not for the web");
    testing::writeFile(file("out/site-one/old.html"), "the real export");
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string file(const std::string& rel) const { return dir_.file(rel); }

  // Starts the tool with -serve on a free port; returns the port, or -1.
  int start() {
    fs::copy_file(BP_BINARY, file("bucketpress"), fs::copy_options::overwrite_existing);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir_.path().c_str()) != 0) _exit(127);
      FILE* out = std::freopen("serve.out", "w", stdout);
      FILE* err = std::freopen("serve.err", "w", stderr);
      if (out == nullptr || err == nullptr) _exit(127);
      ::execl("./bucketpress", "./bucketpress", "-serve", "127.0.0.1:0", nullptr);
      _exit(127);
    }
    static const std::regex kAddress("Preview of \\d+ sites? at http://127\\.0\\.0\\.1:(\\d+)/ ");
    const auto deadline = std::chrono::steady_clock::now() + testing::hangTimeout(std::chrono::seconds(30));
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch m;
      const std::string out = fs::exists(file("serve.out")) ? testing::readFile(file("serve.out")) : "";
      if (std::regex_search(out, m, kAddress)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

  // Sends SIGTERM; returns the exit status.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir_;
  pid_t pid_ = -1;
};

TEST_F(ServeTest, ServesThePreviewByBucketAndNothingElse) {
  const int port = start();
  ASSERT_GT(port, 0) << testing::readFile(file("serve.err"));
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  // The real export is left alone; the preview's pages name the preview.
  EXPECT_EQ(testing::readFile(file("out/site-one/old.html")), "the real export");
  EXPECT_FALSE(fs::exists(file("out/site-one/a1.html")));
  const std::string page = testing::readFile(file("out.preview/site-one/a1.html"));
  EXPECT_NE(page.find(origin + "/home-ideas/ars.js"), std::string::npos) << page;

  const std::string landing = get(port, "/");
  EXPECT_EQ(statusOf(landing), 200);
  EXPECT_NE(landing.find("href=\"/home-ideas/index.html\""), std::string::npos) << landing;
  EXPECT_NE(landing.find("href=\"/media/blog/index.html\""), std::string::npos) << landing;

  const struct {
    const char* target;
    const char* type;
    const char* body;  // a part of it
  } served[] = {
      {"/home-ideas/a1.html", "text/html; charset=utf-8", "<body>"},
      {"/home-ideas/index.html", "text/html; charset=utf-8", "a1 a2"},
      {"/home-ideas/ars.js", "text/javascript", "// js"},
      {"/home-ideas/robots.txt", "text/plain; charset=utf-8", "Sitemap: "},
      {"/home-ideas/sitemap.xml", "application/xml", "/home-ideas/a2.html"},
      {"/media/blog/a3.html", "text/html; charset=utf-8", "<body>"},
      {"/media/blog/sitemap.xml", "application/xml", "/media/blog/a4.html"},
  };
  for (const auto& s : served) {
    SCOPED_TRACE(s.target);
    const std::string answer = get(port, s.target);
    EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 200);
    EXPECT_EQ(header(answer, "Content-Type"), s.type);
    EXPECT_NE(answer.find(s.body), std::string::npos);
    const std::string head = get(port, s.target, "HEAD");
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_EQ(head.find(s.body), std::string::npos);
  }

  // A link inside a site folder that leads out of it, and one that stays.
  ASSERT_EQ(::symlink(file("secret.txt").c_str(), file("out.preview/site-one/leak.html").c_str()), 0);
  ASSERT_EQ(::symlink("a1.html", file("out.preview/site-one/same.html").c_str()), 0);
  EXPECT_EQ(statusOf(get(port, "/home-ideas/same.html")), 200);
  for (const char* hostile : {
           "/home-ideas/../config.json",
           "/home-ideas/../../secret.txt",
           "/home-ideas/%2e%2e/%2e%2e/secret.txt",
           "/home-ideas/%2E%2E/config.json",
           "/home-ideas/..%2f..%2fsecret.txt",
           "/home-ideas/..%5c..%5csecret.txt",
           "/home-ideas/a1.html%00.txt",
           "/home-ideas/leak.html",
           "/home-ideas/",
           "/home-ideas",
           "/home-ideas//a1.html",
           "/home-ideas/./a1.html",
           "/media/blog/../../out.preview/site-one/a1.html",
           "/media/a3.html",
           "/two/a3.html",
           "/site-one/a1.html",
           "/nobucket/a1.html",
           "/home-ideas/missing.html",
           "//etc/passwd",
           "/%2e%2e/secret.txt",
       }) {
    SCOPED_TRACE(hostile);
    const std::string answer = get(port, hostile);
    EXPECT_EQ(statusOf(answer), 404) << answer.substr(0, 200);
    EXPECT_EQ(answer.find("not for the web"), std::string::npos);
  }
  EXPECT_EQ(statusOf(get(port, "/home-ideas/a1.html", "POST")), 405);
  EXPECT_EQ(statusOf(get(port, "/home-ideas/a1.html", "DELETE")), 405);
  // Still serving after all of that.
  EXPECT_EQ(statusOf(get(port, "/media/blog/index.html")), 200);

  EXPECT_EQ(stop(), 0);
  EXPECT_NE(testing::readFile(file("serve.out")).find("Preview stopped.\n"), std::string::npos);
}

TEST(PreviewTest, Addresses) {
  const struct {
    const char* text;
    const char* host;  // nullptr: an error
    int port;
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080}, {"localhost:0", "localhost", 0},
      {"[::1]:9000", "::1", 9000},          {"0.0.0.0:65535", "0.0.0.0", 65535},
      {"127.0.0.1", nullptr, 0},            {":8080", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},           {"127.0.0.1:65536", nullptr, 0},
      {"127.0.0.1:-1", nullptr, 0},         {"127.0.0.1:80x", nullptr, 0},
      {"a b:80", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Result<ServeAddress> a = parseServeAddress(c.text);
    ASSERT_EQ(a.ok(), c.host != nullptr);
    if (!a.ok()) continue;
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
  }
}

TEST(PreviewTest, MalformedAddressIsAnOptionError) {
  TempDir dir;
  testing::RunResult r = testing::runTool(dir.path(), {"-serve", "8080"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("invalid value \"8080\" for flag -serve: ")) << r.err;
}

}  // namespace
}  // namespace bp
