// Copyright 2026 The bucketpress Authors.
//
// The functions a template may call: the builtins of the language and the
// caller's function map. A map entry declares the kind of each parameter, and
// the executor converts and checks arguments against it before the call:
//
//   - kText, kInt, kFloat, kBool: a literal of that kind (a whole-valued
//     number literal counts as an integer), or a computed value that already
//     has exactly that type;
//   - kList (`type`, a list type): a list of exactly that type; nil and "no
//     value" count as the empty list;
//   - kRecord (`type`): a record of that type, or a present reference to one;
//   - kAny: every value as it is.
//
// A map entry replaces a builtin of the same name, at load and at render.
//
// Thread safety: a FuncMap is immutable once templates are parsed against
// it; its functions may be called from several threads at once and must be
// safe for that.

#ifndef BUCKETPRESS_LIB_TMPL_FUNCS_H_
#define BUCKETPRESS_LIB_TMPL_FUNCS_H_

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/status.h"
#include "lib/tmpl/value.h"

namespace bp::tmpl {

enum class ParamKind : uint8_t { kAny, kText, kInt, kFloat, kBool, kList, kRecord };

struct Param {
  ParamKind kind = ParamKind::kAny;
  const Type* type = nullptr;  // kList: the list type; kRecord: the record type

  static Param any() { return {ParamKind::kAny, nullptr}; }
  static Param text() { return {ParamKind::kText, nullptr}; }
  static Param integer() { return {ParamKind::kInt, nullptr}; }
  static Param floating() { return {ParamKind::kFloat, nullptr}; }
  static Param boolean() { return {ParamKind::kBool, nullptr}; }
  static Param list(const Type* listType) { return {ParamKind::kList, listType}; }
  static Param record(const Type* t) { return {ParamKind::kRecord, t}; }
};

/// A function body: reads its converted arguments, sets *result, or returns
/// an error (the render then fails with "error calling NAME: <message>").
using FuncImpl = std::function<Status(std::span<const Value> args, Value* result)>;

/// The body of a function whose result is text, written as appending that
/// text to `*out`. The executor calls it with the output itself when an
/// action prints the call's result at once, so the text is neither built
/// apart nor copied; elsewhere its result is a text value as from a FuncImpl.
/// On failure what it appended is taken back.
using AppendImpl = std::function<Status(std::span<const Value> args, std::string* out)>;

enum class Builtin : uint8_t {
  kNone,  // a function-map entry
  kAnd,
  kOr,
  kNot,
  kLen,
  kIndex,
  kPrint,
  kPrintf,
  kPrintln,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kHtml,
  kJs,
  kUrlquery,
  kCall,
};

struct Function {
  std::string name;
  std::vector<Param> params;
  bool variadic = false;  // the last parameter takes any number of arguments
  FuncImpl impl;          // empty for builtins
  AppendImpl append;      // set for text functions added with addAppending
  Builtin builtin = Builtin::kNone;
};

class FuncMap {
 public:
  /// Adds (or replaces) the function `name`.
  void add(std::string name, std::vector<Param> params, FuncImpl impl);
  /// Adds (or replaces) the text function `name` (see AppendImpl).
  void addAppending(std::string name, std::vector<Param> params, AppendImpl append);
  /// The map entry `name`, else the builtin `name`, else null.
  const Function* find(std::string_view name) const;

 private:
  std::map<std::string, Function, std::less<>> funcs_;
};

/// The builtin function `name`; null if there is none.
const Function* findBuiltin(std::string_view name);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_FUNCS_H_
