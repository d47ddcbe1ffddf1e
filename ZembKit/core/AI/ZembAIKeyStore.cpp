/*
 * Keeps API keys in the keyring under the origin of their endpoint. Saving, loading and removing
 * all derive the account in the same way, so a key saved with one path of a service is found with
 * another path of the same origin. For a text without an origin, save throws, load gives nothing
 * and remove does nothing.
 */
#include "ZembKit/core/AI/ZembAIKeyStore.hpp"

#include "ZembKit/core/AI/ZembAIClientError.hpp"
#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Services/ZembKeychainStore.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace ZembAIKeyStore {

std::optional<std::string> account(std::string_view endpointURL) {
    return ZembServiceURL::origin(endpointURL);
}

void save(std::string_view key, std::string_view endpointURL) {
    const std::optional<std::string> origin = account(endpointURL);
    // Tested before the key, so a blank key with a bad endpoint throws too.
    if (!origin)
        throw ZembAIClientError::invalidEndpoint();
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(key);
    if (trimmed.empty()) {
        ZembKeychainStore::deleteItem(service, *origin);
        return;
    }
    ZembKeychainStore::save(trimmed, service, *origin);
}

std::optional<std::string> load(std::string_view endpointURL) {
    const std::optional<std::string> origin = account(endpointURL);
    if (!origin)
        return std::nullopt;
    return ZembKeychainStore::load(service, *origin);
}

void remove(std::string_view endpointURL) {
    if (const std::optional<std::string> origin = account(endpointURL))
        ZembKeychainStore::deleteItem(service, *origin);
}

}  // namespace ZembAIKeyStore
