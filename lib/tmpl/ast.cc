// Copyright 2026 The bucketpress Authors.

#include "lib/tmpl/ast.h"

#include "lib/tmpl/format.h"
#include "lib/tmpl/unicode.h"

namespace bp::tmpl {

namespace {

// Writes a parse tree back as template text, and tells whether a template body is blank. toString
// passes an empty string down to write, which picks the struct by the node's type, appends its
// text and recurses into the children. Pipelines and field steps have helpers of their own because
// several node types contain them; writePipe and write call each other, hence this early
// declaration. The tree is only read. isEmptyTree walks it separately and builds no text.
void write(std::string* sb, const Node* n);

// Every step brings its own dot, so steps A and B after the variable $x give "$x.A.B", and an
// empty list adds nothing.
void writeSteps(std::string* sb, const std::vector<FieldStep>& steps) {
  for (const FieldStep& s : steps) {
    sb->push_back('.');
    sb->append(s.name);
  }
}

// Writes no braces or parentheses: the callers add what their place needs. Variables $i and $v
// with the one command .Items give "$i, $v := .Items", or " = " in the middle when isAssign is
// set.
void writePipe(std::string* sb, const PipeNode* p) {
  if (!p->decl.empty()) {
    for (size_t i = 0; i < p->decl.size(); ++i) {
      if (i > 0) sb->append(", ");
      write(sb, p->decl[i]);
    }
    sb->append(p->isAssign ? " = " : " := ");
  }
  for (size_t i = 0; i < p->cmds.size(); ++i) {
    if (i > 0) sb->append(" | ");
    write(sb, p->cmds[i]);
  }
}

// `n` must not be null, as its type is read at once; the children that may be null are tested
// before the call.
void write(std::string* sb, const Node* n) {
  switch (n->type) {
    case NodeType::kList:
      for (const Node* c : static_cast<const ListNode*>(n)->nodes) write(sb, c);
      return;
    case NodeType::kText:
      sb->append(static_cast<const TextNode*>(n)->text);
      return;
    case NodeType::kAction:
      sb->append("{{");
      writePipe(sb, static_cast<const ActionNode*>(n)->pipe);
      sb->append("}}");
      return;
    case NodeType::kIf:
    case NodeType::kWith:
    case NodeType::kRange: {
      const auto* b = static_cast<const BranchNode*>(n);
      sb->append(n->type == NodeType::kIf ? "{{if " : n->type == NodeType::kWith ? "{{with " : "{{range ");
      writePipe(sb, b->pipe);
      sb->append("}}");
      write(sb, b->list);
      // A null list leaves out the else, while a present but empty one still writes it. An if node
      // inside the list comes out nested, with an {{end}} of its own.
      if (b->elseList != nullptr) {
        sb->append("{{else}}");
        write(sb, b->elseList);
      }
      sb->append("{{end}}");
      return;
    }
    case NodeType::kBreak:
      sb->append("{{break}}");
      return;
    case NodeType::kContinue:
      sb->append("{{continue}}");
      return;
    case NodeType::kTemplate: {
      const auto* t = static_cast<const TemplateNode*>(n);
      sb->append("{{template ");
      sb->append(quote(t->name));
      if (t->pipe != nullptr) {
        sb->push_back(' ');
        writePipe(sb, t->pipe);
      }
      sb->append("}}");
      return;
    }
    case NodeType::kPipe:
      writePipe(sb, static_cast<const PipeNode*>(n));
      return;
    case NodeType::kCommand: {
      const auto* c = static_cast<const CommandNode*>(n);
      for (size_t i = 0; i < c->args.size(); ++i) {
        if (i > 0) sb->push_back(' ');
        // Without the parentheses the words of an inner pipeline would read as further arguments
        // of this command.
        if (c->args[i]->type == NodeType::kPipe) {
          sb->push_back('(');
          write(sb, c->args[i]);
          sb->push_back(')');
        } else {
          write(sb, c->args[i]);
        }
      }
      return;
    }
    case NodeType::kField:
      writeSteps(sb, static_cast<const FieldNode*>(n)->steps);
      return;
    case NodeType::kVariable: {
      const auto* v = static_cast<const VariableNode*>(n);
      sb->append(v->name);
      writeSteps(sb, v->steps);
      return;
    }
    case NodeType::kChain: {
      const auto* c = static_cast<const ChainNode*>(n);
      // The parentheses make the steps apply to the result of the whole pipeline rather than to
      // its last word.
      if (c->node->type == NodeType::kPipe) {
        sb->push_back('(');
        write(sb, c->node);
        sb->push_back(')');
      } else {
        write(sb, c->node);
      }
      writeSteps(sb, c->steps);
      return;
    }
    case NodeType::kIdentifier:
      sb->append(static_cast<const IdentifierNode*>(n)->name);
      return;
    case NodeType::kDot:
      sb->push_back('.');
      return;
    case NodeType::kNil:
      sb->append("nil");
      return;
    case NodeType::kBool:
      sb->append(static_cast<const BoolNode*>(n)->value ? "true" : "false");
      return;
    case NodeType::kNumber:
      sb->append(static_cast<const NumberNode*>(n)->text);
      return;
    case NodeType::kString:
      sb->append(static_cast<const StringNode*>(n)->quoted);
      return;
    case NodeType::kElse:
      sb->append("{{else}}");
      return;
    case NodeType::kEnd:
      sb->append("{{end}}");
      return;
  }
}

// Steps by the width of each decoded character, so white space of several bytes is tested as a
// whole. Empty text is blank.
bool isBlank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    int w;
    if (!isSpaceRune(decodeRune(s, i, &w))) return false;
    i += w;
  }
  return true;
}

}  // namespace

std::string toString(const Node* n) {
  std::string s;
  write(&s, n);
  return s;
}

// A null tree is empty, and a list is empty when all its children are. Any node other than a list
// or text makes the tree non-empty, even an action that would print nothing.
bool isEmptyTree(const Node* n) {
  if (n == nullptr) return true;
  switch (n->type) {
    case NodeType::kList:
      for (const Node* c : static_cast<const ListNode*>(n)->nodes) {
        if (!isEmptyTree(c)) return false;
      }
      return true;
    case NodeType::kText:
      return isBlank(static_cast<const TextNode*>(n)->text);
    default:
      return false;
  }
}

}  // namespace bp::tmpl
