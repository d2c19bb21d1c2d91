// Copyright 2026 The bucketpress Authors.

#include "lib/text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace bp {
namespace {

TEST(IsSpace, WhiteSpaceProperty) {
  for (char32_t c :
       {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', char32_t{0x85}, char32_t{0xA0}, char32_t{0x1680},
        char32_t{0x2000}, char32_t{0x2005}, char32_t{0x200A}, char32_t{0x2028}, char32_t{0x2029},
        char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}}) {
    EXPECT_TRUE(isSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // Format characters and neighbours that look blank are not white space.
  for (char32_t c :
       {U'a', U'\0', char32_t{0x1F}, char32_t{0x180E}, char32_t{0x200B}, char32_t{0x200C},
        char32_t{0x2060}, char32_t{0xFEFF}, char32_t{0x1FFF}, char32_t{0x3001}}) {
    EXPECT_FALSE(isSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(TrimSpace, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {" \t\r\n\v\fabc \n", "abc"},
      {"  a  b  ", "a  b"},
      {"\u00a0\u3000x\u2028\u0085", "x"},
      {"\u00a0", ""},
      {"\u2003héllo wörld\u202f", "héllo wörld"},
      {"日本語", "日本語"},
      {" 日本語 ", "日本語"},
      // Zero-width space is not white space.
      {"\u200bx\u200b", "\u200bx\u200b"},
      // Invalid bytes are not white space and are kept.
      {" \xff \x80", "\xff \x80"},
      // A lone lead byte of a space character is not a space.
      {"x\xe3\x80", "x\xe3\x80"},
      // Continuation bytes of a space character without its lead byte.
      {"x\x80\x80", "x\x80\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimSpace(c.in), c.want) << "in: " << c.in;
  }
}

TEST(ToLower, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"BUCKET", "bucket"},
      {" FolderING ", " foldering "},
      {"ÉCOLE Über", "école über"},
      {"ПРИВЕТ", "привет"},
      {"ΣΟΦΊΑ", "σοφία"},
      {"日本", "日本"},
      {"\xff"
       "AB",
       "\xff"
       "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toLower(c.in), c.want) << "in: " << c.in;
  }
}

TEST(Ucwords, Table) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"\t\u00a0\n", ""},
      {"hello", "Hello"},
      {"  hello   wORLD ", "Hello WORLD"},
      {"blue kitchen ideas", "Blue Kitchen Ideas"},
      {"hello\tworld\nagain", "Hello World Again"},
      {"a\u3000b\u00a0c", "A B C"},
      {"3d printer", "3d Printer"},
      {"éclair über", "Éclair Über"},
      {"привет мир", "Привет Мир"},
      {"日本 語", "日本 語"},
      {"ǆemal", "Ǆemal"},  // simple upper case, not title case
      {"ßig", "ßig"},      // no one-character upper case: unchanged
      {"\xff"
       "abc def",
       "\xff"
       "abc Def"},
  };
  // assignUcwords replaces whatever its buffer held, case after case.
  std::string reused = "an earlier, longer text of several words";
  for (const Case& c : cases) {
    EXPECT_EQ(Ucwords(c.in), c.want) << "in: " << c.in;
    assignUcwords(&reused, c.in);
    EXPECT_EQ(reused, c.want) << "in: " << c.in;
  }
}

TEST(Utf8CutAtOrBefore, Table) {
  struct Case {
    std::string_view in;
    size_t n;
    size_t want;
  };
  const Case cases[] = {
      {"", 0, 0},         {"", 5, 0},
      {"abc", 2, 2},      {"abc", 3, 3},
      {"abc", 10, 3},     {"aé", 1, 1},     // before the two-byte é
      {"aé", 2, 1},                         // inside é
      {"aé", 3, 3},       {"x日本", 2, 1},  // inside a three-byte character
      {"x日本", 3, 1},    {"x日本", 4, 4},
      {"😀x", 3, 0},                                     // inside a four-byte character
      {"😀x", 4, 4},       {"a\x80\x80\x80\x80", 3, 3},  // stray continuation bytes are characters
      {"\xe6\x97", 1, 1},  // truncated sequence: no character to keep whole
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8CutAtOrBefore(c.in, c.n), c.want) << "in: " << c.in << " n: " << c.n;
  }
}

// Control characters never reach the terminal as such; tab, text in any
// script and backslashes pass unchanged.
TEST(EscapeControlsTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain slug-1", "plain slug-1"},
      {"tab\tstays", "tab\tstays"},
      {"caf\xC3\xA9 \xE6\x97\xA5 back\\slash", "caf\xC3\xA9 \xE6\x97\xA5 back\\slash"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B" "2J", "csi\\xc2\\x9b2J"},  // C1 in UTF-8
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},       // U+00A0 is text
      {"lone\x9B", "lone\x9B"},                 // not a character: left as is
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escapeControls(in), want) << in;
}

}  // namespace
}  // namespace bp
