// Copyright 2026 The bucketpress Authors.

#include "lib/base/watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/testutil.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.file("a"));
    fs::create_directories(dir_.file("b"));
    Result<std::unique_ptr<FolderWatch>> made = FolderWatch::create();
    ASSERT_TRUE(made.ok()) << made.status().message();
    watch_ = std::move(made).value();
    watch_->watch({{dir_.file("a"), [](std::string_view name) { return name.ends_with(".txt"); }},
                   {dir_.file("b"), nullptr},
                   {dir_.file("missing"), nullptr}});
  }
  std::vector<std::string> wait() {
    return watch_->wait(milliseconds(500), testing::hangTimeout(std::chrono::seconds(5)));
  }

  testing::TempDir dir_;
  std::unique_ptr<FolderWatch> watch_;
};

// A burst of writes, a rename over a file and a removal come back as one
// change, each path once, in order; names the filter leaves out and files
// of subfolders do not count.
TEST_F(WatchTest, ABurstIsOneChange) {
  testing::writeFile(dir_.file("a/one.txt"), "1");
  testing::writeFile(dir_.file("a/one.txt"), "2");
  testing::writeFile(dir_.file("a/skip.log"), "x");
  testing::writeFile(dir_.file("b/tmp"), "x");
  fs::rename(dir_.file("b/tmp"), dir_.file("b/two"));
  fs::create_directories(dir_.file("b/sub"));
  EXPECT_EQ(wait(), (std::vector<std::string>{dir_.file("a/one.txt"), dir_.file("b/tmp"),
                                              dir_.file("b/two"), dir_.file("b/sub")}));
  testing::writeFile(dir_.file("b/sub/deep"), "x");  // not watched
  fs::remove(dir_.file("a/one.txt"));
  EXPECT_EQ(wait(), (std::vector<std::string>{dir_.file("a/one.txt")}));
}

// A folder made after the watch began is watched once watch() is called
// again; stop() ends a wait at once, now and later.
TEST_F(WatchTest, NewFoldersAndStop) {
  fs::create_directories(dir_.file("missing"));
  watch_->watch({{dir_.file("missing"), nullptr}});
  testing::writeFile(dir_.file("missing/x"), "x");
  EXPECT_EQ(wait(), (std::vector<std::string>{dir_.file("missing/x")}));

  std::thread stopper([&] {
    std::this_thread::sleep_for(milliseconds(50));
    watch_->stop();
  });
  EXPECT_TRUE(watch_->wait(milliseconds(100), milliseconds(1000)).empty());
  stopper.join();
  testing::writeFile(dir_.file("missing/y"), "y");
  EXPECT_TRUE(wait().empty());
}

}  // namespace
}  // namespace bp
