// The error convention of our own code: a function that can fail returns a
// Result<T>, holding its value or an Error with a message for a person. A
// caller passes an error on with MOWRA_TRY; only a program's main turns one
// into an exit status.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace mowra {

struct Error {
    std::string message;  // what is wrong, a phrase or a sentence, no program name
};

// E is Error unless a caller must tell kinds of failure apart: then a type
// of its own, with the message and the kind.
template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }
    T&& operator*() && { return std::move(*this).Value(); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }

    const E& Failure() const& { return std::get<1>(state_); }
    E&& Failure() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

// A Result of work that gives back nothing but may fail.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), ok_(false) {}

    bool Ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const E& Failure() const& { return error_; }
    E&& Failure() && { return std::move(error_); }

private:
    E error_;
    bool ok_ = true;
};

// An Error whose message is `context: ` before the one it wraps.
inline Error WithContext(const std::string& context, Error error) { return Error{context + ": " + error.message}; }

}  // namespace mowra

#define MOWRA_RESULT_CONCAT_(a, b) a##b
#define MOWRA_RESULT_CONCAT(a, b) MOWRA_RESULT_CONCAT_(a, b)

// MOWRA_TRY(auto zoom, ParseWholeNumber(text, 1, 8)); declares `zoom` with the
// value, or returns the error from the enclosing function (which returns a
// Result of any type).
#define MOWRA_TRY(declaration, expression)                                    \
    auto MOWRA_RESULT_CONCAT(mowraTry_, __LINE__) = (expression);             \
    if (!MOWRA_RESULT_CONCAT(mowraTry_, __LINE__))                            \
        return std::move(MOWRA_RESULT_CONCAT(mowraTry_, __LINE__)).Failure(); \
    declaration = std::move(*MOWRA_RESULT_CONCAT(mowraTry_, __LINE__))

// MOWRA_CHECK(Work()); returns the error of a Result<void> that failed.
#define MOWRA_CHECK(expression)                                                                     \
    do {                                                                                            \
        if (auto mowraCheck_ = (expression); !mowraCheck_) return std::move(mowraCheck_).Failure(); \
    } while (false)
