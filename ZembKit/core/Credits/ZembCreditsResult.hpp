#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "ZembKit/core/Credits/ZembCreditsError.hpp"

// The outcome of an asynchronous credits call: the value, or what the blocking form would
// have thrown (ZembCreditsError, ZembHTTPError, a decoding error).
template <class T>
class ZembCreditsResult {
public:
    ZembCreditsResult(T value) : outcome_(std::move(value)) {}
    ZembCreditsResult(std::exception_ptr error) : outcome_(std::move(error)) {}

    bool hasValue() const { return outcome_.index() == 0; }
    // The value; rethrows the error.
    const T& value() const {
        if (const auto* error = std::get_if<std::exception_ptr>(&outcome_))
            std::rethrow_exception(*error);
        return std::get<T>(outcome_);
    }
    std::exception_ptr error() const {
        const auto* error = std::get_if<std::exception_ptr>(&outcome_);
        return error ? *error : nullptr;
    }
    // The user's text (the full one goes to the log).
    std::string errorDescription() const {
        return hasValue() ? std::string() : zembCreditsUserFacingDescription(error());
    }

private:
    std::variant<T, std::exception_ptr> outcome_;
};

template <class T>
using ZembCreditsCompletion = std::function<void(ZembCreditsResult<T>)>;
