// Copyright 2026 The bucketpress Authors.
//
// Composition of an article body. The content is cut into blocks at closing
// block-level tags (it is not parsed as HTML), each block is wrapped, and the
// images and the advertisement snippet are placed between blocks by fixed
// block numbers.

#include "src/template.h"
#include "src/template_styles.h"

#include "lib/text/tags.h"
#include "lib/text/unicode.h"

#include <algorithm>
#include <array>
#include <vector>

namespace bp {
namespace {

// Block numbers, counted from 1, after which the next unplaced image goes.
constexpr std::array<size_t, 6> kImgPositions = {1, 2, 4, 6, 9, 12};
// The block index (from 0) after which every image not yet placed goes.
constexpr size_t kAllImagesIndex = 13;
// Block indexes (from 0) followed by the advertisement.
constexpr size_t kAdIndexes[] = {2, 4};

constexpr std::string_view kBlockOpen = "<div class=\"mb-4\">";
constexpr std::string_view kBlockClose = "</div>";
constexpr std::string_view kLooseOpen = "<div class=\"mb-4\"><p>";
constexpr std::string_view kLooseClose = "</p></div>";

// One block of the first phase: a trimmed piece of the content and how it
// is wrapped. The piece views the caller's content.
struct Block {
  std::string_view piece;
  bool structural;  // begins with a block-level opening tag
  bool hasH2;       // holds an opening second-level heading tag
};

// Appends the block for the piece of `text` from `start` to `end` unless it
// is empty or only tags and white space. `firstH2` is where the first
// opening h2 tag in the piece starts (npos when none). The wrappers hold no
// "<h2" and end or begin with a tag, so looking at the piece alone finds the
// heading exactly when the wrapped block has one; it counts when its fourth
// byte lies within the trimmed piece.
void addPiece(std::string_view text, size_t start, size_t end, size_t firstH2,
              std::vector<Block>* blocks) {
  const std::string_view trimmed = trimSpace(text.substr(start, end - start));
  if (trimmed.empty() || !hasTextOutsideTags(trimmed)) return;
  const size_t trimmedEnd = static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size();
  const bool hasH2 = firstH2 != std::string_view::npos && firstH2 + 3 < trimmedEnd;
  blocks->push_back(Block{trimmed, startsWithBlockTag(trimmed), hasH2});
}

// First phase: cuts each content element after every closing block tag; each
// piece runs up to and including its closing tag, and the text after the last
// one is a piece of its own. Into `*blocks`, cleared first.
void cutBlocks(std::span<const std::string> aiBlocks, std::vector<Block>* out) {
  std::vector<Block>& blocks = *out;
  blocks.clear();
  for (const std::string& aiBlock : aiBlocks) {
    if (aiBlock.empty() || !hasTextOutsideTags(aiBlock)) continue;
    const std::string_view text(aiBlock);
    size_t pieceStart = 0;
    size_t length = 0;
    size_t firstH2 = 0;
    for (size_t at = findClosingBlockTagNotingH2(text, 0, &length, &firstH2);
         at != std::string_view::npos;
         at = findClosingBlockTagNotingH2(text, pieceStart, &length, &firstH2)) {
      addPiece(text, pieceStart, at + length, firstH2, &blocks);
      pieceStart = at + length;
    }
    addPiece(text, pieceStart, text.size(), firstH2, &blocks);
  }
}

}  // namespace

std::string renderCompleteArticle(std::span<const std::string> aiBlocks,
                                  std::span<const Image> images, std::string_view injectAds,
                                  std::string_view templateType) {
  std::string result;
  appendCompleteArticle(&result, aiBlocks, images, injectAds, templateType);
  return result;
}

void appendCompleteArticle(std::string* out, std::span<const std::string> aiBlocks,
                           std::span<const Image> images, std::string_view injectAds,
                           std::string_view templateType) {
  // The blocks of one body are a few dozen views; the list keeps its
  // storage from body to body on each thread instead of growing anew.
  thread_local std::vector<Block> blocks;
  cutBlocks(aiBlocks, &blocks);
  const StyleMarkup& style = styleMarkup(templateType);
  const bool hasAds = !injectAds.empty();

  std::string& result = *out;
  size_t estimate = 4 * injectAds.size() + images.size() * (style.figureFormat.size() + 64);
  for (const Block& b : blocks) {
    estimate += b.piece.size() + kLooseOpen.size() + kLooseClose.size() +
                style.blockOpening.size() + kBlockClose.size();
  }
  result.reserve(result.size() + estimate);

  // Second phase: per block, in this order, the block in the style's
  // wrapper, the heading advertisement (first block with a second-level
  // heading only), the image or images of its position, and the position
  // advertisement. Images left over and the closing advertisement follow
  // the last block.
  size_t imgIdx = 0;
  bool firstH2AdDone = false;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    result.append(style.blockOpening);
    result.append(b.structural ? kBlockOpen : kLooseOpen);
    result.append(b.piece);
    result.append(b.structural ? kBlockClose : kLooseClose);
    if (!style.blockOpening.empty()) result.append("</div>");

    if (!firstH2AdDone && b.hasH2) {
      result.append(injectAds);
      firstH2AdDone = true;
    }

    const size_t pNum = i + 1;
    const bool atImagePosition =
        std::find(kImgPositions.begin(), kImgPositions.end(), pNum) != kImgPositions.end();
    if (imgIdx < images.size() && atImagePosition) {
      appendImageHTML(&result, images[imgIdx++], style);
    } else if (i == kAllImagesIndex) {
      while (imgIdx < images.size()) appendImageHTML(&result, images[imgIdx++], style);
    }

    if (hasAds &&
        std::find(std::begin(kAdIndexes), std::end(kAdIndexes), i) != std::end(kAdIndexes)) {
      result.append(injectAds);
    }
  }
  while (imgIdx < images.size()) appendImageHTML(&result, images[imgIdx++], style);
  result.append(injectAds);
}

}  // namespace bp
