#pragma once

#include <optional>
#include <string>
#include <string_view>

// A random (version 4) UUID in upper-case text, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string zembMakeUUID();

// The 8-4-4-4-12 hexadecimal form in upper case, or nothing when the text is not a UUID.
// Stored records accept either case and keep the upper-case form.
std::optional<std::string> zembCanonicalUUID(std::string_view text);
