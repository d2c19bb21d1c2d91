// Copyright 2026 The bucketpress Authors.

#include "lib/tmpl/funcs.h"

namespace bp::tmpl {

namespace {

// impl and append stay empty, so the tag b is what tells one builtin from another.
Function builtin(std::string name, Builtin b, std::vector<Param> params, bool variadic) {
  Function f;
  f.name = std::move(name);
  f.params = std::move(params);
  f.variadic = variadic;
  f.builtin = b;
  return f;
}

// Parameters as Go declares them; "any" parameters take every value as it is.
const std::map<std::string, Function, std::less<>>& builtins() {
  // Built on first use and never freed, so the pointers findBuiltin hands out stay valid even
  // while other static objects are destroyed at exit. The initializer of a static local runs once
  // even when threads race.
  static const auto* table = [] {
    auto* m = new std::map<std::string, Function, std::less<>>;
    const Param a = Param::any();
    auto add = [&](const char* name, Builtin b, std::vector<Param> params, bool variadic) {
      (*m)[name] = builtin(name, b, std::move(params), variadic);
    };
    // A variadic last parameter may match no arguments. So {a, a} with true means one argument or
    // more, while {a} with true, as for print, allows none.
    add("and", Builtin::kAnd, {a, a}, true);
    add("or", Builtin::kOr, {a, a}, true);
    add("not", Builtin::kNot, {a}, false);
    add("len", Builtin::kLen, {a}, false);
    add("index", Builtin::kIndex, {a, a}, true);
    add("print", Builtin::kPrint, {a}, true);
    add("printf", Builtin::kPrintf, {Param::text(), a}, true);
    add("println", Builtin::kPrintln, {a}, true);
    add("eq", Builtin::kEq, {a, a}, true);
    add("ne", Builtin::kNe, {a, a}, false);
    add("lt", Builtin::kLt, {a, a}, false);
    add("le", Builtin::kLe, {a, a}, false);
    add("gt", Builtin::kGt, {a, a}, false);
    add("ge", Builtin::kGe, {a, a}, false);
    add("html", Builtin::kHtml, {a}, true);
    add("js", Builtin::kJs, {a}, true);
    add("urlquery", Builtin::kUrlquery, {a}, true);
    add("call", Builtin::kCall, {a, a}, true);
    return m;
  }();
  return *table;
}

}  // namespace

const Function* findBuiltin(std::string_view name) {
  const auto& b = builtins();
  auto it = b.find(name);
  return it == b.end() ? nullptr : &it->second;
}

void FuncMap::add(std::string name, std::vector<Param> params, FuncImpl impl) {
  Function f;
  f.name = name;
  f.params = std::move(params);
  f.impl = std::move(impl);
  // Replaces the whole entry, so an append body set earlier for this name does not survive a plain
  // add.
  funcs_[std::move(name)] = std::move(f);
}

void FuncMap::addAppending(std::string name, std::vector<Param> params, AppendImpl append) {
  // The lambda holds its own copy of append because the original is moved into the entry
  // afterwards. On error the partial text is dropped and *result is left alone.
  add(name, std::move(params), [append](std::span<const Value> args, Value* result) {
    std::string text;
    if (Status s = append(args, &text); !s.ok()) return s;
    *result = Value::ownedText(std::move(text));
    return Status();
  });
  // Must follow add, which would otherwise overwrite the entry and clear append.
  funcs_[name].append = std::move(append);
}

const Function* FuncMap::find(std::string_view name) const {
  auto it = funcs_.find(name);
  if (it != funcs_.end()) return &it->second;
  return findBuiltin(name);
}

}  // namespace bp::tmpl
