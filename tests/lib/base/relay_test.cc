// Copyright 2026 The bucketpress Authors.

#include "lib/base/relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bp {
namespace {

struct Item {
  int n = 0;
  std::string text;
};

// Both ways of running give the handler every item, in order, each as the
// producer filled it, however the two threads' speeds compare; the last
// ones, fewer than would wake a sleeping handler, by finish().
TEST(RelayTest, HandlesEveryItemInOrder) {
  constexpr int kItems = 1001;
  for (const bool threaded : {false, true}) {
    for (const bool slowHandler : {false, true}) {  // else a slow producer
      SCOPED_TRACE(testing::Message() << "threaded " << threaded << ", slow " << slowHandler);
      std::vector<int> seen;
      std::thread::id handlerThread;
      {
        Relay<Item> relay(
            4,
            [&](Item& item) {
              if (slowHandler && item.n % 7 == 0) std::this_thread::yield();
              EXPECT_EQ(item.text, std::to_string(item.n));
              seen.push_back(item.n);
              handlerThread = std::this_thread::get_id();
            },
            threaded);
        for (int i = 0; i < kItems; ++i) {
          if (!slowHandler && i % 5 == 0) std::this_thread::yield();
          Item& item = relay.slot();
          item.n = i;
          item.text = std::to_string(i);
          relay.push();
        }
        relay.finish();
      }
      ASSERT_EQ(seen.size(), static_cast<size_t>(kItems));
      for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);
      EXPECT_EQ(handlerThread == std::this_thread::get_id(), !threaded);
    }
  }
}

// A slot comes back as the handler left it: its storage is reused, and no
// slot is given to the producer while the handler still has it.
TEST(RelayTest, ReusesSlotsOnlyOnceHandled) {
  std::atomic<int> busy{-1};
  Relay<Item> relay(
      2,
      [&](Item& item) {
        busy = item.n;
        std::this_thread::yield();
        item.text = "handled";
        busy = -1;
      },
      true);
  for (int i = 0; i < 200; ++i) {
    Item& item = relay.slot();
    if (i >= 2) {
      EXPECT_EQ(item.text, "handled");
    }
    EXPECT_NE(busy.load(), item.n) << "slot of item " << item.n << " still being handled";
    item.n = i;
    relay.push();
  }
  relay.finish();
}

// Items not worth a thread are handled at once on the producer's thread,
// in one and the same slot, until the first that is; from there on every
// item goes to the relay's thread, in order, light or not. Without
// `threaded`, none ever does.
TEST(RelayTest, StartsItsThreadWithTheFirstItemWorthOne) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    const std::thread::id producer = std::this_thread::get_id();
    std::vector<std::pair<int, bool>> seen;  // item, handled on the producer's thread
    Relay<Item> relay(
        4, [&](Item& item) { seen.emplace_back(item.n, std::this_thread::get_id() == producer); },
        threaded);
    const Item* first = &relay.slot();
    for (int i = 0; i < 30; ++i) {
      if (i <= 10) {
        EXPECT_EQ(&relay.slot(), first) << i;
      }
      relay.slot().n = i;
      relay.push(/*worthAThread=*/i == 10);
      if (i < 10) {
        ASSERT_EQ(seen.size(), static_cast<size_t>(i + 1));  // handled at once
      }
    }
    relay.finish();
    ASSERT_EQ(seen.size(), 30u);
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(seen[static_cast<size_t>(i)].first, i);
      EXPECT_EQ(seen[static_cast<size_t>(i)].second, !threaded || i < 10) << i;
    }
  }
}

// The handler's exception reaches finish(); the items after it are not
// handled, and the destructor alone neither throws nor hangs.
TEST(RelayTest, HandlerFailureReachesFinish) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded);
    int handled = 0;
    Relay<Item> relay(
        4,
        [&](Item& item) {
          if (item.n == 5) throw std::runtime_error("disk on fire");
          ++handled;
        },
        threaded);
    for (int i = 0; i < 50; ++i) {
      relay.slot().n = i;
      relay.push();
    }
    EXPECT_THROW(relay.finish(), std::runtime_error);
    EXPECT_EQ(handled, 5);
    Relay<Item> dropped(4, [](Item&) { throw std::runtime_error("dropped"); }, threaded);
    dropped.slot();
    dropped.push();
  }
}

}  // namespace
}  // namespace bp
