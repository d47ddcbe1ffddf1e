#pragma once

#include <exception>
#include <string>

// A keychain operation that failed: the error domain and code of the secret service
// (or of the kit, for arguments it cannot send), and its message.
class ZembKeychainError : public std::exception {
public:
    ZembKeychainError(std::string domain, int code, std::string message);

    static constexpr const char* kitDomain = "ZembKeychainStore";

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::string description() const { return what_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string domain_;
    int code_ = 0;
    std::string what_;
};
