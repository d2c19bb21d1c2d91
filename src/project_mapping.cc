// Copyright 2026 The bucketpress Authors.
//
// The mapping file: one site per data row, columns found by header name.

#include "src/project.h"

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/fs.h"
#include "lib/csv/csv_reader.h"
#include "lib/text/unicode.h"

namespace bp {

Result<std::vector<Mapping>> readCreateCsv(const std::string& file) {
  // The path is always taken under the project root, even when absolute.
  const std::string csvPath = projectPath({file});

  bool opened = false;
  Result<std::string> text = readWholeFile(csvPath, &opened);
  if (!text.ok()) {
    if (!opened) return Status::Wrap("cannot open " + csvPath, text.status());
    return Status::Wrap("error reading CSV", text.status());
  }

  Result<std::vector<CsvRecord>> records = readAllCsv(*text);
  if (!records.ok()) return Status::Wrap("error reading CSV", records.status());
  if (records->size() < 2) return Status::Error("CSV has no data rows");

  // Columns by header name; the rightmost of equal names wins. A byte-order
  // mark stays part of the first cell, so that cell matches nothing.
  const CsvRecord& header = records->front();
  int bucketIdx = -1, folderingIdx = -1, nameIdx = -1;
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string lowered = toLower(header[i]);
    const std::string_view cell = trimSpace(lowered);
    if (cell == "bucket") bucketIdx = static_cast<int>(i);
    if (cell == "foldering") folderingIdx = static_cast<int>(i);
    if (cell == "name") nameIdx = static_cast<int>(i);
  }
  if (bucketIdx < 0 || folderingIdx < 0 || nameIdx < 0) {
    return Status::Error("CSV missing required columns (bucket, foldering, name)");
  }

  // Every record has as many fields as the header (the reader checks), so
  // every data record yields a mapping.
  std::vector<Mapping> mappings;
  mappings.reserve(records->size() - 1);
  for (size_t r = 1; r < records->size(); ++r) {
    const CsvRecord& row = (*records)[r];
    mappings.push_back(Mapping{std::string(trimSpace(row[bucketIdx])),
                               std::string(trimSpace(row[folderingIdx])),
                               std::string(trimSpace(row[nameIdx]))});
  }
  return mappings;
}

}  // namespace bp
