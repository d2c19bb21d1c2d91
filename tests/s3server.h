// Copyright 2026 The bucketpress Authors.
//
// A real local S3 server for one test: s3rver (npm, tests/s3rver), started
// on 127.0.0.1 on a free port and stopped when the object goes away.

#ifndef BUCKETPRESS_TESTS_S3SERVER_H_
#define BUCKETPRESS_TESTS_S3SERVER_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace bp::testing {

class S3Server {
 public:
  struct Options {
    std::vector<std::string> buckets;  // made before the server listens
    std::string keyId = "bp-test-key";
    std::string secret = "bp-test:secret/9f2c41";  // ":" and "/" as real secrets have
    // "N:TEXT" each: the first N requests whose path contains TEXT get 500.
    std::vector<std::string> failFirst;
    // "N:TEXT": once its answer to the Nth request whose path contains TEXT
    // has gone out, the server stops (SIGSTOP) until resume().
    std::string stopAfter;
  };

  /// Starts a server whose objects live under `directory`. Null, with the
  /// reason in `*whyNot`, when node or the installed s3rver package is
  /// missing or the server does not come up.
  static std::unique_ptr<S3Server> start(const Options& options, const std::string& directory,
                                         std::string* whyNot);
  ~S3Server();
  S3Server(const S3Server&) = delete;
  S3Server& operator=(const S3Server&) = delete;

  /// "http://127.0.0.1:<port>".
  const std::string& endpoint() const { return endpoint_; }

  /// One line per request answered so far: "<method> <path> <status>
  /// <content-type or ->", the path decoded ("/bucket/key").
  std::vector<std::string> requests() const;
  /// Forgets the requests logged so far.
  void clearRequests();

  /// Continues a server that stopped itself (Options::stopAfter).
  void resume();

 private:
  S3Server() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string endpoint_;
  std::string log_;
};

/// True where the tests must not skip for want of s3rver: on CI (the
/// environment variable CI set), where the test script installs it.
bool s3ServerRequired();

}  // namespace bp::testing

/// In a test or SetUp: starts `var` (a std::unique_ptr<S3Server>), or skips
/// the test with the reason, or fails it on CI.
#define BP_START_S3SERVER(var, options, directory)                                      \
  do {                                                                                  \
    std::string whyNot_;                                                                \
    var = ::bp::testing::S3Server::start(options, directory, &whyNot_);                 \
    if (!var) {                                                                         \
      if (::bp::testing::s3ServerRequired()) FAIL() << whyNot_;                         \
      GTEST_SKIP() << whyNot_;                                                          \
    }                                                                                   \
  } while (0)

#endif  // BUCKETPRESS_TESTS_S3SERVER_H_
