// Copyright 2026 The bucketpress Authors.
//
// Non-cryptographic hashes over xxHash's XXH3: a 64-bit hash whose value is
// fixed for good by the algorithm (seeds of repeatable draws), and a 128-bit
// hash of file contents, fast enough to hash every page of an export.
//
// Thread safety: the functions may be called from any thread; a
// ContentHasher or a FieldsHash is used by one thread at a time.

#ifndef BUCKETPRESS_LIB_BASE_HASH_H_
#define BUCKETPRESS_LIB_BASE_HASH_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace bp {

/// XXH3-64 of `data` with `seed`: the same number on every platform.
uint64_t hash64(std::string_view data, uint64_t seed);

/// hash64 of a sequence of fields and numbers. Each field goes in with its
/// length, so that ("ab", "c") and ("a", "bc") hash apart. The pieces are
/// gathered in a buffer of the caller's and hashed at once: a streaming hash
/// pays its set-up for every one of many small pieces.
class FieldsHash {
 public:
  /// Starts over in `*buffer`, whose storage is kept from use to use.
  explicit FieldsHash(std::string* buffer) : bytes_(buffer) { bytes_->clear(); }

  void add(uint64_t n) { bytes_->append(reinterpret_cast<const char*>(&n), sizeof n); }
  void add(std::string_view field) {
    add(static_cast<uint64_t>(field.size()));
    bytes_->append(field);
  }

  /// The hash of everything added so far.
  uint64_t value() const { return hash64(*bytes_, 0); }

 private:
  std::string* bytes_;
};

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
