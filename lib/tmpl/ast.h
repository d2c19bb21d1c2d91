// Copyright 2026 The bucketpress Authors.
//
// The parse tree of a template. Nodes are made by the parser, owned by the
// NodeArena of their file and never changed once the set has loaded.

#ifndef BUCKETPRESS_LIB_TMPL_AST_H_
#define BUCKETPRESS_LIB_TMPL_AST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/tmpl/funcs.h"
#include "lib/tmpl/value.h"

namespace bp::tmpl {

struct Template;

enum class NodeType : uint8_t {
  kList,
  kText,
  kAction,
  kIf,
  kWith,
  kRange,
  kBreak,
  kContinue,
  kTemplate,
  kPipe,
  kCommand,
  kField,
  kVariable,
  kChain,
  kIdentifier,
  kDot,
  kNil,
  kBool,
  kNumber,
  kString,
  kElse,  // only while parsing
  kEnd,   // only while parsing
};

/// Where a node starts in its file: the line (from 1) and the byte offset
/// within that line (from 0). Render errors name it as FILE:LINE:COL.
struct Pos {
  int line = 1;
  int col = 0;
};

struct Node {
  Node(NodeType t, Pos p) : type(t), line(p.line), col(p.col) {}
  virtual ~Node() = default;
  NodeType type;
  int line;
  int col;
};

/// One ".Name" step, resolved against every record type of the registry:
/// index[recordIndex] is the field's position in that record type, or -1.
struct FieldStep {
  std::string name;
  std::vector<int16_t> index;
};

struct ListNode : Node {
  explicit ListNode(Pos l) : Node(NodeType::kList, l) {}
  std::vector<Node*> nodes;
};

struct TextNode : Node {
  TextNode(Pos l, std::string t) : Node(NodeType::kText, l), text(std::move(t)) {}
  std::string text;
};

struct CommandNode;

struct VariableNode : Node {
  VariableNode(Pos l, std::string n, int i) : Node(NodeType::kVariable, l), name(std::move(n)), id(i) {}
  std::string name;  // "$" or "$x"
  int id;            // the name's number in the set
  std::vector<FieldStep> steps;
};

struct PipeNode : Node {
  explicit PipeNode(Pos l) : Node(NodeType::kPipe, l) {}
  bool isAssign = false;
  std::vector<VariableNode*> decl;
  std::vector<CommandNode*> cmds;
};

struct ActionNode : Node {
  ActionNode(Pos l, PipeNode* p) : Node(NodeType::kAction, l), pipe(p) {}
  PipeNode* pipe;
};

/// if, with and range.
struct BranchNode : Node {
  BranchNode(NodeType t, Pos l, PipeNode* p, ListNode* li, ListNode* el)
      : Node(t, l), pipe(p), list(li), elseList(el) {}
  PipeNode* pipe;
  ListNode* list;
  ListNode* elseList;  // may be null
};

struct TemplateNode : Node {
  TemplateNode(Pos l, std::string n, PipeNode* p)
      : Node(NodeType::kTemplate, l), name(std::move(n)), pipe(p) {}
  std::string name;
  PipeNode* pipe;                     // may be null
  const Template* target = nullptr;  // the template of that name once the set has loaded
};

struct CommandNode : Node {
  explicit CommandNode(Pos l) : Node(NodeType::kCommand, l) {}
  std::vector<Node*> args;
};

struct FieldNode : Node {
  explicit FieldNode(Pos l) : Node(NodeType::kField, l) {}
  std::vector<FieldStep> steps;
};

/// Field steps on a parenthesised pipeline or a function: (x).A.B
struct ChainNode : Node {
  ChainNode(Pos l, Node* n) : Node(NodeType::kChain, l), node(n) {}
  Node* node;
  std::vector<FieldStep> steps;
};

struct IdentifierNode : Node {
  IdentifierNode(Pos l, std::string n, const Function* f)
      : Node(NodeType::kIdentifier, l), name(std::move(n)), fn(f) {}
  std::string name;
  const Function* fn;
};

struct BoolNode : Node {
  BoolNode(Pos l, bool v) : Node(NodeType::kBool, l), value(v) {}
  bool value;
};

struct NumberNode : Node {
  NumberNode(Pos l, std::string t) : Node(NodeType::kNumber, l), text(std::move(t)) {}
  std::string text;
  bool isInt = false;  // the value fits in int64 (1.0 and 1e2 do)
  bool isUint = false;
  bool isFloat = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  /// The value where no type is expected: an integer, or a float when the
  /// text has '.', an exponent or a 'p'; complex for complex constants. No
  /// value when it overflows.
  Value constant;
  bool overflows = false;  // fits only in uint64: a render error where used
};

struct StringNode : Node {
  StringNode(Pos l, std::string q, std::string t)
      : Node(NodeType::kString, l), quoted(std::move(q)), text(std::move(t)) {}
  std::string quoted;  // as written, with quotes
  std::string text;    // the decoded value
};

/// Owns every node of one parsed file.
class NodeArena {
 public:
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    auto n = std::make_unique<T>(std::forward<Args>(args)...);
    T* p = n.get();
    nodes_.push_back(std::move(n));
    return p;
  }
  const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }

 private:
  std::vector<std::unique_ptr<Node>> nodes_;
};

/// The node written back as template text ({{if .X}}a{{end}}); used in
/// messages and in tests.
std::string toString(const Node* n);

/// Whether a template body holds only white space (and comments, which the
/// parser drops): such a definition never replaces another.
bool isEmptyTree(const Node* n);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_AST_H_
