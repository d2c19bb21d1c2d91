// Copyright 2026 The bucketpress Authors.
//
// Percent-encoding ("%FF": a per cent sign and two upper-case hex digits) of
// the bytes a text cannot carry as they are: the bytes XML text cannot hold,
// for addresses written into XML documents, and every byte outside the
// unreserved set, for a file path written into a "file:" URI.
//
// Thread safety: every function is pure and may be called from any thread.

#ifndef BUCKETPRESS_LIB_TEXT_PERCENT_H_
#define BUCKETPRESS_LIB_TEXT_PERCENT_H_

#include <string>
#include <string_view>

namespace bp {

/// Appends `s` to `*out`, each byte that XML text cannot hold percent-encoded:
/// every byte that is not part of a valid UTF-8 character, the control
/// characters U+0000 to U+001F and U+007F, and the bytes of U+FFFE and
/// U+FFFF. Every other byte ("%" included) is copied, so text without such
/// bytes comes out byte-identical. Escaping "&", "<" and friends is left to
/// the caller.
void appendPercentEncodedNonText(std::string* out, std::string_view s);

/// `path` with every byte except ASCII letters, digits, "-", ".", "_", "~"
/// and "/" percent-encoded: the path part of a URI, decoding to the same
/// bytes.
std::string percentEncodePath(std::string_view path);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_TEXT_PERCENT_H_
