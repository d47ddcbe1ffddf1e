#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The values of a PKCE (S256) sign-in, as unpadded base64url text.
namespace ZembPKCECrypto {

// That many bytes from OpenSSL's secure random source; "" for 0; nothing when the source
// fails (no weaker source stands in).
std::optional<std::string> randomBase64URL(std::size_t byteCount);
// The SHA-256 digest of the text's bytes.
std::string sha256Base64URL(std::string_view text);
// Standard base64 with "+" → "-", "/" → "_" and without "=".
std::string base64URL(std::string_view bytes);

}  // namespace ZembPKCECrypto
