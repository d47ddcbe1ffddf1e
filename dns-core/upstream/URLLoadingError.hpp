#pragma once

#include <exception>
#include <string>

// A transfer that failed below HTTP: no connection, time-out, TLS failure, a redirect
// to a refused scheme, a broken HTTP/2 frame. Carries libcurl's code and its message;
// the DoH client, which no longer runs on libcurl, reports its failures with the same
// codes and texts.
class URLLoadingError : public std::exception {
public:
    URLLoadingError(int curlCode, std::string message)
        : curlCode_(curlCode), description_(std::move(message)) {}

    int curlCode() const { return curlCode_; }
    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    int curlCode_;
    std::string description_;
};
