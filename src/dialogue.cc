// Copyright 2026 The bucketpress Authors.
//
// The interactive dialogue: asks for split size, style and workers, shows a
// summary and asks for confirmation before the export runs.

#include "src/main.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lib/base/log.h"
#include "lib/text/unicode.h"

namespace bp {

namespace {

// Reads answers from standard input, one line each. Lines typed ahead are
// taken in order; at the end of input (or on a read error) the text read so
// far, usually empty, is the answer.
class AnswerReader {
 public:
  std::string next() {
    std::string line;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return trimAnswer(line);
  }

  // Line feed and surrounding spaces, tabs and carriage returns go.
  static std::string trimAnswer(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
  }
};

// A decimal integer: an optional sign and digits, nothing else.
bool parseNumber(std::string_view s, int64_t* out) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 10);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

int runInteractive(Config config, const std::vector<std::string>& templates,
                   const std::string& defaultTemplate, const std::string& createCsv,
                   const ExporterFactory& factory) {
  AnswerReader in;
  const std::string rule(40, '=');
  printOut(fmt::format("{}\n   Export Articles (C++)\n{}\n\n", rule, rule));

  const int64_t defaultSplit = effectiveSplitSize(config);
  printOut(fmt::format("Split size [{}]: ", defaultSplit));
  int64_t n = 0;
  if (parseNumber(in.next(), &n) && n > 0) config.SplitSize = n;
  if (config.SplitSize < 1) config.SplitSize = defaultSplit;

  std::string list = "\nAvailable templates:\n";
  for (size_t i = 0; i < templates.size(); ++i) {
    list += fmt::format("  {:2d}. {}{}\n", i + 1, templates[i],
                        templates[i] == defaultTemplate ? " (current)" : "");
  }
  list += fmt::format("\nTemplate number [1-{}] (default: {}): ", templates.size(), defaultTemplate);
  printOut(list);
  const std::string answer = in.next();
  std::string chosen = defaultTemplate;
  if (!answer.empty()) {
    if (parseNumber(answer, &n) && n >= 1 && n <= static_cast<int64_t>(templates.size())) {
      chosen = templates[static_cast<size_t>(n - 1)];
    } else {
      for (const std::string& t : templates) {
        if (t == answer) chosen = t;
      }
    }
  }
  config.Template = chosen;

  const int64_t defaultWorkers = config.WorkerCount < 1 ? 1 : config.WorkerCount;
  printOut(fmt::format("\nWorkers [{}]: ", defaultWorkers));
  if (parseNumber(in.next(), &n) && n > 0) config.WorkerCount = n;
  if (config.WorkerCount < 1) config.WorkerCount = defaultWorkers;

  printOut(fmt::format("\nSplit size : {}\nTemplate   : {}\nWorkers    : {}\n\n", config.SplitSize,
                       config.Template, config.WorkerCount));
  printOut("Proceed with export? [Y/n]: ");
  if (trimSpace(toLower(in.next())) == "n") {
    printOut("Export cancelled.\n");
    return 0;
  }
  printOut("\nStarting export...\n\n");
  return runExport(config, createCsv, factory).exitStatus();
}

}  // namespace bp
