// Copyright 2026 The bucketpress Authors.
//
// File-system helpers over POSIX: lexical path cleaning and joining, status
// queries that tell "does not exist" apart from other failures, sorted
// folder listings, whole-file reads and writes, creating folders with their
// parents, and replacing a file atomically. Errors read like
// "open /x/y: no such file or directory". Every path reaches the system
// through sysPath, so a path that holds a NUL byte fails with "invalid
// argument" instead of naming the file before the NUL.
//
// Thread safety: every function may be called from any thread.

#ifndef BUCKETPRESS_LIB_BASE_FS_H_
#define BUCKETPRESS_LIB_BASE_FS_H_

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/status.h"

namespace bp {

/// Cleans a path lexically: repeated separators collapse, "." elements
/// vanish, ".." removes the element before it (and is dropped at the root of
/// an absolute path), a trailing separator goes. The empty path becomes ".".
std::string cleanPath(std::string_view path);

/// Whether cleanPath(path) is `path` itself: "/", or elements none of which
/// is empty, "." or "..".
bool isCleanPath(std::string_view path);

/// Whether the clean path `path` is the clean path `folder` itself or lies
/// inside it ("/a/b" is within "/a", "/ab" is not).
bool isWithinFolder(std::string_view path, std::string_view folder);

/// Joins the non-empty parts with "/" and cleans the result; "" when every
/// part is empty.
std::string joinPath(std::span<const std::string_view> parts);
inline std::string joinPath(std::initializer_list<std::string_view> parts) {
  return joinPath(std::span<const std::string_view>(parts.begin(), parts.size()));
}

/// The folder part of `path` (everything before the last element), cleaned;
/// "." when there is none.
std::string dirName(std::string_view path);

/// The last element of `path`.
std::string_view baseName(std::string_view path);

/// `path` as the system takes it (a NUL-terminated string), or nullptr with
/// errno set to EINVAL when `path` holds a NUL byte: the system would read
/// such a path only up to the NUL and so act on another file. Every path
/// handed to a system call goes through here; the pointer lives as long as
/// `path` is unchanged.
const char* sysPath(const std::string& path);

/// The error text of an operation on a path that failed with `err` (an errno
/// value): "<op> <path>: <reason>".
Status osError(std::string_view op, std::string_view path, int err);

enum class PathState { kExists, kNotExist, kError };

/// Status query (following symbolic links). On kError, `*error` (when given)
/// holds the reason.
PathState statPath(const std::string& path, Status* error = nullptr);

/// True when a status query on `path` succeeds.
inline bool pathExists(const std::string& path) { return statPath(path) == PathState::kExists; }

struct DirEntry {
  std::string name;
  bool isDir = false;  // a folder itself, not a link to one
};

/// The entries of the folder `path` ("." and ".." left out), sorted by name
/// in byte order.
Result<std::vector<DirEntry>> listDir(const std::string& path);

/// The whole content of the file `path`. When `opened` is given, it tells a
/// failure to open the file (false) from a failure to read it (true; a
/// folder opens but cannot be read).
Result<std::string> readWholeFile(const std::string& path, bool* opened = nullptr);

/// Writes all of `data` to the open file `fd`, retrying short and
/// interrupted writes. Returns 0, or the errno value of the failure.
int writeAll(int fd, std::string_view data);

/// Creates or truncates `path` with permission bits `mode` and writes `data`.
Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode);

/// A folder held open, so that a file in it is opened by its name within the
/// folder (openat) instead of walking every component of its whole path
/// again. Paths outside the folder, and every path when the folder could not
/// be opened, are used as they are.
class OpenFolder {
 public:
  OpenFolder() = default;
  /// Opens the folder `path`; on failure the handle stays closed.
  explicit OpenFolder(const std::string& path);
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  /// Where the system call for the clean path `path` starts: the folder and
  /// the rest of `path` when it lies inside the folder, else the working
  /// folder (AT_FDCWD) and `path` itself (which must outlive the result).
  std::pair<int, const char*> locate(const std::string& path) const;

 private:
  int fd_ = -1;
  std::string prefix_;  // the clean folder path and a slash
};

/// The size of the regular file `path` (a symbolic link is not followed), or
/// -1 when there is no regular file there. With `folder`, a path inside it
/// is looked up relative to it.
int64_t regularFileSize(const std::string& path, const OpenFolder* folder = nullptr);

/// Removes the file `path` when it is a regular file (a symbolic link, a
/// folder or anything else stays): true when it was removed, false when it
/// was already gone; an error naming `path` when something else is there or
/// the removal fails.
Result<bool> removeRegularFile(const std::string& path);

/// Creates `path` (permission bits `mode` less the umask), writes all of
/// `data` and closes it: an open, one write and a close, nothing more. An
/// existing file is written over from its start and cut to the new length
/// (two calls more), which ext4 takes far faster than a truncation to nothing
/// followed by a write.
/// A symbolic link in the place of `path` is not followed (the open fails
/// with ELOOP). When the open fails, `*openError` receives its errno value and
/// the error reads "open <path>: <reason>"; when writing or closing fails, the
/// file is removed, so that no partial file stays, and `*openError` is 0.
/// With `folder`, a path inside it is opened relative to it.
Status writeFileInPlace(const std::string& path, std::string_view data, mode_t mode,
                        int* openError, const OpenFolder* folder = nullptr);

/// A path for a new temporary file in the folder `dir`:
/// "<dir>/.bp-<process id>-<n>-<host>.tmp", n counting up within the process
/// and host a mark of the machine's host name. The
/// caller creates it exclusively (O_EXCL, trying the next name while one
/// exists) and renames it into place or removes it.
std::string tempPathIn(std::string_view dir);

/// Removes from the folder `dir` and every folder below it (links to folders
/// are not followed) the temporary files named as by tempPathIn whose
/// process no longer runs: what a run killed while writing left behind. The
/// files of running processes, this one included, stay; so do those of other
/// machines (in a folder they share) and every other file. Failures are
/// ignored.
void removeStaleTempFiles(const std::string& dir);

/// Writes `data` to a new temporary file in the folder of `path`, then renames
/// it over `path`, so that `path` either keeps its old content or holds all
/// of `data`; a failed attempt leaves no temporary file behind.
Status replaceFile(const std::string& path, std::string_view data, mode_t mode);

/// Creates the folder `path` with every missing parent (permission bits
/// `mode`); an existing folder is not an error.
Status makeDirs(const std::string& path, mode_t mode);

/// The full path of the running executable, or "" when the system cannot
/// tell.
std::string executablePath();

/// The current working directory, or "" when it cannot be determined.
std::string workingDirectory();

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_FS_H_
