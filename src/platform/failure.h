// The one way a failure travels, from a back end through the operations to a front end: a code
// that says what kind of thing went wrong, and a detail for people. Front ends choose their own
// words from the code; nobody reads the detail to learn what happened.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace platform {

enum class Fault {
    noDesktop,    // the desktop cannot be reached at all (no display, no window server)
    denied,       // the system does not allow it (a permission is missing)
    gone,         // what the request names is not there, or no longer is
    refused,      // the desktop or an application declined the change
    timedOut,     // no answer came within the bound
    cancelled,    // the caller asked to stop
    unsupported,  // this platform or this desktop cannot do it
    invalid,      // the request's values cannot be done
    failed,       // anything else: the detail says what
};

struct Failure {
    Fault code = Fault::failed;
    std::string detail;
    // What the request named that the failure is about, as it was given (an unknown key's name),
    // for a front end that adds a hint of its own; empty when there is nothing to name.
    std::string subject{};
};

inline Failure failure(Fault code, std::string detail = {})
{
    return Failure{code, std::move(detail)};
}

// A value or the failure that prevented it.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    explicit operator bool() const noexcept { return state_.index() == 0; }
    T& operator*() { return std::get<0>(state_); }
    const T& operator*() const { return std::get<0>(state_); }
    T* operator->() { return &std::get<0>(state_); }
    const T* operator->() const { return &std::get<0>(state_); }
    const Failure& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

// Success with nothing to return, or the failure.
template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}

    explicit operator bool() const noexcept { return !failed_; }
    const Failure& error() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};

using Status = Result<void>;

}  // namespace platform
