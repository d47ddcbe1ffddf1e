#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>

// The gateway's answer to the start of a device-code sign-in; every key is required.
struct ZembDeviceSignInStart {
    std::string deviceCode;
    std::string userCode;
    std::string verificationURI;
    std::string verificationURIComplete;
    std::int64_t expiresIn = 0;
    std::int64_t interval = 0;

    bool operator==(const ZembDeviceSignInStart&) const = default;
};

void from_json(const nlohmann::json& json, ZembDeviceSignInStart& start);
void to_json(nlohmann::json& json, const ZembDeviceSignInStart& start);

// The outcome of one poll of a device-code sign-in.
struct ZembDevicePollResult {
    enum class Kind { approved, pending, slowDown, denied, expired };

    Kind kind = Kind::pending;
    std::string token;  // only for approved

    static ZembDevicePollResult approved(std::string token) { return {Kind::approved, std::move(token)}; }
    static ZembDevicePollResult pending() { return {Kind::pending, {}}; }
    static ZembDevicePollResult slowDown() { return {Kind::slowDown, {}}; }
    static ZembDevicePollResult denied() { return {Kind::denied, {}}; }
    static ZembDevicePollResult expired() { return {Kind::expired, {}}; }

    bool operator==(const ZembDevicePollResult&) const = default;
};
