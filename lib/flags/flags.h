// Copyright 2026 The bucketpress Authors.
//
// FlagSet: a command-line option parser for named options written with one
// or two dashes (-name, --name), with integer, text and switch options.
//
// Hand-written: no packaged parser follows exactly these rules (a valued
// option takes the next argument even when it begins with a dash, switches
// never do, integers take base prefixes and underscores, parsing stops at the
// first non-option), and they reach the user.
//
// Syntax accepted by parse():
//   -name=value, --name=value   any option
//   -name value, --name value   a valued option; the value may begin with "-"
//   -name, --name               a switch, turned on
//   --                          ends the options (consumed)
//   anything else not starting with "-", or a lone "-", ends the options
// An option given twice keeps its last value. -h and -help (either dash
// count), when not defined as options, ask for the usage listing.
//
// Thread safety: none; a FlagSet is used from one thread.

#ifndef BUCKETPRESS_LIB_FLAGS_FLAGS_H_
#define BUCKETPRESS_LIB_FLAGS_FLAGS_H_

#include "lib/base/status.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace bp {

/// Reads a signed 64-bit integer with the base taken from its prefix: an
/// optional sign, then 0x/0X (hexadecimal), 0o/0O or a bare leading 0
/// (octal), 0b/0B (binary), or decimal digits. Underscores may stand between
/// digits and right after a base prefix. Errors: "parse error" for a malformed
/// text, "value out of range" outside the int64 range.
Result<int64_t> parseGoInt(std::string_view text);

/// Reads a switch value: 1, t, T, true, TRUE, True are true; 0, f, F, false,
/// FALSE, False are false. Anything else is the error "parse error".
Result<bool> parseGoBool(std::string_view text);

/// The outcome of FlagSet::parse().
enum class ParseOutcome {
  kOk,     // every option read; the caller goes on
  kHelp,   // help was asked for; the message is the usage listing (exit 0)
  kError,  // the message is an error line and the usage listing (exit 2)
};

class FlagSet {
 public:
  /// `program` is the name shown in the usage listing's first line.
  explicit FlagSet(std::string program);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  /// Define an option. `dest` receives `def` at once and every value parsed
  /// later; it must outlive the FlagSet. Names are unique and must not start
  /// with "-" or contain "=".
  void addInt(std::string name, int64_t* dest, int64_t def, std::string help);
  void addString(std::string name, std::string* dest, std::string def, std::string help);
  void addBool(std::string name, bool* dest, bool def, std::string help);
  /// An option whose text `set` checks and stores: an error from it is the
  /// message "invalid value ... for flag -name: <its text>". `kind` names
  /// the value in the usage listing ("  -name kind"). No default is shown.
  void addValue(std::string name, std::string kind, std::function<Status(std::string_view)> set,
                std::string help);

  /// Parses `args` (the arguments after the program name) and stores the
  /// values. For kHelp and kError, `*message` holds the whole text meant for
  /// standard error, ending in a line feed. Options already read before an
  /// error keep their new values.
  ParseOutcome parse(const std::vector<std::string>& args, std::string* message);

  /// The arguments left after the options ended (after "--" or from the first
  /// non-option on).
  const std::vector<std::string>& args() const { return rest_; }

  /// Whether `arg`, seen where it is no longer read as an option, would name
  /// one of the options (or -h, -help) if it came before the first
  /// non-option: "-name", "--name", "-name=value".
  bool namesOption(std::string_view arg) const;

  /// The usage listing: "Usage of <program>:" and, per option in name order,
  /// "  -name kind" and "    \t<help> (default ...)".
  std::string usage() const;

 private:
  enum class Kind { kInt, kString, kBool, kValue };

  struct Option {
    Kind kind = Kind::kString;
    std::string help;
    std::string defaultText;  // as shown in the listing; empty for zero values
    int64_t* intDest = nullptr;
    std::string* stringDest = nullptr;
    bool* boolDest = nullptr;
    std::string valueKind;  // kValue: the name of the value in the listing
    std::function<Status(std::string_view)> setValue;
  };

  enum class Step { kOption, kDone, kHelp, kError };

  Option& define(std::string name, Kind kind, std::string help);
  // Reads the argument at args[*next] and, for a valued option, the value
  // after it; advances *next past what it used. kDone: the options ended
  // (*next is then the first argument left over). kError sets `*error`.
  Step parseOne(const std::vector<std::string>& args, size_t* next, std::string* error);

  std::string program_;
  std::map<std::string, Option, std::less<>> options_;  // sorted by name
  std::vector<std::string> rest_;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_FLAGS_FLAGS_H_
