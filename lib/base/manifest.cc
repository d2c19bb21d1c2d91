// Copyright 2026 The bucketpress Authors.

#include "lib/base/manifest.h"

#include "lib/base/fs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <numeric>
#include <vector>

namespace bp {

namespace {

constexpr std::string_view kHeader = "bucketpress-manifest 1\n";
constexpr std::string_view kEndPrefix = "end ";
constexpr mode_t kManifestMode = 0644;
constexpr mode_t kFolderMode = 0755;

bool isEscaped(unsigned char c) { return c < 0x20 || c == 0x7f || c == '%'; }

// 16 lower-case hex digits of `v`, as serialize writes every hash.
void appendHex64(uint64_t v, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  for (int i = 15; i >= 0; --i, v >>= 4) digits[i] = kHex[v & 15];
  out->append(digits, sizeof digits);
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
    if (!m.files_.empty() && !(m.files_.back().first < *path)) return std::nullopt;
    m.files_.emplace_back(std::move(*path), std::move(e));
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
    appendHex64(m.hash.high, &out);
    appendHex64(m.hash.low, &out);
    out.push_back(' ');
    char size[24];
    out.append(size, std::to_chars(size, size + sizeof size, m.size).ptr);
    out.push_back(' ');
    out.append(m.md5.empty() ? std::string_view("-") : std::string_view(m.md5));
    out.push_back(' ');
    if (m.source == 0) {
      out.push_back('-');
    } else {
      appendHex64(m.source, &out);
    }
    out.push_back(' ');
    appendEscapedPath(path, &out);
    out.push_back('\n');
  }
  fmt::format_to(std::back_inserter(out), "{}{}\n", kEndPrefix, files_.size());
  return out;
}

void Manifest::sort() {
  if (sorted_) return;
  // The positions are sorted, not the files: each file then moves once.
  // Of the files of one path, the last added stands.
  std::vector<size_t> order(files_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
    const int c = files_[a].first.compare(files_[b].first);
    return c < 0 || (c == 0 && a < b);
  });
  std::vector<File> sorted;
  sorted.reserve(files_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && files_[order[i + 1]].first == files_[order[i]].first) continue;
    sorted.push_back(std::move(files_[order[i]]));
  }
  files_ = std::move(sorted);
  sorted_ = true;
}

const ManifestEntry* Manifest::find(std::string_view path) const {
  assert(sorted_);
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const File& f, std::string_view p) { return f.first < p; });
  return it != files_.end() && it->first == path ? &it->second : nullptr;
}

Status Manifest::save(const std::string& path) const {
  if (Status s = makeDirs(dirName(path), kFolderMode); !s.ok()) return s;
  return replaceFile(path, serialize(), kManifestMode);
}

}  // namespace bp
