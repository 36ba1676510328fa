#pragma once
// One way to report failure by value: a Result<T> holds either a T or an Error (its kind and the
// message a person reads). Core code returns it; only the command layer shows the message.
//
//   Result<Image> Decode(...);           return Error{ErrorKind::kFormat, "TGA: truncated"};
//   Result<void> Save(...);              return {};  // success
//   Image image = TRY(Decode(bytes));    // passes the error on to the caller

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lorvessan {

/// What went wrong, for code that acts on the kind; the message says it to the person.
enum class ErrorKind {
  kInvalidInput,  // parameters or typed text the flow cannot use
  kFormat,        // bytes that are not a valid file of their format
  kIo,            // a file could not be opened, read or written
  kCapacity,      // what is asked for does not fit the picture
  kKey,           // a key or password that cannot be used or does not match
  kUnsupported,   // a picture or format the flow does not handle
  kOutOfMemory,   // an allocation above the limits or refused by the system
  kCancelled,     // the person stopped the work
};

struct Error {
  ErrorKind kind = ErrorKind::kInvalidInput;
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>, "Result<Error> is ambiguous");

 public:
  using ValueType = T;

  Result(const T& value) : m_state(std::in_place_index<0>, value) {}
  Result(T&& value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}
  /// Anything a T is made from (a string literal for Result<std::string>, a derived pointer).
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
      Result(U&& value)
      : m_state(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return m_state.index() == 0; }
  explicit operator bool() const { return ok(); }

  /// The value; calling these on an error is a programming fault (std::bad_variant_access).
  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T release_value() { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  /// The error; only on a failed result.
  const Error& error() const { return std::get<1>(m_state); }
  Error release_error() { return std::get<1>(std::move(m_state)); }
  ErrorKind kind() const { return error().kind; }
  const std::string& message() const { return error().message; }

  /// The value, or `fallback` when this is an error.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using ValueType = void;

  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  void value() const {}
  void release_value() const {}

  const Error& error() const { return m_error; }
  Error release_error() { return std::move(m_error); }
  ErrorKind kind() const { return m_error.kind; }
  const std::string& message() const { return m_error.message; }

 private:
  Error m_error;
  bool m_failed = false;
};

}  // namespace lorvessan

// Evaluates a Result once; on an error returns that error from the enclosing function (whose
// return type is any Result), otherwise yields the value. A GCC/Clang statement expression, as
// SerenityOS's TRY.
#define TRY(expression)                                                          \
  ({                                                                             \
    auto&& lorvessan_try_result = (expression);                                  \
    if (!lorvessan_try_result.ok()) return lorvessan_try_result.release_error(); \
    lorvessan_try_result.release_value();                                        \
  })
