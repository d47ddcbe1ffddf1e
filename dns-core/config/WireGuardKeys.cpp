/*
 * Generates, derives and checks WireGuard keys. Key text coming in passes through decodeKey, which
 * yields exactly 32 raw bytes, and keys going out are encoded from such arrays. Generation and
 * derivation both hold the OpenSSL key in a PKey, which frees it on every return, and share
 * publicKeyOf to read the public half.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <exception>
#include <memory>

#include "ZembKit/core/Support/ZembBase64.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

namespace WireGuardConfigEngine {

namespace {

using Key = std::array<std::uint8_t, 32>;
using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

std::optional<Key> decodeKey(std::string_view text) {
    const auto bytes = ZembBase64::decode(ZembUnicode::trimmingWhitespaceAndNewlines(text));
    // Well-formed Base64 is not enough: text that decodes to 16 bytes is refused. The exact size
    // also makes the copy below fit the array.
    if (!bytes || bytes->size() != 32)
        return std::nullopt;
    Key key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// Borrows the key; the caller still owns it. length goes in as the buffer's capacity and comes
// back as the number of bytes written, hence the second comparison.
std::optional<Key> publicKeyOf(EVP_PKEY* pkey) {
    Key key;
    std::size_t length = key.size();
    if (EVP_PKEY_get_raw_public_key(pkey, key.data(), &length) != 1 || length != key.size())
        return std::nullopt;
    return key;
}

}  // namespace

WireGuardKeypair generateKeypair() {
    PKey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"), EVP_PKEY_free);
    Key privateKey;
    std::size_t length = privateKey.size();
    // Stays empty if key generation or either export fails, so the one test further down covers
    // all three.
    std::optional<Key> publicKey;
    if (pkey && EVP_PKEY_get_raw_private_key(pkey.get(), privateKey.data(), &length) == 1 && length == 32)
        publicKey = publicKeyOf(pkey.get());
    Key preshared;
    // The second generator stands in for the platform's fallback to a fresh symmetric key.
    const bool random = RAND_bytes(preshared.data(), preshared.size()) == 1 ||
                        RAND_priv_bytes(preshared.data(), preshared.size()) == 1;
    // Without a working secure generator there is no key worth handing out; a weak one
    // would silently protect nothing.
    if (!publicKey || !random)
        std::terminate();
    return WireGuardKeypair{ZembBase64::encode(privateKey), ZembBase64::encode(*publicKey),
                            ZembBase64::encode(preshared)};
}

std::optional<std::string> derivePublicKey(std::string_view privateKeyBase64) {
    const auto privateKey = decodeKey(privateKeyBase64);
    if (!privateKey)
        return std::nullopt;
    PKey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, privateKey->data(), privateKey->size()),
              EVP_PKEY_free);
    if (!pkey)
        return std::nullopt;
    const auto publicKey = publicKeyOf(pkey.get());
    if (!publicKey)
        return std::nullopt;
    return ZembBase64::encode(*publicKey);
}

// Checks form only, so the same test serves private, public and preshared keys.
bool isValidWireGuardKey(std::string_view text) {
    return decodeKey(text).has_value();
}

}  // namespace WireGuardConfigEngine
