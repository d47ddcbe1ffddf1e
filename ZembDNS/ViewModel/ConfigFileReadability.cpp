#include "ZembDNS/ViewModel/ConfigFileReadability.hpp"

#include <exception>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "dns-core/config/ZembDNSConfig.hpp"

bool configFileIsUnreadable(const std::filesystem::path& file) {
    try {
        const std::optional<std::string> text = ZembAtomicFile::read(file);
        if (!text)
            return false;  // missing: defaults are the right reading
        const std::optional<nlohmann::json> json = ZembJSON::parse(*text);
        if (!json)
            return true;
        (void)json->get<ZembDNSConfig>();
        return false;
    } catch (const std::exception&) {
        return true;
    }
}
