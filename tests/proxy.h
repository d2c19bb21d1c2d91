// Copyright 2026 The bucketpress Authors.
//
// A proxy on the loopback in front of a real local server, for the tests of
// a server in trouble: it can take the first connections and never answer
// on them (a server that stopped answering), and pass the server's answers
// on slowly, in small pieces (a slow but steady server). It stops with the
// object.

#ifndef BUCKETPRESS_TESTS_PROXY_H_
#define BUCKETPRESS_TESTS_PROXY_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace bp::testing {

class LoopbackProxy {
 public:
  struct Options {
    int held = 0;  // the first connections, read from and never answered
    // The server's bytes are passed on in pieces of at most `pieceBytes`,
    // `pause` apart; no pause: as they come.
    std::chrono::milliseconds pause{0};
    size_t pieceBytes = 65536;
  };

  /// Listens on a free port of 127.0.0.1; `upstream` is
  /// "http://127.0.0.1:<port>".
  LoopbackProxy(const std::string& upstream, Options options);
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  /// "http://127.0.0.1:<port>".
  const std::string& endpoint() const { return endpoint_; }
  int connections() const { return connections_; }

 private:
  void acceptLoop();
  void pipe(int client);

  const Options options_;
  int upstreamPort_ = 0;
  int listener_ = -1;
  std::string endpoint_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::vector<std::thread> pipes_;  // touched by the acceptor only, until it has ended
  std::vector<int> held_;
};

}  // namespace bp::testing

#endif  // BUCKETPRESS_TESTS_PROXY_H_
