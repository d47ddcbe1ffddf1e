#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Services/ZembKeychainError.hpp"

// One text secret per service and account in the user's keyring, through the Secret
// Service (gnome-keyring, KWallet) on the session bus. An item is addressed by the
// kit's schema and its "service" and "account" attributes; it goes into the default
// collection, which the desktop unlocks at login.
namespace ZembKeychainStore {

// Replaces the item: deletes any earlier one, then stores the UTF-8 bytes of the
// secret. Throws ZembKeychainError when the store fails, or when service or account is
// not UTF-8 text without NUL characters (an attribute the bus cannot carry whole).
void save(std::string_view secret, std::string_view service, std::string_view account);

// The stored secret; nothing when it is missing, on any failure, or when the stored
// bytes are not valid UTF-8.
std::optional<std::string> load(std::string_view service, std::string_view account);

// Deletes the item; failures and missing items are silent.
// (`delete` is a keyword in C++.)
void deleteItem(std::string_view service, std::string_view account);

}  // namespace ZembKeychainStore
