// Copyright 2026 The bucketpress Authors.

#include "lib/tmpl/set.h"

#include <algorithm>

#include "lib/tmpl/format.h"
#include "lib/tmpl/parser.h"

namespace bp::tmpl {

// Builds a set of named templates from source files and runs one by name. Loading parses the files
// in name order, fills a map from name to tree, keeps the node arenas the trees point into, and
// only then links template calls to map entries. Execution is a lookup followed by
// executeTemplate.
Result<std::shared_ptr<const Set>> Set::parse(std::shared_ptr<const Env> env,
                                              std::span<const SourceFile> files) {
  std::shared_ptr<Set> set(new Set);
  set->env_ = env;
  std::vector<const SourceFile*> ordered;
  for (const SourceFile& f : files) ordered.push_back(&f);
  // Sorting pointers leaves the caller's span untouched and makes the winner among differently
  // named files independent of the order they were passed in.
  std::sort(ordered.begin(), ordered.end(),
            [](const SourceFile* a, const SourceFile* b) { return a->name < b->name; });

  // One table serves all files, so a variable name has the same number in each of them.
  VarTable vars;
  ParseEnv parseEnv{&env->funcs, &env->types, &vars};
  for (const SourceFile* f : ordered) {
    ParsedFile parsed;
    Status s = parseFile(f->name, f->text, parseEnv, &parsed);
    if (!s.ok()) return s;
    for (const ParsedTree& t : parsed.trees) {
      auto it = set->templates_.find(t.name);
      // An empty definition never replaces an existing one.
      if (it != set->templates_.end() && isEmptyTree(t.root)) continue;
      // An empty definition of a new name is still stored, so lookup finds it.
      set->templates_[t.name] = Template{t.name, f->name, t.root};
    }
    set->arenas_.push_back(std::move(parsed.arena));
  }

  // {{template "n"}} names are looked up once: the set no longer changes.
  for (const auto& arena : set->arenas_) {
    for (const auto& node : arena->nodes()) {
      if (node->type != NodeType::kTemplate) continue;
      auto* t = static_cast<TemplateNode*>(node.get());
      // Linking waits until every file is loaded, so a file may call a template from a later one.
      // The pointers stay valid because std::map never moves its entries. An unknown name leaves a
      // null target and does not fail the load.
      t->target = set->lookup(t->name);
    }
  }
  return std::shared_ptr<const Set>(std::move(set));
}

const Template* Set::lookup(std::string_view name) const {
  auto it = templates_.find(name);
  return it == templates_.end() ? nullptr : &it->second;
}

std::vector<std::string> Set::names() const {
  std::vector<std::string> out;
  for (const auto& [name, t] : templates_) out.push_back(name);
  return out;
}

Status Set::execute(std::string_view name, const Value& data, Sink& out,
                    const ExecLimits& limits) const {
  const Template* t = lookup(name);
  // The set is nameless, as one made by parsing a folder of files is.
  if (t == nullptr) {
    return Status::Error("template: no template " + quote(name) + " associated with template \"\"");
  }
  return executeTemplate(*t, data, out, limits);
}

}  // namespace bp::tmpl
