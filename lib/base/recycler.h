// Copyright 2026 The bucketpress Authors.
//
// Recycler<T>: a fixed number of objects that circulate between a producer
// thread and the threads that consume them. The producer takes a spare
// object (or a new one while fewer than `limit` are out) and fills it; a
// consumer done with an object (or with several, under one lock) gives it
// back, with the storage it has grown, so that the producer refills it
// without allocating. A producer that finds no spare and the limit reached
// sleeps until `stretch` spares are back (or until a giver flushes), so that
// producer and consumers hand over stretches instead of waking each other
// for every object. A giver that goes on to wait for the producer must flush.
//
// Hand-written: no standard or well-kept library has a bounded pool with
// this hand-over; std::counting_semaphore would wake the producer for every
// object, a system call each time.
//
// Thread safety: every member may be called from any thread at any time.

#ifndef BUCKETPRESS_LIB_BASE_RECYCLER_H_
#define BUCKETPRESS_LIB_BASE_RECYCLER_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace bp {

template <typename T>
class Recycler {
 public:
  /// At most `limit` objects out at once (at least 1); a sleeping taker is
  /// woken once `stretch` spares are back (clamped to 1..limit).
  Recycler(size_t limit, size_t stretch)
      : limit_(std::max<size_t>(limit, 1)), stretch_(std::clamp<size_t>(stretch, 1, limit_)) {}
  Recycler(const Recycler&) = delete;
  Recycler& operator=(const Recycler&) = delete;

  /// A spare object as it was given back, or a new T() while fewer than
  /// `limit` are out; waits while neither is possible.
  T take() {
    std::unique_lock<std::mutex> lock(mu_);
    if (spares_.empty() && out_ >= limit_) {
      ++waiting_;
      cv_.wait(lock, [&] { return !spares_.empty() || out_ < limit_; });
      --waiting_;
    }
    ++out_;
    if (spares_.empty()) return T();
    T item = std::move(spares_.back());
    spares_.pop_back();
    return item;
  }

  /// Gives back an object taken earlier, for reuse. With `flush`, a
  /// sleeping taker is woken at once: a giver that may next wait for the
  /// taker's work must flush, or both could wait for each other.
  void give(T&& item, bool flush = false) { giveAll(std::span<T>(&item, 1), flush); }

  /// Gives back every object of `items` (taken earlier) at once, as give()
  /// does one: one lock for them all.
  void giveAll(std::span<T> items, bool flush = false) {
    std::lock_guard<std::mutex> lock(mu_);
    const size_t before = spares_.size();
    for (T& item : items) spares_.push_back(std::move(item));
    out_ -= std::min(items.size(), out_);
    // Woken once, as the spares reach a stretch, not at every give after.
    const bool reached = before < stretch_ && spares_.size() >= stretch_;
    if (waiting_ > 0 && (flush || reached)) cv_.notify_one();
  }

  /// Counts `n` objects taken earlier as back without them (they were
  /// dropped), and wakes a sleeping taker: the giver has nothing more to
  /// give for now.
  void forget(size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    out_ -= std::min(n, out_);
    if (waiting_ > 0) cv_.notify_one();
  }

  /// For a producer that will take no more: destroys, on the calling
  /// thread, the spares there are and those given back later, a stretch at
  /// a time, until close(). The givers' threads then spend no time on it, and
  /// no heap of objects is left to destroy at the end.
  void drainUntilClosed() {
    std::unique_lock<std::mutex> lock(mu_);
    while (true) {
      ++waiting_;
      cv_.wait(lock, [&] { return closed_ || spares_.size() >= stretch_; });
      --waiting_;
      std::vector<T> drained;
      drained.swap(spares_);
      const bool closed = closed_;
      lock.unlock();
      drained.clear();  // the objects are destroyed here, without the lock
      lock.lock();
      if (closed) return;
    }
  }

  /// Ends drainUntilClosed() once it has destroyed the spares given back so
  /// far.
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  /// The most objects out at once.
  size_t limit() const { return limit_; }

  /// Objects out now; for tests.
  size_t out() const {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }

  /// Whether a taker sleeps now; for tests.
  bool hasWaiter() const {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_ > 0;
  }

 private:
  const size_t limit_;
  const size_t stretch_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> spares_;
  size_t out_ = 0;
  int waiting_ = 0;
  bool closed_ = false;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_RECYCLER_H_
