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
// cut one. A manifest that does not read exactly so is taken as absent.
//
// Thread safety: a Manifest is a plain value; const members may be called
// from several threads at once.

#ifndef BUCKETPRESS_LIB_BASE_MANIFEST_H_
#define BUCKETPRESS_LIB_BASE_MANIFEST_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

class Manifest {
 public:
  struct PathHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Entries = std::unordered_map<std::string, ManifestEntry, PathHash, std::equal_to<>>;

  /// The manifest of `text`; nothing when it is damaged, of another format,
  /// or names a path that is not a clean relative path inside the folder.
  static std::optional<Manifest> parse(std::string_view text);

  /// The manifest in the file `path`; nothing when the file is missing,
  /// unreadable or damaged.
  static std::optional<Manifest> load(const std::string& path);

  /// The text form, sorted by path.
  std::string serialize() const;

  /// Writes the text form as the file `path` whole (a temporary file
  /// renamed into place), creating its folder when missing.
  Status save(const std::string& path) const;

  const ManifestEntry* find(std::string_view path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
  }
  ManifestEntry* find(std::string_view path) {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
  }
  Entries& entries() { return entries_; }
  const Entries& entries() const { return entries_; }

 private:
  Entries entries_;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_MANIFEST_H_
