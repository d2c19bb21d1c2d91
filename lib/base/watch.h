// Copyright 2026 The bucketpress Authors.
//
// Waiting for changes to the files of a few folders, with the kernel's file
// notification (inotify): no polling, and a burst of saves (an editor that
// writes a temporary file and renames it, a tool that rewrites a dozen
// files) comes back as one change.
//
// Thread safety: one thread waits; stop() may be called from any thread.

#ifndef BUCKETPRESS_LIB_BASE_WATCH_H_
#define BUCKETPRESS_LIB_BASE_WATCH_H_

#include "lib/base/status.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

/// A folder to watch (not its subfolders), and which names in it count.
struct WatchedFolder {
  std::string folder;
  /// Whether a change to the entry `name` of the folder counts; all do
  /// when unset.
  std::function<bool(std::string_view name)> wanted;
};

class FolderWatch {
 public:
  /// A watch with nothing watched yet.
  static Result<std::unique_ptr<FolderWatch>> create();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// Watches `folders` from now on, in place of what was watched before. A
  /// folder that is missing is left out; calling this again after a folder
  /// was made, or removed and made again, watches it anew.
  void watch(const std::vector<WatchedFolder>& folders);

  /// Waits for a change that counts, then until `quiet` has passed without
  /// another one, but no longer than `most` after the first. Returns the
  /// paths that changed (folder joined with name), in the order they first
  /// changed, each once; empty once stop() has been called.
  std::vector<std::string> wait(std::chrono::milliseconds quiet, std::chrono::milliseconds most);

  /// Makes wait() return at once, now and from now on.
  void stop();

 private:
  FolderWatch(int inotifyFd, int stopFd);
  // Reads the pending events; appends the paths that count to `*changed`.
  void readEvents(std::vector<std::string>* changed);

  int inotifyFd_;
  int stopFd_;
  std::vector<WatchedFolder> folders_;
  std::map<int, size_t> byDescriptor_;  // watch descriptor -> position in folders_
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_WATCH_H_
