#include "ZembDNS/ViewModel/ConfigFileReadability.hpp"

#include "dns-core/config/DNSConfigStore.hpp"

bool configFileIsUnreadable(const std::filesystem::path& file) {
    // The store's own reading: a pipe there never blocks, a link is not followed.
    return DNSConfigStore::isUnreadableConfigFile(file);
}
