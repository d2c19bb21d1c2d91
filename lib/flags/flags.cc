// Copyright 2026 The bucketpress Authors.
//
// Hand-written: no packaged option parser follows these exact rules.

#include "lib/flags/flags.h"

#include <cassert>
#include <cstdio>
#include <utility>

namespace bp {

namespace {

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The ASCII letter `c` in lower case; other bytes come back unchanged in a way
// that never makes them a letter.
char lowerLetter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The value of `c` as a digit of any base up to 36, or 99 when it is no digit.
int digitValue(char c) {
  if (isDigit(c)) return c - '0';
  const char l = lowerLetter(c);
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  return 99;
}

// Underscores may stand only between two digits, or between a base prefix and
// a digit. `s` is the number without its sign.
bool underscoresOk(std::string_view s) {
  // What came last: '^' the start, '0' a digit or base prefix, '_' an
  // underscore, '!' anything else.
  char saw = '^';
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    const char p = lowerLetter(s[1]);
    if (p == 'b' || p == 'o' || p == 'x') {
      i = 2;
      saw = '0';
      hex = p == 'x';
    }
  }
  for (; i < s.size(); ++i) {
    const char l = lowerLetter(s[i]);
    if (isDigit(s[i]) || (hex && l >= 'a' && l <= 'f')) {
      saw = '0';
    } else if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// Decodes one UTF-8 sequence at the start of `s` (not empty). Returns its
// length and sets `*rune`, or returns 0 when the first byte does not begin a
// valid, shortest-form sequence.
size_t decodeRune(std::string_view s, char32_t* rune) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    *rune = c;
    return 1;
  }
  size_t len;
  char32_t r;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    r = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    r = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    r = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char lower = i == 1 ? lo : 0x80;
    const unsigned char upper = i == 1 ? hi : 0xBF;
    if (b(i) < lower || b(i) > upper) return 0;
    r = (r << 6) | (b(i) & 0x3F);
  }
  *rune = r;
  return len;
}

// Characters shown escaped because they would not show plainly: control
// characters and the common invisible or spacing format characters.
bool showsPlainly(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return false;
  if (r == 0xA0 || r == 0xAD || r == 0x3000 || r == 0xFEFF) return false;
  if ((r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F)) {
    return false;
  }
  return true;
}

// `text` in double quotes with quotes, backslashes, control characters and
// bytes that are not valid UTF-8 escaped, so that it shows plainly in an error
// line.
std::string quoteText(std::string_view text) {
  std::string out = "\"";
  char buf[16];
  while (!text.empty()) {
    char32_t r = 0;
    const size_t len = decodeRune(text, &r);
    if (len == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[0]));
      out += buf;
      text.remove_prefix(1);
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (showsPlainly(r)) {
      out.append(text.substr(0, len));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          }
          out += buf;
      }
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

}  // namespace

Result<int64_t> parseGoInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return Status::Error(std::string(kParseError));
  const std::string_view unsignedText = s;

  int base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it; "0x" alone is an octal
    // number with the bad digit x.
    const char p = s.size() >= 3 ? lowerLetter(s[1]) : '\0';
    if (p == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (p == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }

  // Accumulate in 64 unsigned bits; the first digit that overflows them ends
  // the scan with a range error, the first bad character with a parse error.
  const uint64_t maxUnsigned = ~uint64_t{0};
  const uint64_t cutoff = maxUnsigned / static_cast<uint64_t>(base) + 1;
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    const int d = digitValue(c);
    if (d >= base) return Status::Error(std::string(kParseError));
    if (n >= cutoff) return Status::Error(std::string(kRangeError));
    n *= static_cast<uint64_t>(base);
    const uint64_t n1 = n + static_cast<uint64_t>(d);
    if (n1 < n) return Status::Error(std::string(kRangeError));
    n = n1;
  }
  if (underscores && !underscoresOk(unsignedText)) {
    return Status::Error(std::string(kParseError));
  }

  const uint64_t limit = uint64_t{1} << 63;  // |INT64_MIN|
  if (negative) {
    if (n > limit) return Status::Error(std::string(kRangeError));
    return n == limit ? INT64_MIN : -static_cast<int64_t>(n);
  }
  if (n >= limit) return Status::Error(std::string(kRangeError));
  return static_cast<int64_t>(n);
}

Result<bool> parseGoBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" ||
      text == "False") {
    return false;
  }
  return Status::Error(std::string(kParseError));
}

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}

FlagSet::Option& FlagSet::define(std::string name, Kind kind, std::string help) {
  assert(!name.empty() && name[0] != '-' && name.find('=') == std::string::npos);
  auto [it, inserted] = options_.try_emplace(std::move(name));
  assert(inserted && "option defined twice");
  (void)inserted;
  it->second.kind = kind;
  it->second.help = std::move(help);
  return it->second;
}

void FlagSet::addInt(std::string name, int64_t* dest, int64_t def, std::string help) {
  Option& opt = define(std::move(name), Kind::kInt, std::move(help));
  opt.intDest = dest;
  if (def != 0) opt.defaultText = std::to_string(def);
  *dest = def;
}

void FlagSet::addString(std::string name, std::string* dest, std::string def, std::string help) {
  Option& opt = define(std::move(name), Kind::kString, std::move(help));
  opt.stringDest = dest;
  if (!def.empty()) opt.defaultText = quoteText(def);
  *dest = std::move(def);
}

void FlagSet::addBool(std::string name, bool* dest, bool def, std::string help) {
  Option& opt = define(std::move(name), Kind::kBool, std::move(help));
  opt.boolDest = dest;
  if (def) opt.defaultText = "true";
  *dest = def;
}

void FlagSet::addValue(std::string name, std::string kind,
                       std::function<Status(std::string_view)> set, std::string help) {
  Option& opt = define(std::move(name), Kind::kValue, std::move(help));
  opt.valueKind = std::move(kind);
  opt.setValue = std::move(set);
}

ParseOutcome FlagSet::parse(const std::vector<std::string>& args, std::string* message) {
  rest_.clear();
  size_t next = 0;
  for (;;) {
    std::string error;
    switch (parseOne(args, &next, &error)) {
      case Step::kOption:
        continue;
      case Step::kDone:
        rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
        return ParseOutcome::kOk;
      case Step::kHelp:
        *message = usage();
        return ParseOutcome::kHelp;
      case Step::kError:
        *message = error + "\n" + usage();
        return ParseOutcome::kError;
    }
  }
}

bool FlagSet::namesOption(std::string_view arg) const {
  if (arg.size() < 2 || arg[0] != '-') return false;
  std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
  name = name.substr(0, name.find('='));
  if (name.empty()) return false;
  return options_.contains(name) || name == "help" || name == "h";
}

FlagSet::Step FlagSet::parseOne(const std::vector<std::string>& args, size_t* next,
                                std::string* error) {
  if (*next >= args.size()) return Step::kDone;
  const std::string& arg = args[*next];
  if (arg.size() < 2 || arg[0] != '-') return Step::kDone;  // includes a lone "-"
  size_t dashes = 1;
  if (arg[1] == '-') {
    dashes = 2;
    if (arg.size() == 2) {  // "--" ends the options and is consumed
      ++*next;
      return Step::kDone;
    }
  }
  std::string_view name = std::string_view(arg).substr(dashes);
  if (name[0] == '-' || name[0] == '=') {
    *error = "bad flag syntax: " + arg;
    return Step::kError;
  }
  ++*next;

  bool hasValue = false;
  std::string_view value;
  if (const size_t eq = name.find('='); eq != std::string_view::npos) {
    value = name.substr(eq + 1);
    name = name.substr(0, eq);
    hasValue = true;
  }

  auto it = options_.find(name);
  if (it == options_.end()) {
    if (name == "help" || name == "h") return Step::kHelp;
    *error = "flag provided but not defined: -" + std::string(name);
    return Step::kError;
  }
  const Option& opt = it->second;

  if (opt.kind == Kind::kBool) {
    // A switch never takes the next argument.
    if (!hasValue) {
      *opt.boolDest = true;
      return Step::kOption;
    }
    Result<bool> b = parseGoBool(value);
    if (!b.ok()) {
      *error = "invalid boolean value " + quoteText(value) + " for -" + std::string(name) + ": " +
               b.status().message();
      return Step::kError;
    }
    *opt.boolDest = *b;
    return Step::kOption;
  }

  if (!hasValue) {
    // The next argument is the value, whatever it looks like.
    if (*next >= args.size()) {
      *error = "flag needs an argument: -" + std::string(name);
      return Step::kError;
    }
    value = args[*next];
    ++*next;
  }
  if (opt.kind == Kind::kString) {
    *opt.stringDest = std::string(value);
    return Step::kOption;
  }
  if (opt.kind == Kind::kValue) {
    if (Status s = opt.setValue(value); !s.ok()) {
      *error = "invalid value " + quoteText(value) + " for flag -" + std::string(name) + ": " +
               s.message();
      return Step::kError;
    }
    return Step::kOption;
  }
  Result<int64_t> n = parseGoInt(value);
  if (!n.ok()) {
    *error = "invalid value " + quoteText(value) + " for flag -" + std::string(name) + ": " +
             n.status().message();
    return Step::kError;
  }
  *opt.intDest = *n;
  return Step::kOption;
}

std::string FlagSet::usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, opt] : options_) {
    out += "  -" + name;
    if (opt.kind == Kind::kInt) out += " int";
    if (opt.kind == Kind::kString) out += " string";
    if (opt.kind == Kind::kValue) out += " " + opt.valueKind;
    out += "\n    \t";
    // Help texts of several lines keep the indentation on each.
    for (char c : opt.help) {
      out += c;
      if (c == '\n') out += "    \t";
    }
    if (!opt.defaultText.empty()) out += " (default " + opt.defaultText + ")";
    out += '\n';
  }
  return out;
}

}  // namespace bp
