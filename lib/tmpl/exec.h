// Copyright 2026 The bucketpress Authors.
//
// Executes one template of a set against a value: walks the tree, evaluates
// pipelines, calls functions and writes text to a Sink. The first failure
// stops the execution; its message reads as the language reports it:
// "template: FILE:LINE:COL: executing "NAME" at <NODE>: what failed".
//
// No template can exhaust the stack or memory: template calls nest at most
// ExecLimits::maxTemplateDepth deep (100,000, as in Go) on a stack of the
// executor's own, whose frames and variables may take maxNestingBytes;
// evaluation within an action stops when it has used maxStackBytes of the
// thread's stack; and the text written and built stops at maxOutputBytes.

#ifndef BUCKETPRESS_LIB_TMPL_EXEC_H_
#define BUCKETPRESS_LIB_TMPL_EXEC_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/base/status.h"
#include "lib/tmpl/value.h"

namespace bp::tmpl {

struct Template;

/// Where an execution writes its output.
class Sink {
 public:
  virtual ~Sink() = default;
  /// Takes `s`; false when it cannot (the execution then fails with error()).
  virtual bool write(std::string_view s) = 0;
  virtual std::string error() const { return "write failed"; }
  /// The string this sink appends to, if it is one; text functions whose
  /// result is printed at once then append to it directly. Writing there
  /// must be all that write() would do.
  virtual std::string* buffer() { return nullptr; }
};

/// Appends to a caller's string.
class StringSink : public Sink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  bool write(std::string_view s) override {
    out_->append(s);
    return true;
  }
  std::string* buffer() override { return out_; }

 private:
  std::string* out_;
};

struct ExecLimits {
  int maxTemplateDepth = 100000;       // nested {{template}} calls
  // Memory the calls in progress may hold (the walk's frames and
  // variables): 100,000 nested calls of a template with a few blocks take
  // some tens of megabytes.
  size_t maxNestingBytes = 256 << 20;
  size_t maxStackBytes = 1 << 20;  // thread's stack one action's evaluation may use
  // Bytes one execution may write, together with the text its functions
  // build (printf's padding is refused before memory is taken for it).
  uint64_t maxOutputBytes = 256 << 20;
  // Nodes one execution may walk; a loop over a huge range ends with an error
  // instead of running for hours. Unlimited unless a caller asks.
  uint64_t maxSteps = UINT64_MAX;
};

/// Executes `t` with `data` as dot and $.
Status executeTemplate(const Template& t, const Value& data, Sink& out, const ExecLimits& limits);

}  // namespace bp::tmpl

#endif  // BUCKETPRESS_LIB_TMPL_EXEC_H_
