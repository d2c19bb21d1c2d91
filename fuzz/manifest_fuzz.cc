// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the manifest reader: a site folder's manifest is read back on every
// run, and a damaged one must read as absent, never as a list that names a
// file outside the folder. Checks: no crash; every path read is relative,
// clean and inside the folder; a manifest read back is written again byte
// for byte, and reads back the same.

#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_util.h"
#include "lib/base/fs.h"
#include "lib/base/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<bp::Manifest> m = bp::Manifest::parse(text);
  if (!m) return 0;
  for (const auto& [path, entry] : m->files()) {
    FUZZ_CHECK(!path.empty() && path[0] != '/' && bp::isCleanPath(path) && path != ".." &&
                   !path.starts_with("../") && path.find('\0') == std::string::npos,
               path);
    FUZZ_CHECK(entry.size >= 0, path);
  }
  const std::string again = m->serialize();
  FUZZ_CHECK(again == text, text);
  std::optional<bp::Manifest> back = bp::Manifest::parse(again);
  FUZZ_CHECK(back && *back == *m, again);
  return 0;
}
