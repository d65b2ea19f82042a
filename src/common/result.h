// Errors cross module edges as values: a Result holds either the value or an Error, a stable
// code for callers to branch on and a message for people (and pages) to read.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace sv {

// Callers branch on the code, never on the message: messages are for reading and may change.
enum class Errc {
  failed,            // anything without a code of its own
  cancelled,         // the caller, or whatever it waited for, gave up
  not_found,         // no such command, window, resource or entry
  not_allowed,       // refused by the permission set or a scope
  invalid_argument,  // a call's arguments do not fit
  unsupported,       // not available on this platform
};

struct Error {
  std::string message;
  Errc code = Errc::failed;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// A result that carries no value.
using Status = Result<std::monostate>;

inline Status Ok() { return std::monostate{}; }
inline Error Fail(std::string message) { return Error{std::move(message)}; }
inline Error Fail(Errc code, std::string message) { return Error{std::move(message), code}; }

}  // namespace sv
