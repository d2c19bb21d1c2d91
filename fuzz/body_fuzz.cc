// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the composition of an article body: fuzzed content blocks, up to 24
// images, an advertisement snippet and a style. Every image address carries a
// unique marker and the snippet another one, both made of bytes that the
// fuzzed texts never hold. Checks: each image's figure appears exactly once,
// whole, and in list order (no image dropped or repeated); the snippet
// appears at most four times and at least once when it is not empty; valid
// UTF-8 in gives valid UTF-8 out.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "src/template.h"

namespace {

constexpr std::string_view kAdMarker = "\x02" "AD\x02";

// Keeps the marker bytes out of fuzzed text.
std::string clean(std::string s) {
  for (char& c : s) {
    if (c == '\x01' || c == '\x02') c = 'x';
  }
  return s;
}

size_t countOf(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string_view::npos;
       at = hay.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kStyles[] = {"modern",     "bento",         "gallery",
                                        "cyberpunk",  "pinterest",     "monochrome",
                                        "glassmorphism", "high-contrast", ""};
  std::string style = in.ConsumeBool() ? kStyles[in.ConsumeIntegralInRange<size_t>(0, 8)]
                                       : clean(in.ConsumeRandomLengthString(16));
  std::string ads;
  if (in.ConsumeBool()) ads = std::string(kAdMarker) + clean(in.ConsumeRandomLengthString(32));
  std::vector<bp::Image> images(in.ConsumeIntegralInRange<size_t>(0, 24));
  for (size_t k = 0; k < images.size(); ++k) {
    images[k].ImageURL = "\x01" + std::to_string(k) + "\x01" + clean(in.ConsumeRandomLengthString(16));
    images[k].Title = clean(in.ConsumeRandomLengthString(16));
  }
  std::vector<std::string> blocks(in.ConsumeIntegralInRange<size_t>(0, 3));
  for (size_t b = 0; b < blocks.size(); ++b) {
    blocks[b] = clean(b + 1 < blocks.size() ? in.ConsumeRandomLengthString(512)
                                             : in.ConsumeRemainingBytesAsString());
  }

  std::string body = bp::renderCompleteArticle(blocks, images, ads, style);

  size_t last = 0;
  for (size_t k = 0; k < images.size(); ++k) {
    std::string marker = "\x01" + std::to_string(k) + "\x01";
    FUZZ_CHECK(countOf(body, marker) == 1, body);
    std::string figure = bp::renderImageHTML(images[k], style);
    size_t at = body.find(figure);
    FUZZ_CHECK(at != std::string::npos, body);
    FUZZ_CHECK(k == 0 || at > last, body);
    last = at;
  }
  size_t ads_seen = countOf(body, kAdMarker);
  FUZZ_CHECK(ads_seen <= 4, body);
  FUZZ_CHECK(ads.empty() ? ads_seen == 0 : ads_seen >= 1, body);

  bool validIn = bp::fuzz::validUtf8(style) && bp::fuzz::validUtf8(ads);
  for (const auto& img : images) {
    validIn = validIn && bp::fuzz::validUtf8(img.ImageURL) && bp::fuzz::validUtf8(img.Title);
  }
  for (const auto& b : blocks) validIn = validIn && bp::fuzz::validUtf8(b);
  if (validIn) FUZZ_CHECK(bp::fuzz::validUtf8(body), body);
  return 0;
}
