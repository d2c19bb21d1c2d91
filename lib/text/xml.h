// Copyright 2026 The bucketpress Authors.
//
// Free text as the content of an XML element or a quoted attribute value:
// the five characters that matter escaped as lib/text/html.h escapes them,
// and every byte that XML text cannot hold, or that a reader would take as
// layout rather than text, replaced.
//
// Thread safety: every function is pure and may be called from any thread.

#ifndef BUCKETPRESS_LIB_TEXT_XML_H_
#define BUCKETPRESS_LIB_TEXT_XML_H_

#include <string>
#include <string_view>

namespace bp {

/// Appends `s` to `*out` as XML text: a control character (U+0000 to
/// U+001F, U+007F to U+009F, tab and line feed included) becomes a space,
/// a byte that is not part of a valid UTF-8 character and the characters
/// U+FFFE and U+FFFF become U+FFFD, and & ' < > " are escaped. Text without
/// any of these comes out byte-identical.
void appendXmlText(std::string* out, std::string_view s);

/// Appends the address `address` to `*out` as XML text or a quoted
/// attribute value: the bytes XML text cannot hold percent-encoded (see
/// appendPercentEncodedNonText, which a server decodes back), then & ' < >
/// " escaped.
void appendXmlAddress(std::string* out, std::string_view address);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_XML_H_
