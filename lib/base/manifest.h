// Copyright 2026 The bucketpress Authors.
//
// A manifest: the files one writer put into a folder, each with its size, a
// fast 128-bit hash of its content (XXH3), optionally a 64-bit hash of what
// the writer made it from, and, once known, its MD5. A later run compares
// what it is about to write (or what it would make it from) with it and
// leaves files that stay the same alone; an upload compares MD5s with the
// object store without reading the files again.
//
// The text form, one line per file after a header line, sorted by path:
//
//   bucketpress-manifest 1
//   <xxh3-128, 32 hex> <size> <md5, 32 hex, or -> <source hash, 16 hex, or -> <path>
//   ...
//   end <number of files>
//
// Paths are relative to the folder, "/"-separated and clean; the byte "%"
// and control bytes (below 0x20, and 0x7f) are written as %XX, so that a
// line holds one file. The closing line tells a complete manifest from a
// cut one. A manifest that does not read exactly so (down to the letter case
// of its hex digits) is taken as absent.
//
// Thread safety: a Manifest is a plain value; const members may be called
// from several threads at once.

#ifndef BUCKETPRESS_LIB_BASE_MANIFEST_H_
#define BUCKETPRESS_LIB_BASE_MANIFEST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/hash.h"
#include "lib/base/status.h"

namespace bp {

/// One file of a manifest.
struct ManifestEntry {
  int64_t size = 0;
  ContentHash hash;
  std::string md5;      // 32 lower-case hex digits; empty while unknown
  uint64_t source = 0;  // hash of what the file was made from; 0 when not recorded

  bool operator==(const ManifestEntry&) const = default;
};

/// The files of a manifest, kept in a vector sorted by path: no allocation
/// per file but its path's, and the text form's order for free. Files are
/// added in any order and sorted once (sort()); find() needs the order.
class Manifest {
 public:
  /// A file of the manifest; its path is held by the manifest.
  struct File {
    std::string_view path;
    ManifestEntry entry;

    bool operator==(const File&) const = default;
  };

  Manifest() = default;
  Manifest(Manifest&&) = default;
  Manifest& operator=(Manifest&&) = default;
  Manifest(const Manifest& other) { *this = other; }
  Manifest& operator=(const Manifest& other);

  /// The manifest of `text`; nothing when it is damaged, of another format,
  /// not sorted by path, or names a path that is not a clean relative path
  /// inside the folder.
  static std::optional<Manifest> parse(std::string_view text);

  /// The manifest in the file `path`; nothing when the file is missing,
  /// unreadable or damaged.
  static std::optional<Manifest> load(const std::string& path);

  /// The text form. The manifest is sorted.
  std::string serialize() const;

  /// Writes the text form as the file `path` whole (a temporary file
  /// renamed into place), creating its folder when missing. The manifest is
  /// sorted.
  Status save(const std::string& path) const;

  /// Adds a file, copying its path; a path added again replaces the earlier
  /// entry once sorted.
  void add(std::string_view path, ManifestEntry entry) {
    files_.push_back(File{keep(path), std::move(entry)});
    sorted_ = false;
  }

  /// Sorts the files by path, keeping the last one added of each path.
  void sort();

  /// The entry of `path`, nullptr when none. The manifest is sorted.
  const ManifestEntry* find(std::string_view path) const;
  ManifestEntry* find(std::string_view path) {
    return const_cast<ManifestEntry*>(std::as_const(*this).find(path));
  }

  const std::vector<File>& files() const { return files_; }
  void reserve(size_t n) { files_.reserve(n); }

  bool operator==(const Manifest& other) const { return files_ == other.files_; }

 private:
  /// A copy of `path` in the manifest's own blocks. The paths of an export's
  /// pages, thousands of short strings kept to its end, would otherwise be
  /// as many heap blocks, and they make every other allocation of the
  /// export slower.
  std::string_view keep(std::string_view path);

  std::vector<std::unique_ptr<char[]>> blocks_;  // each stays where it is: paths point in
  size_t used_ = 0;                               // bytes taken of the last block
  std::vector<File> files_;
  bool sorted_ = true;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_MANIFEST_H_
