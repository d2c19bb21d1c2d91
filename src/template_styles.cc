// Copyright 2026 The bucketpress Authors.
//
// The style catalogue: the block wrapper and the figure markup of each
// visual style. Seven names have markup of their own; every other name,
// "modern" and the empty name included, gets the default.

#include "src/template_styles.h"

#include "src/template.h"

#include "lib/text/html.h"

namespace bp {
namespace {

// The widths are written "100%%" because appendImageHTML reads each percent sign as the start of a
// two-character pair: "width:100%%;" comes out as "width:100%;", while a single one would lose the
// sign and give "width:100;".
constexpr std::string_view kDefaultFigure =
    "<figure class=\"image-section\"><img src=\"%s\" class=\"section-image\" "
    "style=\"width:100%%; height:auto; border-radius:8px; margin: 20px 0;\" alt=\"%s\">"
    "<figcaption style=\"font-size:0.85rem; color:#666; margin-top:8px;\">%s</figcaption>"
    "</figure>";

struct NamedStyle {
  std::string_view name;
  StyleMarkup markup;
};

// Placeholders are filled by position, so each figure must name the address first and the title in
// the two places after it, wherever the style attributes stand. An empty opening means no wrapper
// at all: the code that adds the closing "</div>" tests the opening first, so the two stay paired.
constexpr NamedStyle kStyles[] = {
    {"monochrome",
     {"<div class=\"mb-6 leading-relaxed text-lg\">",
      "<figure class=\"my-12 p-1 bg-white\"><img src=\"%s\" alt=\"%s\" class=\"w-full\">"
      "<figcaption class=\"text-sm text-gray-400 mt-2 text-center italic\">%s</figcaption>"
      "</figure>"}},
    {"high-contrast",
     {"<div class=\"mb-8 leading-tight font-medium text-gray-800\">",
      "<figure class=\"my-16 img-zoom\"><img src=\"%s\" alt=\"%s\" class=\"w-full h-auto\">"
      "<figcaption class=\"text-sm text-gray-500 mt-3 font-medium\">%s</figcaption></figure>"}},
    {"glassmorphism",
     {"",
      "<figure class=\"my-6\"><img src=\"%s\" alt=\"%s\" class=\"w-full rounded-2xl shadow-xl\">"
      "<figcaption class=\"text-sm text-white/60 mt-3 text-center\">%s</figcaption></figure>"}},
    {"cyberpunk",
     {"<div class=\"mb-6 opacity-90 leading-relaxed\">",
      "<figure class=\"my-8 relative\"><img src=\"%s\" alt=\"%s\" class=\"w-full grayscale "
      "hover:grayscale-0 transition-all duration-500 cyber-border\">"
      "<figcaption class=\"text-xs text-cyan-400/60 mt-2 font-mono\">%s</figcaption></figure>"}},
    {"pinterest",
     {"",
      "<figure><img src=\"%s\" style=\"width: 100%%; border-radius: 10px; margin: 20px 0;\" "
      "alt=\"%s\"><figcaption style=\"font-size:0.85rem; color:#666; text-align:center;\">%s"
      "</figcaption></figure>"}},
    {"gallery",
     {"",
      "<figure class=\"image-section\" style=\"margin: 30px 0;\"><img src=\"%s\" "
      "style=\"width: 100%%; border-radius: 12px;\" alt=\"%s\"><figcaption "
      "style=\"font-size:0.8rem; color:#888; margin-top:8px; text-align:center;\">%s"
      "</figcaption></figure>"}},
    {"bento",
     {"",
      "<figure class=\"my-4\"><img src=\"%s\" alt=\"%s\" class=\"w-full rounded-xl shadow-sm\">"
      "<figcaption class=\"text-sm text-gray-500 mt-2\">%s</figcaption></figure>"}},
};

constexpr StyleMarkup kDefaultStyle = {"", kDefaultFigure};

}  // namespace

// The reference points into constant tables that last as long as the program, so a caller may look
// a style up once and keep it for a whole body.
const StyleMarkup& styleMarkup(std::string_view templateType) {
  for (const NamedStyle& s : kStyles) {
    // The match is exact, so "Bento" or "bento " falls through to the default.
    if (s.name == templateType) return s.markup;
  }
  return kDefaultStyle;
}

void appendImageHTML(std::string* out, const Image& img, const StyleMarkup& style) {
  // The format's "%s" take the address, the title and the title again. The
  // inserted texts are copied escaped and never read as formats.
  const std::string_view args[] = {img.ImageURL, img.Title, img.Title};
  size_t nextArg = 0;
  std::string_view format = style.figureFormat;
  size_t plainStart = 0;
  // A percent sign in last place ends the loop, which keeps format[i + 1] in range; the final
  // append then copies it as plain text. The search resumes after the whole pair, so the second
  // sign of "%%" never starts a new one.
  for (size_t i = format.find('%'); i != std::string_view::npos && i + 1 < format.size();
       i = format.find('%', plainStart)) {
    out->append(format.substr(plainStart, i - plainStart));
    if (format[i + 1] == 's') {
      // A fourth "%s" would write nothing instead of reading past the arguments.
      if (nextArg < std::size(args)) appendHtmlEscaped(out, args[nextArg++]);
    } else {
      out->push_back(format[i + 1]);  // "%%"
    }
    plainStart = i + 2;
  }
  // Copies what follows the last pair, or the whole format when it has none.
  out->append(format.substr(plainStart));
}

std::string renderParagraphHTML(std::string_view content, std::string_view templateType) {
  std::string_view opening = styleMarkup(templateType).blockOpening;
  if (opening.empty()) return std::string(content);
  std::string out;
  // The 6 is the length of "</div>".
  out.reserve(opening.size() + content.size() + 6);
  out.append(opening);
  out.append(content);
  out.append("</div>");
  return out;
}

std::string renderImageHTML(const Image& img, std::string_view templateType) {
  std::string out;
  const StyleMarkup& style = styleMarkup(templateType);
  // The title counts twice, as alternative text and as caption. Escaping can lengthen the texts
  // beyond this estimate; the string then simply grows.
  out.reserve(style.figureFormat.size() + img.ImageURL.size() + 2 * img.Title.size() + 16);
  appendImageHTML(&out, img, style);
  return out;
}

}  // namespace bp
