// Copyright 2026 The bucketpress Authors.
//
// Helpers shared by the tests: a temporary folder that removes itself, file
// helpers, an SQLite database built from SQL text, and running the real
// binary in a project folder.

#ifndef BUCKETPRESS_TESTS_TESTUTIL_H_
#define BUCKETPRESS_TESTS_TESTUTIL_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bp::testing {

/// A fresh folder under the system's temporary folder, removed with all its
/// content when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() joined with `rel`.
  std::string file(const std::string& rel) const;

 private:
  std::string path_;
};

/// Writes `content` to `path`, creating missing parent folders.
void writeFile(const std::string& path, const std::string& content);
/// The whole content of `path`; fails the test when it cannot be read.
std::string readFile(const std::string& path);
bool exists(const std::string& path);

/// Writes the three script files every page links (ars.js, head1.js,
/// head2.js) into the folder `folder`, each "// js".
void writeScripts(const std::string& folder);

/// Every file and folder under `root` (hidden ones included) with its content,
/// "<dir>" for folders; paths relative to `root`.
std::map<std::string, std::string> tree(const std::string& root);

/// The modification time (nanoseconds) of every file under `root`; paths
/// relative to `root`.
std::map<std::string, int64_t> modificationTimes(const std::string& root);

/// Creates the SQLite database `path` and runs `sql` in it.
void makeDatabase(const std::string& path, const std::string& sql);

/// Output of a finished process.
struct RunResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

/// Runs `program` with `args` in folder `cwd`, `input` on standard input
/// (closed at once when empty).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input = "");

/// Copies the tool's binary into `projectDir` (beside config.json, where root
/// discovery looks first) and runs it there with `args`.
RunResult runTool(const std::string& projectDir, const std::vector<std::string>& args,
                  const std::string& input = "");

/// The tool running `-serve 127.0.0.1:0` in `projectDir` (a copy of the
/// binary there, its standard output and error in serve.out and serve.err
/// there); killed when dropped.
class ServeProcess {
 public:
  explicit ServeProcess(std::string projectDir);
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  /// The port it serves on once it says so; -1 when it did not come up.
  int port() const { return port_; }
  /// What it printed on standard output so far.
  std::string out() const;
  /// Sends `signal` and waits; the exit status, -1 when a signal ended it.
  int stop(int signal);

 private:
  std::string dir_;
  int pid_ = -1;
  int port_ = -1;
};

/// Sends `request` as it stands to 127.0.0.1:`port`; returns the whole
/// answer (until the server closes), or "" when nothing could be sent.
std::string httpRequest(int port, const std::string& request);

/// httpRequest of `method` `target` with "Connection: close".
std::string httpGet(int port, const std::string& target, const std::string& method = "GET");

/// The closing summary of an export run, read back from standard error.
struct Summary {
  int64_t sites = 0;
  int64_t pagesWritten = 0;
  int64_t pagesUnchanged = 0;
  int64_t pagesRemoved = 0;
  int64_t pagesFailed = 0;
  // The deploy line's figures: sites deployed and failed; files uploaded,
  // unchanged, deleted and failed. Absent without -deploy.
  std::optional<std::array<int64_t, 6>> deploy;
  int64_t notCompared = 0;   // the deploy line's files not compared; 0 when it names none
  int64_t sitesWithoutPages = 0;  // the sites that exported no page; 0 when none is said
  // The lines that group the failures by cause, without "bucketpress: ".
  std::vector<std::string> causes;
  int64_t failures = 0;       // 0 when the failure line is absent
  int64_t failedPages = 0;    // of the failures, pages, as the failure line says
  int64_t otherFailures = 0;  // and the others
  std::string firstFailure;   // the text after "the first: "
  std::string shard;         // "K/N" of a shard's run, named on every line; else empty
  // The lines before the summary about what the project lacks (a missing
  // script, a style without a template or one that uses the fallback's
  // ContentBody, no article to export), without "bucketpress: ".
  std::vector<std::string> notes;
};

/// Reads `err` when it is exactly the closing summary (its figures line, and
/// the failure line when something failed), after the notes on what the
/// project lacks if any; fails the test and returns nothing otherwise.
std::optional<Summary> parseSummary(const std::string& err);

/// How long a test may wait before it calls something hung: `quiet`, a few
/// times what the wait takes on a quiet machine, multiplied by
/// BP_TEST_TIME_SCALE (a whole number, 1 when unset or not above 1), which a
/// slow or busy machine or a sanitizer build sets. Timeouts guard against
/// hangs only; no test asserts a speed.
std::chrono::seconds hangTimeout(std::chrono::seconds quiet);

}  // namespace bp::testing

#endif  // BUCKETPRESS_TESTS_TESTUTIL_H_
