// Copyright 2026 The bucketpress Authors.

#include "lib/base/memory.h"

#include <malloc.h>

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

}  // namespace bp
