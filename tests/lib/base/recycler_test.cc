// Copyright 2026 The bucketpress Authors.

#include "lib/base/recycler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace bp {
namespace {

TEST(RecyclerTest, HandsBackTheGivenObjectWithItsStorage) {
  Recycler<std::string> r(2, 1);
  std::string a = r.take();
  EXPECT_TRUE(a.empty());  // a new object while below the limit
  a.assign(1000, 'x');
  const char* storage = a.data();
  r.give(std::move(a));
  std::string b = r.take();
  EXPECT_EQ(b.data(), storage);  // the same storage, not a copy
  EXPECT_EQ(r.out(), 1u);
}

// The taker sleeps at the limit and wakes once `stretch` objects are back,
// whether given one by one or together, or at once when a giver forgets the
// objects it keeps.
TEST(RecyclerTest, TakeWaitsAtTheLimitUntilAStretchIsBack) {
  enum class Last { kGive, kGiveTogether, kForget };
  for (Last last : {Last::kGive, Last::kGiveTogether, Last::kForget}) {
    Recycler<int> r(4, 3);
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.push_back(r.take());
    std::atomic<bool> took{false};
    std::thread taker([&] {
      r.take();
      took = true;
    });
    while (!r.hasWaiter()) std::this_thread::yield();
    if (last == Last::kGiveTogether) {
      r.giveAll(std::span<int>(out).subspan(0, 2));
    } else {
      r.give(std::move(out[0]));
      r.give(std::move(out[1]));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(took.load()) << "woken before a stretch was back";
    if (last == Last::kForget) {
      r.forget(2);
    } else {
      r.giveAll(std::span<int>(out).subspan(2, 2));
    }
    taker.join();
    EXPECT_TRUE(took.load());
    EXPECT_EQ(r.out(), 1u);  // the taker's
  }
}

// Once the producer drains, what comes back is destroyed on its thread: a
// stretch as soon as it is back, the rest when the recycler is closed.
TEST(RecyclerTest, DrainDestroysWhatComesBackUntilClosed) {
  Recycler<std::shared_ptr<int>> r(8, 2);
  std::vector<std::shared_ptr<int>> out;
  std::vector<std::weak_ptr<int>> watched;
  for (int i = 0; i < 3; ++i) {
    out.push_back(r.take());
    out.back() = std::make_shared<int>(i);
    watched.push_back(out.back());
  }
  std::thread drainer([&] { r.drainUntilClosed(); });
  r.giveAll(std::span(out).subspan(0, 2));
  while (!watched[0].expired() || !watched[1].expired()) std::this_thread::yield();
  r.give(std::move(out[2]));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(watched[2].expired()) << "destroyed before a stretch was back";
  r.close();
  drainer.join();
  EXPECT_TRUE(watched[2].expired());
}

TEST(RecyclerTest, ManyGiversLoseNothing) {
  constexpr int kObjects = 10000;
  Recycler<std::vector<int>> r(64, 16);
  std::vector<std::thread> givers;
  std::atomic<int> given{0};
  {
    // The taker hands objects to two consumers through a small buffer of
    // its own; the consumers give every one back.
    std::vector<std::vector<int>> handed(kObjects);
    std::atomic<int> ready{0};
    for (int g = 0; g < 2; ++g) {
      givers.emplace_back([&, g] {
        for (int i = g; i < kObjects; i += 2) {
          while (ready.load() <= i) std::this_thread::yield();
          r.give(std::move(handed[static_cast<size_t>(i)]));
          ++given;
        }
      });
    }
    for (int i = 0; i < kObjects; ++i) {
      handed[static_cast<size_t>(i)] = r.take();
      handed[static_cast<size_t>(i)].assign(10, i);
      ready = i + 1;
    }
    for (std::thread& t : givers) t.join();
  }
  EXPECT_EQ(given.load(), kObjects);
  EXPECT_EQ(r.out(), 0u);
}

}  // namespace
}  // namespace bp
