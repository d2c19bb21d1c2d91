// Copyright 2026 The bucketpress Authors.

#include "lib/base/watch.h"

#include "lib/base/fs.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace bp {

namespace {

// Everything that changes what a file holds or which files there are:
// written and closed, modified in place (a database's write-ahead log),
// made, removed, renamed in or out, and the folder itself going away.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

Result<std::unique_ptr<FolderWatch>> FolderWatch::create() {
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) return Status::Error(std::string("inotify: ") + std::strerror(errno));
  const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    // Saved first because close() may set errno itself, and the message must name the eventfd
    // failure.
    const int err = errno;
    ::close(in);
    return Status::Error(std::string("eventfd: ") + std::strerror(err));
  }
  // std::make_unique cannot reach the private constructor, hence the plain new.
  return std::unique_ptr<FolderWatch>(new FolderWatch(in, stop));
}

FolderWatch::FolderWatch(int inotifyFd, int stopFd) : inotifyFd_(inotifyFd), stopFd_(stopFd) {}

FolderWatch::~FolderWatch() {
  ::close(inotifyFd_);
  ::close(stopFd_);
}

void FolderWatch::watch(const std::vector<WatchedFolder>& folders) {
  // Events still queued for a removed watch find no entry in byDescriptor_ afterwards, so
  // readEvents() skips them.
  for (const auto& [wd, at] : byDescriptor_) ::inotify_rm_watch(inotifyFd_, wd);
  byDescriptor_.clear();
  folders_ = folders;
  for (size_t i = 0; i < folders_.size(); ++i) {
    const char* path = sysPath(folders_[i].folder);
    if (path == nullptr) continue;
    const int wd = ::inotify_add_watch(inotifyFd_, path, kEvents | IN_ONLYDIR);
    // Two entries for one folder share its descriptor; the first one's
    // filter is then widened to either's.
    if (wd < 0) continue;
    // inotify returns the same descriptor when a folder is added twice. If entries 0 and 2 name
    // one folder, the descriptor stays mapped to 0, and changes are reported under entry 0's
    // spelling.
    if (auto it = byDescriptor_.find(wd); it != byDescriptor_.end()) {
      auto first = folders_[it->second].wanted;
      auto second = folders_[i].wanted;
      // An unset filter accepts every name, so the union is unset too; calling an empty
      // std::function would throw.
      if (!first || !second) {
        folders_[it->second].wanted = nullptr;
      } else {
        folders_[it->second].wanted = [first, second](std::string_view name) {
          return first(name) || second(name);
        };
      }
      continue;
    }
    byDescriptor_[wd] = i;
  }
}

void FolderWatch::readEvents(std::vector<std::string>* changed) {
  // The kernel writes whole events into the buffer, and the casts below need it aligned for their
  // header.
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: nothing more for now
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Events vary in length: a 16-byte header with a name padded to 16 bytes puts the next one
      // 32 bytes on. Advancing here lets every continue below move on to it.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      auto it = byDescriptor_.find(e->wd);
      if (it == byDescriptor_.end()) continue;
      const WatchedFolder& f = folders_[it->second];
      if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // The folder itself went: what it held changed.
        if (std::find(changed->begin(), changed->end(), f.folder) == changed->end()) {
          changed->push_back(f.folder);
        }
        // The kernel has dropped this watch, so its descriptor is dead; `f` refers into folders_
        // and is not affected by the erase.
        if (e->mask & IN_IGNORED) byDescriptor_.erase(it);
        continue;
      }
      // The name is padded with null bytes, which the view leaves out by ending at the first one.
      // Events about the folder itself carry no name.
      const std::string_view name = e->len > 0 ? std::string_view(e->name) : std::string_view();
      if (name.empty() || (f.wanted && !f.wanted(name))) continue;
      std::string path = joinPath({f.folder, name});
      if (std::find(changed->begin(), changed->end(), path) == changed->end()) {
        changed->push_back(std::move(path));
      }
    }
  }
}

std::vector<std::string> FolderWatch::wait(std::chrono::milliseconds quiet,
                                           std::chrono::milliseconds most) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> changed;
  Clock::time_point first;
  for (;;) {
    int timeout = -1;
    if (!changed.empty()) {
      // With quiet 100 ms and most 500 ms, a change 450 ms after the first leaves min(100, 50) =
      // 50 ms to wait.
      const auto left = std::min<Clock::duration>(quiet, first + most - Clock::now());
      if (left <= Clock::duration::zero()) return changed;
      // Rounded up, since a remainder below 1 ms would otherwise become a timeout of 0 and end the
      // wait early.
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return {};
    // Tested before the timeout and the events, so a stop discards changes gathered so far.
    if (fds[1].revents != 0) return {};
    if (ready == 0) return changed;  // quiet long enough
    if (fds[0].revents != 0) {
      const size_t before = changed.size();
      readEvents(&changed);
      // Set only by the first change that counts, so later ones cannot push back the `most` limit.
      if (before == 0 && !changed.empty()) first = Clock::now();
    }
  }
}

void FolderWatch::stop() {
  // wait() polls this counter but does not read it, so it stays readable and ends later waits too.
  const uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof one);
}

}  // namespace bp
