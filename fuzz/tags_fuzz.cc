// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the hand-written tag scanners against the regular expressions that
// define them: on every input, the closing block tags found, whether the
// text begins with an opening block tag, whether it holds an opening h2 tag,
// and the text with its tags stripped must be exactly the same both ways;
// text must be found outside the tags exactly when that stripped text holds
// more than white space; and the scan that finds closing tags and h2 tags at
// once must find what the two scans find apart, 32 bytes at a time and 16.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/text/tags.h"
#include "lib/text/unicode.h"
#include "tests/lib/text/tags_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  const bp::oracle::TagPatterns& re = bp::oracle::patterns();
  if (bp::oracle::closingBlockTags(s) != bp::oracle::allMatches(re.closingBlock, s)) std::abort();
  if (bp::startsWithBlockTag(s) != bp::oracle::startsWithBlockTag(s)) std::abort();
  if (bp::hasH2Tag(s) != bp::oracle::hasH2Tag(s)) std::abort();
  if (bp::stripTags(s) != bp::oracle::stripTags(s)) std::abort();
  if (bp::hasTextOutsideTags(s) == bp::trimSpace(bp::oracle::stripTags(s)).empty()) std::abort();
  if (!bp::oracle::notesH2LikeSeparateScans(s)) std::abort();
  // The same 16 bytes at a time, where the scan would take 32.
  bp::setWideTagScans(false);
  const bool narrowAgrees = bp::oracle::notesH2LikeSeparateScans(s);
  bp::setWideTagScans(true);
  if (!narrowAgrees) std::abort();
  return 0;
}
