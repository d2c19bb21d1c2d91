// Copyright 2026 The bucketpress Authors.
//
// A small pseudo-random generator whose sequence is fixed by its seed on
// every platform and standard library: SplitMix64, and an unbiased draw
// below a bound written out here (the standard distributions may give other
// numbers under another standard library, which would change output that
// must repeat exactly).
//
// Thread safety: a generator is a plain value; give each thread its own.

#ifndef BUCKETPRESS_LIB_BASE_RANDOM_H_
#define BUCKETPRESS_LIB_BASE_RANDOM_H_

#include <cstdint>

namespace bp {

/// SplitMix64 (Steele, Lea and Flood): one 64-bit word of state, every seed
/// good, passes BigCrush. Enough for picking a few items out of a hundred.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  /// A number in [0, bound), every one equally likely; `bound` > 0.
  /// Lemire's multiply-and-shift, with the few products that would favour
  /// the low numbers drawn again.
  uint64_t below(uint64_t bound) {
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
    uint64_t low = static_cast<uint64_t>(m);
    if (low < bound) {
      const uint64_t threshold = (0 - bound) % bound;  // 2^64 mod bound
      while (low < threshold) {
        m = static_cast<unsigned __int128>(next()) * bound;
        low = static_cast<uint64_t>(m);
      }
    }
    return static_cast<uint64_t>(m >> 64);
  }

 private:
  uint64_t state_;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_RANDOM_H_
