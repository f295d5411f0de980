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

namespace detail {

/// What TRY hands on once the Result holds a value: the value itself, by value (moved out of a
/// temporary, copied out of a named Result), or nothing for a Result<void>.
template <class R, class T = typename std::remove_cvref_t<R>::value_type>
T value_after_try(R&& result) {
  if constexpr (!std::is_void_v<T>) return std::forward<R>(result).value();
}

}  // namespace detail

}  // namespace sorvane

/// Evaluates a Result expression; on an error returns it from the enclosing function (whose
/// Result type must be able to hold that error), otherwise yields the value, or nothing for a
/// Result<void>:
///
///   auto repo = TRY(open_repository(root));   // repo is the repository, not a Result
///   TRY(write_file(path, bytes));             // a Status: only its error matters
///
/// Inside a lambda it returns from the lambda. A GCC statement expression, as Clang also reads;
/// the macro's one local is spelled so that no caller's name can collide with it.
#define TRY(...)                                                                          \
  __extension__({                                                                         \
    auto&& sorvane_try_result_ = (__VA_ARGS__);                                           \
    if (!sorvane_try_result_)                                                             \
      return std::forward<decltype(sorvane_try_result_)>(sorvane_try_result_).failure();  \
    ::sorvane::detail::value_after_try(                                                   \
        std::forward<decltype(sorvane_try_result_)>(sorvane_try_result_));               \
  })
