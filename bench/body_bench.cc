// Copyright 2026 The bucketpress Authors.
//
// Composing an article body and the text helpers it leans on, on an article
// of typical shape: 16 paragraphs with two headings and four lists, eight
// images.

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
    if (i % 4 == 1) {
      content +=
          "<ul><li>Warm <em>oak</em> shelves</li><li>Linen curtains</li><li>A brass lamp by "
          "the window</li></ul>\n";
    }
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

// Cutting a body into blocks: every closing block tag, and the first h2 of
// each block, as the composition looks for them; with the argument 0, 16
// bytes at a time even where the processor has 32-byte vectors.
void BM_CutAtClosingBlockTags(benchmark::State& state) {
  const std::string content = makeContent();
  setWideTagScans(state.range(0) != 0);
  for (auto _ : state) {
    size_t length = 0;
    size_t firstH2 = 0;
    size_t cuts = 0;
    for (size_t at = findClosingBlockTagNotingH2(content, 0, &length, &firstH2);
         at != std::string_view::npos;
         at = findClosingBlockTagNotingH2(content, at + length, &length, &firstH2)) {
      cuts += firstH2 != std::string_view::npos ? 2 : 1;
    }
    benchmark::DoNotOptimize(cuts);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
  setWideTagScans(true);
}
BENCHMARK(BM_CutAtClosingBlockTags)->Arg(0)->Arg(1);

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
