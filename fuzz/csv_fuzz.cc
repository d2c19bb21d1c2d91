// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the CSV reader. Checks: no crash; an error names its line; every
// record has as many fields as the first; the records, written back with
// every field quoted, read back the same (fields holding a carriage return
// aside, since CR LF inside a quoted field reads as LF).

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lib/csv/csv_reader.h"

namespace {

std::string writeQuoted(const std::vector<bp::CsvRecord>& records) {
  std::string out;
  for (const bp::CsvRecord& r : records) {
    for (size_t i = 0; i < r.size(); ++i) {
      if (i > 0) out.push_back(',');
      out.push_back('"');
      for (char c : r[i]) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bp::Result<std::vector<bp::CsvRecord>> records = bp::readAllCsv(text);
  if (!records.ok()) {
    FUZZ_CHECK(records.status().message().find("line ") != std::string::npos,
               records.status().message());
    return 0;
  }
  bool hasCR = false;
  for (const bp::CsvRecord& r : *records) {
    FUZZ_CHECK(!r.empty(), text);
    FUZZ_CHECK(r.size() == records->front().size(), text);
    for (const std::string& f : r) hasCR = hasCR || f.find('\r') != std::string::npos;
  }
  if (hasCR) return 0;
  std::string written = writeQuoted(*records);
  bp::Result<std::vector<bp::CsvRecord>> again = bp::readAllCsv(written);
  FUZZ_CHECK(again.ok(), written);
  FUZZ_CHECK(*again == *records, written);
  return 0;
}
