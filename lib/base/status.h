// Copyright 2026 The bucketpress Authors.
//
// Status is the outcome of an operation that may fail: ok, or an error with a
// message. Errors wrap their cause the way the tool prints them: the wrapping
// context, a colon, a space and the cause's text ("error querying database:
// no such table: posts"). Result<T> carries a value or an error Status.
//
// Both are plain values: copy them freely, share them between threads once
// made. No exception crosses a unit boundary; code that calls a throwing
// library converts the exception into a Status at the call site.

#ifndef BUCKETPRESS_LIB_BASE_STATUS_H_
#define BUCKETPRESS_LIB_BASE_STATUS_H_

#include <cassert>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bp {

class Status {
 public:
  /// The ok status.
  Status() = default;

  /// An error with the given message.
  static Status Error(std::string message) {
    Status s;
    s.ok_ = false;
    s.message_ = std::move(message);
    return s;
  }

  /// An error "context: cause" that keeps the cause's text after the colon.
  static Status Wrap(std::string_view context, const Status& cause) {
    assert(!cause.ok());
    std::string m;
    m.reserve(context.size() + 2 + cause.message_.size());
    m.append(context).append(": ").append(cause.message_);
    return Error(std::move(m));
  }

  bool ok() const { return ok_; }
  /// The error's text; empty for ok.
  const std::string& message() const { return message_; }

 private:
  bool ok_ = true;
  std::string message_;
};

/// A value of type T, or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status error) : status_(std::move(error)) {  // NOLINT
    assert(!status_.ok());
  }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace bp

#endif  // BUCKETPRESS_LIB_BASE_STATUS_H_
