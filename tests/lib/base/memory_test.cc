// Copyright 2026 The bucketpress Authors.

#include "lib/base/memory.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace bp {
namespace {

// g++ says so with __SANITIZE_*__, clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BP_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(BP_SANITIZER_ALLOCATOR)
constexpr bool kOwnAllocator = true;  // the sanitizer's allocator replaces the C library's
#else
constexpr bool kOwnAllocator = false;
#endif

// Heap space the C library holds, over all arenas.
size_t heapBytes() { return mallinfo2().arena; }

// A thread's heap holds the amount asked for, and more, free; the small
// blocks the thread allocates next, up to nearly the most a prefill takes in
// all, fit in it without growing it much. Freed memory is kept, as in the
// tool.
TEST(MemoryTest, PrefilledHeapHoldsWhatFollows) {
  if (kOwnAllocator) GTEST_SKIP() << "not the C library's allocator";
  keepFreedMemoryForReuse();
  constexpr size_t kBytes = 24u << 20;
  std::thread([&] {
    std::vector<void*> warm{malloc(64)};  // the thread's arena exists
    // Joined: the filling thread, which may get a heap of its own, has ended.
    if (std::jthread filling = prefillThreadHeap(kBytes); filling.joinable()) filling.join();
    const size_t prefilled = heapBytes();
    EXPECT_GE(mallinfo2().fordblks, kBytes);  // held free for what follows
    std::vector<void*> blocks;
    for (size_t n = 0; n < kPrefillMax - (2u << 20); n += 10000) blocks.push_back(malloc(10000));
    EXPECT_LE(heapBytes(), prefilled + (1u << 20));
    for (void* p : blocks) free(p);
    for (void* p : warm) free(p);
  }).join();
}

// Nothing to do for small amounts; huge ones are capped.
TEST(MemoryTest, PrefillIsBounded) {
  if (kOwnAllocator) GTEST_SKIP() << "not the C library's allocator";
  std::thread([] {
    void* warm = malloc(64);
    const size_t before = heapBytes();
    EXPECT_FALSE(prefillThreadHeap(0).joinable());
    EXPECT_FALSE(prefillThreadHeap(1000).joinable());
    EXPECT_LT(heapBytes(), before + (1u << 20));
    EXPECT_TRUE(prefillThreadHeap(size_t{1} << 40).joinable());
    EXPECT_LT(heapBytes(), before + kPrefillMax + (4u << 20));
    free(warm);
  }).join();
}

}  // namespace
}  // namespace bp
