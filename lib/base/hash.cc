// Copyright 2026 The bucketpress Authors.

#include "lib/base/hash.h"

#include <xxhash.h>
#if defined(__x86_64__)
// The library's run-time dispatch: the widest vector unit the processor has
// (AVX2, AVX-512), about twice the speed of the SSE2 baseline the library is
// built for. The hashes are the same on every path.
#include <xxh_x86dispatch.h>
#endif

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
