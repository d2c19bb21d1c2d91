// Copyright 2026 The bucketpress Authors.

#include "lib/base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "lib/base/hash.h"

namespace bp {

// Handles paths in two layers: the first functions work on the text alone and never touch the
// disk, and the rest make system calls and turn a failing errno into a Status through osError.
// Because errno is overwritten so easily, it is saved before any clean-up call such as close or
// unlink. The three ways to write a file share writeAll and differ in what a failure leaves
// behind. Temporary names tie tempPathIn, replaceFile and removeStaleTempFiles together, so their
// format has to change in all of them at once.
bool isWithinFolder(std::string_view path, std::string_view folder) {
  if (path == folder) return true;
  // The root already ends in the separator, so the test below would look for a second slash and
  // refuse "/a".
  if (folder == "/") return !path.empty() && path[0] == '/';
  // The length is compared first so that the index stays in range. For "/ab" in "/a" the byte at 2
  // is "b", so the answer is no.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool isCleanPath(std::string_view path) {
  if (path == "/") return true;
  // Skips the one leading slash of an absolute path, which would otherwise count as an empty
  // element. In "//a" the second slash still yields one, so that path is not clean.
  size_t i = !path.empty() && path[0] == '/' ? 1 : 0;
  while (true) {
    const size_t j = path.find('/', i);
    // A trailing slash leaves an empty last element here, so "a/" is refused; so is the empty
    // path.
    const std::string_view elem = path.substr(i, j == std::string_view::npos ? j : j - i);
    if (elem.empty() || elem == "." || elem == "..") return false;
    if (j == std::string_view::npos) return true;
    i = j + 1;
  }
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  // Most paths are clean already, and need no list of their elements.
  if (isCleanPath(path)) return std::string(path);
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> elems;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." cancels a real name but never another "..": "a/../../b" drops "a", keeps the second
      // ".." and gives "../b". At the root there is nothing to climb to, so "/../a" gives "/a".
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
      } else if (!rooted) {
        elems.push_back(elem);  // a relative path may climb above its start
      }
      continue;
    }
    elems.push_back(elem);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (size_t k = 0; k < elems.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(elems[k]);
  }
  // Only a relative path can end up empty here, as "a/.." does.
  if (out.empty()) out.push_back('.');
  return out;
}

std::string joinPath(std::span<const std::string_view> parts) {
  std::string joined;
  for (std::string_view p : parts) {
    // Skipping empty parts keeps a leading one from making the result absolute: "" and "a" give
    // "a", not "/a".
    if (p.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(p);
  }
  // cleanPath would turn the empty text into ".", which callers could not tell from a real folder.
  if (joined.empty()) return "";
  return cleanPath(joined);
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept so that the parent of "/a" is "/" and not the empty path. A trailing slash
  // counts as the end of the folder part: "a/b/" gives "a/b".
  return cleanPath(path.substr(0, slash + 1));
}

// Returns a view into the caller's text, which must outlive it. Trailing slashes are ignored, so
// "/a/b/" gives "b"; "/" has no element and gives an empty view.
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const char* sysPath(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
    return nullptr;
  }
  return path.c_str();
}

Status osError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  // System messages start with a capital ("No such file or directory"); they
  // read better in the middle of a line in lower case.
  if (!reason.empty() && std::isupper(static_cast<unsigned char>(reason[0])) &&
      (reason.size() < 2 || !std::isupper(static_cast<unsigned char>(reason[1])))) {
    // A second capital marks an abbreviation, which is left as it is.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Status::Error(fmt::format("{} {}: {}", op, path, reason));
}

PathState statPath(const std::string& path, Status* error) {
  struct stat st;
  const char* p = sysPath(path);
  if (p != nullptr && ::stat(p, &st) == 0) return PathState::kExists;
  // errno comes from stat or, for a path with a NUL byte, from sysPath, whose EINVAL ends up as
  // kError.
  if (errno == ENOENT) return PathState::kNotExist;
  if (error != nullptr) *error = osError("stat", path, errno);
  return PathState::kError;
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  const char* p = sysPath(path);
  DIR* dir = p != nullptr ? ::opendir(p) : nullptr;
  if (dir == nullptr) return osError("open", path, errno);
  std::vector<DirEntry> entries;
  // readdir returns null both at the end and on failure, and only errno tells the two apart. It is
  // cleared again after each entry because the lstat below may have set it.
  errno = 0;
  while (struct dirent* d = ::readdir(dir)) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = false;
    // Some file systems do not report the type, and then lstat decides. It does not follow links,
    // so a link to a folder is not taken for one; if it fails, the entry counts as no folder.
    if (d->d_type == DT_DIR) {
      isDir = true;
    } else if (d->d_type == DT_UNKNOWN) {
      struct stat st;
      std::string full = path + "/" + std::string(name);
      const char* f = sysPath(full);
      isDir = f != nullptr && ::lstat(f, &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(DirEntry{std::string(name), isDir});
    errno = 0;
  }
  // Saved before closedir, which may change it.
  int err = errno;
  ::closedir(dir);
  if (err != 0) return osError("readdir", path, err);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> readWholeFile(const std::string& path, bool* opened) {
  if (opened != nullptr) *opened = false;
  const char* p = sysPath(path);
  int fd = p != nullptr ? ::open(p, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return osError("open", path, errno);
  if (opened != nullptr) *opened = true;
  std::string data;
  struct stat st;
  // The size is only a hint for the reservation. The loop reads until read returns 0, so a file
  // that grows meanwhile, or one under /proc that reports size 0, still arrives whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return osError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

// Each round drops what the system accepted: if 6 of 10 bytes are taken, the next write offers the
// other 4. Empty data makes no call and returns 0.
int writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The old content is gone as soon as the open succeeds, and a failed write leaves a partial file;
// replaceFile is the one that keeps the old content.
Status writeWholeFile(const std::string& path, std::string_view data, mode_t mode) {
  const char* p = sysPath(path);
  int fd = p != nullptr ? ::open(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode) : -1;
  if (fd < 0) return osError("open", path, errno);
  int err = writeAll(fd, data);
  // close can report a write error that was held back until then. It runs in every case, but an
  // earlier error takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return osError("write", path, err);
  return Status();
}

OpenFolder::OpenFolder(const std::string& path) {
  const char* p = sysPath(path);
  if (p == nullptr) return;
  // O_PATH gives a handle that serves only as a starting point for the *at calls and needs no read
  // permission on the folder.
  fd_ = ::open(p, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // The closing slash makes the prefix match whole elements only: "/out/" does not match
  // "/output/x".
  prefix_ = cleanPath(path);
  if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), prefix_(std::move(other.prefix_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    prefix_ = std::move(other.prefix_);
  }
  return *this;
}

// The longer-than test leaves out the folder itself, whose remaining name would be empty. With the
// folder "/out", "/out/a/b.html" gives "a/b.html", a pointer into the caller's string.
std::pair<int, const char*> OpenFolder::locate(const std::string& path) const {
  if (fd_ >= 0 && path.size() > prefix_.size() && path.starts_with(prefix_)) {
    return {fd_, path.c_str() + prefix_.size()};
  }
  return {AT_FDCWD, path.c_str()};
}

// Every failure gives -1, not just a missing file, while an empty file gives 0.
int64_t regularFileSize(const std::string& path, const OpenFolder* folder) {
  if (sysPath(path) == nullptr) return -1;
  const auto [dir, name] = folder != nullptr ? folder->locate(path)
                                             : std::pair<int, const char*>(AT_FDCWD, path.c_str());
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

Result<bool> removeRegularFile(const std::string& path) {
  const char* p = sysPath(path);
  struct stat st;
  if (p == nullptr) return osError("remove", path, errno);
  if (::lstat(p, &st) != 0) {
    if (errno == ENOENT) return false;
    return osError("remove", path, errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return Status::Error(fmt::format("remove {}: not a regular file", path));
  }
  if (::unlink(p) != 0) {
    // Another process may remove the file between the lstat and this call, which counts as already
    // gone.
    if (errno == ENOENT) return false;
    return osError("remove", path, errno);
  }
  return true;
}

Status writeFileInPlace(const std::string& path, std::string_view data, mode_t mode,
                        int* openError, const OpenFolder* folder) {
  *openError = 0;
  if (sysPath(path) == nullptr) {
    *openError = errno;
    return osError("open", path, *openError);
  }
  const auto [dir, name] = folder != nullptr ? folder->locate(path)
                                             : std::pair<int, const char*>(AT_FDCWD, path.c_str());
  // A new file where there is none. An existing one is written over and then
  // cut to the new length instead of being truncated first: ext4 starts
  // writing a file out to the disk at close when it was truncated to nothing
  // while open (so that a crash cannot leave it empty), and a run over an
  // earlier export then waited for the disk at every page (3.4 s instead of
  // 0.4 s for the bare write of 20,000 pages).
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  // The exclusive open tells a new file from an existing one. A symbolic link also fails it with
  // EEXIST, and O_NOFOLLOW then stops the second open.
  int fd = ::openat(dir, name, kFlags | O_EXCL, mode);
  const bool existed = fd < 0 && errno == EEXIST;
  // O_CREAT stays set in case the file disappears between the two opens.
  if (existed) fd = ::openat(dir, name, kFlags, mode);
  if (fd < 0) {
    *openError = errno;
    return osError("open", path, *openError);
  }
  // By now an existing file may be partly overwritten, so its old content is lost anyway and the
  // file is removed.
  if (int err = writeAll(fd, data); err != 0) {
    ::close(fd);
    ::unlinkat(dir, name, 0);
    return osError("write", path, err);
  }
  // When 60 bytes replace 100, the last 40 old bytes are still there until this cut.
  if (existed && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlinkat(dir, name, 0);
    return osError("truncate", path, err);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlinkat(dir, name, 0);
    return osError("close", path, err);
  }
  return Status();
}

namespace {

// Read once: the process id is part of every temporary name.
const pid_t kProcessID = ::getpid();

constexpr std::string_view kTempPrefix = ".bp-";
constexpr std::string_view kTempSuffix = ".tmp";

// Atomic, so that threads writing into the same folder never draw the same number.
std::atomic<uint64_t> tempCounter{0};

// This machine's mark in a temporary name: 8 hex digits of its host name's
// hash. Several machines may write into one shared folder, and a process id
// tells only this machine's processes apart.
const std::string& hostTag() {
  static const std::string tag = [] {
    // The buffer is zeroed and its last byte held back, so even a name that gethostname cuts short
    // ends in a NUL.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    return fmt::format("{:08x}", static_cast<uint32_t>(hash64(name, 0)));
  }();
  return tag;
}

// Only lower-case hex letters pass, as hostTag prints them. Empty text is refused, so a missing
// number never counts as one.
bool allDigits(std::string_view s, int base) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [base](char c) {
    return (c >= '0' && c <= '9') || (base == 16 && c >= 'a' && c <= 'f');
  });
}

}  // namespace

std::string tempPathIn(std::string_view dir) {
  // The process id and the machine let a later run tell a dead writer's file
  // from a live one.
  return fmt::format("{}/{}{}-{}-{}{}", dir, kTempPrefix, kProcessID, tempCounter++, hostTag(),
                     kTempSuffix);
}

namespace {

// Whether `name` is the name of a temporary file whose process has ended
// (see removeStaleTempFiles).
bool isStaleTempFile(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  // "<pid>-<n>-<host>", or "<pid>-<n>" as earlier versions named them
  // (taken for this machine's).
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view count = name.substr(dash + 1);
  if (size_t hostDash = count.find('-'); hostDash != std::string_view::npos) {
    const std::string_view host = count.substr(hostDash + 1);
    count = count.substr(0, hostDash);
    if (!allDigits(host, 16)) return false;
    if (host != hostTag()) return false;  // another machine's: its process may be running
  }
  if (!allDigits(count, 10)) return false;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return false;
  // Only a process that is certainly gone has abandoned its file.
  return pid != kProcessID && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

void removeStaleTempFiles(const std::string& dir) {
  // Read entry by entry, without listDir's list and sort: the walk goes
  // through every page of every site folder of the export folder, and only
  // the rare temporary file needs more than a look at its name.
  const char* p = sysPath(dir);
  DIR* d = p != nullptr ? ::opendir(p) : nullptr;
  if (d == nullptr) return;
  std::vector<std::string> folders;
  while (struct dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(st.st_mode);
    }
    if (isDir) {
      folders.emplace_back(name);
    } else if (isStaleTempFile(name)) {
      ::unlinkat(::dirfd(d), e->d_name, 0);
    }
  }
  ::closedir(d);
  for (const std::string& folder : folders) removeStaleTempFiles(joinPath({dir, folder}));
}


Status replaceFile(const std::string& path, std::string_view data, mode_t mode) {
  // Refused before the temporary file exists: a NUL after the folder part
  // would leave the temporary name clean and cut only the final one.
  if (sysPath(path) == nullptr) return osError("open", path, errno);
  // The temporary file goes into the same folder because rename cannot move a file to another file
  // system.
  const std::string dir = dirName(path);
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempPathIn(dir);
    const char* p = sysPath(tmp);
    fd = p != nullptr ? ::open(p, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode) : -1;
    // Only a name already in use is worth another try; any other failure would repeat, and its
    // errno is reported below.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return osError("open", path, errno);
  // open() applies the umask to `mode`; set the bits the caller asked for.
  int err = writeAll(fd, data);
  // Set on the open descriptor before the rename, so the file never appears under its final name
  // with the wrong permissions.
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  // Comes after close, so that an error reported only there still keeps the old file. A symbolic
  // link at the path is itself replaced, not the file it points to.
  if (err == 0 && ::rename(sysPath(tmp), sysPath(path)) != 0) err = errno;
  if (err != 0) {
    ::unlink(sysPath(tmp));
    return osError("write", path, err);
  }
  return Status();
}

Status makeDirs(const std::string& path, mode_t mode) {
  const char* p = sysPath(path);
  if (p == nullptr) return osError("mkdir", path, errno);
  struct stat st;
  // stat follows links, so a link to a folder is accepted as an existing one.
  if (::stat(p, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Status();
    return osError("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(path);
  // Parents are made first, as mkdir creates just one level. The recursion ends at the first
  // folder that exists, or at "." or "/".
  if (parent != path && parent != "." && parent != "/") {
    Status s = makeDirs(parent, mode);
    if (!s.ok()) return s;
  }
  if (::mkdir(p, mode) != 0) {
    int err = errno;
    // Another process may have made the folder since the stat above. A trailing slash leads here
    // as well: the parent of "a/b/" is "a/b", which the recursion has just created.
    if (err == EEXIST && ::stat(p, &st) == 0 && S_ISDIR(st.st_mode)) return Status();
    return osError("mkdir", path, err);
  }
  return Status();
}

std::string executablePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  // readlink adds no closing NUL, so the length has to come from its result.
  return std::string(buf, static_cast<size_t>(n));
}

std::string workingDirectory() {
  char buf[PATH_MAX];
  // getcwd also fails when the path does not fit the buffer or the folder has been removed.
  if (::getcwd(buf, sizeof buf) == nullptr) return "";
  return buf;
}

}  // namespace bp
