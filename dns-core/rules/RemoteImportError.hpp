#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Why a remote list did not download. The description is English only (not
// translated); it is what a subscription records as its last error.
class RemoteImportError : public std::exception {
public:
    enum class Kind { invalidURL, httpStatus, payloadTooLarge };

    // The address text exactly as the caller passed it.
    static RemoteImportError invalidURL(std::string text);
    static RemoteImportError httpStatus(int status);
    static RemoteImportError payloadTooLarge(std::int64_t bytes);

    Kind kind() const { return kind_; }
    const std::string& urlText() const { return urlText_; }
    int status() const { return status_; }
    std::int64_t byteCount() const { return byteCount_; }

    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    RemoteImportError(Kind kind, std::string description)
        : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::string urlText_;
    int status_ = 0;
    std::int64_t byteCount_ = 0;
    std::string description_;
};
