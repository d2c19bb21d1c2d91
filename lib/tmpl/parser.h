// Copyright 2026 The bucketpress Authors.
//
// Parses one template file into trees: the file's own template (its
// top-level text, named by the file name) and one tree per {{define}} or
// {{block}}. All load-time rules are checked here: functions must exist,
// variables must be in scope, break and continue must lie in a range, define
// only at the top level, else placement, non-executable pipeline stages, and
// two non-empty definitions of one name in the same file.
//
// Errors read as the language reports them, "template: FILE:LINE: what
// failed", LINE being that of the last token read. Nesting deeper than kMaxParseDepth
// is an error, so no input can exhaust the stack.

#ifndef BUCKETPRESS_LIB_TMPL_PARSER_H_
#define BUCKETPRESS_LIB_TMPL_PARSER_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/status.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/funcs.h"
#include "lib/tmpl/value.h"

namespace bp::tmpl {

/// How deeply actions and parentheses may nest.
constexpr int kMaxParseDepth = 200;

/// Numbers variable names across a template set; "$" is 0.
class VarTable {
 public:
  VarTable() { intern("$"); }
  int intern(std::string_view name);

 private:
  std::map<std::string, int, std::less<>> ids_;
};

struct ParsedTree {
  std::string name;
  ListNode* root = nullptr;
};

struct ParsedFile {
  std::shared_ptr<NodeArena> arena;
  std::vector<ParsedTree> trees;
};

/// What the parser checks names against.
struct ParseEnv {
  const FuncMap* funcs = nullptr;
  const TypeRegistry* types = nullptr;
  VarTable* vars = nullptr;
};

/// Parses the file `fileName` with contents `text`.
Status parseFile(std::string_view fileName, std::string_view text, const ParseEnv& env,
                 ParsedFile* out);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_PARSER_H_
