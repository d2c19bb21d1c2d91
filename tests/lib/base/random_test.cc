// Copyright 2026 The bucketpress Authors.

#include "lib/base/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace bp {
namespace {

// The sequences are fixed for good: pages drawn from a seed must come out
// the same with any compiler and standard library.
TEST(SplitMix64Test, FixedSequences) {
  SplitMix64 rng(1234567);
  const std::vector<uint64_t> want = {6457827717110365317ULL, 3203168211198807973ULL,
                                      9817491932198370423ULL, 4593380528125082431ULL,
                                      16408922859458223821ULL};
  for (uint64_t w : want) EXPECT_EQ(rng.next(), w);

  SplitMix64 draws(7);
  const std::array<uint64_t, 10> bounds = {100, 99, 98, 97, 96, 95, 94, 93, 92, 91};
  const std::array<uint64_t, 10> picks = {38, 1, 88, 56, 43, 23, 43, 30, 12, 37};
  for (size_t i = 0; i < bounds.size(); ++i) EXPECT_EQ(draws.below(bounds[i]), picks[i]) << i;
}

TEST(SplitMix64Test, BelowStaysInRangeAndIsEven) {
  SplitMix64 rng(99);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rng.below(1), 0u);
  // A bound just above half the range is where a plain modulo would be most
  // biased (the low half twice as likely); each half must get about half.
  const uint64_t bound = (UINT64_MAX / 2) + 2;
  int low = 0;
  constexpr int kDraws = 20000;
  for (int i = 0; i < kDraws; ++i) {
    const uint64_t v = rng.below(bound);
    ASSERT_LT(v, bound);
    if (v < bound / 2) ++low;
  }
  EXPECT_NEAR(low, kDraws / 2, 500);  // sd about 71
  std::array<int, 7> counts{};
  for (int i = 0; i < 70000; ++i) ++counts[rng.below(7)];
  for (int c : counts) EXPECT_NEAR(c, 10000, 500);  // sd about 93
}

}  // namespace
}  // namespace bp
