// Copyright 2026 The bucketpress Authors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/buffered.h"

namespace bp {
namespace {

// Records each write; accepts at most `limit` bytes in total, then fails.
class RecordingWriter : public Writer {
 public:
  // The default limit is the largest size_t, so a test that gives none gets a destination that
  // takes every write whole.
  explicit RecordingWriter(size_t limit = SIZE_MAX) : limit_(limit) {}
  Written write(std::string_view p) override {
    // The requested size is recorded before the limit applies, so refused writes count as calls
    // too.
    sizes.push_back(p.size());
    // At most the remaining room is appended, so data.size() never passes limit_ and the
    // subtraction cannot wrap.
    size_t n = std::min(p.size(), limit_ - data.size());
    data.append(p.substr(0, n));
    if (n < p.size()) return {n, Status::Error("disk full")};
    return {n, Status()};
  }
  std::string data;
  std::vector<size_t> sizes;

 private:
  size_t limit_;
};

constexpr size_t kSize = BufferedWriter::kBufferSize;

TEST(BufferedWriterTest, BytesReachTheDestinationWhenTheBufferFillsOrOnFlush) {
  RecordingWriter dest;
  BufferedWriter w = newBufferedWriter(&dest);
  Written r = w.WriteString("hello ");
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.n, 6u);
  EXPECT_TRUE(dest.sizes.empty());

  // Small writes past the buffer's size: one full buffer goes out.
  std::string chunk(1000, 'x');
  size_t total = 6;
  // The bound keeps total at most 500 bytes past kSize, too little to fill the buffer a second
  // time before the Flush.
  while (total + chunk.size() <= kSize + 500) {
    EXPECT_EQ(w.Write(chunk).n, chunk.size());
    total += chunk.size();
  }
  EXPECT_EQ(dest.sizes, std::vector<size_t>{kSize});
  EXPECT_TRUE(w.Flush().ok());
  EXPECT_EQ(dest.data.size(), total);
  EXPECT_EQ(dest.data.substr(0, 7), "hello x");
  EXPECT_TRUE(w.Flush().ok());  // nothing left: no empty write
  EXPECT_EQ(dest.sizes.size(), 2u);
}

TEST(BufferedWriterTest, LargeWriteIntoAnEmptyBufferGoesStraightThrough) {
  RecordingWriter dest;
  BufferedWriter w = newBufferedWriter(&dest);
  // The extra 7 bytes keep the size off a multiple of kSize; a copy made buffer by buffer would
  // record several sizes, not one.
  std::string big(3 * kSize + 7, 'b');
  EXPECT_EQ(w.Write(big).n, big.size());
  EXPECT_EQ(dest.sizes, std::vector<size_t>{big.size()});

  // With bytes buffered, the buffer is topped up and flushed first.
  w.Write("ab");
  EXPECT_EQ(w.Write(big).n, big.size());
  EXPECT_TRUE(w.Flush().ok());
  EXPECT_EQ(dest.data, big + "ab" + big);
}

TEST(BufferedWriterTest, TheFirstErrorSticks) {
  // "abc" uses 3 of the 10 bytes, which leaves 7 for the large write.
  RecordingWriter dest(10);
  BufferedWriter w = newBufferedWriter(&dest);
  EXPECT_TRUE(w.WriteString("abc").ok());
  EXPECT_TRUE(w.Flush().ok());
  Written r = w.Write(std::string(kSize + 1, 'c'));  // straight through: 7 taken
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.n, 7u);
  EXPECT_EQ(r.status.message(), "disk full");
  // One byte would fit the buffer, yet nothing is accepted once a write has failed.
  r = w.WriteString("d");
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.status.message(), "disk full");
  EXPECT_EQ(w.Flush().message(), "disk full");
  EXPECT_EQ(dest.data, "abc" + std::string(7, 'c'));
}

TEST(BufferedWriterTest, ShortWriteWithoutAnErrorIsAnError) {
  // Takes half of what it is offered and still reports success: of "abcd" it takes 2 bytes, and
  // the other 2 stay buffered.
  class Lazy : public Writer {
   public:
    Written write(std::string_view p) override { return {p.size() / 2, Status()}; }
  } dest;
  BufferedWriter w = newBufferedWriter(&dest);
  w.WriteString("abcd");
  EXPECT_EQ(w.Flush().message(), "short write");
  EXPECT_EQ(w.buffered(), 2u);
}

}  // namespace
}  // namespace bp
