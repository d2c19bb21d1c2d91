// Copyright 2026 The bucketpress Authors.
//
// The executor walks a template tree with one State per execution. A render
// error ends the execution at once: it is thrown as a private ExecError and
// turned into a Status in executeTemplate, so no exception leaves this file.
// The walk runs on a stack of frames of its own (see Frame); break
// and continue unwind it to their range.

#include "lib/tmpl/exec.h"

#include <array>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "lib/tmpl/ast.h"
#include "lib/tmpl/builtins.h"
#include "lib/tmpl/format.h"
#include "lib/tmpl/set.h"

namespace bp::tmpl {

namespace {

struct ExecError {
  std::string message;
};

enum class Flow { kBreak, kContinue };

struct Var {
  int id;
  Value value;
};

// The walk keeps its own stack of frames instead of recursing, so that
// template calls nest as deep as the language allows whatever the size of
// the thread's stack. Only evaluation (pipelines within one action, nested no
// deeper than the parser allows) uses the thread's stack.
enum class FrameKind : uint8_t {
  kList,      // walking the nodes of a list
  kCallRoot,  // walking the list of a called template (the caller's state in State::calls_)
  kRange,     // a range between elements (its state in State::ranges_)
};

struct Frame {
  FrameKind kind;
  bool elsePart;     // kRange: running its else list
  uint32_t next;     // a list: the next node to walk
  const Node* node;  // the ListNode, or the range's BranchNode
  Value dot;         // a list: dot of its nodes; kRange: dot of the range action
  size_t mark;       // a list: variables to drop at its end (or kNoMark); kRange: at its start
};

struct RangeState {
  Value val;  // what is ranged over
  std::vector<std::pair<std::string_view, Value>> entries;  // of a map, in key order
  size_t index = 0;
  size_t count = 0;
  size_t bodyMark = 0;  // the variables of the body are dropped after each element
  const PipeNode* outerLoop = nullptr;
  bool ran = false;
};

struct Call {
  size_t frame;
  const Template* tmpl;
  const Node* at;
  const PipeNode* loop;
};

// The storage of an execution's variables and walk stacks, kept for the
// thread's next execution (unless a deep one made it large), so that
// rendering a page does not allocate it anew.
struct Stacks {
  std::vector<Var> vars;
  std::vector<Frame> frames;
  std::vector<RangeState> ranges;
  std::vector<Call> calls;
};

constexpr size_t kKeptStackBytes = 1 << 20;
// Empty while an execution of the thread holds the storage (a function of
// the map that itself executes a template then starts with none).
thread_local Stacks spareStacks;

using Args = std::span<Node* const>;

std::string paramTypeName(const Param& p) {
  switch (p.kind) {
    case ParamKind::kText:
      return "string";
    case ParamKind::kInt:
      return "int";
    case ParamKind::kFloat:
      return "float64";
    case ParamKind::kBool:
      return "bool";
    case ParamKind::kList:
    case ParamKind::kRecord:
      return p.type->name();
    case ParamKind::kAny:
      break;
  }
  return "interface {}";
}

uintptr_t stackPosition() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

class State {
 public:
  State(Sink& out, const ExecLimits& limits, const Template* t)
      : out_(out), limits_(limits), tmpl_(t), stackBase_(stackPosition()) {
    swapStacks();
  }
  ~State() {
    vars_.clear();
    frames_.clear();
    ranges_.clear();
    calls_.clear();
    size_t kept = vars_.capacity() * sizeof(Var) + frames_.capacity() * sizeof(Frame) +
                  ranges_.capacity() * sizeof(RangeState) + calls_.capacity() * sizeof(Call);
    if (kept <= kKeptStackBytes) swapStacks();
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void run(const Value& data) {
    vars_.push_back(Var{0, data});
    enterList(tmpl_->root, data, kNoMark);
    execute();
  }

 private:
  // "template: FILE:LINE:COL: executing "NAME" at <NODE>: message", where
  // the node is the one the evaluation last reached, written back as
  // template text, and NAME the template being executed.
  [[noreturn]] void errorf(std::string message) const {
    std::string m = "template: ";
    if (at_ == nullptr) {
      m += tmpl_->name + ": " + message;
    } else {
      m += tmpl_->file + ":" + std::to_string(at_->line) + ":" + std::to_string(at_->col) +
           ": executing " + quote(tmpl_->name) + " at <" + toString(at_) + ">: " + message;
    }
    throw ExecError{std::move(m)};
  }
  void at(const Node* n) { at_ = n; }
  // The limits of steps and output are usually reached in a loop; the error
  // then names the loop's pipeline rather than the text or action that
  // happened to be running.
  [[noreturn]] void limitError(std::string message) {
    if (loop_ != nullptr) at(loop_);
    errorf(std::move(message));
  }
  std::string outputLimitMessage() const {
    return "output exceeds " + std::to_string(limits_.maxOutputBytes) + " bytes";
  }
  // Counts `n` bytes written or built against the output limit.
  void charge(uint64_t n) {
    used_ += n;
    if (used_ > limits_.maxOutputBytes) limitError(outputLimitMessage());
  }
  // Bytes that may still be written or built.
  uint64_t room() const { return limits_.maxOutputBytes - used_; }
  void checkStack() const {
    if (stackBase_ - stackPosition() > limits_.maxStackBytes) {
      errorf("exceeded maximum template depth (evaluation nests too deeply)");
    }
  }
  void write(std::string_view s) {
    charge(s.size());
    if (!out_.write(s)) errorf("error writing output: " + out_.error());
  }

  static constexpr size_t kNoMark = SIZE_MAX;

  void swapStacks() {
    vars_.swap(spareStacks.vars);
    frames_.swap(spareStacks.frames);
    ranges_.swap(spareStacks.ranges);
    calls_.swap(spareStacks.calls);
  }
  void execute();
  // Counts one node walked against the step limit and makes it the place
  // that errors name.
  void step(const Node* node) {
    at(node);
    if (++steps_ > limits_.maxSteps) [[unlikely]] stepLimit();
  }
  [[noreturn]] [[gnu::noinline]] void stepLimit();
  // Starts walking `list` with `dot`; the variables above `varMark` are
  // dropped when it ends (kNoMark: none).
  void enterList(const ListNode* list, const Value& dot, size_t varMark,
                 FrameKind kind = FrameKind::kList) {
    step(list);
    pushList(list, dot, varMark, kind);
  }
  void pushList(const ListNode* list, const Value& dot, size_t varMark,
                FrameKind kind = FrameKind::kList) {
    // The frame is made before the push, which may move the frame that
    // `dot` lives in.
    Frame f{kind, false, 0, list, dot, varMark};
    frames_.push_back(std::move(f));
  }
  void endList() {
    size_t m = frames_.back().mark;
    frames_.pop_back();
    if (m != kNoMark) pop(m);
  }
  void walkNode(const Value& dot, const Node* node);
  void walkIfOrWith(const Value& dot, const BranchNode* b);
  void walkRange(const Value& dot, const BranchNode* r);
  void nextElement();
  void endRange();
  void unwind(Flow flow);
  void walkTemplate(const Value& dot, const TemplateNode* t);
  void endCall();
  void printValue(const Node* n, const Value& v);
  std::string* directOutput(const ActionNode* a);
  void printCall(const Value& dot, const ActionNode* a, std::string* out);

  Value evalPipeline(const Value& dot, const PipeNode* pipe);
  Value evalCommand(const Value& dot, const CommandNode* cmd, const Value* final);
  Value evalFieldChain(const Value& receiver, const std::vector<FieldStep>& steps, Args args,
                       const Value* final);
  Value evalField(const FieldStep& step, const Value& receiver, Args args, const Value* final);
  Value evalFieldNode(const Value& dot, const FieldNode* f, Args args, const Value* final);
  Value evalVariableNode(const VariableNode* v, Args args, const Value* final);
  Value evalChainNode(const Value& dot, const ChainNode* c, Args args, const Value* final);
  Value evalCall(const Value& dot, const IdentifierNode* fnNode, const Node* callNode, Args args,
                 const Value* final, std::string* appendTo = nullptr);
  Value evalArg(const Value& dot, const Param& p, const Node* n);
  Value validateType(Value v, const Param& p);
  Value idealConstant(const NumberNode* n);
  void notAFunction(Args args, const Value* final);

  // Variables: one stack; a template call starts a new frame at frame_.
  size_t mark() const { return vars_.size(); }
  void pop(size_t m) { vars_.erase(vars_.begin() + m, vars_.end()); }
  void push(int id, Value v) { vars_.push_back(Var{id, std::move(v)}); }
  void setVar(const VariableNode* v, Value value);
  void setTopVar(size_t n, Value value) { vars_[vars_.size() - n].value = std::move(value); }
  Value varValue(const VariableNode* v);

  std::vector<Var> vars_;
  std::vector<Frame> frames_;
  std::vector<RangeState> ranges_;
  std::vector<Call> calls_;
  Sink& out_;
  const ExecLimits& limits_;
  const Template* tmpl_;
  const Node* at_ = nullptr;
  const PipeNode* loop_ = nullptr;  // the pipeline of the innermost range running here
  uintptr_t stackBase_;
  size_t frame_ = 0;  // where the variables of the running template start
  int depth_ = 0;
  uint64_t used_ = 0;  // bytes written, and text built by functions
  uint64_t steps_ = 0;
  std::string scratch_;
};

void State::setVar(const VariableNode* v, Value value) {
  for (size_t i = vars_.size(); i > frame_; --i) {
    if (vars_[i - 1].id == v->id) {
      vars_[i - 1].value = std::move(value);
      return;
    }
  }
  errorf("undefined variable: " + v->name);
}

Value State::varValue(const VariableNode* v) {
  for (size_t i = vars_.size(); i > frame_; --i) {
    if (vars_[i - 1].id == v->id) return vars_[i - 1].value;
  }
  errorf("undefined variable: " + v->name);
}

void State::stepLimit() {
  limitError("exceeded maximum of " + std::to_string(limits_.maxSteps) + " execution steps");
}

void State::execute() {
  while (!frames_.empty()) {
    Frame& f = frames_.back();
    switch (f.kind) {
      case FrameKind::kList:
      case FrameKind::kCallRoot: {
        // The nodes of this list one after another, as long as none starts
        // or ends a frame: `f` stays valid while the stack keeps its size
        // (no node both pushes and pops).
        const std::vector<Node*>& nodes = static_cast<const ListNode*>(f.node)->nodes;
        const size_t height = frames_.size();
        while (f.next < nodes.size()) {
          walkNode(f.dot, nodes[f.next++]);
          if (frames_.size() != height) break;
        }
        if (frames_.size() == height && f.next == nodes.size()) {
          bool callEnds = f.kind == FrameKind::kCallRoot;
          endList();
          if (callEnds) endCall();
        }
        break;
      }
      case FrameKind::kRange:
        nextElement();
        break;
    }
  }
}

void State::walkNode(const Value& dot, const Node* node) {
  step(node);
  switch (node->type) {
    case NodeType::kAction: {
      const auto* a = static_cast<const ActionNode*>(node);
      if (std::string* out = directOutput(a)) {
        printCall(dot, a, out);
        return;
      }
      // A declaration prints nothing; its variables live until the next {{end}}.
      Value v = evalPipeline(dot, a->pipe);
      if (a->pipe->decl.empty()) printValue(a, v);
      return;
    }
    case NodeType::kText:
      write(static_cast<const TextNode*>(node)->text);
      return;
    case NodeType::kIf:
    case NodeType::kWith:
      walkIfOrWith(dot, static_cast<const BranchNode*>(node));
      return;
    case NodeType::kRange:
      walkRange(dot, static_cast<const BranchNode*>(node));
      return;
    case NodeType::kTemplate:
      walkTemplate(dot, static_cast<const TemplateNode*>(node));
      return;
    case NodeType::kBreak:
      unwind(Flow::kBreak);
      return;
    case NodeType::kContinue:
      unwind(Flow::kContinue);
      return;
    case NodeType::kList:
      pushList(static_cast<const ListNode*>(node), dot, kNoMark);
      return;
    default:
      errorf("unknown node: " + toString(node));
  }
}

void State::walkIfOrWith(const Value& dot, const BranchNode* b) {
  size_t m = mark();
  Value val = evalPipeline(dot, b->pipe);
  if (truth(val)) {
    enterList(b->list, b->type == NodeType::kWith ? val : dot, m);
  } else if (b->elseList != nullptr) {
    enterList(b->elseList, dot, m);
  } else {
    pop(m);
  }
}

void State::walkRange(const Value& dot, const BranchNode* r) {
  at(r);
  size_t m0 = mark();
  Value val = evalPipeline(dot, r->pipe);
  if (val.kind() == Kind::kRef && val.pointer() != nullptr) val = val.deref();
  RangeState rs;
  rs.bodyMark = mark();  // variables of the body are new in each iteration
  switch (val.kind()) {
    case Kind::kList:
      rs.count = val.size();
      break;
    case Kind::kInt:
      if (r->pipe->decl.size() > 1) {
        errorf("can't use " + std::to_string(val.asInt()) +
               " to iterate over more than one variable");
      }
      rs.count = val.asInt() > 0 ? static_cast<size_t>(val.asInt()) : 0;
      break;
    case Kind::kMap:
      val.type()->mapOps()->entries(val.pointer(), val.type(), &rs.entries);
      rs.count = rs.entries.size();
      break;
    case Kind::kNoValue:
      break;
    default: {
      std::string s;
      appendSprint(&s, std::span<const Value>(&val, 1));
      errorf("range can't iterate over " + s);
    }
  }
  rs.val = std::move(val);
  rs.outerLoop = std::exchange(loop_, r->pipe);
  Frame f{FrameKind::kRange, false, 0, r, dot, m0};
  frames_.push_back(std::move(f));
  ranges_.push_back(std::move(rs));
}

// The range on top of the stack goes on: its next element, else its else
// part once, else it ends.
void State::nextElement() {
  Frame& f = frames_.back();
  RangeState& rs = ranges_.back();
  const auto* r = static_cast<const BranchNode*>(f.node);
  if (f.elsePart || rs.index == rs.count) {
    loop_ = rs.outerLoop;
    if (f.elsePart || rs.ran || r->elseList == nullptr) {
      endRange();
      return;
    }
    f.elsePart = true;
    enterList(r->elseList, f.dot, kNoMark);
    return;
  }
  size_t i = rs.index++;
  rs.ran = true;
  Value index;
  Value elem;
  switch (rs.val.kind()) {
    case Kind::kList:
      index = Value::integer(static_cast<int64_t>(i));
      elem = rs.val.element(i);
      break;
    case Kind::kInt:
      // The elements have the type of the count (a byte counts in bytes).
      elem = Value::integer(static_cast<int64_t>(i)).withTypeOf(rs.val);
      break;
    default:  // a map
      index = Value::text(rs.entries[i].first);
      elem = rs.entries[i].second;
      break;
  }
  const auto& decl = r->pipe->decl;
  if (!decl.empty()) {
    if (r->pipe->isAssign) {
      setVar(decl[0], decl.size() > 1 ? index : elem);
    } else {
      setTopVar(1, elem);
    }
  }
  if (decl.size() > 1) {
    if (r->pipe->isAssign) {
      setVar(decl[1], elem);
    } else {
      setTopVar(2, index);
    }
  }
  enterList(r->list, elem, rs.bodyMark);
}

void State::endRange() {
  loop_ = ranges_.back().outerLoop;
  size_t m0 = frames_.back().mark;
  frames_.pop_back();
  ranges_.pop_back();
  pop(m0);
}

// {{break}} and {{continue}}: the lists inside the innermost range end
// (dropping their variables). A {{break}} in the range's else part (allowed
// inside an outer range) ends only this range; a {{continue}} there goes on
// to the outer range's next element. The parser lets neither leave its
// template.
void State::unwind(Flow flow) {
  for (;;) {
    if (frames_.empty() || frames_.back().kind == FrameKind::kCallRoot) {
      errorf("internal error: {{break}} or {{continue}} outside {{range}}");
    }
    Frame& f = frames_.back();
    if (f.kind == FrameKind::kList) {
      endList();
      continue;
    }
    if (!f.elsePart) {
      if (flow == Flow::kBreak) endRange();
      return;  // a {{continue}}: the range goes on with its next element
    }
    endRange();
    if (flow == Flow::kBreak) return;
  }
}

void State::walkTemplate(const Value& dot, const TemplateNode* t) {
  at(t);
  const Template* target = t->target;
  if (target == nullptr) errorf("template " + quote(t->name) + " not defined");
  if (depth_ >= limits_.maxTemplateDepth) {
    errorf("exceeded maximum template depth (" + std::to_string(limits_.maxTemplateDepth) + ")");
  }
  // What the calls in progress hold grows with each template's nesting of
  // blocks and variables; the depth limit alone does not bound it.
  size_t nesting = vars_.size() * sizeof(Var) + frames_.size() * sizeof(Frame) +
                   ranges_.size() * sizeof(RangeState) + calls_.size() * sizeof(Call);
  if (nesting > limits_.maxNestingBytes) {
    errorf("exceeded maximum template depth (the calls in progress take more than " +
           std::to_string(limits_.maxNestingBytes) + " bytes)");
  }
  // Variables declared by the pipeline stay in the caller's frame.
  Value newDot = t->pipe != nullptr ? evalPipeline(dot, t->pipe) : Value();
  // The callee sees none of the caller's variables, nor does it share the
  // caller's place for errors or its loop.
  calls_.push_back(Call{frame_, tmpl_, at_, std::exchange(loop_, nullptr)});
  frame_ = vars_.size();
  vars_.push_back(Var{0, newDot});
  ++depth_;
  tmpl_ = target;
  enterList(target->root, newDot, kNoMark, FrameKind::kCallRoot);
}

void State::endCall() {
  const Call& c = calls_.back();
  tmpl_ = c.tmpl;
  at_ = c.at;
  loop_ = c.loop;
  --depth_;
  pop(frame_);
  frame_ = c.frame;
  calls_.pop_back();
}

void State::printValue(const Node* n, const Value& v) {
  at(n);
  if (v.kind() == Kind::kText) {
    write(v.asText());
    return;
  }
  scratch_.clear();
  if (!appendPrinted(&scratch_, v, room())) limitError(outputLimitMessage());
  write(scratch_);
}

// Where an action's single call of a text function may append its result:
// the output itself, when the sink is a string and the action prints what
// the call returns.
std::string* State::directOutput(const ActionNode* a) {
  const PipeNode* pipe = a->pipe;
  if (!pipe->decl.empty() || pipe->cmds.size() != 1) return nullptr;
  const Node* first = pipe->cmds[0]->args[0];
  if (first->type != NodeType::kIdentifier) return nullptr;
  if (!static_cast<const IdentifierNode*>(first)->fn->append) return nullptr;
  return out_.buffer();
}

// Runs the action `a` as evalPipeline and printValue would, with the text
// appended to `out` as it is made: the same checks in the same order, and
// the text counted against the limit once as built and once as written.
void State::printCall(const Value& dot, const ActionNode* a, std::string* out) {
  checkStack();
  at(a->pipe);
  const CommandNode* cmd = a->pipe->cmds[0];
  const size_t before = out->size();
  (void)evalCall(dot, static_cast<const IdentifierNode*>(cmd->args[0]), cmd, Args(cmd->args),
                 nullptr, out);
  at(a);
  charge(out->size() - before);
}

Value State::evalPipeline(const Value& dot, const PipeNode* pipe) {
  checkStack();
  at(pipe);
  Value value;
  bool piped = false;
  for (const CommandNode* cmd : pipe->cmds) {
    Value next = evalCommand(dot, cmd, piped ? &value : nullptr);
    value = std::move(next);
    piped = true;
  }
  for (const VariableNode* v : pipe->decl) {
    if (pipe->isAssign) {
      setVar(v, value);
    } else {
      push(v->id, value);
    }
  }
  return value;
}

void State::notAFunction(Args args, const Value* final) {
  if (args.size() > 1 || final != nullptr) {
    errorf("can't give argument to non-function " + toString(args[0]));
  }
}

Value State::idealConstant(const NumberNode* n) {
  at(n);
  if (n->overflows) errorf(n->text + " overflows int");
  return n->constant;
}

Value State::evalCommand(const Value& dot, const CommandNode* cmd, const Value* final) {
  const Node* first = cmd->args[0];
  Args args(cmd->args);
  switch (first->type) {
    case NodeType::kField:
      return evalFieldNode(dot, static_cast<const FieldNode*>(first), args, final);
    case NodeType::kChain:
      return evalChainNode(dot, static_cast<const ChainNode*>(first), args, final);
    case NodeType::kIdentifier:
      return evalCall(dot, static_cast<const IdentifierNode*>(first), cmd, args, final);
    case NodeType::kPipe:
      // A parenthesised pipeline holds all its arguments itself.
      notAFunction(args, final);
      return evalPipeline(dot, static_cast<const PipeNode*>(first));
    case NodeType::kVariable:
      return evalVariableNode(static_cast<const VariableNode*>(first), args, final);
    default:
      break;
  }
  at(first);
  notAFunction(args, final);
  switch (first->type) {
    case NodeType::kBool:
      return Value::boolean(static_cast<const BoolNode*>(first)->value);
    case NodeType::kDot:
      return dot;
    case NodeType::kNil:
      errorf("nil is not a command");
    case NodeType::kNumber:
      return idealConstant(static_cast<const NumberNode*>(first));
    case NodeType::kString:
      return Value::text(static_cast<const StringNode*>(first)->text);
    default:
      errorf("can't evaluate command " + quote(toString(first)));
  }
}

Value State::evalFieldNode(const Value& dot, const FieldNode* f, Args args, const Value* final) {
  at(f);
  return evalFieldChain(dot, f->steps, args, final);
}

Value State::evalVariableNode(const VariableNode* v, Args args, const Value* final) {
  at(v);
  Value value = varValue(v);
  if (v->steps.empty()) {
    notAFunction(args, final);
    return value;
  }
  return evalFieldChain(value, v->steps, args, final);
}

Value State::evalChainNode(const Value& dot, const ChainNode* c, Args args, const Value* final) {
  at(c);
  Value receiver = evalArg(dot, Param::any(), c->node);
  return evalFieldChain(receiver, c->steps, args, final);
}

Value State::evalFieldChain(const Value& receiver, const std::vector<FieldStep>& steps,
                            Args args, const Value* final) {
  Value r = receiver;
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    Value next = evalField(steps[i], r, {}, nullptr);
    r = std::move(next);
  }
  // Only the last step receives the command's arguments (which are an error).
  return evalField(steps.back(), r, args, final);
}

Value State::evalField(const FieldStep& step, const Value& receiver, Args args,
                       const Value* final) {
  if (!receiver.valid()) return Value();
  bool hasArgs = args.size() > 1 || final != nullptr;
  Value r = receiver;
  if (r.kind() == Kind::kRef) {
    const Type* target = r.type()->elem();
    if (target->kind() == TypeKind::kRecord && step.index[target->recordIndex()] < 0) {
      errorf("can't evaluate field " + step.name + " in type " + r.type()->name());
    }
    if (r.pointer() == nullptr) {
      errorf("nil pointer evaluating " + r.type()->name() + "." + step.name);
    }
    r = r.deref();
  }
  switch (r.kind()) {
    case Kind::kRecord: {
      int idx = step.index[r.type()->recordIndex()];
      if (idx < 0) break;
      if (hasArgs) errorf(step.name + " has arguments but cannot be invoked as function");
      const Field& f = r.type()->fields()[idx];
      return f.get(r.pointer(), f.type);
    }
    case Kind::kMap:
      if (hasArgs) errorf(step.name + " is not a method but has arguments");
      return r.type()->mapOps()->find(r.pointer(), r.type(), step.name);
    default:
      break;
  }
  errorf("can't evaluate field " + step.name + " in type " + typeName(receiver));
}

// `callNode` is where a failing call is reported: the whole command for a
// function in command position, the name alone for one used as an argument.
// With `appendTo`, the function's text is appended there (see printCall)
// and no value is returned.
Value State::evalCall(const Value& dot, const IdentifierNode* fnNode, const Node* callNode,
                      Args args, const Value* final, std::string* appendTo) {
  at(fnNode);
  const Function* fn = fnNode->fn;
  const std::string& name = fnNode->name;
  if (!args.empty()) args = args.subspan(1);  // args[0] is the function itself
  size_t numIn = args.size() + (final != nullptr ? 1 : 0);
  size_t numParams = fn->params.size();
  size_t numFixed = args.size();
  if (fn->variadic) {
    numFixed = numParams - 1;
    if (numIn < numFixed) {
      errorf("wrong number of args for " + name + ": want at least " + std::to_string(numFixed) +
             " got " + std::to_string(args.size()));
    }
  } else if (numIn != numParams) {
    errorf("wrong number of args for " + name + ": want " + std::to_string(numParams) + " got " +
           std::to_string(numIn));
  }

  // and and or stop at the first operand that decides the result, which is
  // returned itself.
  if (fn->builtin == Builtin::kAnd || fn->builtin == Builtin::kOr) {
    bool isOr = fn->builtin == Builtin::kOr;
    Value v;
    for (const Node* a : args) {
      v = evalArg(dot, Param::any(), a);
      if (truth(v) == isOr) return v;
    }
    if (final != nullptr) v = *final;
    return v;
  }

  std::array<Value, 4> small;
  std::vector<Value> big;
  Value* argv = small.data();
  if (numIn > small.size()) {
    big.resize(numIn);
    argv = big.data();
  }
  size_t i = 0;
  for (; i < numFixed && i < args.size(); ++i) argv[i] = evalArg(dot, fn->params[i], args[i]);
  if (fn->variadic) {
    for (; i < args.size(); ++i) argv[i] = evalArg(dot, fn->params.back(), args[i]);
  }
  if (final != nullptr) {
    const Param* p = &fn->params.back();
    if (fn->variadic && numIn - 1 < numFixed) p = &fn->params[numIn - 1];
    argv[i] = validateType(*final, *p);
  }
  std::span<const Value> argSpan(argv, numIn);

  if (fn->builtin == Builtin::kCall) {
    // Records hold no function values, so every call fails.
    at(callNode);
    std::string callee = args.empty() ? "piped value" : toString(args[0]);
    if (!argSpan[0].valid()) errorf("error calling call: call of nil");
    errorf("error calling call: non-function " + callee + " of type " + typeName(argSpan[0]));
  }
  Value result;
  bool overLimit = false;
  size_t made = 0;
  Status s;
  if (appendTo != nullptr) {
    const size_t before = appendTo->size();
    s = fn->append(argSpan, appendTo);
    if (!s.ok()) appendTo->resize(before);
    made = appendTo->size() - before;
  } else {
    s = fn->builtin == Builtin::kNone
            ? fn->impl(argSpan, &result)
            : callBuiltin(fn->builtin, argSpan, room(), &result, &overLimit);
    if (result.kind() == Kind::kText && result.ownsText()) made = result.size();
  }
  if (!s.ok()) {
    at(callNode);
    errorf("error calling " + name + ": " + (overLimit ? outputLimitMessage() : s.message()));
  }
  // Text a function made counts against the output limit, so that no loop
  // can build text without end.
  used_ += made;
  if (used_ > limits_.maxOutputBytes) {
    at(callNode);
    errorf("error calling " + name + ": " + outputLimitMessage());
  }
  return result;
}

Value State::evalArg(const Value& dot, const Param& p, const Node* n) {
  at(n);
  switch (n->type) {
    case NodeType::kDot:
      return validateType(dot, p);
    case NodeType::kNil:
      if (p.kind == ParamKind::kAny) return Value();
      if (p.kind == ParamKind::kList) return Value::list(p.type, nullptr, 0);
      errorf("cannot assign nil to " + paramTypeName(p));
    case NodeType::kField:
      return validateType(evalFieldNode(dot, static_cast<const FieldNode*>(n), {}, nullptr), p);
    case NodeType::kVariable:
      return validateType(evalVariableNode(static_cast<const VariableNode*>(n), {}, nullptr), p);
    case NodeType::kPipe:
      return validateType(evalPipeline(dot, static_cast<const PipeNode*>(n)), p);
    case NodeType::kIdentifier: {
      const auto* fn = static_cast<const IdentifierNode*>(n);
      return validateType(evalCall(dot, fn, fn, {}, nullptr), p);
    }
    case NodeType::kChain:
      return validateType(evalChainNode(dot, static_cast<const ChainNode*>(n), {}, nullptr), p);
    default:
      break;
  }
  // A literal: converted to the parameter's kind where the language allows.
  at(n);
  switch (p.kind) {
    case ParamKind::kBool:
      if (n->type == NodeType::kBool) return Value::boolean(static_cast<const BoolNode*>(n)->value);
      errorf("expected bool; found " + toString(n));
    case ParamKind::kFloat:
      if (n->type == NodeType::kNumber && static_cast<const NumberNode*>(n)->isFloat) {
        return Value::floating(static_cast<const NumberNode*>(n)->f);
      }
      errorf("expected float; found " + toString(n));
    case ParamKind::kInt:
      if (n->type == NodeType::kNumber && static_cast<const NumberNode*>(n)->isInt) {
        return Value::integer(static_cast<const NumberNode*>(n)->i);
      }
      errorf("expected integer; found " + toString(n));
    case ParamKind::kText:
      if (n->type == NodeType::kString) {
        return Value::text(static_cast<const StringNode*>(n)->text);
      }
      errorf("expected string; found " + toString(n));
    case ParamKind::kAny:
      switch (n->type) {
        case NodeType::kBool:
          return Value::boolean(static_cast<const BoolNode*>(n)->value);
        case NodeType::kNumber:
          return idealConstant(static_cast<const NumberNode*>(n));
        case NodeType::kString:
          return Value::text(static_cast<const StringNode*>(n)->text);
        default:
          break;
      }
      break;
    case ParamKind::kList:
    case ParamKind::kRecord:
      break;
  }
  errorf("can't handle " + toString(n) + " for arg of type " + paramTypeName(p));
}

Value State::validateType(Value v, const Param& p) {
  if (!v.valid()) {
    if (p.kind == ParamKind::kAny) return v;
    if (p.kind == ParamKind::kList) return Value::list(p.type, nullptr, 0);
    errorf("invalid value; expected " + paramTypeName(p));
  }
  switch (p.kind) {
    case ParamKind::kAny:
      return v;
    case ParamKind::kText:
      if (v.kind() == Kind::kText) return v;
      break;
    case ParamKind::kInt:
      // A byte (index of a text) is not an int: Go assigns no other integer
      // type to an int parameter.
      if (v.kind() == Kind::kInt && v.type() == nullptr) return v;
      break;
    case ParamKind::kFloat:
      if (v.kind() == Kind::kFloat) return v;
      break;
    case ParamKind::kBool:
      if (v.kind() == Kind::kBool) return v;
      break;
    case ParamKind::kList:
      if (v.kind() == Kind::kList && v.type() == p.type) return v;
      break;
    case ParamKind::kRecord:
      if (v.kind() == Kind::kRecord && v.type() == p.type) return v;
      if (v.kind() == Kind::kRef && v.type()->elem() == p.type) {
        // A reference is followed once where its record is expected.
        if (v.pointer() == nullptr) errorf("dereference of nil pointer of type " + p.type->name());
        return v.deref();
      }
      break;
  }
  errorf("wrong type for value; expected " + paramTypeName(p) + "; got " + typeName(v));
}

}  // namespace

Status executeTemplate(const Template& t, const Value& data, Sink& out,
                       const ExecLimits& limits) {
  State state(out, limits, &t);
  try {
    state.run(data);
  } catch (ExecError& e) {
    return Status::Error(std::move(e.message));
  } catch (const std::exception& e) {
    // A function of the caller's map failed in a way it should have reported.
    return Status::Error("template: " + t.file + ": internal error: " + e.what());
  }
  return Status();
}

}  // namespace bp::tmpl
