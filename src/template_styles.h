// Copyright 2026 The bucketpress Authors.
//
// The style catalogue seen from inside the template unit: the markup of one
// style looked up once, and figures appended into a caller's buffer, so the
// body composition builds its output without intermediate strings. It uses
// the database unit's image record and lib/.
//
// Thread safety: the catalogue is a constant table; every function is pure.

#ifndef BUCKETPRESS_SRC_TEMPLATE_STYLES_H_
#define BUCKETPRESS_SRC_TEMPLATE_STYLES_H_

#include "src/database.h"

#include <string>
#include <string_view>

namespace bp {

/// The markup that differs between styles inside an article body.
struct StyleMarkup {
  /// Opening text of the block wrapper, closed by "</div>"; empty for styles
  /// that leave blocks unchanged.
  std::string_view blockOpening;
  /// printf-like figure format: three "%s" (address, title, title) and "%%"
  /// for one percent sign.
  std::string_view figureFormat;
};

/// The markup of `templateType`, compared byte for byte with the catalogue's
/// names; any other name gets the default markup.
const StyleMarkup& styleMarkup(std::string_view templateType);

/// Appends the figure of `img` in `style` to `*out`, with the address and
/// title HTML-escaped.
void appendImageHTML(std::string* out, const Image& img, const StyleMarkup& style);

}  // namespace bp

#endif  // BUCKETPRESS_SRC_TEMPLATE_STYLES_H_
