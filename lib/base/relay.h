// Copyright 2026 The bucketpress Authors.
//
// Relay<T>: hands items from one producer thread to a thread of its own that
// handles them one by one, in the order they were handed over, while the
// producer goes on making the next ones. The items live in a fixed ring of
// slots that both sides reuse: the producer fills the slot that slot()
// gives and push()es it; the handler gets it by reference, and once it has
// returned the slot goes back to the producer with the storage its strings
// have grown, so that a relay that items pass through by the thousand
// allocates nothing once they have grown.
//
// A producer that finds every slot full sleeps until half of them are free
// again; a handler that has nothing to do sleeps until half of them are
// full (or finish() is called), so the two wake each other once per
// stretch of items, not for every one (each wake is a system call),
// whichever side is the faster.
//
// The thread starts with the first item pushed as worth one (push(true));
// until then, and always without `threaded` (a machine with one processor,
// where the two threads would only take turns), push() handles the item at
// once on the calling thread. Items that cost the handler next to nothing
// then cost no hand-over either: a run that only has such items starts no
// thread.
//
// Hand-written: neither the standard library nor a well-kept library has an
// ordered single-consumer hand-over that keeps its items' storage.
//
// Thread safety: slot(), push() and finish() belong to one producer thread.
// The handler runs on the relay's thread once that has started, on the
// producer's before; never on both at once.

#ifndef BUCKETPRESS_LIB_BASE_RELAY_H_
#define BUCKETPRESS_LIB_BASE_RELAY_H_

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace bp {

template <typename T>
class Relay {
 public:
  using Handler = std::function<void(T&)>;

  /// A relay of `depth` slots (at least 2) whose items `handler` handles,
  /// on a thread of its own when `threaded`; `threadName` names the thread
  /// in profiles and debuggers.
  Relay(size_t depth, Handler handler, bool threaded, const char* threadName = "bp-relay")
      : handler_(std::move(handler)),
        slots_(std::max<size_t>(depth, 2)),
        threaded_(threaded),
        threadName_(threadName) {
    for (std::unique_ptr<T>& s : slots_) s = std::make_unique<T>();
  }

  /// Handles what was pushed, then ends the thread; an exception of the
  /// handler is dropped here (finish() throws it).
  ~Relay() {
    try {
      finish();
    } catch (...) {
    }
  }

  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  /// The slot to fill next, as the handler left it. Waits while every slot
  /// holds an item not yet handled.
  T& slot() {
    if (!thread_.joinable()) return *slots_[pushed_ % slots_.size()];
    std::unique_lock<std::mutex> lock(mu_);
    if (pushed_ - handled_ == slots_.size()) {
      producerWaits_ = true;
      freed_.wait(lock, [&] { return pushed_ - handled_ <= slots_.size() / 2; });
      producerWaits_ = false;
    }
    return *slots_[pushed_ % slots_.size()];
  }

  /// Hands over the slot that slot() gave, filled. `worthAThread`: the item
  /// costs the handler enough to start the relay's thread, if it is
  /// threaded and has not started yet.
  void push(bool worthAThread = true) {
    if (!thread_.joinable()) {
      if (threaded_ && worthAThread) {
        ++pushed_;
        try {
          // Everything before this is visible to the thread: starting it
          // synchronizes with its first step.
          thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), threadName_);
            run();
          });
          return;
        } catch (const std::system_error&) {
          // No thread to be had (a limit on threads): this one handles
          // every item, as without `threaded`.
          --pushed_;
          threaded_ = false;
        }
      }
      // The same slot again for the next item: one slot's storage stays in
      // the caches, where going round all of them would not.
      handle(*slots_[pushed_ % slots_.size()]);
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    ++pushed_;
    if (handlerWaits_ && pushed_ - handled_ >= wakeAt()) pushedCv_.notify_one();
  }

  /// Waits until every item pushed has been handled and ends the thread.
  /// Throws the first exception of the handler; the items after it were
  /// not handled. Nothing may be pushed after it.
  void finish() {
    if (thread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
        if (handlerWaits_) pushedCv_.notify_one();
      }
      thread_.join();
    }
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  // Items waiting that wake a sleeping handler.
  size_t wakeAt() const { return slots_.size() / 2; }

  void handle(T& item) {
    if (error_) return;
    try {
      handler_(item);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  void run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (handled_ == pushed_) {
        if (closed_) return;
        handlerWaits_ = true;
        pushedCv_.wait(lock, [&] { return closed_ || pushed_ - handled_ >= wakeAt(); });
        handlerWaits_ = false;
        continue;
      }
      T& item = *slots_[handled_ % slots_.size()];
      lock.unlock();
      handle(item);  // error_ is read by finish() after the join
      lock.lock();
      ++handled_;
      if (producerWaits_ && pushed_ - handled_ <= slots_.size() / 2) freed_.notify_one();
    }
  }

  Handler handler_;
  std::vector<std::unique_ptr<T>> slots_;
  bool threaded_;  // the producer's
  const char* const threadName_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable pushedCv_;  // the handler waits for items
  std::condition_variable freed_;     // the producer waits for free slots
  // Guarded by mu_ once the thread has started; the producer's before.
  size_t pushed_ = 0;
  size_t handled_ = 0;
  bool producerWaits_ = false;  // guarded by mu_
  bool handlerWaits_ = false;   // guarded by mu_
  bool closed_ = false;         // guarded by mu_
  // The handler's first exception: the handling thread's, read by finish()
  // once that thread has been joined.
  std::exception_ptr error_;
};

/// The processors this process may run on (its affinity, which taskset and
/// a container's CPU set narrow); at least 1.
inline size_t processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_RELAY_H_
