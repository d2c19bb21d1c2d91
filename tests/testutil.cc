// Copyright 2026 The bucketpress Authors.

#include "tests/testutil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

namespace bp::testing {

namespace fs = std::filesystem;

// Makes the folder at construction. When that fails, the test is marked failed and path_ stays
// empty, which the destructor checks before removing anything.
TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "bptest-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
  // buffer, and tmpl holds the final name afterwards.
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel) const { return (fs::path(path_) / rel).string(); }

void writeFile(const std::string& path, const std::string& content) {
  fs::path p(path);
  // A bare file name has an empty parent path, so there is no folder to create for it.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // A fatal assertion returns from this helper only. The calling test is marked failed but runs
  // on.
  ASSERT_TRUE(f.good()) << "cannot write " << path;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << "cannot read " << path;
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> files;
  // A root that is absent or is a plain file gives an empty map, not a failure.
  if (!fs::is_directory(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Keys are relative to root, so out/f4/p150.html under root out becomes f4/p150.html and trees
    // from different runs compare directly.
    std::string rel = fs::relative(e.path(), root).string();
    files[rel] = e.is_directory() ? "<dir>" : readFile(e.path().string());
  }
  return files;
}

std::map<std::string, int64_t> modificationTimes(const std::string& root) {
  std::map<std::string, int64_t> times;
  if (!fs::is_directory(root)) return times;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Folders are left out: a folder's own time moves whenever an entry is added to it or removed
    // from it.
    if (!e.is_regular_file()) continue;
    struct stat st;
    if (::stat(e.path().c_str(), &st) != 0) continue;
    // Seconds and nanoseconds are joined in one integer: 5 s and 20 ns give 5000000020, so two
    // writes within one second can still differ.
    times[fs::relative(e.path(), root).string()] =
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }
  return times;
}

bool exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow the link, so a dangling symlink counts as existing. A path that
  // cannot be looked up gives false.
  return fs::exists(fs::symlink_status(path, ec));
}

void writeScripts(const std::string& folder) {
  for (const char* js : {"ars.js", "head1.js", "head2.js"}) writeFile(folder + "/" + js, "// js");
}

// An existing file is opened and keeps its tables, so a caller that wants a fresh database removes
// the file first.
void makeDatabase(const std::string& path, const std::string& sql) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK) << path;
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  // The message is copied before sqlite3_free releases it, and the result is asserted only after
  // the close, so a failing statement does not leave the database open.
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

namespace {

// Reads everything from `fd` into `out` until end of file.
void drain(int fd, std::string* out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that every write end of the pipe is closed; a read error other than an
    // interruption ends the loop too. What was read until then is kept.
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fd);
}

}  // namespace

// Starts the child with three pipes, serves all three at the same time, and collects the exit
// status once both outputs have ended.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input) {
  RunResult result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // After dup2 the child needs none of the six originals. If it kept in[1], its own standard
    // input would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers inherited from the test process.
    _exit(127);
  }
  // The parent drops the child's ends. While it still held out[1] or err[1], the drains below
  // would wait forever for end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Writing has its own thread because a pipe holds a limited amount: a child blocked on a full
  // output pipe may stop reading its input. Empty input skips the loop and closes the pipe at
  // once.
  std::thread writer([fd = in[1], input] {
    size_t off = 0;
    while (off < input.size()) {
      ssize_t n = write(fd, input.data() + off, input.size() - off);
      if (n <= 0) break;
      // A write may take only part of the data: if 65536 of 100000 bytes go through, the next call
      // offers the remaining 34464.
      off += static_cast<size_t>(n);
    }
    close(fd);
  });
  // Standard error is read beside standard output. Reading one after the other could deadlock once
  // the child fills the pipe that nobody reads.
  std::thread errReader(drain, err[0], &result.err);
  drain(out[0], &result.out);
  errReader.join();
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

namespace {

// Puts the tool and its preview module, which it loads from beside itself,
// into `dir`. A hard link is enough (the running program's path is the
// link's); copied when the folders are on different file systems.
fs::path placeTool(const std::string& dir) {
  const fs::path dest = fs::path(dir) / "bucketpress";
  for (const auto& [from, to] :
       {std::pair<fs::path, fs::path>(BP_BINARY, dest),
        std::pair<fs::path, fs::path>(BP_PREVIEW_MODULE,
                                      fs::path(dir) / fs::path(BP_PREVIEW_MODULE).filename())}) {
    std::error_code ec;
    // create_hard_link fails when the name is taken, as on a second run in the same folder.
    // Removing drops only this name; the built file it links to keeps its content.
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    // The copy resets ec, so the check below judges the last method tried, not the failed link.
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "cannot copy " << from << ": " << ec.message();
  }
  return dest;
}

}  // namespace

RunResult runTool(const std::string& projectDir, const std::vector<std::string>& args,
                  const std::string& input) {
  const fs::path dest = placeTool(projectDir);
  return runProgram(dest.string(), args, projectDir, input);
}

std::string httpRequest(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    // Reads until the server closes the connection, so a request that lets it stay open would keep
    // this loop waiting.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string httpGet(int port, const std::string& target, const std::string& method) {
  return httpRequest(port, method + " " + target +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// Starts the server on a port the system picks, then polls its output until the address line shows
// the number. If the process exits first or the deadline passes, port_ stays -1.
ServeProcess::ServeProcess(std::string projectDir) : dir_(std::move(projectDir)) {
  placeTool(dir_);
  std::error_code ec;
  // An address line left by an earlier server in this folder could otherwise be read before the
  // new child truncates the file.
  fs::remove(fs::path(dir_) / "serve.out", ec);
  pid_ = ::fork();
  if (pid_ == 0) {
    if (::chdir(dir_.c_str()) != 0) _exit(127);
    FILE* out = std::freopen("serve.out", "w", stdout);
    FILE* err = std::freopen("serve.err", "w", stderr);
    if (out == nullptr || err == nullptr) _exit(127);
    ::execl("./bucketpress", "./bucketpress", "-serve", "127.0.0.1:0", nullptr);
    _exit(127);
  }
  // The slash and space after the digits must be there too, so a half-written line cannot yield a
  // shortened port number.
  static const std::regex kAddress("Preview of \\d+ sites? at http://127\\.0\\.0\\.1:(\\d+)/ ");
  const auto deadline = std::chrono::steady_clock::now() + hangTimeout(std::chrono::seconds(30));
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    const std::string text = out();
    if (std::regex_search(text, m, kAddress)) {
      port_ = std::stoi(m[1]);
      return;
    }
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once it has exited, this call reaps it, and pid_
    // becomes -1 so that the destructor does not signal a process id that may be reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Reads the file anew at each call. A file not yet created gives an empty string, where readFile
// would fail the test; the constructor polls before the child may have opened it.
std::string ServeProcess::out() const {
  const std::string path = dir_ + "/serve.out";
  std::ifstream f(path, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

// Blocks until the process ends. Afterwards pid_ is -1, so a second call returns -1 and the
// destructor has nothing left to kill.
int ServeProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Peels the text in steps: notes off the front, the shard name off each line, the deploy line out
// of the middle. What remains must match kSummary from end to end, so an unexpected line fails the
// test.
std::optional<Summary> parseSummary(const std::string& err) {
  static const std::regex kSummary(
      "bucketpress: (\\d+) sites? exported, \\d+ pages?: (\\d+) written, (\\d+) unchanged, "
      "(\\d+) removed, (\\d+) failed, \\d+\\.\\d\\d s \\(\\d+ pages/s\\)\n"
      "(?:bucketpress: (\\d+) of \\d+ sites? exported no page\n)?"
      "((?:bucketpress: (?:\\d+ pages? failed|\\d+ other failures?|\\d+ sites? not deployed "
      "in full|\\d+ more failures? of other causes)[^\n]*\n)*)"
      "(bucketpress: (\\d+) failures? \\((\\d+) pages?, (\\d+) other\\), all in the "
      "warnings(?: and errors)? above; the first: ([^\n]*)\n)?");
  static const std::regex kDeployLine(
      "bucketpress: (\\d+) sites? deployed, (\\d+) failed: (\\d+) files? uploaded, (\\d+) "
      "unchanged, (\\d+) deleted, (\\d+) failed(?:, (\\d+) not compared)?, \\d+\\.\\d\\d s\n");
  // The notes on what the project lacks come first.
  static const std::regex kNote(
      "^bucketpress: (script [^\n]* is missing: every page links it, and no site gets a copy|"
      "style [^\n]* has no template[: ][^\n]*|"
      "template [^\n]* uses .ContentBody, [^\n]*|"
      "no article to export: [^\n]*|"
      "\\d+ of \\d+ pages? are in no sitemap[^\n]*)\n");
  std::vector<std::string> notes;
  std::string plain = err;
  // The pattern is anchored at the start, so each pass takes the first line and erases it, until
  // the first line is no note.
  for (std::smatch n; std::regex_search(plain, n, kNote);) {
    notes.push_back(n[1]);
    plain.erase(0, static_cast<size_t>(n.length(0)));
  }
  // A shard's run names the shard on every line, after "bucketpress: ".
  static const std::regex kShard("^bucketpress: shard (\\d+/\\d+): ");
  std::string shard;
  if (std::smatch sh; std::regex_search(plain, sh, kShard)) {
    shard = sh[1];
    const std::string named = "bucketpress: shard " + shard + ": ";
    // Only the shard found on the first line is removed. A line naming another shard keeps its
    // prefix and then fails the full match.
    for (size_t at = 0; (at = plain.find(named, at)) != std::string::npos;) {
      plain.replace(at, named.size(), "bucketpress: ");
    }
  }
  // The deploy line, second when there is one, is read apart.
  std::string rest = plain;
  std::optional<std::array<int64_t, 6>> deploy;
  int64_t notCompared = 0;
  // With no newline, find gives npos and adding 1 wraps to 0, which means there is no second line.
  if (size_t second = plain.find('\n') + 1; second != 0 && second < plain.size()) {
    const size_t end = plain.find('\n', second);
    const std::string line =
        plain.substr(second, end == std::string::npos ? end : end + 1 - second);
    std::smatch d;
    if (std::regex_match(line, d, kDeployLine)) {
      deploy.emplace();
      // Capture group 0 is the whole match, so groups 1 to 6 fill elements 0 to 5.
      for (size_t i = 0; i < 6; ++i) (*deploy)[i] = std::stoll(d[i + 1]);
      if (d[7].matched) notCompared = std::stoll(d[7]);
      rest = plain.substr(0, second) + plain.substr(second + line.size());
    }
  }
  std::smatch m;
  if (!std::regex_match(rest, m, kSummary)) {
    ADD_FAILURE() << "standard error is not the closing summary:\n" << err;
    return std::nullopt;
  }
  Summary s;
  s.notes = std::move(notes);
  s.shard = shard;
  s.deploy = deploy;
  s.notCompared = notCompared;
  s.sites = std::stoll(m[1]);
  s.pagesWritten = std::stoll(m[2]);
  s.pagesUnchanged = std::stoll(m[3]);
  s.pagesRemoved = std::stoll(m[4]);
  s.pagesFailed = std::stoll(m[5]);
  if (m[6].matched) s.sitesWithoutPages = std::stoll(m[6]);
  const std::string causes = m[7];
  // Each cause line ends in a newline. The 13 skipped characters are the prefix, so a line
  // starting at 0 is stored from position 13 up to its newline.
  for (size_t at = 0, end; (end = causes.find('\n', at)) != std::string::npos; at = end + 1) {
    s.causes.push_back(causes.substr(at + 13, end - at - 13));  // without "bucketpress: "
  }
  // Group 8 is the whole optional failure line and groups 9 to 12 lie inside it, so they are
  // converted only when it matched.
  if (m[8].matched) {
    s.failures = std::stoll(m[9]);
    s.failedPages = std::stoll(m[10]);
    s.otherFailures = std::stoll(m[11]);
    s.firstFailure = m[12];
    // The words add up.
    EXPECT_EQ(s.failedPages + s.otherFailures, s.failures) << err;
    EXPECT_EQ(s.failedPages, s.pagesFailed) << err;
  }
  return s;
}

std::chrono::seconds hangTimeout(std::chrono::seconds quiet) {
  const char* text = std::getenv("BP_TEST_TIME_SCALE");
  const long scale = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
  // The factor is held between 1 and 1000: a scale of 4 turns 30 s into 120 s, while 0, a negative
  // number or text that is no number leaves 30 s.
  return quiet * std::max(1L, std::min(scale, 1000L));
}

}  // namespace bp::testing
