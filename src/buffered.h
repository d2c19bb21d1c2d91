// Copyright 2026 The bucketpress Authors.
//
// The writer that templates render into: a 65,536-byte buffer in front of a
// destination. Bytes reach the destination when the buffer is full and when
// Flush is called; a write larger than the buffer goes straight through once
// the buffer is empty. The first error of the destination sticks: every later
// Write, WriteString and Flush returns it. It uses lib/ only.
//
// Thread safety: a BufferedWriter belongs to one thread (each Render makes
// its own).

#ifndef BUCKETPRESS_SRC_BUFFERED_H_
#define BUCKETPRESS_SRC_BUFFERED_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "lib/base/status.h"

namespace bp {

/// The outcome of a write: how many bytes were accepted, and the error when
/// that is fewer than all.
struct Written {
  size_t n = 0;
  Status status;

  bool ok() const { return status.ok(); }
};

/// A destination of bytes.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Written write(std::string_view p) = 0;
};

/// An in-memory destination: appends to a string and never fails.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::string* out) : out_(out) {}
  Written write(std::string_view p) override {
    out_->append(p);
    return {p.size(), Status()};
  }

 private:
  std::string* out_;
};

class BufferedWriter {
 public:
  static constexpr size_t kBufferSize = 65536;

  /// Buffers writes to `w`, which must outlive the writer.
  explicit BufferedWriter(Writer* w) : w_(w), buf_(new char[kBufferSize]) {}
  BufferedWriter(BufferedWriter&&) = default;
  BufferedWriter& operator=(BufferedWriter&&) = default;

  /// Takes `p`; returns the number of bytes accepted, with the destination's
  /// error when that is fewer than all.
  Written Write(std::string_view p);
  Written WriteString(std::string_view s) { return Write(s); }
  /// Sends the buffered bytes to the destination.
  Status Flush();

  /// Bytes waiting in the buffer.
  size_t buffered() const { return n_; }

 private:
  Writer* w_;
  std::unique_ptr<char[]> buf_;
  size_t n_ = 0;
  Status err_;
};

/// A BufferedWriter over `w` with a 65,536-byte buffer.
inline BufferedWriter newBufferedWriter(Writer* w) { return BufferedWriter(w); }

}  // namespace bp

#endif  // BUCKETPRESS_SRC_BUFFERED_H_
