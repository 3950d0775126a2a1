#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace marlix {

// The error value of a failed operation: its message is the text that the
// run prints after "marlix: ".
struct Error {
  std::string msg;
};

// A value or the error that stopped the operation. [[nodiscard]] makes the
// compiler insist that the caller looks at it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}      // NOLINT(google-explicit-constructor)
  Result(Error e) : v_(std::move(e)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).msg; }

 private:
  std::variant<T, Error> v_;
};

struct Ok {};
using Status = Result<Ok>;

// Writes one whole line to standard error in a single write; the outcome of
// the write is ignored.
void writeLine(int fd, std::string_view line);

// Removes the write step's pending temporary (see exit_guard.h), prints
// "marlix: <msg>" on standard error and ends the process with status 1.
// Allocates nothing, so it can report that memory ran out.
[[noreturn]] void fatal(std::string_view msg);

}  // namespace marlix
