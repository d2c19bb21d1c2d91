// Copyright 2026 The bucketpress Authors.

#include "lib/base/hash.h"

#include <xxhash.h>

namespace bp {

uint64_t hash64(std::string_view data, uint64_t seed) {
  return XXH3_64bits_withSeed(data.data(), data.size(), seed);
}

ContentHash hashContent(std::string_view data) {
  const XXH128_hash_t h = XXH3_128bits(data.data(), data.size());
  return ContentHash{h.high64, h.low64};
}

struct ContentHasher::State {
  XXH3_state_t* xxh = XXH3_createState();
  ~State() { XXH3_freeState(xxh); }
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
  XXH3_128bits_reset(state_->xxh);
}

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(std::string_view data) {
  XXH3_128bits_update(state_->xxh, data.data(), data.size());
}

ContentHash ContentHasher::digest() const {
  const XXH128_hash_t h = XXH3_128bits_digest(state_->xxh);
  return ContentHash{h.high64, h.low64};
}

}  // namespace bp
