#pragma once

#include <exception>
#include <string>

// A failure reported as an error domain, a code within that domain and a message: the
// shape the system services' own errors arrive in. Each service derives its own type so
// callers can catch one service's failures apart from another's.
class ZembDomainError : public std::exception {
public:
    ZembDomainError(std::string domain, int code, std::string message);

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::string description() const { return what_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string domain_;
    int code_ = 0;
    std::string what_;
};
