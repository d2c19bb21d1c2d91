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

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <vector>

namespace bp {
namespace {

// The patterns are compiled once at start-up and only read afterwards. They
// are pure ASCII; Latin-1 mode lets them step over bytes that are not valid
// UTF-8 the same way as over any other text.
struct BodyPatterns {
  // A closing tag of a paragraph, heading, list, table or block quote,
  // written exactly so: lower case, no attributes, no space before ">".
  RE2 tagSplit{"(</(?:p|h[1-6]|ul|ol|table|blockquote)>)", RE2::Latin1};
  // A text that begins with an opening tag of one of those elements.
  RE2 tagStart{R"(^<(p|h[1-6]|ul|ol|table|blockquote)[\s>])", RE2::Latin1};
  // An opening second-level heading tag anywhere.
  RE2 h2{R"(<h2[\s>])", RE2::Latin1};
};
const BodyPatterns kPatterns;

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

// Appends the block for `piece` unless it is empty or only tags and white
// space.
void addPiece(std::string_view piece, std::vector<Block>* blocks) {
  std::string_view trimmed = trimSpace(piece);
  if (trimmed.empty() || !hasTextOutsideTags(trimmed)) return;
  re2::StringPiece text(trimmed.data(), trimmed.size());
  // The patterns run only where their literal part occurs: a match of
  // tagStart begins with "<" and one of the tag names' first letters, a match
  // of h2 holds "<h2". The wrappers hold no "<h2" and end or begin with a
  // tag, so matching the piece alone finds the heading exactly when the
  // wrapped block has one.
  const bool mayStart = trimmed.size() > 2 && trimmed[0] == '<' &&
                        std::string_view("puhotb").find(trimmed[1]) != std::string_view::npos;
  const bool mayHaveH2 = trimmed.find("<h2") != std::string_view::npos;
  blocks->push_back(Block{trimmed, mayStart && RE2::PartialMatch(text, kPatterns.tagStart),
                          mayHaveH2 && RE2::PartialMatch(text, kPatterns.h2)});
}

// First phase: cuts each content element at the closing tags; every piece
// runs up to and including its closing tag, and the text after the last one
// is a piece of its own.
std::vector<Block> cutBlocks(std::span<const std::string> aiBlocks) {
  std::vector<Block> blocks;
  for (const std::string& aiBlock : aiBlocks) {
    if (aiBlock.empty() || !hasTextOutsideTags(aiBlock)) continue;
    re2::StringPiece text(aiBlock);
    size_t pieceStart = 0;
    re2::StringPiece match;
    while (pieceStart < aiBlock.size() &&
           kPatterns.tagSplit.Match(text, pieceStart, aiBlock.size(), RE2::UNANCHORED, &match, 1)) {
      size_t matchEnd = static_cast<size_t>(match.data() - aiBlock.data()) + match.size();
      addPiece(std::string_view(aiBlock).substr(pieceStart, matchEnd - pieceStart), &blocks);
      pieceStart = matchEnd;
    }
    addPiece(std::string_view(aiBlock).substr(pieceStart), &blocks);
  }
  return blocks;
}

}  // namespace

std::string renderCompleteArticle(std::span<const std::string> aiBlocks,
                                  std::span<const Image> images, std::string_view injectAds,
                                  std::string_view templateType) {
  const std::vector<Block> blocks = cutBlocks(aiBlocks);
  const StyleMarkup& style = styleMarkup(templateType);
  const bool hasAds = !injectAds.empty();

  std::string result;
  size_t estimate = 4 * injectAds.size() + images.size() * (style.figureFormat.size() + 64);
  for (const Block& b : blocks) {
    estimate += b.piece.size() + kLooseOpen.size() + kLooseClose.size() +
                style.blockOpening.size() + kBlockClose.size();
  }
  result.reserve(estimate);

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
  return result;
}

}  // namespace bp
