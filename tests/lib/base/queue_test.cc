// Copyright 2026 The bucketpress Authors.

#include "lib/base/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace bp {
namespace {

TEST(BoundedQueueTest, FifoThenDrainAfterClose) {
  BoundedQueue<int> q(3);
  EXPECT_TRUE(q.send(1));
  EXPECT_TRUE(q.send(2));
  q.close();
  EXPECT_FALSE(q.send(3));
  EXPECT_EQ(q.receive(), 1);
  EXPECT_EQ(q.receive(), 2);
  EXPECT_EQ(q.receive(), std::nullopt);
  q.close();  // twice is harmless
}

// Sends and receives interleaved on one thread so that the items wrap
// around the queue's storage and the storage grows while they do; the
// order must stay first in, first out, as a plain deque keeps it.
TEST(BoundedQueueTest, FifoWhileTheStorageWrapsAndGrows) {
  BoundedQueue<std::string> q(8);
  std::deque<std::string> expected;
  std::mt19937 rng(7);
  int next = 0;
  for (int step = 0; step < 2000; ++step) {
    const bool canSend = expected.size() < 8;
    if (canSend && (expected.empty() || rng() % 5 < 3)) {
      // Strings longer than the small-string buffer, so that a lost or
      // doubled item shows as a wrong value, not only a wrong count.
      std::string item = "item number " + std::to_string(next++) + " of the wrapping test";
      expected.push_back(item);
      ASSERT_TRUE(q.send(item));
      std::vector<std::string> batch;
      if (expected.size() < 6 && rng() % 4 == 0) {
        batch = {"batch " + std::to_string(next) + " first of two", "batch second of two"};
        next += 2;
        expected.insert(expected.end(), batch.begin(), batch.end());
        ASSERT_TRUE(q.sendAll(batch));
      }
    } else {
      ASSERT_EQ(q.receive(), expected.front()) << "at step " << step;
      expected.pop_front();
    }
  }
  q.close();
  for (; !expected.empty(); expected.pop_front()) EXPECT_EQ(q.receive(), expected.front());
  EXPECT_EQ(q.receive(), std::nullopt);
}

TEST(BoundedQueueTest, SendWaitsWhileFull) {
  BoundedQueue<int> q(2);
  std::atomic<int> sent{0};
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i) {
      q.send(i);
      ++sent;
    }
    q.close();
  });
  while (sent < 2) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sent.load(), 2);  // the third send waits for room
  std::vector<int> got;
  while (auto v = q.receive()) got.push_back(*v);
  producer.join();
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(BoundedQueueTest, CapacityZeroHandsOverDirectly) {
  BoundedQueue<int> q(0);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    q.send(7);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());  // nobody has taken it yet
  EXPECT_EQ(q.receive(), 7);
  producer.join();
  EXPECT_TRUE(returned.load());
}

TEST(BoundedQueueTest, SendAllKeepsOrderAndWaitsForRoom) {
  for (size_t capacity : {0u, 1u, 3u, 100u}) {
    BoundedQueue<int> q(capacity);
    std::thread producer([&] {
      std::vector<int> page = {1, 2, 3, 4, 5};
      EXPECT_TRUE(q.sendAll(page));
      EXPECT_TRUE(page.empty());
      page = {6, 7};
      EXPECT_TRUE(q.sendAll(page));
      q.close();
      page = {8};
      EXPECT_FALSE(q.sendAll(page));
    });
    std::vector<int> got;
    while (auto v = q.receive()) got.push_back(*v);
    producer.join();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, 6, 7})) << "capacity " << capacity;
  }
}

TEST(BoundedQueueTest, ManyProducersLoseNothing) {
  BoundedQueue<int> q(4);
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&q, p] {
      for (int i = 0; i < 1000; ++i) q.send(p * 1000 + i);
    });
  }
  std::thread closer([&] {
    for (auto& t : producers) t.join();
    q.close();
  });
  long sum = 0;
  int count = 0;
  while (auto v = q.receive()) {
    sum += *v;
    ++count;
  }
  closer.join();
  EXPECT_EQ(count, 4000);
  EXPECT_EQ(sum, 3999L * 4000 / 2);
}

}  // namespace
}  // namespace bp
