// Failures are values: every fallible operation returns Result<T>, whose error
// carries one printable line. The type is our own rather than std::expected:
// clang 14 (the fuzzing and sanitizer compiler) cannot compile libstdc++'s
// <expected>, and one definition keeps every build of these headers alike.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quenlith {

struct Error {
    std::string message;
    // The message is already the whole line start-up ends with; callers add
    // no context of their own.
    bool whole_line = false;
};

struct Failure {
    explicit Failure(Error e) : error_(std::move(e)) {}
    const Error& error() const& { return error_; }
    Error error_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    template <class U = T>
        requires std::is_constructible_v<T, U&&> && (!std::is_same_v<std::remove_cvref_t<U>, Failure>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Result>)
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    Result(Failure f) : v_(std::in_place_index<1>, std::move(f.error_)) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { check(); return std::get<0>(v_); }
    const T& value() const& { check(); return std::get<0>(v_); }
    T&& value() && { check(); return std::get<0>(std::move(v_)); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    T&& operator*() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    Error& error() & { return std::get<1>(v_); }
    const Error& error() const& { return std::get<1>(v_); }
    template <class U>
    T value_or(U&& u) const& { return has_value() ? **this : static_cast<T>(std::forward<U>(u)); }

private:
    void check() const { if (!has_value()) throw std::logic_error(std::get<1>(v_).message); }
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure f) : e_(std::move(f.error_)) {}
    bool has_value() const { return !e_.has_value(); }
    explicit operator bool() const { return has_value(); }
    void value() const { if (e_) throw std::logic_error(e_->message); }
    void operator*() const {}
    Error& error() & { return *e_; }
    const Error& error() const& { return *e_; }

private:
    std::optional<Error> e_;
};

// Result<void> success value, so call sites read `return Ok();`.
inline Result<void> Ok() { return {}; }

inline Failure Fail(std::string message) { return Failure(Error{std::move(message)}); }

// Hands a callee's failure on unchanged: its line already says what failed.
inline Failure Fail(Error error) { return Failure(std::move(error)); }

}  // namespace quenlith
