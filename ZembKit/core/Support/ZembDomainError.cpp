/*
 * Builds the error by moving its domain and message into place.
 */
#include "ZembKit/core/Support/ZembDomainError.hpp"

#include <utility>

ZembDomainError::ZembDomainError(std::string domain, int code, std::string message)
    : domain_(std::move(domain)), code_(code), what_(std::move(message)) {}
