// Copyright 2026 The bucketpress Authors.
//
// Hand-written because templates must print exactly what Go's fmt prints
// (verbs, flags, the %!verb(type=value) markers, shortest floats with Go's
// exponent rule); neither snprintf nor {fmt} follows those rules.

#include "lib/tmpl/format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "lib/tmpl/unicode.h"

namespace bp::tmpl {

namespace {

// Turns template values into text appended to a caller's string, with a Printer doing all but the
// simplest cases. Its doPrint, doPrintln and doPrintf pass arguments to printArg, which leads
// through printValue to a formatter for the value's kind; lists, maps and records recurse there
// for their elements. The formatters share the flags in f_, which doPrintf resets for each
// directive, so a formatter that changes a flag for its own use must put it back before the next
// element is printed. When text would pass the limit, room throws OverLimit, and the append
// functions at the end turn that into false.
constexpr std::string_view kLowerDigits = "0123456789abcdefx";
constexpr std::string_view kUpperDigits = "0123456789ABCDEFX";
constexpr int kMaxWidth = 1000000;  // Go's limit on widths and precisions

void appendEscapedRune(std::string* out, int32_t r, char quoteChar, bool asciiOnly) {
  if (r == quoteChar || r == '\\') {
    out->push_back('\\');
    appendRune(out, r);
    return;
  }
  if (asciiOnly) {
    if (r < 0x80 && isPrintRune(r)) {
      out->push_back(static_cast<char>(r));
      return;
    }
  } else if (isPrintRune(r)) {
    appendRune(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out->append("\\a");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    case '\v':
      out->append("\\v");
      return;
  }
  // Control characters without a named escape end up here, such as 0x01, written \x01.
  if (r < ' ' || r == 0x7F) {
    out->append("\\x");
    out->push_back(kLowerDigits[(r >> 4) & 0xF]);
    out->push_back(kLowerDigits[r & 0xF]);
    return;
  }
  // Surrogates and values past the last code point have no valid encoding, so the replacement
  // character's escape is written for them.
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  // Four hex digits hold everything below 0x10000; larger values need the eight-digit form, as in
  // \U0001f600.
  if (r < 0x10000) {
    out->append("\\u");
    for (int s = 12; s >= 0; s -= 4) out->push_back(kLowerDigits[(r >> s) & 0xF]);
  } else {
    out->append("\\U");
    for (int s = 28; s >= 0; s -= 4) out->push_back(kLowerDigits[(r >> s) & 0xF]);
  }
}

void appendQuoted(std::string* out, std::string_view s, bool asciiOnly) {
  out->push_back('"');
  for (size_t i = 0; i < s.size();) {
    int w = 1;
    int32_t r = static_cast<unsigned char>(s[i]);
    if (r >= 0x80) r = decodeRune(s, i, &w);
    // Width 1 tells a byte that failed to decode from a real U+FFFD in the text, which takes three
    // bytes. The bad byte keeps its value, so 0xFF is written \xff instead of being lost in a
    // replacement character.
    if (w == 1 && r == kRuneError) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      out->append("\\x");
      out->push_back(kLowerDigits[c >> 4]);
      out->push_back(kLowerDigits[c & 0xF]);
    } else {
      appendEscapedRune(out, r, '"', asciiOnly);
    }
    i += w;
  }
  out->push_back('"');
}

std::string quoteRune(int32_t r, bool asciiOnly) {
  // Done before escaping, so that a negative number cannot reach the \x branch of
  // appendEscapedRune, which takes everything below a space.
  if (r < 0 || r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  std::string s = "'";
  appendEscapedRune(&s, r, '\'', asciiOnly);
  s += '\'';
  return s;
}

// strconv.CanBackquote.
bool canBackquote(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    int w = 1;
    int32_t r = static_cast<unsigned char>(s[i]);
    if (r >= 0x80) r = decodeRune(s, i, &w);
    i += w;
    if (w > 1) {
      // A byte order mark is invisible between backquotes, so it forces the escaped form.
      if (r == 0xFEFF) return false;
      continue;
    }
    // Only single bytes get this far, so this is a byte that did not decode; a raw string has no
    // way to escape it.
    if (r == kRuneError) return false;
    // A tab is the one control character allowed. A backquote would end the raw string early.
    if ((r < ' ' && r != '\t') || r == '`' || r == 0x7F) return false;
  }
  return true;
}

// Splits the shortest scientific form of |v| into its digits and decimal
// exponent: 1234.5 gives "12345" and 3.
void shortestDigits(double v, std::string* digits, int* exp10) {
  // The sign is dropped here and the caller writes it. Without a precision to_chars gives the
  // fewest digits that read back as the same double, which fits easily in 64 bytes.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  size_t e = s.find('e');
  digits->clear();
  for (char c : s.substr(0, e)) {
    if (c != '.') digits->push_back(c);
  }
  // from_chars accepts a leading minus but not a plus, so the plus in "1.2345e+03" has to be
  // stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), *exp10);
}

// Writes the sign in every case and at least two digits: 6 gives e+06, -5 gives e-05 and 100 gives
// e+100.
void appendExponent(std::string* out, char e, int exp) {
  out->push_back(e);
  out->push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) out->push_back('0');
  out->append(std::to_string(exp));
}

// Makes the exponent of C's %a output at least two digits, as Go prints it.
std::string fixHexExponent(std::string s) {
  size_t p = s.find_first_of("pP");
  if (p == std::string::npos || p + 2 >= s.size()) return s;
  // Skips the p and the sign that follows it, so "0x1p+0" has one digit left and becomes
  // "0x1p+00".
  size_t digitsAt = p + 2;
  if (s.size() - digitsAt == 1) s.insert(s.begin() + digitsAt, '0');
  return s;
}

}  // namespace

std::string quote(std::string_view s, bool asciiOnly) {
  std::string out;
  appendQuoted(&out, s, asciiOnly);
  return out;
}

// A negative prec asks for the shortest digits that read back as the same value. Infinity carries
// its sign even when positive; fmtFloatPrec relies on finding a sign or a letter in front.
std::string formatFloat(double v, char verb, int prec) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // One C conversion "%.*<c>" (or "%<c>" without a precision), into a string
  // of whatever length it needs.
  auto cFormat = [](char c, int precision, double value) {
    char conversion[8] = {'%', '.', '*', c, 0};
    // Overwrites the ".*" so that the conversion becomes, for example, "%a". Only the hexadecimal
    // verbs come here without a precision, since the others handle that case themselves.
    if (precision < 0) conversion[1] = c, conversion[2] = 0;
    char small[128];
    // snprintf returns the full length even when the text did not fit, so a second call can be
    // given a string of the right size. That string has one byte extra for the terminating zero,
    // which the resize removes.
    int n = precision < 0 ? std::snprintf(small, sizeof small, conversion, value)
                          : std::snprintf(small, sizeof small, conversion, precision, value);
    if (n < 0) return std::string();
    if (n < static_cast<int>(sizeof small)) return std::string(small, n);
    std::string big(n + 1, '\0');
    if (precision < 0) {
      std::snprintf(big.data(), big.size(), conversion, value);
    } else {
      std::snprintf(big.data(), big.size(), conversion, precision, value);
    }
    big.resize(n);
    return big;
  };
  std::string out;
  bool neg = std::signbit(v);
  switch (verb) {
    case 'e':
    case 'E':
    case 'f': {
      if (prec >= 0) return cFormat(verb, prec, v);
      auto fmt = verb == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
      // Tiny values need the most room: 5e-324 in fixed form is "0.", 323 zeros and a 5, 326
      // characters in all.
      std::array<char, 400> wide;  // the fixed form of 1e308 has 309 digits
      auto res = std::to_chars(wide.data(), wide.data() + wide.size(), v, fmt);
      out.assign(wide.data(), res.ptr);
      // to_chars writes a lower-case e whichever verb was asked for.
      if (verb == 'E') {
        for (char& c : out) {
          if (c == 'e') c = 'E';
        }
      }
      return out;
    }
    case 'g':
    case 'G': {
      if (prec >= 0) return cFormat(verb, prec == 0 ? 1 : prec, v);
      std::string digits;
      int exp = 0;
      shortestDigits(v, &digits, &exp);
      if (neg) out.push_back('-');
      int nd = static_cast<int>(digits.size());
      // The plain form covers decimal exponents -4 to 5: 123456 and 0.0001 stay plain, while
      // 1000000 becomes 1e+06 and 0.00001 becomes 1e-05.
      if (exp < -4 || exp >= 6) {
        out.push_back(digits[0]);
        if (nd > 1) {
          out.push_back('.');
          out.append(digits, 1);
        }
        appendExponent(&out, verb == 'G' ? 'E' : 'e', exp);
        return out;
      }
      // The point can fall in three places. For 0.00123 the digits are "123" and dp is -2, so two
      // zeros go after "0."; for 1200 the digits are "12" and dp is 4, so two zeros follow them;
      // for 1234.5 dp is 4 and the point splits "12345".
      int dp = exp + 1;  // digits before the decimal point
      if (dp <= 0) {
        out.append("0.");
        out.append(-dp, '0');
        out.append(digits);
      } else if (dp >= nd) {
        out.append(digits);
        out.append(dp - nd, '0');
      } else {
        out.append(digits, 0, dp);
        out.push_back('.');
        out.append(digits, dp);
      }
      return out;
    }
    // Prints the mantissa as a whole number times a power of two, read straight from the bits of
    // the double: 1.0 gives 4503599627370496p-52.
    case 'b': {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
      int exp = static_cast<int>((bits >> 52) & 0x7FF);
      // An exponent field of zero marks zero and the subnormal numbers. They have the same scale
      // as field 1 but no implied leading bit, which all other finite values get added below.
      if (exp == 0) {
        exp++;
      } else {
        mant |= uint64_t{1} << 52;
      }
      // Removes the bias of 1023, then 52 more because the mantissa is taken as an integer and not
      // as a fraction.
      exp += -1023 - 52;
      if (neg) out.push_back('-');
      out += std::to_string(mant);
      out.push_back('p');
      if (exp >= 0) out.push_back('+');
      out += std::to_string(exp);
      return out;
    }
    case 'x':
    case 'X':
      return fixHexExponent(cFormat(verb == 'x' ? 'a' : 'A', prec, v));
    default:
      return std::string{'%', verb};
  }
}

namespace {

// The state of one directive. wid and prec count only when their Present flag is set, since a
// precision of 0 differs from none. For the verb v, doPrintf moves # and + into sharpV and plusV,
// so that they choose how composite values look without adding prefixes or signs to the numbers
// inside.
struct Flags {
  bool plus = false;
  bool minus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  bool plusV = false;
  bool sharpV = false;
  bool widPresent = false;
  bool precPresent = false;
  int wid = 0;
  int prec = 0;
};

// Thrown by a Printer whose text would pass its limit; caught by the entry
// points below, so it never leaves this file.
struct OverLimit {};

// One formatting run; the port of Go's pp and fmt. The text it appends stays
// within `limit` bytes: what width and precision would pad is checked before
// any memory is taken for it, and everything else is checked after each
// piece, so a run stops at most one argument's text past the limit.
class Printer {
 public:
  explicit Printer(std::string* out, size_t limit = SIZE_MAX)
      : buf_(out), base_(out->size()), limit_(limit) {}

  void doPrint(std::span<const Value> args);
  void doPrintln(std::span<const Value> args);
  void doPrintf(std::string_view format, std::span<const Value> args);
  // Prints one argument as an interface value would: no value is nil.
  void printArg(const Value& v, int32_t verb);

 private:
  void printValue(const Value& v, int32_t verb, int depth);
  void badVerb(int32_t verb, const Value& v);
  void fmtBool(bool b, int32_t verb);
  void fmtInteger(const Value& v, int32_t verb);
  void fmtFloat(double f, int32_t verb);
  void fmtComplex(const Value& v, int32_t verb);
  void fmtString(std::string_view s, int32_t verb);
  void fmtPointer(const Value& v, int32_t verb);

  void writePadding(int n);
  void pad(std::string_view s);
  void fmtIntegerBase(uint64_t u, int base, bool isSigned, int32_t verb, std::string_view digits);
  void fmtFloatPrec(double v, char verb, int prec);
  void fmtC(uint64_t c);
  void fmtQc(uint64_t c);
  void fmtUnicode(uint64_t u);
  void fmtS(std::string_view s);
  void fmtQ(std::string_view s);
  void fmtSx(std::string_view s, std::string_view digits);
  std::string_view truncate(std::string_view s) const;
  // Throws OverLimit unless `n` more bytes fit.
  void room(size_t n) const {
    // Only what this run has added counts against the limit, not the text the string held before.
    size_t used = buf_->size() - base_;
    // Written as a subtraction because used + n could wrap around. The first test is needed
    // because small pieces are appended unchecked and may already have passed the limit, in which
    // case limit_ - used would wrap.
    if (used > limit_ || n > limit_ - used) throw OverLimit{};
  }

  std::string* buf_;
  size_t base_;
  size_t limit_;
  Flags f_;
};

// Pads with zeros only for right-aligned output under the 0 flag. Formatters for which leading
// zeros would be wrong clear f_.zero before they pad.
void Printer::writePadding(int n) {
  if (n <= 0) return;
  room(static_cast<size_t>(n));
  buf_->append(static_cast<size_t>(n), f_.zero && !f_.minus ? '0' : ' ');
}

void Printer::pad(std::string_view s) {
  room(s.size());
  if (!f_.widPresent || f_.wid == 0) {
    buf_->append(s);
    return;
  }
  // Width counts characters, not bytes, so a two-byte é under %4s gets three spaces. A text longer
  // than the width gives a negative number, which writePadding ignores.
  int width = f_.wid - static_cast<int>(runeCount(s));
  if (!f_.minus) {
    writePadding(width);
    buf_->append(s);
  } else {
    buf_->append(s);
    writePadding(width);
  }
}

std::string_view Printer::truncate(std::string_view s) const {
  if (f_.precPresent) return s.substr(0, runePrefixBytes(s, f_.prec));
  return s;
}

// Flags and width still apply to the value inside the marker, so %5d given the text hi shows three
// spaces before hi. The inner call uses the verb v, which every kind accepts, so it cannot come
// back here.
void Printer::badVerb(int32_t verb, const Value& v) {
  buf_->append("%!");
  appendRune(buf_, verb);
  buf_->push_back('(');
  // A missing value has no type to name, so the marker holds <nil> alone.
  if (!v.valid()) {
    buf_->append("<nil>");
  } else {
    buf_->append(typeName(v));
    buf_->push_back('=');
    printValue(v, 'v', 0);
  }
  buf_->push_back(')');
}

void Printer::printArg(const Value& v, int32_t verb) {
  if (!v.valid()) {
    // A missing value at the top level respects the width, unlike one nested in a list or record,
    // which printValue writes unpadded.
    if (verb == 'T' || verb == 'v') {
      pad("<nil>");
    } else {
      badVerb(verb, v);
    }
    return;
  }
  if (verb == 'T') {
    fmtS(typeName(v));
    return;
  }
  printValue(v, verb, 0);
}

// Composite values pass the verb and flags down to each element, so width applies to the elements
// and not to the whole: %3d on a list of 1 and 2 gives "[  1   2]". An element that does not suit
// the verb gets its own marker.
void Printer::printValue(const Value& v, int32_t verb, int depth) {
  switch (v.kind()) {
    case Kind::kNoValue:
      if (verb == 'v') {
        buf_->append("<nil>");
      } else {
        badVerb(verb, v);
      }
      return;
    case Kind::kBool:
      fmtBool(v.asBool(), verb);
      return;
    case Kind::kInt:
      fmtInteger(v, verb);
      return;
    case Kind::kFloat:
      fmtFloat(v.asFloat(), verb);
      return;
    case Kind::kComplex:
      fmtComplex(v, verb);
      return;
    case Kind::kText:
      fmtString(v.asText(), verb);
      return;
    case Kind::kMap: {
      if (f_.sharpV) {
        buf_->append(v.type()->name());
        buf_->push_back('{');
      } else {
        buf_->append("map[");
      }
      std::vector<std::pair<std::string_view, Value>> entries;
      v.type()->mapOps()->entries(v.pointer(), v.type(), &entries);
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) buf_->append(f_.sharpV ? ", " : " ");
        // Keys are printed as texts under the same verb, so %q quotes them and %d marks each of
        // them as a bad verb.
        printValue(Value::text(entries[i].first), verb, depth + 1);
        buf_->push_back(':');
        printValue(entries[i].second, verb, depth + 1);
      }
      buf_->push_back(f_.sharpV ? '}' : ']');
      return;
    }
    case Kind::kRecord: {
      const Type* t = v.type();
      if (f_.sharpV) buf_->append(t->name());
      buf_->push_back('{');
      const auto& fields = t->fields();
      for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) buf_->append(f_.sharpV ? ", " : " ");
        // %v prints only the values, %+v puts the field names before them, and %#v adds the type
        // name as well.
        if (f_.plusV || f_.sharpV) {
          buf_->append(fields[i].name);
          buf_->push_back(':');
        }
        printValue(fields[i].get(v.pointer(), fields[i].type), verb, depth + 1);
      }
      buf_->push_back('}');
      return;
    }
    case Kind::kList: {
      if (f_.sharpV) {
        buf_->append(v.type()->name());
        buf_->push_back('{');
      } else {
        buf_->push_back('[');
      }
      for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) buf_->append(f_.sharpV ? ", " : " ");
        printValue(v.element(i), verb, depth + 1);
      }
      buf_->push_back(f_.sharpV ? '}' : ']');
      return;
    }
    case Kind::kRef:
      // Go prints the address of a reference nested inside another value;
      // an address means nothing in a page, so the record is printed instead.
      if (v.pointer() != nullptr) {
        buf_->push_back('&');
        printValue(v.deref(), verb, depth + 1);
        return;
      }
      fmtPointer(v, verb);
      return;
  }
}

// Reached only for a null reference, since printValue prints the record for any other.
void Printer::fmtPointer(const Value& v, int32_t verb) {
  if (verb == 'v') {
    if (f_.sharpV) {
      buf_->append("(" + v.type()->name() + ")(nil)");
    } else {
      pad("<nil>");
    }
    return;
  }
  badVerb(verb, v);
}

void Printer::fmtBool(bool b, int32_t verb) {
  if (verb == 't' || verb == 'v') {
    pad(b ? "true" : "false");
    return;
  }
  badVerb(verb, Value::boolean(b));
}

void Printer::fmtInteger(const Value& v, int32_t verb) {
  // Keeps the two's complement bits; fmtIntegerBase finds the sign again from the top bit.
  uint64_t u = static_cast<uint64_t>(v.asInt());
  bool isSigned = v.type() == nullptr;  // a byte is unsigned
  switch (verb) {
    case 'v':
      if (f_.sharpV && !isSigned) {
        // %#v shows an unsigned integer in hexadecimal: 0x42.
        bool oldSharp = std::exchange(f_.sharp, true);
        fmtIntegerBase(u, 16, false, verb, kLowerDigits);
        // The flags are shared by the remaining elements when the byte is part of a list or
        // record, so # must not stay set.
        f_.sharp = oldSharp;
        return;
      }
      [[fallthrough]];
    case 'd':
      fmtIntegerBase(u, 10, true, verb, kLowerDigits);
      return;
    case 'b':
      fmtIntegerBase(u, 2, true, verb, kLowerDigits);
      return;
    case 'o':
    case 'O':
      fmtIntegerBase(u, 8, true, verb, kLowerDigits);
      return;
    case 'x':
      fmtIntegerBase(u, 16, true, verb, kLowerDigits);
      return;
    case 'X':
      fmtIntegerBase(u, 16, true, verb, kUpperDigits);
      return;
    case 'c':
      fmtC(u);
      return;
    case 'q':
      fmtQc(u);
      return;
    case 'U':
      fmtUnicode(u);
      return;
    default:
      badVerb(verb, v);
  }
}

// Fills a buffer from its end towards the front: digits, then zeros, then the base prefix and last
// the sign. pad then adds whatever width is still missing.
void Printer::fmtIntegerBase(uint64_t u, int base, bool isSigned, int32_t verb,
                             std::string_view digits) {
  bool negative = isSigned && static_cast<int64_t>(u) < 0;
  // Unsigned negation also works for the smallest int64, whose magnitude, 2^63, does not fit in an
  // int64.
  if (negative) u = -u;
  // Has to come before the buffer, whose size grows with width and precision; otherwise a huge
  // width would take memory before being refused.
  room(static_cast<size_t>(std::max(f_.widPresent ? f_.wid : 0, f_.precPresent ? f_.prec : 0)));
  // 64 binary digits, a two-character prefix and a sign need 67 bytes. Width and precision can ask
  // for more zeros, hence the extra.
  std::string buf(68 + (f_.widPresent || f_.precPresent ? 3 + f_.wid + f_.prec : 0), '\0');
  int prec = 0;
  if (f_.precPresent) {
    prec = f_.prec;
    // An explicit precision of zero prints the number 0 as no digits at all, so %5.0d gives five
    // spaces.
    if (prec == 0 && u == 0) {
      bool oldZero = f_.zero;
      f_.zero = false;
      writePadding(f_.wid);
      f_.zero = oldZero;
      return;
    }
  } else if (f_.zero && !f_.minus && f_.widPresent) {
    // Zero padding is turned into a minimum digit count so that the zeros come after the sign:
    // %05d of -42 asks for four digits and gives -0042.
    prec = f_.wid;
    if (negative || f_.plus || f_.space) prec--;
  }
  size_t i = buf.size();
  while (u >= static_cast<uint64_t>(base)) {
    buf[--i] = digits[u % base];
    u /= base;
  }
  // Written outside the loop so that 0 still gets its one digit.
  buf[--i] = digits[u];
  while (i > 0 && prec > static_cast<int>(buf.size() - i)) buf[--i] = '0';
  if (f_.sharp) {
    switch (base) {
      case 2:
        buf[--i] = 'b';
        buf[--i] = '0';
        break;
      case 8:
        // Zeros from a precision may already lead the number, and then no other is added.
        if (buf[i] != '0') buf[--i] = '0';
        break;
      case 16:
        // Entry 16 of the digit table is the prefix letter, x or X, so its case follows the
        // digits.
        buf[--i] = digits[16];
        buf[--i] = '0';
        break;
    }
  }
  if (verb == 'O') {
    buf[--i] = 'o';
    buf[--i] = '0';
  }
  if (negative) {
    buf[--i] = '-';
  } else if (f_.plus) {
    buf[--i] = '+';
  } else if (f_.space) {
    buf[--i] = ' ';
  }
  bool oldZero = f_.zero;
  // Any zeros wanted are already in the buffer, so the rest of the width is spaces: %05.3d of 7
  // gives "  007".
  f_.zero = false;
  pad(std::string_view(buf).substr(i));
  f_.zero = oldZero;
}

void Printer::fmtC(uint64_t c) {
  // Compared as unsigned, so a negative integer looks huge and becomes the replacement character
  // too.
  int32_t r = c > static_cast<uint64_t>(kMaxRune) ? kRuneError : static_cast<int32_t>(c);
  std::string s;
  appendRune(&s, r);
  pad(s);
}

void Printer::fmtQc(uint64_t c) {
  int32_t r = c > static_cast<uint64_t>(kMaxRune) ? kRuneError : static_cast<int32_t>(c);
  // # keeps a printable character as it is even when + asks for ASCII, because this test comes
  // first.
  if (f_.sharp && isPrintRune(r)) {
    std::string s = "'";
    appendRune(&s, r);
    s += '\'';
    pad(s);
    return;
  }
  pad(quoteRune(r, f_.plus));
}

// Writes at least four hex digits, more with a larger precision: 65 gives U+0041, and # adds the
// character, as in U+0041 'A'.
void Printer::fmtUnicode(uint64_t u) {
  int prec = 4;
  if (f_.precPresent && f_.prec > 4) prec = f_.prec;
  std::string hex;
  uint64_t x = u;
  do {
    hex.insert(hex.begin(), kUpperDigits[x & 0xF]);
    x >>= 4;
  } while (x != 0);
  std::string s = "U+";
  room(static_cast<size_t>(prec));
  if (static_cast<int>(hex.size()) < prec) s.append(prec - hex.size(), '0');
  s += hex;
  // The range is tested before the cast, which would otherwise cut a large value down to some
  // unrelated character.
  if (f_.sharp && u <= static_cast<uint64_t>(kMaxRune) && isPrintRune(static_cast<int32_t>(u))) {
    s += " '";
    appendRune(&s, static_cast<int32_t>(u));
    s += '\'';
  }
  bool oldZero = f_.zero;
  // Zeros in front of "U+" would make no sense, so the width is filled with spaces.
  f_.zero = false;
  pad(s);
  f_.zero = oldZero;
}

// Chooses the precision used when the directive gives none: the shortest exact digits for the g, b
// and x families, six decimals for f and e. %F becomes f because formatFloat does not know it.
void Printer::fmtFloat(double v, int32_t verb) {
  switch (verb) {
    case 'v':
      fmtFloatPrec(v, 'g', -1);
      return;
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
      fmtFloatPrec(v, static_cast<char>(verb), -1);
      return;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
      fmtFloatPrec(v, verb == 'F' ? 'f' : static_cast<char>(verb), 6);
      return;
    default:
      badVerb(verb, Value::floating(v));
  }
}

// (r+ji): each part formatted as a float with the verb, flags, width and
// precision, the imaginary part always with its sign.
void Printer::fmtComplex(const Value& v, int32_t verb) {
  switch (verb) {
    case 'v':
    case 'b':
    case 'g':
    case 'G':
    case 'x':
    case 'X':
    case 'f':
    case 'F':
    case 'e':
    case 'E': {
      buf_->push_back('(');
      fmtFloat(v.real(), verb);
      // Forces a plus between the two parts, so 1+2i prints as (1+2i); a negative imaginary part
      // brings its own minus.
      bool oldPlus = std::exchange(f_.plus, true);
      fmtFloat(v.imag(), verb);
      f_.plus = oldPlus;
      buf_->append("i)");
      return;
    }
    default:
      badVerb(verb, v);
  }
}

void Printer::fmtFloatPrec(double v, char verb, int prec) {
  if (f_.precPresent) prec = f_.prec;
  room(static_cast<size_t>(std::max(prec, 0)));
  std::string num = formatFloat(v, verb, prec);
  if (num[0] == '-' || num[0] == '+') {
    // keep the sign
  } else {
    // From here on num has a sign in front, so the first digit or letter is at index 1. A plus
    // that nobody asked for is dropped in the last line.
    num.insert(num.begin(), '+');
  }
  // With both flags set, + wins over the space.
  if (f_.space && num[0] == '+' && !f_.plus) num[0] = ' ';
  // Infinity and NaN are padded with spaces even under the 0 flag: %06f of infinity gives "
  // +Inf". NaN loses the sign added above unless + or space asked for one.
  if (num[1] == 'I' || num[1] == 'N') {
    bool oldZero = f_.zero;
    f_.zero = false;
    if (num[1] == 'N' && !f_.space && !f_.plus) num.erase(0, 1);
    pad(num);
    f_.zero = oldZero;
    return;
  }
  // # keeps the decimal point and, for %g, the trailing zeros: 1.5 has two of six significant
  // digits, so four zeros are added and it prints as 1.50000.
  if (f_.sharp && verb != 'b') {
    int digits = 0;
    if (verb == 'g' || verb == 'G' || verb == 'x') digits = prec == -1 ? 6 : prec;
    std::string tail;
    bool hasDecimalPoint = false;
    bool sawNonzeroDigit = false;
    for (size_t i = 1; i < num.size(); ++i) {
      char c = num[i];
      if (c == '.') {
        hasDecimalPoint = true;
      } else if (c == 'p' || c == 'P' || ((c == 'e' || c == 'E') && verb != 'x' && verb != 'X')) {
        // The exponent is set aside so that the point and zeros go in before it: 1e+06 becomes
        // 1.00000e+06. In the hexadecimal forms an e is a digit and does not end the number.
        tail = num.substr(i);
        num.resize(i);
        break;
      } else {
        // Leading zeros are not significant, so counting starts at the first other digit.
        if (c != '0') sawNonzeroDigit = true;
        if (sawNonzeroDigit) digits--;
      }
    }
    if (!hasDecimalPoint) {
      // A plain 0 counts as one significant digit although the loop skipped it, so %#g prints
      // 0.00000.
      if (num.size() == 2 && num[1] == '0') digits--;
      num.push_back('.');
    }
    if (digits > 0) num.append(digits, '0');
    num += tail;
  }
  if (f_.plus || num[0] != '+') {
    // The sign must come before the zeros: %07.2f of -1.5 writes the minus, two zeros and then
    // 1.50, giving -001.50. A number printed without a sign needs no such care and goes through
    // pad below.
    if (f_.zero && !f_.minus && f_.widPresent && f_.wid > static_cast<int>(num.size())) {
      buf_->push_back(num[0]);
      writePadding(f_.wid - static_cast<int>(num.size()));
      buf_->append(num, 1);
      return;
    }
    pad(num);
    return;
  }
  pad(std::string_view(num).substr(1));
}

void Printer::fmtString(std::string_view s, int32_t verb) {
  // Zero padding does not apply to texts.
  bool oldZero = f_.zero;
  f_.zero = false;
  switch (verb) {
    case 'v':
      if (f_.sharpV) {
        fmtQ(s);
      } else {
        fmtS(s);
      }
      break;
    case 's':
      fmtS(s);
      break;
    case 'x':
      fmtSx(s, kLowerDigits);
      break;
    case 'X':
      fmtSx(s, kUpperDigits);
      break;
    case 'q':
      fmtQ(s);
      break;
    default:
      f_.zero = oldZero;
      badVerb(verb, Value::text(s));
      return;
  }
  f_.zero = oldZero;
}

void Printer::fmtS(std::string_view s) { pad(truncate(s)); }

void Printer::fmtQ(std::string_view s) {
  // Cut before quoting, so the precision counts characters of the text and not of its escapes.
  s = truncate(s);
  if (f_.sharp && canBackquote(s)) {
    std::string q;
    q.reserve(s.size() + 2);
    q.push_back('`');
    q.append(s);
    q.push_back('`');
    pad(q);
    return;
  }
  pad(quote(s, f_.plus));
}

// Precision counts bytes here, not characters. The width is worked out in advance because the
// bytes are written directly and not through pad. For "hi", %x gives 6869 (4 wide), %#x gives
// 0x6869 (6), the space flag gives 68 69 (5), and both flags give 0x68 0x69 (9).
void Printer::fmtSx(std::string_view s, std::string_view digits) {
  int length = static_cast<int>(s.size());
  if (f_.precPresent && f_.prec < length) length = f_.prec;
  int width = 2 * length;
  if (width > 0) {
    if (f_.space) {
      if (f_.sharp) width *= 2;
      width += length - 1;
    } else if (f_.sharp) {
      width += 2;
    }
  } else {
    // An empty text gets no 0x prefix, only the padding.
    if (f_.widPresent) writePadding(f_.wid);
    return;
  }
  room(static_cast<size_t>(width));
  if (f_.widPresent && f_.wid > width && !f_.minus) writePadding(f_.wid - width);
  if (f_.sharp) {
    buf_->push_back('0');
    buf_->push_back(digits[16]);
  }
  for (int i = 0; i < length; ++i) {
    if (f_.space && i > 0) {
      buf_->push_back(' ');
      if (f_.sharp) {
        buf_->push_back('0');
        buf_->push_back(digits[16]);
      }
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    buf_->push_back(digits[c >> 4]);
    buf_->push_back(digits[c & 0xF]);
  }
  if (f_.widPresent && f_.wid > width && f_.minus) writePadding(f_.wid - width);
}

void Printer::doPrint(std::span<const Value> args) {
  bool prevString = false;
  for (size_t i = 0; i < args.size(); ++i) {
    bool isString = args[i].kind() == Kind::kText;
    // A space goes between two arguments only when neither is a text: "a", 1, 2, "b" prints as a1
    // 2b.
    if (i > 0 && !isString && !prevString) buf_->push_back(' ');
    printArg(args[i], 'v');
    prevString = isString;
  }
}

void Printer::doPrintln(std::span<const Value> args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) buf_->push_back(' ');
    printArg(args[i], 'v');
  }
  buf_->push_back('\n');
}

// Reads a decimal number of at most kMaxWidth from s[start, end).
bool parseNum(std::string_view s, size_t start, size_t end, int* num, size_t* next) {
  *num = 0;
  bool isNum = false;
  size_t i = start;
  for (; i < end && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Tested before the next digit is added, so the int cannot overflow: the largest number that
    // can result is 1,000,000 * 10 + 9.
    if (*num > kMaxWidth) {
      *num = 0;
      *next = end;
      return false;
    }
    *num = *num * 10 + (s[i] - '0');
    isNum = true;
  }
  *next = i;
  return isNum;
}

// Copies literal text up to each %, then reads flags, width, precision and verb in that order.
// Mistakes in the format never stop the run; they leave a marker in the output.
void Printer::doPrintf(std::string_view format, std::span<const Value> args) {
  const size_t end = format.size();
  const size_t numArgs = args.size();
  // The next argument to use. An explicit index moves it and later directives go on from there, so
  // "%[2]d %d" with 10, 20, 30 prints 20 30.
  size_t argNum = 0;
  // Set while an index has been read but not yet used; it must be followed directly by a * or the
  // verb.
  bool afterIndex = false;
  // Once any index is seen, leftover arguments are no longer reported, since they may have been
  // skipped on purpose.
  bool reordered = false;
  bool goodArgNum = true;

  // An explicit argument index [n] at format[i].
  auto argNumber = [&](size_t i, size_t* newI) -> bool {
    if (i >= end || format[i] != '[') {
      *newI = i;
      return false;
    }
    reordered = true;
    // The shortest possible index, [1], takes three characters.
    if (end - i < 3) {
      *newI = i + 1;
      goodArgNum = false;
      return false;
    }
    // Find the closing bracket.
    for (size_t j = i + 1; j < end; ++j) {
      if (format[j] == ']') {
        int n;
        size_t after;
        bool ok = parseNum(format, i + 1, j, &n, &after) && after == j;
        *newI = j + 1;
        // Indexes in the format count from 1, argNum from 0.
        if (ok && n - 1 >= 0 && static_cast<size_t>(n - 1) < numArgs) {
          argNum = n - 1;
          return true;
        }
        goodArgNum = false;
        return ok;
      }
    }
    *newI = i + 1;
    goodArgNum = false;
    return false;
  };
  auto intFromArg = [&](int* num) -> bool {
    bool isInt = false;
    *num = 0;
    if (argNum < numArgs) {
      if (args[argNum].kind() == Kind::kInt) {
        int64_t n = args[argNum].asInt();
        // The bound holds on both sides, so a negative width can be negated safely by the caller.
        if (n <= kMaxWidth && n >= -kMaxWidth) {
          *num = static_cast<int>(n);
          isInt = true;
        }
      }
      // The argument is used up even when it was not a suitable integer, so the verb takes the one
      // after it.
      argNum++;
    }
    return isInt;
  };

  for (size_t i = 0; i < end;) {
    goodArgNum = true;
    size_t lasti = i;
    while (i < end && format[i] != '%') i++;
    if (i > lasti) {
      room(i - lasti);
      buf_->append(format.substr(lasti, i - lasti));
    }
    if (i >= end) break;
    i++;  // skip %
    f_ = Flags();
    bool simpleDone = false;
    for (; i < end; ++i) {
      char c = format[i];
      if (c == '#') {
        f_.sharp = true;
      } else if (c == '0') {
        // Together with the minus branch this makes - win over 0 in either order.
        f_.zero = !f_.minus;
      } else if (c == '+') {
        f_.plus = true;
      } else if (c == '-') {
        f_.minus = true;
        f_.zero = false;
      } else if (c == ' ') {
        f_.space = true;
      } else {
        // Shortcut for a lower-case verb straight after the flags, with no width, precision or
        // index. Letters that are no verb can go this way too, as the formatters mark them; with
        // no argument left, the longer path below writes the marker.
        if (c >= 'a' && c <= 'z' && argNum < numArgs) {
          if (c == 'v') {
            f_.sharpV = f_.sharp;
            f_.sharp = false;
            f_.plusV = f_.plus;
            f_.plus = false;
          }
          printArg(args[argNum], c);
          argNum++;
          i++;
          simpleDone = true;
        }
        break;
      }
    }
    if (simpleDone) continue;

    size_t ni;
    afterIndex = argNumber(i, &ni);
    i = ni;

    if (i < end && format[i] == '*') {
      i++;
      f_.widPresent = intFromArg(&f_.wid);
      if (!f_.widPresent) buf_->append("%!(BADWIDTH)");
      // A negative width from an argument means left-aligned, as if the format had the - flag.
      if (f_.wid < 0) {
        f_.wid = -f_.wid;
        f_.minus = true;
        f_.zero = false;
      }
      afterIndex = false;
    } else {
      f_.widPresent = parseNum(format, i, end, &f_.wid, &ni);
      i = ni;
      // In "%[2]5d" the index is followed by digits, so it belongs to neither a * nor the verb and
      // the directive is marked bad.
      if (afterIndex && f_.widPresent) goodArgNum = false;
    }

    if (i + 1 < end && format[i] == '.') {
      i++;
      if (afterIndex) goodArgNum = false;
      afterIndex = argNumber(i, &ni);
      i = ni;
      if (i < end && format[i] == '*') {
        i++;
        f_.precPresent = intFromArg(&f_.prec);
        // A negative precision counts as none and is reported.
        if (f_.prec < 0) {
          f_.prec = 0;
          f_.precPresent = false;
        }
        if (!f_.precPresent) buf_->append("%!(BADPREC)");
        afterIndex = false;
      } else {
        f_.precPresent = parseNum(format, i, end, &f_.prec, &ni);
        i = ni;
        // A point with no number after it means precision zero, so %.f prints no decimals.
        if (!f_.precPresent) {
          f_.prec = 0;
          f_.precPresent = true;
        }
      }
    }

    // An index may also stand after the width and precision, as in "%5[2]d".
    if (!afterIndex) {
      afterIndex = argNumber(i, &ni);
      i = ni;
    }

    if (i >= end) {
      // The format ended inside a directive: "50%" gives 50%!(NOVERB). Arguments left over are
      // still reported after the loop.
      buf_->append("%!(NOVERB)");
      break;
    }

    int w = 1;
    int32_t verb = static_cast<unsigned char>(format[i]);
    if (verb >= 0x80) verb = decodeRune(format, i, &w);
    i += w;

    // Takes no argument, and any flags or width before it have no effect.
    if (verb == '%') {
      buf_->push_back('%');
    } else if (!goodArgNum) {
      // The argument position is not advanced, so the next directive starts from the same
      // argument.
      buf_->append("%!");
      appendRune(buf_, verb);
      buf_->append("(BADINDEX)");
    } else if (argNum >= numArgs) {
      buf_->append("%!");
      appendRune(buf_, verb);
      buf_->append("(MISSING)");
    } else {
      if (verb == 'v') {
        f_.sharpV = f_.sharp;
        f_.sharp = false;
        f_.plusV = f_.plus;
        f_.plus = false;
      }
      printArg(args[argNum], verb);
      argNum++;
    }
  }

  if (!reordered && argNum < numArgs) {
    // Clears the last directive's flags, which would otherwise shape the leftover values as well.
    f_ = Flags();
    buf_->append("%!(EXTRA ");
    for (size_t k = argNum; k < numArgs; ++k) {
      if (k > argNum) buf_->append(", ");
      if (!args[k].valid()) {
        buf_->append("<nil>");
      } else {
        buf_->append(typeName(args[k]));
        buf_->push_back('=');
        printArg(args[k], 'v');
      }
    }
    buf_->push_back(')');
  }
}

}  // namespace

// Missing values, texts and integers are written without a Printer. A missing value shows here as
// <no value>, whereas the print functions below show <nil>.
bool appendPrinted(std::string* out, const Value& v, size_t limit) {
  switch (v.kind()) {
    case Kind::kNoValue:
      out->append("<no value>");
      return true;
    case Kind::kText:
      if (v.asText().size() > limit) return false;
      out->append(v.asText());
      return true;
    case Kind::kInt: {
      // The longest int64, -9223372036854775808, has 20 characters.
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, v.asInt());
      out->append(buf, res.ptr);
      return true;
    }
    default:
      break;
  }
  // A present reference is printed as its record.
  const Value& shown = v.kind() == Kind::kRef && v.pointer() != nullptr ? v.deref() : v;
  // When this gives false, text written before the limit was hit stays in out; nothing is rolled
  // back. The same holds for the three functions below.
  try {
    Printer(out, limit).printArg(shown, 'v');
  } catch (OverLimit&) {
    return false;
  }
  return true;
}

bool appendSprint(std::string* out, std::span<const Value> args, size_t limit) {
  try {
    Printer(out, limit).doPrint(args);
  } catch (OverLimit&) {
    return false;
  }
  return true;
}

bool appendSprintln(std::string* out, std::span<const Value> args, size_t limit) {
  try {
    Printer(out, limit).doPrintln(args);
  } catch (OverLimit&) {
    return false;
  }
  return true;
}

// False means only that the limit was reached. A bad format or a wrong number of arguments still
// returns true, with markers in the text.
bool appendSprintf(std::string* out, std::string_view format, std::span<const Value> args,
                   size_t limit) {
  try {
    Printer(out, limit).doPrintf(format, args);
  } catch (OverLimit&) {
    return false;
  }
  return true;
}

}  // namespace bp::tmpl
