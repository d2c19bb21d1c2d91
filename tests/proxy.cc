// Copyright 2026 The bucketpress Authors.

#include "tests/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

namespace bp::testing {

// Forwards connections from a loopback port to a local server, with one thread that accepts and
// one per forwarded connection. The constructor parses the upstream port, binds to port 0 so that
// the system picks a free one, and reads the choice back for the endpoint before the accepting
// thread starts. The first connections, as many as `held` says, are parked unanswered; later ones
// go to a pipe thread. Destruction joins the threads before it closes the parked sockets.
LoopbackProxy::LoopbackProxy(const std::string& upstream, Options options) : options_(options) {
  upstreamPort_ = std::stoi(upstream.substr(upstream.rfind(':') + 1));
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot listen on the loopback";
  }
  endpoint_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackProxy::~LoopbackProxy() {
  // The order matters: the flag ends the pipe loops, shutdown wakes a blocked accept, and the
  // acceptor is joined first because it alone adds to pipes_ and held_.
  stop_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  acceptor_.join();
  for (std::thread& t : pipes_) t.join();
  for (int fd : held_) ::close(fd);
}

void LoopbackProxy::acceptLoop() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;  // closed
    if (connections_++ < options_.held) {
      held_.push_back(client);  // read nothing, answer nothing
      continue;
    }
    pipes_.emplace_back([this, client] { pipe(client); });
  }
}

// Copies bytes both ways until either side closes; the server's in pieces
// with pauses when asked to.
void LoopbackProxy::pipe(int client) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
  if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[65536];
    // The 100 ms limit lets a quiet connection notice stop_.
    while (!stop_ && ::poll(fds, 2, 100) >= 0) {
      bool closed = false;
      for (int i = 0; i < 2 && !closed; ++i) {
        if (fds[i].revents == 0) continue;
        const bool fromServer = i == 1;
        const size_t want = fromServer ? std::min(sizeof buf, options_.pieceBytes) : sizeof buf;
        const ssize_t n = ::read(fds[i].fd, buf, want);
        if (fromServer && n > 0 && options_.pause.count() > 0) {
          std::this_thread::sleep_for(options_.pause);
        }
        // End of input, an error and a short write all count as closed; 1 - i is the opposite
        // socket.
        closed = n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<size_t>(n)) != n;
      }
      if (closed) break;
    }
  }
  ::close(server);
  ::close(client);
}

}  // namespace bp::testing
