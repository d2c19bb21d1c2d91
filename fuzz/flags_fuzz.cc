// Copyright 2026 The bucketpress Authors.
//
// Fuzzes the option parser with the tool's six options. The input is cut at
// NUL bytes into arguments. Checks: no crash; an error or a help request
// carries the usage listing; the arguments left over are a tail of the
// input; integers read by parseGoInt print and read back to the same value.

#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "lib/flags/flags.h"

namespace {

void checkIntRoundTrip(std::string_view text) {
  bp::Result<int64_t> n = bp::parseGoInt(text);
  if (!n.ok()) return;
  std::string dec = std::to_string(*n);
  bp::Result<int64_t> again = bp::parseGoInt(dec);
  FUZZ_CHECK(again.ok() && *again == *n, text);
  // The same value in hexadecimal with the sign in front.
  uint64_t mag = *n < 0 ? 0 - static_cast<uint64_t>(*n) : static_cast<uint64_t>(*n);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%s0x%" PRIx64, *n < 0 ? "-" : "", mag);
  bp::Result<int64_t> fromHex = bp::parseGoInt(hex);
  FUZZ_CHECK(fromHex.ok() && *fromHex == *n, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = bp::fuzz::splitInput(data, size, '\0', 64);
  if (size == 0) args.clear();

  int64_t splitSize = 0, workers = 0;
  std::string templateName, createCsv;
  bool interactive = false, listTemplates = false;
  bp::FlagSet flags("bucketpress");
  flags.addInt("split-size", &splitSize, 0, "Split size (articles per subfolder)");
  flags.addString("template", &templateName, "", "Template name");
  flags.addString("create-csv", &createCsv, "CREATE.csv", "Path to CREATE.csv");
  flags.addInt("workers", &workers, 0, "Number of parallel workers");
  flags.addBool("interactive", &interactive, false, "Interactive mode with prompts");
  flags.addBool("list-templates", &listTemplates, false, "List available templates and exit");

  std::string message;
  bp::ParseOutcome outcome = flags.parse(args, &message);
  const std::string usage = flags.usage();
  switch (outcome) {
    case bp::ParseOutcome::kOk: {
      const auto& rest = flags.args();
      FUZZ_CHECK(rest.size() <= args.size(), message);
      for (size_t i = 0; i < rest.size(); ++i) {
        FUZZ_CHECK(rest[i] == args[args.size() - rest.size() + i], rest[i]);
      }
      break;
    }
    case bp::ParseOutcome::kHelp:
      FUZZ_CHECK(message == usage, message);
      break;
    case bp::ParseOutcome::kError:
      FUZZ_CHECK(message.size() > usage.size() && message.ends_with(usage), message);
      FUZZ_CHECK(message.find('\n') < message.size() - usage.size(), message);
      break;
  }

  for (const std::string& a : args) {
    checkIntRoundTrip(a);
    size_t eq = a.find('=');
    if (eq != std::string::npos) checkIntRoundTrip(std::string_view(a).substr(eq + 1));
    (void)bp::parseGoBool(a);
  }
  return 0;
}
