// Copyright 2026 The bucketpress Authors.
//
// Printing values the way the template language prints them: Go's fmt rules
// for Print, Println and Printf (verbs, flags, width, precision, the
// %!verb(type=value) markers), and Go's quoting of strings.

#ifndef BUCKETPRESS_LIB_TMPL_FORMAT_H_
#define BUCKETPRESS_LIB_TMPL_FORMAT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/tmpl/value.h"

namespace bp::tmpl {

/// s as a double-quoted Go string literal ("a\"b"); with `asciiOnly`,
/// every non-ASCII character is escaped too.
std::string quote(std::string_view s, bool asciiOnly = false);

/// Appends the value as {{pipeline}} prints it: a present reference is
/// followed once, no value prints "<no value>".
///
/// These functions return false, having appended part of the text, when the
/// text would pass `limit` bytes. Padding for a width or precision is
/// refused before memory is taken for it; other text is checked piece by
/// piece, so at most one argument's own text lies past the limit.
bool appendPrinted(std::string* out, const Value& v, size_t limit = SIZE_MAX);

/// Appends the arguments as Go's Sprint / Sprintln / Sprintf with interface
/// arguments: no value prints "<nil>", a present reference "&{...}".
bool appendSprint(std::string* out, std::span<const Value> args, size_t limit = SIZE_MAX);
bool appendSprintln(std::string* out, std::span<const Value> args, size_t limit = SIZE_MAX);
bool appendSprintf(std::string* out, std::string_view format, std::span<const Value> args,
                   size_t limit = SIZE_MAX);

/// strconv.FormatFloat(v, verb, prec, 64): verb one of e E f g G b x X;
/// prec -1 asks for the fewest digits that read back exactly.
std::string formatFloat(double v, char verb, int prec);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_FORMAT_H_
