// Copyright 2026 The bucketpress Authors.
//
// A reader of comma-separated values (RFC 4180) with fixed settings:
// - the separator is the comma; a field may be enclosed in double quotes, and
//   inside it "" stands for one quote while commas and line breaks are part
//   of the field;
// - a quote inside a field that does not start with one is an error, and so
//   is a quoted field that is not closed or is followed by anything but a
//   comma or the line end;
// - lines end with LF; a CR right before an LF is dropped (inside quoted
//   fields too, so CR LF becomes LF), and so is a CR that ends the text; the
//   last line may lack its end;
// - empty lines are skipped, but a line of spaces is a record of one field;
// - every record must have as many fields as the first one;
// - nothing is trimmed, there are no comment lines, and a byte-order mark is
//   kept as part of the first field.
//
// Errors name the line (counted from 1, empty lines included) and, for
// quoting faults, the column (the byte in that line, from 1):
//   "record on line 3: wrong number of fields"
//   "parse error on line 2, column 5: bare \" in non-quoted-field"
//   "record on line 1; parse error on line 4, column 1: extraneous or missing
//    \" in quoted-field" (a fault in a quoted field that began on line 1)
//
// Thread safety: readAllCsv has no shared state.

#ifndef BUCKETPRESS_LIB_CSV_CSV_READER_H_
#define BUCKETPRESS_LIB_CSV_CSV_READER_H_

#include "lib/base/status.h"

#include <string>
#include <string_view>
#include <vector>

namespace bp {

using CsvRecord = std::vector<std::string>;

/// Every record of `text` in order, or the error of the first fault.
Result<std::vector<CsvRecord>> readAllCsv(std::string_view text);

}  // namespace bp

#endif  // BUCKETPRESS_LIB_CSV_CSV_READER_H_
