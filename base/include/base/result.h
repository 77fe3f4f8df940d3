#pragma once
// Errors are values: Result<T, E> holds either a value or an error. Shaped like
// std::expected (same member names) so it can be swapped for it once the
// toolchains we build with all offer C++23.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

template <typename E>
class Unexpected {
 public:
  explicit Unexpected(E error) : error_(std::move(error)) {}
  const E& error() const& { return error_; }
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
Unexpected(E) -> Unexpected<E>;

// Shorthand for returning an error: `return unexpected(DbError{...});`
template <typename E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return Unexpected<std::decay_t<E>>(std::forward<E>(error));
}

template <typename T, typename E>
class Result;

namespace detail {
template <typename>
inline constexpr bool is_result_v = false;
template <typename T, typename E>
inline constexpr bool is_result_v<Result<T, E>> = true;
template <typename>
inline constexpr bool is_unexpected_v = false;
template <typename E>
inline constexpr bool is_unexpected_v<Unexpected<E>> = true;
}  // namespace detail

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result()
    requires std::is_default_constructible_v<T>
      : data_(std::in_place_index<0>) {}
  // As std::expected: explicit where T's own conversion is, and never from
  // another Result (unless T is that Result), so a Result<bool, F> handed back
  // where a Result<bool, E> is expected does not become a success holding
  // has_value().
  template <typename U = T>
    requires std::is_constructible_v<T, U&&> &&
             (!detail::is_result_v<std::remove_cvref_t<U>> || std::is_same_v<std::remove_cvref_t<U>, T>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>) &&
             (!detail::is_unexpected_v<std::remove_cvref_t<U>>)
  explicit(!std::is_convertible_v<U, T>) Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
    requires std::is_constructible_v<E, const G&>
  Result(const Unexpected<G>& u) : data_(std::in_place_index<1>, u.error()) {}
  template <typename G>
    requires std::is_constructible_v<E, G&&>
  Result(Unexpected<G>&& u) : data_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(checked_value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(data_) : static_cast<T>(std::forward<U>(fallback));
  }

  // Maps the error with f; a value passes through.
  template <typename F>
  auto transform_error(F&& f) && -> Result<T, std::invoke_result_t<F, E&&>> {
    if (has_value()) return std::move(std::get<0>(data_));
    return Unexpected(std::forward<F>(f)(std::move(std::get<1>(data_))));
  }

 private:
  T& checked_value() {
    assert(has_value() && "value() on an error Result");
    return std::get<0>(data_);
  }
  E& checked_error() {
    assert(!has_value() && "error() on a Result that holds a value");
    return std::get<1>(data_);
  }

  std::variant<T, E> data_;
};

// Result of an operation that yields nothing but may fail.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
    requires std::is_constructible_v<E, const G&>
  Result(const Unexpected<G>& u) : error_(std::in_place, u.error()) {}
  template <typename G>
    requires std::is_constructible_v<E, G&&>
  Result(Unexpected<G>&& u) : error_(std::in_place, std::move(u).error()) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const { assert(has_value() && "value() on an error Result"); }

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace orvane

// Early return of a failure, for functions returning a Result (or anything an
// Unexpected converts to). The expression is evaluated once; its error is
// handed to the enclosing function's return as `return unexpected(e)` would,
// so the caller's error type converts it. A named (lvalue) Result is copied
// from, never moved from; a temporary is moved. ORVANE_TRY_ASSIGN holds its
// own copy of the Result, so an expression that returns a reference into a
// temporary does not leave it dangling.
//
//   ORVANE_TRY(conn.exec("BEGIN"));               // Result<void, E> or any
//   ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(q)); // declares stmt = *result
//   ORVANE_TRY_ASSIGN(count, read_count());        // assigns an existing one
//
// The expression may hold unbracketed commas (template arguments).
#define ORVANE_TRY_CONCAT_INNER_(a, b) a##b
#define ORVANE_TRY_CONCAT_(a, b) ORVANE_TRY_CONCAT_INNER_(a, b)

#define ORVANE_TRY(...) ORVANE_TRY_IMPL_(ORVANE_TRY_CONCAT_(orvane_try_r_, __COUNTER__), __VA_ARGS__)
#define ORVANE_TRY_IMPL_(tmp, ...)                                                        \
  do {                                                                                    \
    auto&& tmp = (__VA_ARGS__);                                                           \
    if (!tmp) return ::orvane::unexpected(std::forward<decltype(tmp)>(tmp).error());      \
  } while (0)

#define ORVANE_TRY_ASSIGN(lhs, ...) \
  ORVANE_TRY_ASSIGN_IMPL_(ORVANE_TRY_CONCAT_(orvane_try_v_, __COUNTER__), lhs, __VA_ARGS__)
#define ORVANE_TRY_ASSIGN_IMPL_(tmp, lhs, ...)                 \
  auto tmp = (__VA_ARGS__);                                    \
  if (!tmp) return ::orvane::unexpected(std::move(tmp).error()); \
  lhs = std::move(*tmp)
