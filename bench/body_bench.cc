// Copyright 2026 The bucketpress Authors.
//
// Composing an article body and the text helpers it leans on, on an article
// of typical shape: 16 paragraphs with two headings, eight images.

#include "src/template.h"

#include "lib/text/html.h"
#include "lib/text/tags.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bp {
namespace {

std::string makeContent() {
  std::string content;
  for (int i = 0; i < 16; ++i) {
    if (i % 8 == 0) content += "<h2>Section heading number " + std::to_string(i) + "</h2>\n";
    content +=
        "<p>Lorem ipsum dolor sit amet, <strong>consectetur</strong> adipiscing elit, sed do "
        "eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
        "quis nostrud <a href=\"https://example.com/x?a=1&b=2\">exercitation</a> ullamco "
        "laboris nisi ut aliquip ex ea commodo consequat; déjà vu, naïve café.</p>\n";
  }
  return content;
}

std::vector<Image> makeImages() {
  std::vector<Image> images;
  for (int i = 0; i < 8; ++i) {
    images.push_back(Image{"https://cdn.example.com/bucket/image-" + std::to_string(i) + ".jpg",
                           "Kitchen idea \"" + std::to_string(i) + "\" & more"});
  }
  return images;
}

void BM_RenderCompleteArticle(benchmark::State& state) {
  const std::vector<std::string> blocks{makeContent()};
  const std::vector<Image> images = makeImages();
  const std::string ads = "<div class=\"ad\"><ins class=\"slot\"></ins></div>";
  for (auto _ : state) {
    benchmark::DoNotOptimize(renderCompleteArticle(blocks, images, ads, "cyberpunk"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blocks[0].size()));
}
BENCHMARK(BM_RenderCompleteArticle);

void BM_StripTags(benchmark::State& state) {
  const std::string content = makeContent();
  for (auto _ : state) benchmark::DoNotOptimize(stripTags(content));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_StripTags);

void BM_HtmlEscape(benchmark::State& state) {
  const std::string content = makeContent();
  for (auto _ : state) benchmark::DoNotOptimize(htmlEscape(content));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_HtmlEscape);

}  // namespace
}  // namespace bp

BENCHMARK_MAIN();
