// Copyright 2026 The bucketpress Authors.
//
// Settings of the C library's allocator for a process that fills and frees
// large amounts of memory over and over (a chunk of articles at a time).

#ifndef BUCKETPRESS_LIB_BASE_MEMORY_H_
#define BUCKETPRESS_LIB_BASE_MEMORY_H_

namespace bp {

/// Keeps memory that has been freed for reuse instead of returning it to the
/// system at once. A process that builds a large batch, frees it and builds
/// the next would otherwise hand the pages back after every batch and take
/// a page fault (and, in a thread's arena, a system call to grow it) for
/// every page of the next one. Peak memory stays that of the largest batch.
/// Call once, early in main.
void keepFreedMemoryForReuse();

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_MEMORY_H_
