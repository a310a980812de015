#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

/// Why an operation on outside input failed: one short sentence a person can act on.
struct Error {
    std::string message;
    /// The failure can pass with no change to the request (a full disk, storage turned
    /// read-only): worth trying again later rather than a fault of the request or the program.
    bool temporary = false;
    /// The command as written cannot run (a needed option missing, a malformed value): its
    /// caller's mistake, which a command line reports as bad usage.
    bool usage = false;
};

/// The value of an operation that can fail on outside input. Errors are values; nothing throws
/// across the runtime's boundaries.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(m_state); }
    const T& value() const& { return std::get<T>(m_state); }
    T&& value() && { return std::get<T>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<Error>(m_state); }

private:
    std::variant<T, Error> m_state;
};

/// A Result for operations that produce nothing but can fail.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void value() const {} ///< nothing; lets TRY treat every Result alike
    const Error& error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace base

/// Evaluates `expression`, a Result: an error returns from the enclosing function (whose Result
/// takes it as is), a value is what TRY yields (nothing for Result<void>). Errors so travel up
/// to the one place that reports them. A statement expression, which g++ and clang both know.
#define TRY(expression)                                                                                      \
    __extension__({                                                                                          \
        auto&& tryResult_ = (expression);                                                                    \
        if (!tryResult_) {                                                                                   \
            return tryResult_.error();                                                                       \
        }                                                                                                    \
        std::move(tryResult_).value();                                                                       \
    })
