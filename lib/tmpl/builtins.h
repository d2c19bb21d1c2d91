// Copyright 2026 The bucketpress Authors.
//
// The builtin functions of the template language that work on plain values
// (len, index, not, the comparisons and the three escapers), and the truth
// rule shared by if, with, and, or and not. and, or and call are evaluated by
// the executor itself because they need the unevaluated arguments.

#ifndef BUCKETPRESS_LIB_TMPL_BUILTINS_H_
#define BUCKETPRESS_LIB_TMPL_BUILTINS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/base/status.h"
#include "lib/tmpl/funcs.h"
#include "lib/tmpl/value.h"

namespace bp::tmpl {

/// false, 0, 0.0, "", empty lists and maps, absent references and no value
/// are false; everything else (every record) is true.
bool truth(const Value& v);

/// Runs the builtin `b` (not and, or, call) on evaluated arguments. A text
/// result may have at most `limit` bytes: the builtins that build text
/// (print, printf, println, html, js, urlquery) stop before taking memory for
/// more and then fail with *overLimit set.
Status callBuiltin(Builtin b, std::span<const Value> args, uint64_t limit, Value* result,
                   bool* overLimit);

/// The html builtin's escaping: & < > " ' as entities, NUL as U+FFFD.
void appendHtmlBuiltinEscaped(std::string* out, std::string_view s);
/// The js builtin's escaping.
void appendJsEscaped(std::string* out, std::string_view s);
/// The urlquery builtin's form encoding.
void appendQueryEscaped(std::string* out, std::string_view s);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_BUILTINS_H_
