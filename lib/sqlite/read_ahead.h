// Copyright 2026 The bucketpress Authors.
//
// A SQLite VFS that reads a database file ahead in large windows. SQLite
// reads a table page by page, one system call per page; a scan over a large
// table then spends much of its time entering the kernel. This VFS wraps the
// default one and serves the main database file's reads from a window of
// kReadAheadWindow bytes read at once. Every other file (journal, write-ahead
// log, its index) goes straight to the default VFS.
//
// The window is dropped whenever SQLite takes or releases a lock on the file
// or on the log's index, that is at every transaction's start and end, the
// points at which SQLite itself checks whether its page cache is still valid.
// A read that the window cannot serve in full (past the end of the file) goes
// to the default VFS unchanged, so errors and short reads are SQLite's own.

#ifndef BUCKETPRESS_LIB_SQLITE_READ_AHEAD_H_
#define BUCKETPRESS_LIB_SQLITE_READ_AHEAD_H_

#include <cstddef>

namespace bp {

inline constexpr size_t kReadAheadWindow = 256 * 1024;

/// A file control (sqlite3_file_control on the "main" database) that drops
/// the window: a caller that reads in several transactions without locks (an
/// immutable file, a write-ahead log without a writer) calls it before each,
/// so that no transaction sees pages another one read.
inline constexpr int kReadAheadDropWindow = 0x62700001;

/// The name to pass as the VFS of sqlite3_open_v2; registers the VFS on
/// first use (not as the default). Thread-safe.
const char* readAheadVfs();

}  // namespace bp

#endif  // BUCKETPRESS_LIB_SQLITE_READ_AHEAD_H_
