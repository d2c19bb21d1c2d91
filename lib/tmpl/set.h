// Copyright 2026 The bucketpress Authors.
//
// A template set: every file of a folder parsed against one environment (the
// caller's record types and function map), each file a template named by its
// file name, plus one template per {{define}} or {{block}}.
//
//   auto env = std::make_shared<Env>();
//   env->types.record<Page>("Page").field<&Page::Title>("Title");
//   env->funcs.add("shout", {Param::text()}, shoutImpl);
//   Result<std::shared_ptr<const Set>> set = Set::parse(env, files);
//   StringSink out(&page);
//   Status s = (*set)->execute("page.gohtml", env->types.valueOf(myPage), out);
//
// Thread safety: a loaded Set is immutable. Any number of threads may
// execute templates of one Set at the same time; every execution keeps its
// state (variables, dot, output, depth) to itself.

#ifndef BUCKETPRESS_LIB_TMPL_SET_H_
#define BUCKETPRESS_LIB_TMPL_SET_H_

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/status.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/exec.h"
#include "lib/tmpl/funcs.h"
#include "lib/tmpl/value.h"

namespace bp::tmpl {

/// The caller's types and functions. Complete it before parsing; it is
/// read-only afterwards and shared by the sets parsed against it.
struct Env {
  TypeRegistry types;
  FuncMap funcs;
};

struct SourceFile {
  std::string name;  // the template's name, e.g. "page.gohtml"
  std::string text;
};

/// One named template of a set.
struct Template {
  std::string name;
  std::string file;  // the file that defined it
  const ListNode* root = nullptr;
};

class Set {
 public:
  /// Parses `files` in byte order of their names. A later non-empty
  /// definition of a name replaces an earlier one; an empty one (white space
  /// and comments only) never replaces another. Any error fails the set.
  static Result<std::shared_ptr<const Set>> parse(std::shared_ptr<const Env> env,
                                                 std::span<const SourceFile> files);

  /// The template `name`; null if the set has none.
  const Template* lookup(std::string_view name) const;
  std::vector<std::string> names() const;
  const Env& env() const { return *env_; }

  /// Executes the template `name` with `data` as dot and $, writing to `out`.
  /// Errors read as the language reports them:
  /// "template: FILE:LINE:COL: executing "NAME" at <NODE>: what failed".
  Status execute(std::string_view name, const Value& data, Sink& out,
                 const ExecLimits& limits = ExecLimits()) const;

 private:
  Set() = default;

  std::shared_ptr<const Env> env_;
  std::vector<std::shared_ptr<NodeArena>> arenas_;
  std::map<std::string, Template, std::less<>> templates_;
};

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_SET_H_
