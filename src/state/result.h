// The outcome of a workstation operation that can fail: a value, or a message
// that tells a person why there is none.
//
// How errors travel in the workstation library, one rule:
// - A failure that a caller can meet at run time (a file that cannot be
//   found, read, locked or saved, a state that fails the file's check) is
//   returned as a Status or Result. Inside the emulated PC a refused call is
//   answered as its contract says (a DOS error with carry, a completion code
//   in AL; a request packet read or a reply written out of bounds is 253,
//   malformed). Nothing throws to a caller or ends the process for these.
// - Where an interface has no way to return a failure (a seam call that must
//   first load the workstation), the caller supplies what to do with it
//   (Session::Options::unusable); the library does not choose to exit. A
//   handler that returns anyway is a caller's fault, and the process aborts.
// - Only two things throw: a documented precondition broken, which is the
//   caller's fault (a Workstation built from a state memory cannot hold
//   throws std::invalid_argument, as its constructor says; callers check
//   input from outside first), and memory running out (std::bad_alloc).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace ws {

// Success, or a failure with its message.
class [[nodiscard]] Status {
 public:
  Status() = default;
  // A failure; message must not be empty.
  static Status Failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return message_.empty(); }
  // Why the operation failed; empty on success.
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::string message_;
};

// A value, or a failure with its message.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  // A failure; a Status that is ok() still makes a failed Result.
  Result(Status failure)  // NOLINT
      : failure_(failure.ok() ? Status::Failure("failed for no given reason")
                              : std::move(failure)) {}

  bool ok() const { return value_.has_value(); }
  // The value; only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  // Why there is no value; empty when ok().
  const std::string& message() const { return failure_.message(); }
  Status status() const { return failure_; }

 private:
  std::optional<T> value_;
  Status failure_;
};

}  // namespace ws
