// Copyright 2026 The bucketpress Authors.

#include "lib/base/manifest.h"

#include "lib/base/fs.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstring>
#include <vector>

namespace bp {

namespace {

constexpr std::string_view kHeader = "bucketpress-manifest 1\n";
constexpr std::string_view kEndPrefix = "end ";
constexpr mode_t kManifestMode = 0644;
constexpr mode_t kFolderMode = 0755;
// The size of a block of paths; a longer path gets a block of its own.
constexpr size_t kPathBlock = 64 << 10;

bool isEscaped(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

// The two lower-case hex digits of every byte value.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kHex[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kHex[b >> 4];
    pairs[2 * b + 1] = kHex[b & 15];
  }
  return pairs;
}();

// 16 lower-case hex digits of `v` at `out`, as serialize writes every hash;
// returns the end. A byte at a time: a manifest line holds three hashes.
char* putHex64(uint64_t v, char* out) {
  for (int i = 7; i >= 0; --i, v >>= 8) {
    std::memcpy(out + 2 * i, &kHexPairs[2 * (v & 0xff)], 2);
  }
  return out + 16;
}

void appendEscapedPath(std::string_view path, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Most paths need no escape: the bytes between escapes go in as runs.
  size_t plain = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (!isEscaped(c)) continue;
    out->append(path.substr(plain, i - plain));
    const char escape[] = {'%', kHex[c >> 4], kHex[c & 15]};
    out->append(escape, sizeof escape);
    plain = i + 1;
  }
  out->append(path.substr(plain));
}

// The value of a hex digit as serialize writes it in a path: 0-9, A-F.
int escapeDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescapePath(std::string_view text) {
  std::string path;
  path.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (isEscaped(c)) return std::nullopt;
      path.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = escapeDigit(text[i + 1]);
    const int lo = escapeDigit(text[i + 2]);
    // Only the bytes that serialize escapes, as it writes them.
    if (hi < 0 || lo < 0 || !isEscaped(static_cast<unsigned char>(hi * 16 + lo))) {
      return std::nullopt;
    }
    path.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return path;
}

// A path a manifest may name: relative, clean, inside the folder.
bool isFolderPath(std::string_view path) {
  if (path.empty() || path[0] == '/' || path.find('\0') != std::string_view::npos) return false;
  if (!isCleanPath(path) || path == "." || path == "..") return false;
  return !path.starts_with("../");
}

// 16 lower-case hex digits, as serialize writes a hash.
bool parseHex64(std::string_view text, uint64_t* out) {
  auto lowerHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (text.size() != 16 || !std::all_of(text.begin(), text.end(), lowerHex)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, 16);
  return ec == std::errc() && end == text.data() + text.size();
}

// A decimal count as serialize writes one: digits, no leading zero.
template <typename Int>
bool parseCount(std::string_view text, Int* out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0') ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size() && *out >= 0;
}

bool isMd5Hex(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The next space-separated field of `*line`, taken off its front.
std::string_view takeField(std::string_view* line) {
  const size_t space = line->find(' ');
  std::string_view field = line->substr(0, space);
  line->remove_prefix(space == std::string_view::npos ? line->size() : space + 1);
  return field;
}

}  // namespace

std::optional<Manifest> Manifest::parse(std::string_view text) {
  if (!text.starts_with(kHeader)) return std::nullopt;
  text.remove_prefix(kHeader.size());
  Manifest m;
  for (;;) {
    const size_t eol = text.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    if (line.starts_with(kEndPrefix)) {
      line.remove_prefix(kEndPrefix.size());
      size_t count = 0;
      if (!parseCount(line, &count) || count != m.files_.size() || !text.empty()) {
        return std::nullopt;
      }
      m.sorted_ = true;  // checked line by line
      return m;
    }
    const std::string_view hash = takeField(&line);
    const std::string_view size = takeField(&line);
    const std::string_view md5 = takeField(&line);
    const std::string_view source = takeField(&line);
    ManifestEntry e;
    if (hash.size() != 32 || !parseHex64(hash.substr(0, 16), &e.hash.high) ||
        !parseHex64(hash.substr(16), &e.hash.low)) {
      return std::nullopt;
    }
    if (!parseCount(size, &e.size)) return std::nullopt;
    if (md5 != "-") {
      if (!isMd5Hex(md5)) return std::nullopt;
      e.md5 = std::string(md5);
    }
    if (source != "-" && (!parseHex64(source, &e.source) || e.source == 0)) return std::nullopt;
    std::optional<std::string> path = unescapePath(line);
    if (!path || !isFolderPath(*path)) return std::nullopt;
    // Written sorted, each path once.
    if (!m.files_.empty() && !(m.files_.back().path < *path)) return std::nullopt;
    m.add(*path, std::move(e));
  }
}

std::optional<Manifest> Manifest::load(const std::string& path) {
  Result<std::string> text = readWholeFile(path);
  if (!text.ok()) return std::nullopt;
  return parse(*text);
}

std::string Manifest::serialize() const {
  assert(sorted_);
  std::string out(kHeader);
  out.reserve(files_.size() * 120);
  for (const auto& [path, m] : files_) {
    // The fields around the MD5 are put together in a buffer and appended
    // at once.
    char line[64];
    char* at = putHex64(m.hash.low, putHex64(m.hash.high, line));
    *at++ = ' ';
    at = std::to_chars(at, line + sizeof line, m.size).ptr;
    *at++ = ' ';
    out.append(line, at);
    out.append(m.md5.empty() ? std::string_view("-") : std::string_view(m.md5));
    at = line;
    *at++ = ' ';
    if (m.source == 0) {
      *at++ = '-';
    } else {
      at = putHex64(m.source, at);
    }
    *at++ = ' ';
    out.append(line, at);
    appendEscapedPath(path, &out);
    out.push_back('\n');
  }
  fmt::format_to(std::back_inserter(out), "{}{}\n", kEndPrefix, files_.size());
  return out;
}

void Manifest::sort() {
  if (sorted_) return;
  // Positions are sorted, not the files, each under the first sixteen
  // bytes of its path as two numbers: most comparisons are then of numbers
  // in one array (the paths of a site often share their first words). The
  // files then move into their places within the list: a sorted copy would
  // take as much memory again. Of the files of one path, the last added
  // stands.
  struct Key {
    uint64_t high;  // the path's bytes 0-7, big-endian, zero-padded
    uint64_t low;   // bytes 8-15
    size_t at;
  };
  auto bytesAt = [](std::string_view path, size_t from) {
    uint64_t n = 0;
    for (size_t k = from; k < from + sizeof n; ++k) {
      n = (n << 8) | (k < path.size() ? static_cast<unsigned char>(path[k]) : 0u);
    }
    return n;
  };
  const size_t n = files_.size();
  std::vector<Key> keys(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view path = files_[i].path;
    keys[i] = Key{bytesAt(path, 0), bytesAt(path, 8), i};
  }
  std::sort(keys.begin(), keys.end(), [this](const Key& a, const Key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    const int c = files_[a.at].path.compare(files_[b.at].path);
    return c < 0 || (c == 0 && a.at < b.at);
  });
  // Place i takes the file at keys[i].at: each cycle of the permutation is
  // walked once, every place it passes marked done by pointing at itself.
  for (size_t i = 0; i < n; ++i) {
    if (keys[i].at == i) continue;
    File first = std::move(files_[i]);
    size_t to = i;
    for (size_t from = keys[to].at; from != i; from = keys[to].at) {
      files_[to] = std::move(files_[from]);
      keys[to].at = to;
      to = from;
    }
    files_[to] = std::move(first);
    keys[to].at = to;
  }
  // Files of one path are now neighbours, the last added last.
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && files_[i + 1].path == files_[i].path) continue;
    if (kept != i) files_[kept] = std::move(files_[i]);
    ++kept;
  }
  files_.resize(kept);
  sorted_ = true;
}

Manifest& Manifest::operator=(const Manifest& other) {
  if (this == &other) return *this;
  Manifest copy;
  copy.files_.reserve(other.files_.size());
  for (const File& f : other.files_) copy.add(f.path, f.entry);
  copy.sorted_ = other.sorted_;
  return *this = std::move(copy);
}

std::string_view Manifest::keep(std::string_view path) {
  if (path.size() > kPathBlock / 4) {
    // Put before the last block, which stays the one being filled.
    auto own = std::make_unique_for_overwrite<char[]>(path.size());
    std::memcpy(own.get(), path.data(), path.size());
    const std::string_view kept(own.get(), path.size());
    blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(own));
    return kept;
  }
  if (blocks_.empty() || used_ + path.size() > kPathBlock) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kPathBlock));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, path.data(), path.size());
  used_ += path.size();
  return std::string_view(at, path.size());
}

const ManifestEntry* Manifest::find(std::string_view path) const {
  assert(sorted_);
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const File& f, std::string_view p) { return f.path < p; });
  return it != files_.end() && it->path == path ? &it->entry : nullptr;
}

Status Manifest::save(const std::string& path) const {
  if (Status s = makeDirs(dirName(path), kFolderMode); !s.ok()) return s;
  return replaceFile(path, serialize(), kManifestMode);
}

}  // namespace bp
