// Copyright 2026 The bucketpress Authors.

#include "lib/base/memory.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace bp {

namespace {

constexpr size_t kPageSize = 4096;

// The size above which the C library maps a block on its own instead of
// taking it from a heap, and unmaps it again when it is freed: 128 KiB by
// default (fixed once a trim threshold is set); the largest it accepts,
// 32 MiB, once freed memory is kept.
int mmapThreshold = 128 * 1024;
constexpr int kLargestMmapThreshold = static_cast<int>(4 * 1024 * 1024 * sizeof(long));
// One block of the prefill: under the largest threshold, so that the block
// comes from the heap.
constexpr size_t kPrefillStep = 30u << 20;

}  // namespace

void keepFreedMemoryForReuse() {
#ifdef M_TRIM_THRESHOLD
  // Free space at the top of a heap is kept up to this size (glibc's default
  // is 128 KiB, raised only as large blocks come and go).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // The main heap grows in steps of this much beyond what a request needs.
  mallopt(M_TOP_PAD, 16 << 20);
  // Large blocks too come from a heap and stay there when freed: a list
  // made again for every batch (a chunk's articles, about 1 MB for 5,000)
  // then reuses the pages of the last one instead of faulting in new ones.
  if (mallopt(M_MMAP_THRESHOLD, kLargestMmapThreshold) == 1) mmapThreshold = kLargestMmapThreshold;
#endif
}

std::jthread prefillThreadHeap(size_t bytes) {
#if defined(M_MMAP_THRESHOLD) && defined(MADV_POPULATE_WRITE)
  bytes = std::min(bytes, kPrefillMax);
  if (bytes < kPrefillStep / 8) return {};  // not worth the system calls
  // Blocks this large are mapped on their own, outside the heap, and
  // unmapped again when freed, unless freed memory is kept (see
  // keepFreedMemoryForReuse); for a moment they are taken from the heap
  // either way.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPrefillStep + kPageSize));
  // The heap grows by the most a prefill takes, and only `bytes` of that is
  // filled: room the heap holds that nothing touches costs no memory, while
  // a thread's heap that must grow later does so by a system call for each
  // allocation that does not fit (the library pads only the main heap).
  constexpr size_t kMaxBlocks = kPrefillMax / kPrefillStep + 1;
  std::array<void*, kMaxBlocks> blocks{};
  struct Range {
    void* pages;
    size_t length;
  };
  std::array<Range, kMaxBlocks> toFill{};
  size_t count = 0;
  size_t ranges = 0;
  size_t left = bytes;
  for (size_t reserve = kPrefillMax; reserve > 0 && count < blocks.size();) {
    const size_t n = std::min(reserve, kPrefillStep);
    void* p = std::malloc(n);
    if (p == nullptr) break;
    blocks[count++] = p;
    reserve -= n;
    // Whole pages only: the block's first and last page hold other data.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPageSize - 1) & ~(kPageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPageSize - 1);
    if (end <= begin) continue;
    const size_t fill = std::min<size_t>(left, end - begin) & ~(kPageSize - 1);
    left -= std::min(left, n);
    // In pages of 4 KiB, as the system gives them by default. Huge pages
    // would take fewer faults, but on a virtual machine whose host takes
    // back the memory its guest has freed (free page reporting), each huge
    // page is then faulted in on the host too, 4 KiB at a time: the first
    // chunk of an export (5,000 articles) was ready after 56 to 72 ms with
    // huge pages and after 23 to 31 ms without.
    if (fill > 0) toFill[ranges++] = Range{reinterpret_cast<void*>(begin), fill};
  }
  mallopt(M_MMAP_THRESHOLD, mmapThreshold);
  for (size_t i = 0; i < count; ++i) std::free(blocks[i]);
  if (ranges == 0) return {};
  // Filling faults the pages in without writing to them, so the caller may
  // use the memory meanwhile; it stays mapped while the heap keeps it, and
  // a range the heap gave back makes the call fail, harmlessly.
  return std::jthread([toFill, ranges] {
    for (size_t i = 0; i < ranges; ++i) {
      (void)madvise(toFill[i].pages, toFill[i].length, MADV_POPULATE_WRITE);
    }
  });
#else
  (void)bytes;
  return {};
#endif
}

}  // namespace bp
