/*
 * Moves the domain and message texts in, sparing a copy.
 */
#include "ZembKit/core/Services/ZembKeychainError.hpp"

ZembKeychainError::ZembKeychainError(std::string domain, int code, std::string message)
    : domain_(std::move(domain)), code_(code), what_(std::move(message)) {}
