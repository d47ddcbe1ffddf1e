#pragma once

#include <optional>
#include <string>
#include <string_view>

// The user's own API keys for OpenAI-compatible services, in the keyring: one item per
// endpoint origin ("scheme://host:port"), so a key saved for one service is never handed
// to another. Hosts and review windows keep keys here; settings never hold them.
namespace ZembAIKeyStore {

inline constexpr std::string_view service = "ruv.idazezodu.ZembKit.AIKey";

// The keyring account of an endpoint: its origin; nothing when the text is not a URL.
std::optional<std::string> account(std::string_view endpointURL);

// Stores the key trimmed; a blank key removes the item. Throws ZembAIClientError
// (invalidEndpoint) for an endpoint that is not a URL, ZembKeychainError when the keyring
// fails.
void save(std::string_view key, std::string_view endpointURL);
// The key saved for the endpoint's origin; nothing when there is none or on any failure.
std::optional<std::string> load(std::string_view endpointURL);
// Silent when there is nothing to remove.
void remove(std::string_view endpointURL);

}  // namespace ZembAIKeyStore
