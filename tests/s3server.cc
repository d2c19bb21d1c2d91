// Copyright 2026 The bucketpress Authors.

#include "tests/s3server.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/testutil.h"

namespace bp::testing {

namespace fs = std::filesystem;

// Runs s3rver as a child process for a test and tells whether tests may skip without it. start
// builds the command line, forks, and waits for the first line on the child's standard output,
// which becomes the endpoint. After that the object deals with the child through signals and
// through the log file that requests() reads. The destructor ends the child and waits for it, also
// when start gives up after the fork.
bool s3ServerRequired() {
  const char* ci = std::getenv("CI");
  // An empty CI and the value "false" count as not set; anything else, even "0", counts as CI.
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

std::unique_ptr<S3Server> S3Server::start(const Options& options, const std::string& directory,
                                          std::string* whyNot) {
  const std::string dir = BP_S3RVER_DIR;
  if (!fs::exists(fs::path(dir) / "node_modules" / "s3rver" / "package.json")) {
    *whyNot = "s3rver is not installed in " + dir + " (scripts/test.sh installs it: npm ci)";
    return nullptr;
  }
  std::error_code ec;
  fs::create_directories(fs::path(directory) / "store", ec);
  std::unique_ptr<S3Server> server(new S3Server());
  server->log_ = (fs::path(directory) / "requests.log").string();

  // s3rver makes its listings' continuation tokens with DES, which
  // OpenSSL 3 only has in its legacy provider.
  std::vector<std::string> args = {"node", "--openssl-legacy-provider", dir + "/serve.js", "--directory", directory + "/store",
                                   "--log", server->log_,
                                   "--key", options.keyId + ":" + options.secret};
  for (const std::string& b : options.buckets) {
    args.push_back("--bucket");
    args.push_back(b);
  }
  for (const std::string& f : options.failFirst) {
    args.push_back("--fail-first");
    args.push_back(f);
  }
  if (!options.stopAfter.empty()) {
    args.push_back("--stop-after");
    args.push_back(options.stopAfter);
  }
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) {
    *whyNot = "pipe failed";
    return nullptr;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its copy of in[1], or its standard input would not reach end of file
    // when the parent closes its end.
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("node", argv.data());
    // _exit skips the exit handlers and the buffered output that fork copied from the parent.
    _exit(127);
  }
  close(in[0]);
  // Kept open here, this write end would stop read from seeing end of file when the child dies
  // early.
  close(out[1]);
  server->pid_ = pid;
  server->stdinFd_ = in[1];

  // The first line is the address it listens on.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + testing::hangTimeout(std::chrono::seconds(30));
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // Short waits, so that the deadline is looked at again even when the child says nothing.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (line.find('\n') == std::string::npos) {
    *whyNot = "s3rver did not start (is node installed?)";
    return nullptr;  // the destructor stops the process
  }
  line.resize(line.find('\n'));
  server->endpoint_ = "http://" + line;
  return server;
}

S3Server::~S3Server() {
  if (pid_ <= 0) return;
  close(stdinFd_);
  kill(pid_, SIGTERM);
  kill(pid_, SIGCONT);  // a stopped server takes its SIGTERM once continued
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::vector<std::string> S3Server::requests() const {
  std::vector<std::string> lines;
  // Opened anew on each call; with no log file, as after clearRequests, the result is empty.
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void S3Server::resume() { kill(pid_, SIGCONT); }

void S3Server::clearRequests() {
  std::error_code ec;
  fs::remove(log_, ec);
}

}  // namespace bp::testing
