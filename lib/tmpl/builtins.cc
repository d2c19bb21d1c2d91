// Copyright 2026 The bucketpress Authors.

#include "lib/tmpl/builtins.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "lib/text/html.h"
#include "lib/tmpl/format.h"
#include "lib/tmpl/unicode.h"

namespace bp::tmpl {

namespace {

// Runs template functions on arguments that are already evaluated, and holds the truth rule and
// the escapers. callBuiltin is the entry point: it chooses a helper by the Builtin value and
// stores a Value in *result only on success. Comparisons leave a bool that is wrapped at the end,
// while text builtins build a string under a byte limit and report an overrun through *overLimit.
// Failures travel back as a Status. The number of arguments is not checked here, so the caller
// must supply those each builtin reads.
constexpr char kUpperHex[] = "0123456789ABCDEF";

// The message is taken as finished text, so a percent sign in it has no special meaning.
Status errorf(std::string message) { return Status::Error(std::move(message)); }

// The kinds that the ordering and equality of plain values know.
enum class BasicKind { kInvalid, kBool, kInt, kFloat, kComplex, kText };

// References, lists, maps, records and no value all become kInvalid: lt refuses them, and eq
// treats them in a branch of its own.
BasicKind basicKind(const Value& v) {
  switch (v.kind()) {
    case Kind::kBool:
      return BasicKind::kBool;
    case Kind::kInt:
      return BasicKind::kInt;
    case Kind::kFloat:
      return BasicKind::kFloat;
    case Kind::kComplex:
      return BasicKind::kComplex;
    case Kind::kText:
      return BasicKind::kText;
    default:
      return BasicKind::kInvalid;
  }
}

// Absent references and no value are nil; an empty list or map counts as a
// nil one.
bool isNil(const Value& v) {
  switch (v.kind()) {
    case Kind::kNoValue:
      return true;
    case Kind::kRef:
      return v.pointer() == nullptr;
    case Kind::kList:
      return v.size() == 0;
    case Kind::kMap:
      return v.type()->mapOps()->size(v.pointer()) == 0;
    default:
      return false;
  }
}

// Only lists, maps and records whose type says so are not comparable; references and no value are.
bool isComparable(const Value& v) {
  if (v.kind() == Kind::kRecord) return v.type()->comparable();
  return v.kind() != Kind::kList && v.kind() != Kind::kMap;
}

// == on two comparable values (records compare field by field).
bool sameValue(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNoValue:
      return true;
    case Kind::kBool:
      return a.asBool() == b.asBool();
    case Kind::kInt:
      return a.asInt() == b.asInt();
    case Kind::kFloat:
      return a.asFloat() == b.asFloat();
    case Kind::kComplex:
      return a.real() == b.real() && a.imag() == b.imag();
    case Kind::kText:
      return a.asText() == b.asText();
    case Kind::kRef:
      // References are equal by identity: two pointers to separate records with equal contents
      // differ.
      return a.type() == b.type() && a.pointer() == b.pointer();
    case Kind::kRecord: {
      if (a.type() != b.type()) return false;
      // Both records have the same type here, so one field description reads either side. Nested
      // records recurse, and the first differing field settles the answer.
      for (const Field& f : a.type()->fields()) {
        if (!sameValue(f.get(a.pointer(), f.type), f.get(b.pointer(), f.type))) return false;
      }
      return true;
    }
    case Kind::kList:
    case Kind::kMap:
      return false;
  }
  return false;
}

// True when arg1 equals at least one value of `rest`. The search ends at the first match, so
// errors further on are not reported: 1 against 1 and "a" is true, but 1 against "a" and 1 fails
// on "a".
Status eq(const Value& arg1, std::span<const Value> rest, bool* result) {
  *result = false;
  if (rest.empty()) return errorf("missing argument for comparison");
  BasicKind k1 = basicKind(arg1);
  for (const Value& arg : rest) {
    BasicKind k2 = basicKind(arg);
    bool same = false;
    if (k1 != k2) {
      // A mismatch of kinds is an error only between two real values; against no value the pair is
      // just unequal and the loop goes on.
      if (arg1.valid() && arg.valid()) return errorf("incompatible types for comparison");
    } else {
      switch (k1) {
        case BasicKind::kBool:
          same = arg1.asBool() == arg.asBool();
          break;
        case BasicKind::kInt:
          same = arg1.asInt() == arg.asInt();
          break;
        case BasicKind::kFloat:
          same = arg1.asFloat() == arg.asFloat();
          break;
        case BasicKind::kComplex:
          same = arg1.real() == arg.real() && arg1.imag() == arg.imag();
          break;
        case BasicKind::kText:
          same = arg1.asText() == arg.asText();
          break;
        case BasicKind::kInvalid:
          if (arg1.kind() != arg.kind() && arg1.valid() && arg.valid()) {
            return errorf("non-comparable types " + typeName(arg1) + " and " + typeName(arg));
          }
          // Nil is tested before comparability, so a list can be compared with nil. An empty list
          // equals no value and also another empty list; an empty list against a filled one is
          // false, and two filled lists reach the error below.
          if (isNil(arg1) || isNil(arg)) {
            same = isNil(arg1) == isNil(arg);
          } else if (!isComparable(arg)) {
            return errorf("non-comparable type " + typeName(arg));
          } else {
            same = sameValue(arg1, arg);
          }
          break;
      }
    }
    if (same) {
      *result = true;
      return Status();
    }
  }
  return Status();
}

// Orders two values of the same basic kind. Integers and floats do not mix: 1 against 1.5 is an
// error, not a conversion. Two booleans pass the kind checks and are refused in the switch.
Status lt(const Value& a, const Value& b, bool* result) {
  *result = false;
  BasicKind k1 = basicKind(a);
  BasicKind k2 = basicKind(b);
  if (k1 == BasicKind::kInvalid || k2 == BasicKind::kInvalid) {
    return errorf("invalid type for comparison");
  }
  if (k1 != k2) return errorf("incompatible types for comparison");
  switch (k1) {
    case BasicKind::kFloat:
      *result = a.asFloat() < b.asFloat();
      break;
    case BasicKind::kInt:
      *result = a.asInt() < b.asInt();
      break;
    case BasicKind::kText:
      *result = a.asText() < b.asText();
      break;
    default:  // booleans and complex numbers have no order
      return errorf("invalid type for comparison");
  }
  return Status();
}

// Tries "less" first and "equal" second: for 2 and 2, lt succeeds with false and eq then gives
// true. An error from lt is returned before eq runs, so booleans, which eq would accept, still
// fail.
Status le(const Value& a, const Value& b, bool* result) {
  Status s = lt(a, b, result);
  if (!s.ok() || *result) return s;
  return eq(a, std::span<const Value>(&b, 1), result);
}

Status length(const Value& v, Value* result) {
  switch (v.kind()) {
    case Kind::kText:
    case Kind::kList:
      *result = Value::integer(static_cast<int64_t>(v.size()));
      return Status();
    case Kind::kMap:
      *result = Value::integer(static_cast<int64_t>(v.type()->mapOps()->size(v.pointer())));
      return Status();
    // A reference is not followed here, unlike in index: even one to a list is an error, and the
    // two messages tell null from present.
    case Kind::kRef:
      if (v.pointer() == nullptr) return errorf("len of nil pointer");
      return errorf("len of type " + v.type()->elem()->name());
    case Kind::kNoValue:
      // Go asks the type of a value that has none, and reports reflect's
      // panic.
      return errorf("reflect: call of reflect.Value.Type on zero Value");
    default:
      return errorf("len of type " + typeName(v));
  }
}

// Each argument after the first goes one level deeper: "k" and 2 look up k in a map, then take the
// third element of the list found there. With no index the first argument itself is the result.
// `args` must not be empty.
Status index(std::span<const Value> args, Value* result) {
  Value item = args[0];
  if (!item.valid()) return errorf("index of untyped nil");
  for (const Value& ix : args.subspan(1)) {
    // One reference is followed before each index is applied. The value left after the last index
    // is returned without being followed.
    if (item.kind() == Kind::kRef || item.kind() == Kind::kNoValue) {
      if (item.kind() == Kind::kNoValue || item.pointer() == nullptr) {
        return errorf("index of nil pointer");
      }
      item = item.deref();
    }
    switch (item.kind()) {
      case Kind::kList:
      case Kind::kText: {
        if (ix.kind() == Kind::kNoValue) return errorf("cannot index slice/array with nil");
        if (ix.kind() != Kind::kInt) {
          return errorf("cannot index slice/array with type " + typeName(ix));
        }
        int64_t x = ix.asInt();
        // Testing for a negative first keeps the cast to unsigned exact. With size 3 the valid
        // indexes are 0 to 2, and an empty list or text has none.
        if (x < 0 || static_cast<uint64_t>(x) >= item.size()) {
          return errorf("index out of range: " + std::to_string(x));
        }
        if (item.kind() == Kind::kText) {
          // Text is indexed by byte, not by character: index 0 of "é" gives 0xC3, the first of its
          // two bytes.
          item = Value::byte(static_cast<uint8_t>(item.asText()[x]));
        } else {
          item = item.element(x);
        }
        break;
      }
      case Kind::kMap:
        if (ix.kind() == Kind::kNoValue) return errorf("value is nil; should be of type string");
        if (ix.kind() != Kind::kText) {
          return errorf("value has type " + typeName(ix) + "; should be string");
        }
        item = item.type()->mapOps()->find(item.pointer(), item.type(), ix.asText());
        break;
      default:
        return errorf("can't index item of type " + typeName(item));
    }
  }
  *result = std::move(item);
  return Status();
}

// The html, js and urlquery builtins print their arguments as Print does,
// after following present references and naming "no value". False when the
// text would pass `limit` bytes.
bool evalArgs(std::span<const Value> args, size_t limit, std::string* s) {
  // A single text needs no formatting, and its size is checked before the copy is made. Exactly
  // `limit` bytes is still allowed.
  if (args.size() == 1 && args[0].kind() == Kind::kText) {
    if (args[0].size() > limit) return false;
    s->assign(args[0].asText());
    return true;
  }
  std::vector<Value> printable;
  printable.reserve(args.size());
  for (const Value& a : args) {
    if (!a.valid()) {
      printable.push_back(Value::text("<no value>"));
    } else if (a.kind() == Kind::kRef && a.pointer() != nullptr) {
      printable.push_back(a.deref());
    } else {
      // Null references come here too and are printed as they are, since there is nothing to
      // follow.
      printable.push_back(a);
    }
  }
  return appendSprint(s, printable, limit);
}

// Escapes `in` with `escape` piece by piece, each piece ending before a
// character's first byte, so that the text stops growing soon after it
// passes `limit` bytes (escaping may make a byte six). False when it does.
bool escapeWithin(std::string* out, std::string_view in, size_t limit,
                  void (*escape)(std::string*, std::string_view)) {
  constexpr size_t kPiece = 4096;
  while (!in.empty()) {
    // The piece is extended over continuation bytes (10xxxxxx), since an escaper that decodes
    // characters would see a split one as invalid. If a three-byte character starts at byte 4095,
    // the piece grows from 4096 to 4098 bytes.
    size_t n = std::min(in.size(), kPiece);
    while (n < in.size() && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
    escape(out, in.substr(0, n));
    // Checked after each piece, so `out` may overshoot by what one piece expands to, and holds
    // partial text when this fails.
    if (out->size() > limit) return false;
    in.remove_prefix(n);
  }
  return true;
}

}  // namespace

// Text is judged by its length alone, so "0" and "false" are true. A present reference is true
// whatever it points to.
bool truth(const Value& v) {
  switch (v.kind()) {
    case Kind::kNoValue:
      return false;
    case Kind::kBool:
      return v.asBool();
    case Kind::kInt:
      return v.asInt() != 0;
    case Kind::kFloat:
      return v.asFloat() != 0;
    case Kind::kComplex:
      return v.real() != 0 || v.imag() != 0;
    case Kind::kText:
    case Kind::kList:
      return v.size() > 0;
    case Kind::kMap:
      return v.type()->mapOps()->size(v.pointer()) > 0;
    case Kind::kRef:
      return v.pointer() != nullptr;
    case Kind::kRecord:
      return true;
  }
  return false;
}

// Each round escapes the text before the next NUL, writes the replacement and drops both from `s`,
// so the positions found are relative to what remains. The call after the loop handles the tail,
// or the whole text when it has no NUL.
void appendHtmlBuiltinEscaped(std::string* out, std::string_view s) {
  // The five-character HTML escape, and NUL becomes U+FFFD.
  for (size_t nul; (nul = s.find('\0')) != std::string_view::npos;) {
    appendHtmlEscaped(out, s.substr(0, nul));
    out->append("\xEF\xBF\xBD");
    s.remove_prefix(nul + 1);
  }
  appendHtmlEscaped(out, s);
}

void appendJsEscaped(std::string* out, std::string_view s) {
  // Start of the run not yet copied. Plain bytes only move `i`; the run is appended in one go when
  // a special byte or the end is reached.
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool special = c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&' ||
                   c == '=' || c < ' ' || c >= 0x80;
    if (!special) continue;
    out->append(s.substr(last, i - last));
    if (c < 0x80) {
      switch (c) {
        case '\\':
          out->append("\\\\");
          break;
        case '\'':
          out->append("\\'");
          break;
        case '"':
          out->append("\\\"");
          break;
        case '<':
          out->append("\\u003C");
          break;
        case '>':
          out->append("\\u003E");
          break;
        case '&':
          out->append("\\u0026");
          break;
        case '=':
          out->append("\\u003D");
          break;
        default:
          out->append("\\u00");
          out->push_back(kUpperHex[c >> 4]);
          out->push_back(kUpperHex[c & 0xF]);
      }
      last = i + 1;
      continue;
    }
    int w;
    int32_t r = decodeRune(s, i, &w);
    if (isPrintRune(r)) {
      out->append(s.substr(i, w));
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(r));
      out->append(buf);
    }
    // The loop's own ++i adds the last step. A three-byte character at 5 moves `i` to 7 and `last`
    // to 8, where the next round starts.
    i += w - 1;
    last = i + 1;
  }
  out->append(s.substr(last));
}

// Works byte by byte, so "é" becomes %C3%A9. A space becomes "+", and a real plus sign becomes
// %2B, which keeps the two apart.
void appendQueryEscaped(std::string* out, std::string_view s) {
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out->push_back(ch);
    } else if (c == ' ') {
      out->push_back('+');
    } else {
      out->push_back('%');
      out->push_back(kUpperHex[c >> 4]);
      out->push_back(kUpperHex[c & 0xF]);
    }
  }
}

Status callBuiltin(Builtin b, std::span<const Value> args, uint64_t limit, Value* result,
                   bool* overLimit) {
  bool r = false;
  Status s;
  // Clamped before the cast, so that a limit larger than size_t can hold does not wrap to a small
  // one.
  size_t max = static_cast<size_t>(std::min<uint64_t>(limit, SIZE_MAX));
  // The flag lets the caller tell this failure from any other. It is only ever set to true here,
  // so the caller must clear it beforehand.
  auto tooLong = [&] {
    *overLimit = true;
    return errorf("text exceeds " + std::to_string(limit) + " bytes");
  };
  switch (b) {
    case Builtin::kNot:
      *result = Value::boolean(!truth(args[0]));
      return Status();
    case Builtin::kLen:
      return length(args[0], result);
    case Builtin::kIndex:
      return index(args, result);
    case Builtin::kPrint:
    case Builtin::kPrintln:
    case Builtin::kPrintf: {
      std::string out;
      bool ok;
      if (b == Builtin::kPrint) {
        ok = appendSprint(&out, args, max);
      } else if (b == Builtin::kPrintln) {
        ok = appendSprintln(&out, args, max);
      } else {
        // The first argument must be a text, the format; the rest are its operands.
        ok = appendSprintf(&out, args[0].asText(), args.subspan(1), max);
      }
      if (!ok) return tooLong();
      *result = Value::ownedText(std::move(out));
      return Status();
    }
    case Builtin::kHtml:
    case Builtin::kJs:
    case Builtin::kUrlquery: {
      std::string in;
      // The limit applies twice: to the printed arguments here and to the escaped text below,
      // which may be longer.
      if (!evalArgs(args, max, &in)) return tooLong();
      std::string out;
      out.reserve(in.size());
      auto escape = b == Builtin::kHtml ? appendHtmlBuiltinEscaped
                    : b == Builtin::kJs ? appendJsEscaped
                                        : appendQueryEscaped;
      if (!escapeWithin(&out, in, max, escape)) return tooLong();
      *result = Value::ownedText(std::move(out));
      return Status();
    }
    case Builtin::kEq:
      s = eq(args[0], args.subspan(1), &r);
      break;
    // With several arguments this is true only when the first equals none of them.
    case Builtin::kNe:
      s = eq(args[0], args.subspan(1), &r);
      r = !r;
      break;
    case Builtin::kLt:
      s = lt(args[0], args[1], &r);
      break;
    case Builtin::kLe:
      s = le(args[0], args[1], &r);
      break;
    // Greater is the opposite of "less or equal", and kGe below the opposite of "less": for 3 and
    // 2, le gives false and the flip makes it true. After an error the flipped value is not used.
    case Builtin::kGt:
      s = le(args[0], args[1], &r);
      r = !r;
      break;
    case Builtin::kGe:
      s = lt(args[0], args[1], &r);
      r = !r;
      break;
    // Builtins without a case above, among them and, or and call, end here with an error.
    default:
      return errorf("internal error: builtin called directly");
  }
  // Tested before `r` is used, so a failed comparison leaves *result untouched.
  if (!s.ok()) return s;
  *result = Value::boolean(r);
  return Status();
}

}  // namespace bp::tmpl
