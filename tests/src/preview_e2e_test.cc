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
#include <memory>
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

// Returns the whole answer as text, with status line, headers and body; the helpers below take it
// apart.
std::string get(int port, const std::string& target, const std::string& method = "GET") {
  return testing::httpGet(port, target, method);
}

// "HTTP/1.1 " is 9 characters long, so the three digits of the status begin at offset 9. Anything
// shorter or of another form, such as an empty answer, gives -1, which equals no expected status.
int statusOf(const std::string& answer) {
  return answer.size() > 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : -1;
}

// The search includes the line break before the name, so "Type" does not match inside
// "Content-Type". The 4 added to the name's length are that line break and the colon with its
// space. The name must be spelled as the server writes it, and an absent header gives an empty
// string.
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
    // With a split size of 2 the four articles are shared out evenly: a1 and a2 go to home-ideas
    // in the folder site-one, a3 and a4 to media/blog in the folder two. The expected paths and
    // slugs below rest on this.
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
    // This file lies in the project but outside every site folder. Its text is what the hostile
    // requests must never bring back.
    testing::writeFile(file("secret.txt"), "not for the web");
    testing::writeFile(file("out/site-one/old.html"), "the real export");
  }

  std::string file(const std::string& rel) const { return dir_.file(rel); }

  // Starts the tool with -serve on a free port; returns the port, or -1.
  int start() {
    serve_ = std::make_unique<testing::ServeProcess>(dir_.path());
    return serve_->port();
  }

  // Sends `signal` (SIGTERM unless given); returns the exit status.
  int stop(int signal = SIGTERM) { return serve_->stop(signal); }

  // Members are destroyed in reverse order, so serve_ goes before dir_ and the server's process
  // object is gone before the folder it was started in.
  TempDir dir_;
  std::unique_ptr<testing::ServeProcess> serve_;
};

TEST_F(ServeTest, ServesThePreviewByBucketAndNothingElse) {
  const int port = start();
  // A port of -1 means that the server did not start. Stopping here, with its error output shown,
  // is clearer than a series of failed requests.
  ASSERT_GT(port, 0) << testing::readFile(file("serve.err"));
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  // The real export is left alone; the preview's pages name the preview.
  EXPECT_EQ(testing::readFile(file("out/site-one/old.html")), "the real export");
  // The new pages must go to out.preview and not to the configured export folder, where only the
  // old file may be found.
  EXPECT_FALSE(fs::exists(file("out/site-one/a1.html")));
  // The script link carries the preview's own address and the bucket name, not the folder name
  // site-one, so the page loads its script from this server.
  const std::string page = testing::readFile(file("out.preview/site-one/a1.html"));
  EXPECT_NE(page.find(origin + "/home-ideas/ars.js"), std::string::npos) << page;

  const std::string landing = get(port, "/");
  EXPECT_EQ(statusOf(landing), 200);
  EXPECT_NE(landing.find("href=\"/home-ideas/index.html\""), std::string::npos) << landing;
  EXPECT_NE(landing.find("href=\"/media/blog/index.html\""), std::string::npos) << landing;
  EXPECT_NE(landing.find("Ann Ideas"), std::string::npos) << landing;
  // The 3 pages are the two articles of the site and its index page.
  EXPECT_NE(landing.find("style modern · 3 pages"), std::string::npos) << landing;
  EXPECT_EQ(statusOf(get(port, "/favicon.ico")), 200);

  // The paths begin with the bucket, including its key prefix, and never with the folder name. A
  // path that ends in a slash is answered with the index page of that site.
  const struct {
    const char* target;
    const char* type;
    const char* body;  // a part of it
  } served[] = {
      {"/home-ideas/a1.html", "text/html; charset=utf-8", "<body>"},
      {"/home-ideas/index.html", "text/html; charset=utf-8", "a1 a2"},
      {"/home-ideas/", "text/html; charset=utf-8", "a1 a2"},
      {"/media/blog/", "text/html; charset=utf-8", "a3 a4"},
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
    // HEAD must give the same status as GET but no body, so the part found above must be missing
    // here.
    const std::string head = get(port, s.target, "HEAD");
    EXPECT_EQ(statusOf(head), 200);
    EXPECT_EQ(head.find(s.body), std::string::npos);
  }

  // A link inside a site folder that leads out of it, and one that stays.
  ASSERT_EQ(::symlink(file("secret.txt").c_str(), file("out.preview/site-one/leak.html").c_str()), 0);
  ASSERT_EQ(::symlink("a1.html", file("out.preview/site-one/same.html").c_str()), 0);
  EXPECT_EQ(statusOf(get(port, "/home-ideas/same.html")), 200);
  // The paths try parent steps in plain and percent-encoded form, encoded slashes and backslashes,
  // a zero byte, the link that leads out, and doubled slashes and "." steps. Others use the
  // reserved __bucketpress prefix, a folder name in place of the bucket (/two/, /site-one/) or a
  // bucket without its key prefix (/media/a3.html). All get the same 404 as a page that does not
  // exist.
  for (const char* hostile : {
           "/home-ideas/../config.json",
           "/home-ideas/../../secret.txt",
           "/home-ideas/%2e%2e/%2e%2e/secret.txt",
           "/home-ideas/%2E%2E/config.json",
           "/home-ideas/..%2f..%2fsecret.txt",
           "/home-ideas/..%5c..%5csecret.txt",
           "/home-ideas/a1.html%00.txt",
           "/home-ideas/leak.html",
           "/home-ideas/missing/",
           "/__bucketpress/events/../../secret.txt",
           "/__bucketpress/secret.txt",
           "/home-ideas/.bucketpress/",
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
  // A bucket without its slash is one level up from its index page.
  const std::string redirect = get(port, "/media/blog");
  // A browser resolves relative links against the last slash of the address. Without the redirect,
  // links on the index page would be looked up under /media/ and not under /media/blog/.
  EXPECT_EQ(statusOf(redirect), 301);
  EXPECT_EQ(header(redirect, "Location"), "/media/blog/");
  // Only GET and HEAD are tried with success in these tests; other methods get 405 even on paths
  // that exist, the event stream included.
  EXPECT_EQ(statusOf(get(port, "/home-ideas/a1.html", "POST")), 405);
  EXPECT_EQ(statusOf(get(port, std::string(kPreviewEvents), "POST")), 405);
  EXPECT_EQ(statusOf(get(port, "/home-ideas/a1.html", "DELETE")), 405);
  // Still serving after all of that.
  EXPECT_EQ(statusOf(get(port, "/media/blog/index.html")), 200);

  EXPECT_EQ(stop(), 0);
  EXPECT_NE(testing::readFile(file("serve.out")).find("Preview stopped.\n"), std::string::npos);
}

// A connection to the event stream whose events are read as they come.
class EventStream {
 public:
  // Sends its request at once and leaves the answer to nextRebuild. If connecting or writing
  // fails, fd_ becomes -1, nextRebuild finds no event and returns false, and the destructor closes
  // nothing.
  explicit EventStream(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port and address go into the structure in network byte order, whatever order the machine
    // uses.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET " + std::string(kPreviewEvents) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~EventStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits for the next "rebuilt" event; false when none comes in time.
  bool nextRebuild() {
    const auto deadline =
        std::chrono::steady_clock::now() + testing::hangTimeout(std::chrono::seconds(10));
    while (std::chrono::steady_clock::now() < deadline) {
      // The search runs over all text received so far, so an event cut in two by separate reads is
      // found once its second part arrives. Moving seen_ one past the hit keeps an event from
      // being reported twice, and two events that come in one read are handed out by two calls.
      if (const size_t at = text_.find("event: rebuilt\n", seen_); at != std::string::npos) {
        seen_ = at + 1;
        return true;
      }
      // Without this limit of 100 ms, read could block for good on a silent stream. With it, read
      // returns -1 and the loop looks at the deadline again.
      timeval tv{0, 100000};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char buf[4096];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      // Zero means that the server has closed the stream, so no further event can come. A negative
      // result, such as a timeout, just leads to the next round.
      if (n == 0) return false;
      if (n > 0) text_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  const std::string& text() const { return text_; }

 private:
  int fd_ = -1;
  std::string text_;
  size_t seen_ = 0;
};

// The first empty line ends the headers, and the 4 skips its two line breaks. Without one the body
// is taken as empty.
std::string bodyOf(const std::string& answer) {
  const size_t at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

TEST_F(ServeTest, RebuildsAfterEachEditAndShowsErrorsInTheBrowser) {
  const int port = start();
  ASSERT_GT(port, 0) << testing::readFile(file("serve.err"));
  // The stream is opened before the first edit, so that the event of that rebuild has a listener.
  EventStream events(port);
  const std::string before = get(port, "/home-ideas/a1.html");
  EXPECT_EQ(header(get(port, std::string(kPreviewEvents), "HEAD"), "Content-Type"),
            "text/event-stream");
  // The page as served carries the reload script and its ETag; the file
  // does not.
  EXPECT_NE(bodyOf(before).find("new EventSource(\"/__bucketpress/events\")"), std::string::npos)
      << before;
  // The script holds the tag of the page it came with, equal to the ETag header, so the page can
  // tell whether a later answer is a different one.
  EXPECT_NE(bodyOf(before).find("const tag='" + header(before, "ETag") + "'"), std::string::npos);
  EXPECT_TRUE(bodyOf(before).ends_with("</script>\n</body></html>")) << bodyOf(before);
  // The script is added while serving. The exported file stays free of it, so the preview's files
  // hold what the export wrote.
  EXPECT_EQ(testing::readFile(file("out.preview/site-one/a1.html")).find("EventSource"),
            std::string::npos);

  const std::string tpl = file("templates/modern.gohtml");
  // The order matters, as each edit starts from the state the one before left. The first rewrites
  // all 4 article pages. A template that does not load fails the rebuild as a whole, while one
  // that fails in rendering gives 4 failed pages. The last edit restores the text of the first,
  // and its 4 pages count as unchanged because the failed rebuilds left the written files as they
  // were. "MARK K" comes from the keyword k, since the articles have no title.
  const struct {
    const char* name;
    std::string templateText;
    int status;
    std::vector<std::string> holds;  // in the page's body
    std::string line;                // the console's line for the rebuild
  } edits[] = {
      {"an edit", "<html><body>MARK {{.Title}}</body></html>", 200, {"MARK K"},
       "Rebuilt after templates/modern.gohtml changed: 4 pages written, 0 unchanged, 0 failed, "},
      {"a template that does not load", "<html><body>\n{{if}}\n</body></html>", 500,
       {"template engine error: error parsing templates: template: modern.gohtml:2: missing "
        "value for if",
        "<h2>templates/modern.gohtml, line 2</h2>", "<span class=\"at\"><b>2</b>{{if}}</span>"},
       "Rebuild after templates/modern.gohtml changed failed: template engine error: "},
      {"a page that does not render", "<html><body>{{.Nope}}</body></html>", 500,
       {"error rendering a1: error rendering template modern.gohtml: template: modern.gohtml:1:14: "
        "executing &#34;modern.gohtml&#34; at &lt;.Nope&gt;",
        "<span class=\"at\"><b>1</b>&lt;html&gt;"},
       "Rebuilt after templates/modern.gohtml changed: 0 pages written, 0 unchanged, 4 failed, "},
      {"the fix", "<html><body>MARK {{.Title}}</body></html>", 200, {"MARK K"},
       "Rebuilt after templates/modern.gohtml changed: 0 pages written, 4 unchanged, 0 failed, "},
  };
  std::string etag = header(before, "ETag");
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    testing::writeFile(tpl, e.templateText);
    // The event marks the end of the rebuild. A request sent before it could still get the page
    // from before the edit.
    ASSERT_TRUE(events.nextRebuild()) << events.text();
    const std::string answer = get(port, "/home-ideas/a1.html");
    EXPECT_EQ(statusOf(answer), e.status) << answer;
    for (const std::string& part : e.holds) {
      EXPECT_NE(bodyOf(answer).find(part), std::string::npos) << part << "\n" << bodyOf(answer);
    }
    // Every answer carries the script, so that a page with an error comes
    // back by itself once the error is fixed; its ETag tells the change.
    EXPECT_NE(bodyOf(answer).find("EventSource"), std::string::npos);
    // The tag is compared with that of the previous answer, not of the first one. A change from
    // page to error, from one error to another and back to the page must each be visible to the
    // waiting browser.
    EXPECT_NE(header(answer, "ETag"), etag);
    etag = header(answer, "ETag");
    // The expected text stops after the count of failed pages; what the console prints after it is
    // not compared.
    EXPECT_NE(serve_->out().find(e.line), std::string::npos) << serve_->out();
  }
  EXPECT_EQ(stop(), 0);
}

// Clients that open a connection and send half a request, an idle
// keep-alive connection and an open event stream hold no thread that a
// normal request needs, and keep no stop waiting.
TEST_F(ServeTest, SlowClientsStallNothing) {
  const int port = start();
  ASSERT_GT(port, 0) << testing::readFile(file("serve.err"));
  // The descriptor belongs to the test, which closes it at the end. Until then the connection
  // stays open on purpose.
  auto connectTo = [&] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  };
  std::vector<int> slow;
  // Each request breaks off inside its Host header, so the server keeps waiting for the rest on 50
  // connections at once.
  for (int i = 0; i < 50; ++i) {
    const int fd = connectTo();
    const std::string half = "GET /home-ideas/a1.html HTTP/1.1\r\nHost: 127.0";
    EXPECT_EQ(::write(fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    slow.push_back(fd);
  }
  const int idle = connectTo();
  // This request is complete, but its answer is never read and the connection is not closed. Under
  // HTTP/1.1 it stays open for a further request.
  const std::string keepAlive = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  EXPECT_EQ(::write(idle, keepAlive.data(), keepAlive.size()), static_cast<ssize_t>(keepAlive.size()));
  EventStream events(port);
  // Gives the server time to take up the open connections before the measuring starts; otherwise
  // the request below might be served ahead of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(statusOf(get(port, "/home-ideas/a2.html")), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::hangTimeout(std::chrono::seconds(1)));

  started = std::chrono::steady_clock::now();
  // SIGINT is what Ctrl-C sends, and it must end the preview with status 0 like SIGTERM. The slow,
  // idle and event connections are all still open here and are closed only afterwards, so the time
  // measured includes them.
  EXPECT_EQ(stop(SIGINT), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, testing::hangTimeout(std::chrono::seconds(1)));
  EXPECT_NE(serve_->out().find("Preview stopped.\n"), std::string::npos);
  for (int fd : slow) ::close(fd);
  ::close(idle);
}

// Both host and port are required, and the port must be a plain number from 0 to 65535. An IPv6
// host is written in brackets, which are not part of the result: "[::1]:9000" gives "::1" and
// 9000. In rows without a host an error is expected, and the port there is not looked at.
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
  // "8080" has no host and no colon. The folder holds no config.json, so status 2 also shows that
  // the address is checked before the project is read.
  testing::RunResult r = testing::runTool(dir.path(), {"-serve", "8080"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("invalid value \"8080\" for flag -serve: ")) << r.err;
}

}  // namespace
}  // namespace bp
