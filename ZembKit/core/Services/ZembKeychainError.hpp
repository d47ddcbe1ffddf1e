#pragma once

#include "ZembKit/core/Support/ZembDomainError.hpp"

// A keychain operation that failed: the error domain and code of the secret service
// (or of the kit, for arguments it cannot send), and its message.
class ZembKeychainError : public ZembDomainError {
public:
    using ZembDomainError::ZembDomainError;

    static constexpr const char* kitDomain = "ZembKeychainStore";
};
