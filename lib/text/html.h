// Copyright 2026 The bucketpress Authors.
//
// HTML escaping of the five characters that matter inside element content
// and quoted attribute values: & as &amp;, ' as &#39;, < as &lt;, > as &gt;
// and " as &#34;. Everything else, non-ASCII text included, passes through.
// An entity already in the text is escaped again (its "&" becomes "&amp;").
//
// Thread safety: every function is pure and may be called from any thread.

#ifndef BUCKETPRESS_LIB_TEXT_HTML_H_
#define BUCKETPRESS_LIB_TEXT_HTML_H_

#include <string>
#include <string_view>

namespace bp {

/// `s` with the five characters escaped.
std::string htmlEscape(std::string_view s);

/// Appends `s`, with the five characters escaped, to `*out`.
void appendHtmlEscaped(std::string* out, std::string_view s);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_HTML_H_
