// Copyright 2026 The bucketpress Authors.
//
// The mapping file: one site per data row, columns found by header name.

#include "src/main.h"

#include "lib/base/fs.h"
#include "lib/csv/csv_reader.h"
#include "lib/text/unicode.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace bp {

namespace {

// The whole content of `path`. Failing to open it and failing to read it are
// told apart: `*opened` says whether the open succeeded. A folder opens but
// cannot be read.
Result<std::string> readMappingFile(const std::string& path, bool* opened) {
  *opened = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError("open", path, errno);
  *opened = true;
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return osError("read", path, err);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

Result<std::vector<Mapping>> readCreateCsv(const std::string& file) {
  // The path is always taken under the project root, even when absolute.
  const std::string csvPath = projectPath({file});

  bool opened = false;
  Result<std::string> text = readMappingFile(csvPath, &opened);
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
