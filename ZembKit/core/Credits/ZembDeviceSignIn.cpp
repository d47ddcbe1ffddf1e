/*
 * Converts the reply that starts a device-code sign-in to and from JSON, with the same six
 * snake_case keys in both directions, so that what to_json writes can be read back by from_json.
 */
#include "ZembKit/core/Credits/ZembDeviceSignIn.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"

void from_json(const nlohmann::json& json, ZembDeviceSignInStart& start) {
    using ZembJSONReader::required;
    // Filled apart from the target: if any of the reads throws, start keeps its former contents.
    ZembDeviceSignInStart read;
    read.deviceCode = required<std::string>(json, "device_code");
    read.userCode = required<std::string>(json, "user_code");
    read.verificationURI = required<std::string>(json, "verification_uri");
    read.verificationURIComplete = required<std::string>(json, "verification_uri_complete");
    read.expiresIn = required<std::int64_t>(json, "expires_in");
    read.interval = required<std::int64_t>(json, "interval");
    start = std::move(read);
}

void to_json(nlohmann::json& json, const ZembDeviceSignInStart& start) {
    json = {{"device_code", start.deviceCode},
            {"user_code", start.userCode},
            {"verification_uri", start.verificationURI},
            {"verification_uri_complete", start.verificationURIComplete},
            {"expires_in", start.expiresIn},
            {"interval", start.interval}};
}
