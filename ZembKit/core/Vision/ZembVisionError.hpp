#pragma once

#include <exception>
#include <string>

// A failure of the image services: an error domain, a code within it and a message.
// Domains: "ZembVisionServices" (the services' own errors), "ZembImage" (an image the
// services cannot read) and "Tesseract" (the text recognizer).
class ZembVisionError : public std::exception {
public:
    ZembVisionError(std::string domain, int code, std::string message);

    // Domain "ZembVisionServices", code 1.
    static ZembVisionError featurePrintUnavailable();
    // Domain "ZembImage", code 1.
    static ZembVisionError invalidImage();

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    std::string description() const { return what_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string domain_;
    int code_ = 0;
    std::string what_;
};
