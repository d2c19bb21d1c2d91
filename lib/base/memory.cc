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

void keepFreedMemoryForReuse() {
#ifdef M_TRIM_THRESHOLD
  // Free space at the top of a heap is kept up to this size (glibc's default
  // is 128 KiB, raised only as large blocks come and go).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // The main heap grows in steps of this much beyond what a request needs.
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

namespace {

constexpr size_t kPageSize = 4096;

// The C library's default size above which a block is mapped on its own
// instead of taken from a heap; it stays fixed once a trim threshold is set.
constexpr int kDefaultMmapThreshold = 128 * 1024;
// One block of the prefill: under the largest such size the library takes
// (32 MiB), so that the block comes from the heap.
constexpr size_t kPrefillStep = 30u << 20;

}  // namespace

std::jthread prefillThreadHeap(size_t bytes) {
#if defined(M_MMAP_THRESHOLD) && defined(MADV_POPULATE_WRITE)
  bytes = std::min(bytes, kPrefillMax);
  if (bytes < kPrefillStep / 8) return {};  // not worth the system calls
  // Blocks this large would be mapped on their own, outside the heap, and
  // unmapped again when freed; for a moment they are taken from the heap.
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
    const size_t fill = std::min<size_t>(left, end > begin ? end - begin : 0) & ~(kPageSize - 1);
    left -= std::min(left, n);
    if (fill == 0) continue;
    void* pages = reinterpret_cast<void*>(begin);
    (void)madvise(pages, fill, MADV_HUGEPAGE);  // a request; refused where unsupported
    toFill[ranges++] = Range{pages, fill};
  }
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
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
