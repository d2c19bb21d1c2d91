// Copyright 2026 The bucketpress Authors.

#include "src/buffered.h"

#include <algorithm>
#include <cstring>

namespace bp {

namespace {

// A destination that takes fewer bytes than offered must say why.
Written checked(Written w, size_t offered) {
  if (w.ok() && w.n < offered) w.status = Status::Error("short write");
  return w;
}

}  // namespace

Status BufferedWriter::Flush() {
  if (!err_.ok()) return err_;
  if (n_ == 0) return Status();
  Written w = checked(w_->write(std::string_view(buf_.get(), n_)), n_);
  if (!w.ok()) {
    // Keep the bytes the destination did not take.
    size_t taken = std::min(w.n, n_);
    if (taken > 0) std::memmove(buf_.get(), buf_.get() + taken, n_ - taken);
    n_ -= taken;
    err_ = w.status;
    return err_;
  }
  n_ = 0;
  return Status();
}

Written BufferedWriter::Write(std::string_view p) {
  size_t total = 0;
  while (p.size() > kBufferSize - n_ && err_.ok()) {
    size_t taken;
    if (n_ == 0) {
      // Nothing buffered: a large write goes straight to the destination.
      Written w = checked(w_->write(p), p.size());
      taken = std::min(w.n, p.size());
      err_ = w.status;
    } else {
      taken = kBufferSize - n_;
      std::memcpy(buf_.get() + n_, p.data(), taken);
      n_ += taken;
      Flush();
    }
    total += taken;
    p.remove_prefix(taken);
  }
  if (!err_.ok()) return {total, err_};
  if (!p.empty()) std::memcpy(buf_.get() + n_, p.data(), p.size());
  n_ += p.size();
  return {total + p.size(), Status()};
}

}  // namespace bp
