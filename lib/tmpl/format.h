// Copyright 2026 The bucketpress Authors.
//
// Printing values the way the template language prints them: Go's fmt rules
// for Print, Println and Printf (verbs, flags, width, precision, the
// %!verb(type=value) markers), and Go's quoting of strings.

#ifndef BUCKETPRESS_LIB_TMPL_FORMAT_H_
#define BUCKETPRESS_LIB_TMPL_FORMAT_H_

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
void appendPrinted(std::string* out, const Value& v);

/// Appends the arguments as Go's Sprint / Sprintln / Sprintf with interface
/// arguments: no value prints "<nil>", a present reference "&{...}".
void appendSprint(std::string* out, std::span<const Value> args);
void appendSprintln(std::string* out, std::span<const Value> args);
void appendSprintf(std::string* out, std::string_view format, std::span<const Value> args);

/// strconv.FormatFloat(v, verb, prec, 64): verb one of e E f g G b x X;
/// prec -1 asks for the fewest digits that read back exactly.
std::string formatFloat(double v, char verb, int prec);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_FORMAT_H_
