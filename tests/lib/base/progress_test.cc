// Copyright 2026 The bucketpress Authors.

#include "lib/base/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/base/log.h"

namespace bp {
namespace {

TEST(ProgressTest, Format) {
  struct Case {
    const char* label;
    int64_t done, total;
    double seconds;
    size_t width;
    const char* want;
  } cases[] = {
      {"[home]", 1200, 5000, 0.5, 80, "[home] 1200/5000 pages, 2400 pages/s"},
      {"[home]", 0, 5000, 0, 80, "[home] 0/5000 pages, 0 pages/s"},
      // The last column stays free, so the line never wraps.
      {"[home]", 1200, 5000, 0.5, 20, "[home] 1200/5000 pa"},
      // Never cut inside a character: "é" is two bytes.
      {"[caf\xC3\xA9]", 1, 2, 1, 6, "[caf"},
      {"[x]", 1, 2, 1, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Progress::format(c.label, c.done, c.total, "pages", c.seconds, c.width), c.want)
        << c.want;
  }
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ProgressTest, DrawsAtMostTenTimesASecondAndClearsBeforeOutput) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Progress progress(true);
    progress.start("[s]", 100, "items");
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&] {
        for (int i = 0; i < 5; ++i) progress.add();
      });
    }
    for (std::thread& t : workers) t.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    printOut("a line\n");
    progress.finish();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "a line\n");
  EXPECT_TRUE(err.starts_with("\r[s] 20/100 items, ")) << err;
  EXPECT_GE(count(err, "\r[s] 20/100 items, "), 1u);
  EXPECT_LE(count(err, "\r[s] 20/100 items, "), 10u) << err;
  // Each drawing ends by blanking the rest of the line; the line is cleared
  // (for the output line) and nothing is left drawn at the end.
  EXPECT_TRUE(err.ends_with("\033[K\r\033[K")) << err;
}

TEST(ProgressTest, NothingIsDrawnAfterAPromptOrWhenNotATerminal) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Progress progress(true);
    printOut("Proceed? ");  // waits for an answer: the line would land in it
    progress.start("[s]", 10, "items");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    progress.finish();
    printOut("\n");
  }
  {
    Progress progress(false);
    progress.start("[s]", 10, "items");
    progress.add(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    progress.finish();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Proceed? \n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace bp
