/*
 * Turns OpenSSL random bytes and SHA-256 digests into text that fits a URL unescaped. Both paths
 * end in base64URL, so they share one alphabet without padding. No state is kept; failure shows
 * only in the return value.
 */
#include "ZembKit/core/Credits/ZembPKCECrypto.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <limits>
#include <vector>

#include "ZembKit/core/Support/ZembBase64.hpp"

namespace ZembPKCECrypto {

std::string base64URL(std::string_view bytes) {
    std::string text = ZembBase64::encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '+')
            out.push_back('-');
        else if (c == '/')
            out.push_back('_');
        else if (c != '=')
            out.push_back(c);
    }
    return out;
}

std::optional<std::string> randomBase64URL(std::size_t byteCount) {
    // RAND_bytes takes its length as an int, so a larger count is refused before the cast could
    // change it.
    if (byteCount > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    std::string bytes(byteCount, '\0');
    if (byteCount > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(byteCount)) != 1)
        return std::nullopt;
    return base64URL(bytes);
}

std::string sha256Base64URL(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, which no successful call returns: 32 digest bytes
    // become 43 characters.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return base64URL(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace ZembPKCECrypto
