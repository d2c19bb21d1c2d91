// Copyright 2026 The bucketpress Authors.
//
// BoundedQueue<T>: a first-in-first-out queue between threads that holds at
// most `capacity` items and can be closed. send() waits while the queue is
// full; receive() waits while it is empty and open. With capacity 0 every
// send() waits until a receiver has taken its item: a direct hand-over.
//
// Hand-written: the standard library has no closable bounded queue, and the
// hand-over semantics of capacity 0 are needed exactly.
//
// The items sit in a ring that grows (up to the capacity) only as far as
// the queue ever fills: a queue that items pass through by the thousand
// allocates nothing once it has grown, where a deque allocates and frees a
// block every few items.
//
// Thread safety: every member may be called from any thread at any time. The
// queue's mutex is held only inside its members.

#ifndef BUCKETPRESS_LIB_BASE_QUEUE_H_
#define BUCKETPRESS_LIB_BASE_QUEUE_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace bp {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  /// Puts `item` at the back, waiting while the queue is full (with capacity 0:
  /// until a receiver has taken it). Returns false, dropping the item, when the
  /// queue is or becomes closed before the item could be queued.
  bool send(T item) {
    std::unique_lock<std::mutex> lock(mu_);
    const size_t room = capacity_ == 0 ? 1 : capacity_;
    not_full_.wait(lock, [&] { return closed_ || count_ < room; });
    if (closed_) return false;
    pushBack(std::move(item));
    const uint64_t ticket = ++sent_;
    not_empty_.notify_one();
    if (capacity_ == 0) {
      // Direct hand-over: return only once a receiver has taken this item.
      taken_cv_.wait(lock, [&] { return taken_ >= ticket || closed_; });
    }
    return true;
  }

  /// Puts every item of `items` at the back, in order, as send() would, but
  /// wakes a waiting receiver once per stretch of items instead of once per
  /// item. Empties `items`. Returns false when the queue was closed before
  /// all of them were queued.
  bool sendAll(std::vector<T>& items) {
    if (capacity_ == 0) {
      bool all = true;
      for (T& item : items) {
        if (all) all = send(std::move(item));
      }
      items.clear();
      return all;
    }
    size_t next = 0;
    std::unique_lock<std::mutex> lock(mu_);
    while (next < items.size()) {
      // On a full queue, wait until half of it is free, so that sender and
      // receiver hand over stretches of items instead of taking turns at
      // every single one.
      if (count_ >= capacity_) {
        not_full_.wait(lock, [&] { return closed_ || count_ <= capacity_ / 2; });
      }
      if (closed_) break;
      while (next < items.size() && count_ < capacity_) {
        pushBack(std::move(items[next++]));
        ++sent_;
      }
      not_empty_.notify_all();
    }
    const bool all = next == items.size();
    items.clear();
    return all;
  }

  /// Takes the front item, waiting while the queue is empty and open. Returns
  /// nothing once the queue is closed and drained.
  std::optional<T> receive() {
    std::unique_lock<std::mutex> lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || count_ > 0; });
    if (count_ == 0) return std::nullopt;
    T item = std::move(ring_[head_]);
    head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
    --count_;
    ++taken_;
    // Wake a sender waiting for any room (send) or for half the queue
    // (sendAll); at other sizes nobody waits for this take.
    if (count_ + 1 == capacity_ || count_ <= capacity_ / 2) not_full_.notify_one();
    if (capacity_ == 0) taken_cv_.notify_all();
    return item;
  }

  /// Closes the queue: no further send succeeds; receivers drain what is
  /// queued and then get nothing. Closing twice is harmless.
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    not_empty_.notify_all();
    not_full_.notify_all();
    taken_cv_.notify_all();
  }

  size_t capacity() const { return capacity_; }

 private:
  // Appends `item` behind the last one; the caller holds mu_ and has made
  // sure there is room (count_ below the capacity, or below 1 when it is 0).
  void pushBack(T&& item) {
    if (count_ == ring_.size()) {
      // The ring is full but the queue is not: put the items in order from
      // the start so that the ring can grow at its end.
      std::rotate(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(head_), ring_.end());
      head_ = 0;
      ring_.push_back(std::move(item));
    } else {
      const size_t at = head_ + count_;
      ring_[at < ring_.size() ? at : at - ring_.size()] = std::move(item);
    }
    ++count_;
  }

  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::condition_variable taken_cv_;
  std::vector<T> ring_;     // guarded by mu_; the items from head_ on, wrapping
  size_t head_ = 0;          // guarded by mu_
  size_t count_ = 0;         // guarded by mu_
  bool closed_ = false;      // guarded by mu_
  uint64_t sent_ = 0;        // guarded by mu_
  uint64_t taken_ = 0;       // guarded by mu_
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_QUEUE_H_
