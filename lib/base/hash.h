// Copyright 2026 The bucketpress Authors.
//
// Non-cryptographic hashes over xxHash's XXH3: a 64-bit hash whose value is
// fixed for good by the algorithm (seeds of repeatable draws), and a 128-bit
// hash of file contents, fast enough to hash every page of an export.
//
// Thread safety: the functions may be called from any thread; a
// ContentHasher is used by one thread at a time.

#ifndef BUCKETPRESS_LIB_BASE_HASH_H_
#define BUCKETPRESS_LIB_BASE_HASH_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace bp {

/// XXH3-64 of `data` with `seed`: the same number on every platform.
uint64_t hash64(std::string_view data, uint64_t seed);

/// The XXH3 128-bit hash of a content.
struct ContentHash {
  uint64_t high = 0;
  uint64_t low = 0;

  bool operator==(const ContentHash&) const = default;
};

ContentHash hashContent(std::string_view data);

/// hashContent over a content that arrives in pieces.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(std::string_view data);
  /// The hash of everything given so far.
  ContentHash digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_HASH_H_
