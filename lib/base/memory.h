// Copyright 2026 The bucketpress Authors.
//
// Settings of the C library's allocator for a process that fills and frees
// large amounts of memory over and over (a chunk of articles at a time).

#ifndef BUCKETPRESS_LIB_BASE_MEMORY_H_
#define BUCKETPRESS_LIB_BASE_MEMORY_H_

#include <cstddef>
#include <thread>

namespace bp {

/// Keeps memory that has been freed for reuse instead of returning it to the
/// system at once. A process that builds a large batch, frees it and builds
/// the next would otherwise hand the pages back after every batch and take
/// a page fault (and, in a thread's arena, a system call to grow it) for
/// every page of the next one. Peak memory stays that of the largest batch.
/// Call once, early in main.
void keepFreedMemoryForReuse();

/// Grows the calling thread's heap by kPrefillMax in a few large steps and
/// frees it again, then fills about `bytes` of it (at most kPrefillMax) in
/// one system call per step, on the returned thread: the caller goes on at
/// once and may use the memory meanwhile. A thread about to allocate that
/// much in small pieces then takes memory that is already there, and up to
/// kPrefillMax without growing its heap, where the heap would otherwise
/// grow by one system call and fault in one 4 KiB page at a time, on the
/// thread that needs it: on a virtual machine each of those costs
/// microseconds. The room not filled costs address space until the heap
/// grows into it. Nothing is done for less than a few MiB (the thread
/// returned is then empty). Relies on freed memory being kept (see above);
/// without it, or where the C library works otherwise, it only costs the
/// fill.
[[nodiscard]] std::jthread prefillThreadHeap(size_t bytes);

/// The most prefillThreadHeap grows a heap by: what fits in one heap of a
/// thread's arena in the GNU C library (64 MiB).
inline constexpr size_t kPrefillMax = 60u << 20;

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_MEMORY_H_
