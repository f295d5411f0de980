// A value or the error that explains why there is none.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorvane {

/// The error half of a Result, built with `fail(...)` so that either half converts implicitly.
template <class E>
struct Failure {
  E error;
};

/// Wraps an error so that it converts into any Result whose error type can hold it.
template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
inline Failure<std::string> fail(const char* error) { return {std::string(error)}; }

/// Either a T or an E; the default error is the one-sentence text that reaches the user.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires std::constructible_from<T, U&&> && (!std::same_as<std::decay_t<U>, Result>)
  Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class E2>
    requires std::constructible_from<E, E2&&>
  Result(Failure<E2> failure) : data_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }
  /// The error, re-wrapped to be returned from a function with another value type.
  Failure<E> failure() const& { return {error()}; }
  Failure<E> failure() && { return {std::get<1>(std::move(data_))}; }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> data_;
};

/// Success carries nothing; only the error matters.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class E2>
    requires std::constructible_from<E, E2&&>
  Result(Failure<E2> failure) : error_(std::in_place, std::move(failure.error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }
  Failure<E> failure() const& { return {*error_}; }
  Failure<E> failure() && { return {std::move(*error_)}; }

 private:
  // Optional, so that an error type without a default value (AppError) can be used.
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace sorvane
