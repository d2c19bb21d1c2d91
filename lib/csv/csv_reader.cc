// Copyright 2026 The bucketpress Authors.
//
// Hand-written: packaged CSV readers do not give this exact RFC 4180 variant
// (quote errors, field-count rule, CR handling) with line-and-column errors.

#include "lib/csv/csv_reader.h"

#include <optional>
#include <utility>

namespace bp {

namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kBadQuote = "extraneous or missing \" in quoted-field";
constexpr std::string_view kFieldCount = "wrong number of fields";

// One physical line: its text without the line end, and whether it had one.
struct Line {
  std::string_view text;
  bool hasNewline = false;
};

class CsvParser {
 public:
  explicit CsvParser(std::string_view input) : input_(input) {}

  // The next record; nothing at the end of the input. On a fault sets
  // `*error` and returns nothing.
  std::optional<CsvRecord> next(Status* error);

 private:
  // The next physical line, with CR LF read as LF and a CR at the very end of
  // the input dropped; nothing at the end of the input. Counts lines.
  std::optional<Line> readLine();

  static Status quoteError(int recordLine, int line, int column, std::string_view what);

  std::string_view input_;
  int lineNumber_ = 0;          // lines read so far
  size_t fieldsPerRecord_ = 0;  // set by the first record
};

std::optional<Line> CsvParser::readLine() {
  if (input_.empty()) return std::nullopt;
  Line line;
  const size_t nl = input_.find('\n');
  if (nl == std::string_view::npos) {
    line.text = input_;
    input_ = {};
  } else {
    line.text = input_.substr(0, nl);
    line.hasNewline = true;
    input_.remove_prefix(nl + 1);
  }
  // A CR before the LF, or a CR that ends the input, is not part of the line.
  if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
  ++lineNumber_;
  return line;
}

Status CsvParser::quoteError(int recordLine, int line, int column, std::string_view what) {
  std::string m;
  if (recordLine != line) m = "record on line " + std::to_string(recordLine) + "; ";
  m += "parse error on line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
       std::string(what);
  return Status::Error(std::move(m));
}

std::optional<CsvRecord> CsvParser::next(Status* error) {
  // Skip empty lines.
  std::optional<Line> line;
  for (;;) {
    line = readLine();
    if (!line) return std::nullopt;
    if (!line->text.empty()) break;
  }

  const int recordLine = lineNumber_;
  int lineNo = lineNumber_;  // line of the current position
  int column = 1;            // byte column of the current position
  std::string_view rest = line->text;
  bool hasNewline = line->hasNewline;
  CsvRecord record;

  for (;;) {
    if (rest.empty() || rest[0] != '"') {
      // A field without quotes runs to the next comma or the line end.
      const size_t comma = rest.find(',');
      const std::string_view field = rest.substr(0, comma);
      if (const size_t q = field.find('"'); q != std::string_view::npos) {
        *error = quoteError(recordLine, lineNo, column + static_cast<int>(q), kBareQuote);
        return std::nullopt;
      }
      record.emplace_back(field);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
      column += static_cast<int>(comma) + 1;
      continue;
    }

    // A quoted field; it may continue over several lines.
    std::string field;
    rest.remove_prefix(1);
    column += 1;
    bool endOfRecord = false;
    for (;;) {
      const size_t q = rest.find('"');
      if (q != std::string_view::npos) {
        field.append(rest.substr(0, q));
        rest.remove_prefix(q + 1);
        column += static_cast<int>(q) + 1;
        if (!rest.empty() && rest[0] == '"') {  // "" is one quote
          field += '"';
          rest.remove_prefix(1);
          column += 1;
          continue;
        }
        if (!rest.empty() && rest[0] == ',') {  // end of the field
          rest.remove_prefix(1);
          column += 1;
          break;
        }
        if (rest.empty()) {  // end of the field and of the record
          endOfRecord = true;
          break;
        }
        // Anything else after the closing quote; the column is the quote's.
        *error = quoteError(recordLine, lineNo, column - 1, kBadQuote);
        return std::nullopt;
      }
      if (rest.empty() && !hasNewline) {
        // The input ended inside the quotes.
        *error = quoteError(recordLine, lineNo, column, kBadQuote);
        return std::nullopt;
      }
      // The line break belongs to the field; go on with the next line.
      field.append(rest);
      column += static_cast<int>(rest.size());
      if (hasNewline) {
        field += '\n';
        column += 1;
      }
      std::optional<Line> more = readLine();
      if (more && (!more->text.empty() || more->hasNewline)) {
        ++lineNo;
        column = 1;
      }
      rest = more ? more->text : std::string_view();
      hasNewline = more && more->hasNewline;
    }
    record.push_back(std::move(field));
    if (endOfRecord) break;
  }

  if (fieldsPerRecord_ == 0) {
    fieldsPerRecord_ = record.size();
  } else if (record.size() != fieldsPerRecord_) {
    *error = Status::Error("record on line " + std::to_string(recordLine) + ": " +
                           std::string(kFieldCount));
    return std::nullopt;
  }
  return record;
}

}  // namespace

Result<std::vector<CsvRecord>> readAllCsv(std::string_view text) {
  CsvParser parser(text);
  std::vector<CsvRecord> records;
  for (;;) {
    Status error;
    std::optional<CsvRecord> record = parser.next(&error);
    if (!error.ok()) return error;
    if (!record) return records;
    records.push_back(std::move(*record));
  }
}

}  // namespace bp
