#pragma once

#include "ZembKit/core/Support/ZembDomainError.hpp"

// A failure of the image services: an error domain, a code within it and a message.
// Domains: "ZembVisionServices" (the services' own errors), "ZembImage" (an image the
// services cannot read) and "Tesseract" (the text recognizer).
class ZembVisionError : public ZembDomainError {
public:
    using ZembDomainError::ZembDomainError;

    // Domain "ZembVisionServices", code 1.
    static ZembVisionError featurePrintUnavailable();
    // Domain "ZembImage", code 1.
    static ZembVisionError invalidImage();
};
