// Copyright 2026 The bucketpress Authors.

#include "lib/base/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lib/base/random.h"
#include "tests/testutil.h"

namespace bp {
namespace {

TEST(ManifestTest, TextFormRoundTrips) {
  Manifest m;
  m.add("b/page one.html", {1, hashContent("old"), "", 0});
  m.add("b/page one.html",
        {12, {0x0123456789abcdefULL, 0xfedcba9876543210ULL}, "", 0x00000000000000a5ULL});
  m.add("odd%\n\t\x7f.html", {3, hashContent("abc"), ""});
  m.add("a.html", {0, hashContent(""), "d41d8cd98f00b204e9800998ecf8427e"});
  m.sort();  // by path, the last entry of a path standing
  ASSERT_EQ(m.files().size(), 3u);
  EXPECT_EQ(m.find("b/page one.html")->size, 12);
  EXPECT_EQ(m.find("a.html")->md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(m.find("b"), nullptr);
  const std::string text = m.serialize();
  EXPECT_TRUE(text.starts_with("bucketpress-manifest 1\n")) << text;
  EXPECT_NE(text.find("0123456789abcdeffedcba9876543210 12 - 00000000000000a5 b/page one.html\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" 3 - - odd%25%0A%09%7F.html\n"), std::string::npos) << text;
  EXPECT_LT(text.find(" a.html\n"), text.find(" b/page one.html\n"));  // sorted by path
  EXPECT_TRUE(text.ends_with("end 3\n")) << text;
  std::optional<Manifest> back = Manifest::parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
  EXPECT_EQ(Manifest::parse("bucketpress-manifest 1\nend 0\n")->files().size(), 0u);

  testing::TempDir dir;
  const std::string path = dir.file("state/manifests/x.manifest");
  ASSERT_TRUE(m.save(path).ok());  // makes the folder
  EXPECT_EQ(testing::readFile(path), text);
  EXPECT_EQ(*Manifest::load(path), m);
  EXPECT_FALSE(Manifest::load(dir.file("missing")).has_value());
}

// Sorted in byte order whatever the paths share: common beginnings longer
// than the sort's keys, one path the beginning of another, bytes above
// 0x7f. Of a path added more than once, the last entry stands, wherever the
// others were added.
TEST(ManifestTest, SortsInByteOrderKeepingTheLastEntryOfAPath) {
  const std::vector<std::string> paths = {
      "category/b.html", "category/a.html", "categor.html",   "category.html", "c.html",
      "category/a.html", "\xc3\xa9t\xc3\xa9.html", "zeta.html", "category/ab.html", "a.html",
      "c.html",          "category/a.html", "a-long-shared-beginning/y.html",
      "a-long-shared-beginning/x.html",     "a-long-shared-beginning/y.html"};
  Manifest m;
  for (size_t i = 0; i < paths.size(); ++i) {
    m.add(paths[i], {static_cast<int64_t>(i), hashContent(paths[i]), ""});
  }
  m.sort();
  std::vector<std::string> expected = paths;
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  std::vector<std::string> got;
  for (const auto& [path, entry] : m.files()) {
    got.emplace_back(path);
    // The size is the position it was added at: the last one of the path.
    const auto last = std::find(paths.rbegin(), paths.rend(), path);
    EXPECT_EQ(entry.size, paths.rend() - last - 1) << path;
  }
  EXPECT_EQ(got, expected);

  // Thousands of files in a random order, many paths added several times:
  // long cycles of moves and runs of one path.
  SplitMix64 rng(7);
  std::vector<std::string> many;
  Manifest big;
  for (int i = 0; i < 3000; ++i) {
    many.push_back(fmt::format("p/{}.html", rng.below(1000)));
    big.add(many.back(), {i, hashContent(many.back()), ""});
  }
  big.sort();
  std::map<std::string, int64_t> last;
  for (int i = 0; i < 3000; ++i) last[many[i]] = i;
  ASSERT_EQ(big.files().size(), last.size());
  auto it = last.begin();
  for (const auto& [path, entry] : big.files()) {
    EXPECT_EQ(path, it->first);
    EXPECT_EQ(entry.size, it->second) << path;
    ++it;
  }
}

// Whatever is wrong, the manifest is taken as absent: never half of it.
TEST(ManifestTest, DamagedManifestsReadAsAbsent) {
  const std::string head = "bucketpress-manifest 1\n";
  const std::string line = "0123456789abcdef0123456789abcdef 5 - - a.html\n";
  const std::string cases[] = {
      "",
      "bucketpress-manifest 2\n" + line + "end 1\n",                    // another format
      head + line,                                                      // no closing line
      head + line + "end 1",                                            // closing line cut
      head + line + "end 2\n",                                          // count differs
      head + line + "end 1\nmore\n",                                    // something after the end
      head + line + line + "end 2\n",                                   // a path twice
      head + "0123456789abcdef0123456789abcdef 5 - - b.html\n" + line + "end 2\n",  // unsorted
      head + "0123456789abcdef0123456789abcde 5 - - a.html\nend 1\n",   // short hash
      head + "0123456789abcdef0123456789abcdeg 5 - - a.html\nend 1\n",  // not hex
      head + "0123456789abcdef0123456789abcdef -5 - - a.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5x - - a.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 abc - a.html\nend 1\n",  // md5 malformed
      head + "0123456789abcdef0123456789abcdef 5 - - \nend 1\n",          // no path
      head + "0123456789abcdef0123456789abcdef 5 - - ../x.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - /etc/x.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - a/../../x.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - a//x.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - %2E%2E/x.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - a%00.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - a%2.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - a\r.html\nend 1\n",  // raw control byte
      head + "0123456789abcdef0123456789abcdef 5 - 0000000000000000 a.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - 12345 a.html\nend 1\n",  // short source
      head + "0123456789abcdef0123456789abcdef 5 - a.html\nend 1\n",        // a field missing
      // Not as written: upper-case hash, a leading zero, escapes not needed or in lower case.
      head + "0123456789ABCDEF0123456789abcdef 5 - - a.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 05 - - a.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef -0 - - a.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - %41.html\nend 1\n",
      head + "0123456789abcdef0123456789abcdef 5 - - a%0a.html\nend 1\n",
      head + line + "end 01\n",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(Manifest::parse(text).has_value()) << text;
  }
}

TEST(ContentHashTest, PiecesHashLikeTheWhole) {
  const std::string text(100000, 'x');
  ContentHasher h;
  h.update(std::string_view(text).substr(0, 7));
  h.update(std::string_view(text).substr(7));
  EXPECT_EQ(h.digest(), hashContent(text));
  EXPECT_NE(hashContent("a"), hashContent("b"));
  // XXH3-128 is fixed for good by its authors: the empty input's hash.
  EXPECT_EQ(hashContent(""), (ContentHash{0x99aa06d3014798d8ULL, 0x6001c324468d497fULL}));
}

}  // namespace
}  // namespace bp
