// Copyright 2026 The bucketpress Authors.
//
// Hand-written because SQLite has no read-ahead of its own: a VFS shim is the
// documented way to change how it reads files.

#include "lib/sqlite/read_ahead.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

namespace bp {

namespace {

// A window starts at this size and doubles while reads stay near the last
// one, up to kReadAheadWindow; a read elsewhere starts again small, so that a
// file read out of order does not pay for large windows it never uses.
constexpr int kFirstWindow = 16 * 1024;

sqlite3_vfs* defaultVfs() { return sqlite3_vfs_find(nullptr); }

// The file object SQLite allocates for us (szOsFile bytes): ours first, the
// default VFS's file right behind it. Standard layout, so that SQLite's
// pointer to `base` is a pointer to the whole.
struct File {
  sqlite3_file base;  // base.pMethods points to `methods`
  sqlite3_io_methods methods;
  sqlite3_file* real;
  bool readAhead;  // the main database file
  char* window;    // kReadAheadWindow bytes, once a read needed them
  sqlite3_int64 windowOffset;
  int windowLength;  // 0: nothing held
  int nextSize;

  void drop() { windowLength = 0; }
};
static_assert(std::is_standard_layout_v<File>);

File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
sqlite3_file* real(sqlite3_file* f) { return self(f)->real; }
const sqlite3_io_methods* realMethods(sqlite3_file* f) { return real(f)->pMethods; }

int xClose(sqlite3_file* f) {
  int rc = realMethods(f)->xClose(real(f));
  delete[] self(f)->window;
  return rc;
}

// Reads the window of `size` bytes at `offset`, or, near the end of the
// file, the bytes up to its end; true when a window is held.
bool fill(File* p, int size, sqlite3_int64 offset) {
  p->drop();
  if (p->window == nullptr) p->window = new (std::nothrow) char[kReadAheadWindow];
  if (p->window == nullptr) return false;
  int rc = p->real->pMethods->xRead(p->real, p->window, size, offset);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    // Near the end of the file: a window that ends with it.
    sqlite3_int64 fileSize = 0;
    if (p->real->pMethods->xFileSize(p->real, &fileSize) != SQLITE_OK || fileSize <= offset ||
        fileSize - offset >= size) {
      return false;
    }
    size = static_cast<int>(fileSize - offset);
    rc = p->real->pMethods->xRead(p->real, p->window, size, offset);
  }
  if (rc != SQLITE_OK) return false;
  p->windowOffset = offset;
  p->windowLength = size;
  return true;
}

int xRead(sqlite3_file* f, void* out, int amt, sqlite3_int64 offset) {
  File* p = self(f);
  if (!p->readAhead || amt <= 0 || amt >= static_cast<int>(kReadAheadWindow) / 2) {
    return realMethods(f)->xRead(real(f), out, amt, offset);
  }
  const sqlite3_int64 end = p->windowOffset + p->windowLength;
  if (p->windowLength > 0 && offset >= p->windowOffset && offset + amt <= end) {
    std::memcpy(out, p->window + (offset - p->windowOffset), static_cast<size_t>(amt));
    return SQLITE_OK;
  }
  // Near the window (a table's pages lie mostly in order, an overflow page at
  // times a little before its row's page): a larger window next time. The
  // window starts an eighth of its size before the read, for those.
  const bool near = p->windowLength > 0 && offset + p->nextSize >= p->windowOffset &&
                    offset <= end + p->nextSize;
  p->nextSize = near ? std::min(p->nextSize * 2, static_cast<int>(kReadAheadWindow))
                     : kFirstWindow;
  const int size = std::max(p->nextSize, amt);
  const sqlite3_int64 start = offset - std::min<sqlite3_int64>(offset, (size - amt) / 8);
  if (fill(p, size, start) && offset + amt <= p->windowOffset + p->windowLength) {
    std::memcpy(out, p->window + (offset - start), static_cast<size_t>(amt));
    return SQLITE_OK;
  }
  // Whatever went wrong, the default VFS answers the read itself.
  p->drop();
  return realMethods(f)->xRead(real(f), out, amt, offset);
}

int xWrite(sqlite3_file* f, const void* data, int amt, sqlite3_int64 offset) {
  self(f)->drop();
  return realMethods(f)->xWrite(real(f), data, amt, offset);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  self(f)->drop();
  return realMethods(f)->xTruncate(real(f), size);
}

int xSync(sqlite3_file* f, int flags) { return realMethods(f)->xSync(real(f), flags); }

int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return realMethods(f)->xFileSize(real(f), size);
}

// Every lock change starts or ends a transaction: another process may change
// the file in between.
int xLock(sqlite3_file* f, int level) {
  self(f)->drop();
  return realMethods(f)->xLock(real(f), level);
}

int xUnlock(sqlite3_file* f, int level) {
  self(f)->drop();
  return realMethods(f)->xUnlock(real(f), level);
}

int xCheckReservedLock(sqlite3_file* f, int* out) {
  return realMethods(f)->xCheckReservedLock(real(f), out);
}

int xFileControl(sqlite3_file* f, int op, void* arg) {
  if (op == kReadAheadDropWindow) {
    self(f)->drop();
    return SQLITE_OK;
  }
  return realMethods(f)->xFileControl(real(f), op, arg);
}

int xSectorSize(sqlite3_file* f) { return realMethods(f)->xSectorSize(real(f)); }

int xDeviceCharacteristics(sqlite3_file* f) {
  return realMethods(f)->xDeviceCharacteristics(real(f));
}

int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return realMethods(f)->xShmMap(real(f), region, size, extend, out);
}

int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  self(f)->drop();
  return realMethods(f)->xShmLock(real(f), offset, n, flags);
}

void xShmBarrier(sqlite3_file* f) { realMethods(f)->xShmBarrier(real(f)); }

int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  return realMethods(f)->xShmUnmap(real(f), deleteFlag);
}

int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amt, void** out) {
  return realMethods(f)->xFetch(real(f), offset, amt, out);
}

int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  return realMethods(f)->xUnfetch(real(f), offset, p);
}

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  sqlite3_vfs* dflt = static_cast<sqlite3_vfs*>(vfs->pAppData);
  File* p = self(f);
  *p = File{};
  p->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(File));
  p->real->pMethods = nullptr;
  p->readAhead = (flags & SQLITE_OPEN_MAIN_DB) != 0;
  p->nextSize = kFirstWindow;
  int rc = dflt->xOpen(dflt, name, p->real, flags, outFlags);
  if (p->real->pMethods == nullptr) {
    // SQLite calls no method of a file whose open failed.
    f->pMethods = nullptr;
    return rc;
  }
  // The same methods as the default file, at its version: SQLite asks for
  // the shared-memory and fetch methods only of files that have them.
  p->methods = sqlite3_io_methods{
      p->real->pMethods->iVersion, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock,
      xUnlock, xCheckReservedLock, xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap,
      xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch};
  p->base.pMethods = &p->methods;
  return rc;
}

// The rest of the VFS is the default one's.
sqlite3_vfs* dflt(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

int xDelete(sqlite3_vfs* v, const char* name, int syncDir) {
  return dflt(v)->xDelete(dflt(v), name, syncDir);
}
int xAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return dflt(v)->xAccess(dflt(v), name, flags, out);
}
int xFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  return dflt(v)->xFullPathname(dflt(v), name, n, out);
}
void* xDlOpen(sqlite3_vfs* v, const char* name) { return dflt(v)->xDlOpen(dflt(v), name); }
void xDlError(sqlite3_vfs* v, int n, char* out) { dflt(v)->xDlError(dflt(v), n, out); }
void (*xDlSym(sqlite3_vfs* v, void* lib, const char* sym))(void) {
  return dflt(v)->xDlSym(dflt(v), lib, sym);
}
void xDlClose(sqlite3_vfs* v, void* lib) { dflt(v)->xDlClose(dflt(v), lib); }
int xRandomness(sqlite3_vfs* v, int n, char* out) { return dflt(v)->xRandomness(dflt(v), n, out); }
int xSleep(sqlite3_vfs* v, int micros) { return dflt(v)->xSleep(dflt(v), micros); }
int xCurrentTime(sqlite3_vfs* v, double* out) { return dflt(v)->xCurrentTime(dflt(v), out); }
int xGetLastError(sqlite3_vfs* v, int n, char* out) {
  return dflt(v)->xGetLastError(dflt(v), n, out);
}
int xCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return dflt(v)->xCurrentTimeInt64(dflt(v), out);
}

constexpr const char* kName = "bp-read-ahead";

}  // namespace

const char* readAheadVfs() {
  static std::once_flag once;
  static sqlite3_vfs vfs;
  std::call_once(once, [] {
    sqlite3_vfs* d = defaultVfs();
    vfs = sqlite3_vfs{};
    vfs.iVersion = std::min(d->iVersion, 2);
    vfs.szOsFile = static_cast<int>(sizeof(File)) + d->szOsFile;
    vfs.mxPathname = d->mxPathname;
    vfs.zName = kName;
    vfs.pAppData = d;
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    if (vfs.iVersion >= 2) vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, /*makeDflt=*/0);
  });
  return kName;
}

}  // namespace bp
