// Copyright 2026 The bucketpress Authors.
//
// The mapping file: one site per data row, columns found by header name.

#include "src/project.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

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
    std::string missing;
    for (auto [idx, column] : {std::pair{bucketIdx, "bucket"}, std::pair{folderingIdx, "foldering"},
                               std::pair{nameIdx, "name"}}) {
      if (idx < 0) missing.append(missing.empty() ? "" : ", ").append(column);
    }
    // The header line as the file has it, so that a misspelt name, another
    // separator or a byte-order mark shows.
    std::string_view line = std::string_view(*text).substr(0, text->find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string bom;
    if (line.starts_with("\xEF\xBB\xBF")) {
      line.remove_prefix(3);
      bom = " after a byte-order mark, which is part of the first column's name";
    }
    return Status::Error(fmt::format(
        "CSV missing required columns (bucket, foldering, name): no {} in the header line "
        "\"{}\"{}",
        missing, escapeControls(line), bom));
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
