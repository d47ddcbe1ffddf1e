#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

// The configured encrypted upstream as an unsigned configuration profile
// (.mobileconfig): an XML property list that makes the whole system resolve through
// the same upstream, off on the excluded Wi-Fi networks.
namespace EncryptedDNSProfileGenerator {

struct GeneratedProfile {
    std::string filename;         // "ZembDNS-<slug>-<DoH|DoT>.mobileconfig"
    std::string displayName;      // also both dictionaries' "PayloadDisplayName"
    std::string protocolSummary;  // "DoH · <URL>" or "DoT · <host>:<port>"
    std::string xmlString;
    std::vector<std::uint8_t> data;  // the same bytes

    bool operator==(const GeneratedProfile&) const = default;
};

class GenerationError : public std::exception {
public:
    enum class Kind { invalidEndpoint, serializationFailed };

    GenerationError(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    // English only.
    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string detail_;
    std::string description_;
};

// The UUIDs are written in canonical upper-case form; text that is no UUID is a
// caller's fault (std::invalid_argument). Throws GenerationError.
GeneratedProfile generate(const DNSUpstreamConfiguration& upstream,
                          const std::vector<std::string>& excludedSSIDs, std::string_view profileUUID,
                          std::string_view payloadUUID);

// Writes the profile's bytes where the user said, by ZembUserFile's rule; a new file is
// readable by the owner alone. Throws ZembFileError.
void write(const GeneratedProfile& profile, const std::filesystem::path& path);

}  // namespace EncryptedDNSProfileGenerator
