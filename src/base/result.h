// What an operation that can fail gives back: its value, or the reason it failed.
//
// The one shape of "result or error" in the program. Result<void> is success or an error
// alone. The reason is text fit for a log line or a page's rejection. A result is never
// tested by conversion to bool (Result<bool> would read both ways): ask ok().
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tolvenar {

struct Error {
  std::string message;
};

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  // Only when ok().
  const T& value() const& { return std::get<0>(state_); }
  T value() && { return std::get<0>(std::move(state_)); }
  // Only when not ok().
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  // Only when not ok().
  const std::string& error() const { return error_->message; }

 private:
  std::optional<Error> error_;
};

}  // namespace tolvenar
