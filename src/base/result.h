#pragma once
// Result<T>: a value or an Error. Read straight-line code with MIVRA_TRY:
//
//   Result<Config> Load(const std::string& path) {
//     std::string text = MIVRA_TRY(ReadFile(path));   // returns the Error on failure
//     MIVRA_TRY(Validate(text));                       // Result<void> works too
//     return Parse(text);
//   }

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"

namespace mivra::base {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT
  template <typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, T>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  const Error& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Used by MIVRA_TRY.
  T take() && { return std::get<0>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<std::monostate>(err_); }
  explicit operator bool() const { return ok(); }
  const Error& error() const& {
    assert(!ok());
    return std::get<Error>(err_);
  }
  Error&& error() && {
    assert(!ok());
    return std::get<Error>(std::move(err_));
  }
  void take() && {}

 private:
  // A variant, as in Result<T>: g++ 12 took a moved std::optional<Error>
  // inside another optional (a channel's receive) for one that might be read
  // uninitialised.
  std::variant<std::monostate, Error> err_;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace mivra::base

// Evaluates a Result; on failure returns its Error from the enclosing function
// (whose return type must be constructible from Error), otherwise yields the value.
#define MIVRA_TRY(expr)                                      \
  ({                                                         \
    auto mivra_try_result_ = (expr);                         \
    if (!mivra_try_result_.ok()) {                           \
      return std::move(mivra_try_result_).error();           \
    }                                                        \
    std::move(mivra_try_result_).take();                     \
  })

// Like MIVRA_TRY, but wraps the error with a context prefix first.
#define MIVRA_TRY_CTX(ctx, expr)                                          \
  ({                                                                      \
    auto mivra_try_result_ = (expr);                                      \
    if (!mivra_try_result_.ok()) {                                        \
      return ::mivra::base::Wrap((ctx), mivra_try_result_.error());       \
    }                                                                     \
    std::move(mivra_try_result_).take();                                  \
  })
