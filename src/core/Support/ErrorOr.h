#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace leafshade {

// Why something could not be done: a sentence for a person (the log, the
// status, a command's stderr) and, where the system gave one, the errno
// behind it. Every failure in the desktop layer travels as one of these, so
// each caller words and reports failures the same way.
class Error {
public:
    // "cannot open /dev/dri/card0" with errno EACCES reads
    // "cannot open /dev/dri/card0: Permission denied".
    static Error fromErrno(std::string what, int errnoCode) { return Error(std::move(what), errnoCode); }
    // A failure with no system cause: "no X display (DISPLAY is not set)".
    static Error withMessage(std::string what) { return Error(std::move(what), 0); }

    // What failed, without the cause.
    const std::string& what() const { return m_what; }
    // The errno value, or 0 when the failure has no system cause.
    int errnoCode() const { return m_errnoCode; }
    // What failed and why, as one line for a person.
    std::string message() const;

    // The same cause with what the caller was doing in front:
    // error.context("the preferences") reads "the preferences: cannot open …".
    Error context(std::string_view doing) const;

    bool operator==(const Error&) const = default;

private:
    Error(std::string what, int errnoCode)
        : m_what(std::move(what))
        , m_errnoCode(errnoCode) {}

    std::string m_what;
    int m_errnoCode{};
};

template<typename T> class ErrorOr;

// What an ErrorOr<T> may be made from as its value.
template<typename U, typename T>
concept ValueFor = std::is_convertible_v<U&&, T> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
                   !std::is_same_v<std::remove_cvref_t<U>, ErrorOr<T>>;

// A value or the Error that kept it from being made. Checked before use:
// value() on an error is a programming fault.
template<typename T> class [[nodiscard]] ErrorOr {
public:
    // Anything that converts to T, so that a function answering
    // ErrorOr<std::variant<…>> can return one of the alternatives.
    template<ValueFor<T> U = T>
    ErrorOr(U&& value)
        : m_storage(std::in_place_index<0>, std::forward<U>(value)) {}
    ErrorOr(Error error)
        : m_storage(std::in_place_index<1>, std::move(error)) {}

    bool isError() const { return m_storage.index() == 1; }
    explicit operator bool() const { return !isError(); }

    T& value() & {
        assert(!isError());
        return std::get<0>(m_storage);
    }
    const T& value() const& {
        assert(!isError());
        return std::get<0>(m_storage);
    }
    T&& value() && {
        assert(!isError());
        return std::get<0>(std::move(m_storage));
    }
    T releaseValue() { return std::move(*this).value(); }

    const Error& error() const {
        assert(isError());
        return std::get<1>(m_storage);
    }

private:
    std::variant<T, Error> m_storage;
};

// Success, or the Error that kept it from happening.
template<> class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error)
        : m_error(std::move(error)) {}

    bool isError() const { return m_error.has_value(); }
    explicit operator bool() const { return !isError(); }

    const Error& error() const {
        assert(isError());
        return *m_error;
    }
    // Nothing to hand over; lets TRY treat both kinds alike.
    void releaseValue() { assert(!isError()); }

private:
    std::optional<Error> m_error;
};

} // namespace leafshade

// Evaluates an ErrorOr expression; on an error, returns that Error from the
// enclosing function (which must answer ErrorOr of some type), otherwise
// yields the value (nothing for ErrorOr<void>):
//     auto fd = TRY(openFile(path));
//     TRY(writeAll(fd, text));
// A statement expression, so GCC and Clang only; __extension__ keeps it quiet
// under -Wpedantic.
#define TRY(expression)                                                                                      \
    __extension__({                                                                                          \
        auto&& leafshadeTryResult_ = (expression);                                                           \
        if (leafshadeTryResult_.isError())                                                                   \
            return leafshadeTryResult_.error();                                                              \
        std::move(leafshadeTryResult_).releaseValue();                                                       \
    })
