/*
 * Converts response codes between raw numbers, labels and JSON. The label array sets the accepted
 * range as well as the text, so its order must match the raw values.
 */
#include "dns-core/DNSResponseCode.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace {
// Indexed by the raw value.
constexpr std::array<std::string_view, 6> labels{"NOERROR",  "FORMERR", "SERVFAIL",
                                                 "NXDOMAIN", "NOTIMP",  "REFUSED"};
}  // namespace

std::optional<DNSResponseCode> DNSResponseCode::fromRaw(std::uint8_t raw) {
    // Six labels accept 0 to 5; this bound also keeps the index in label() inside the array.
    if (raw >= labels.size())
        return std::nullopt;
    return DNSResponseCode(static_cast<Value>(raw));
}

std::string_view DNSResponseCode::label() const {
    return labels[value_];
}

void nlohmann::adl_serializer<DNSResponseCode>::to_json(nlohmann::json& json, DNSResponseCode code) {
    json = code.rawValue();
}

DNSResponseCode nlohmann::adl_serializer<DNSResponseCode>::from_json(const nlohmann::json& json) {
    std::optional<DNSResponseCode> parsed;
    // Without the upper bound the cast would turn 256 into 0, which is NOERROR. 6 passes here, but
    // fromRaw rejects it and the type_error follows.
    if (json.is_number_integer() && json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= 0xFF) {
        parsed = DNSResponseCode::fromRaw(static_cast<std::uint8_t>(json.get<std::int64_t>()));
    }
    if (!parsed) {
        throw nlohmann::json::type_error::create(302, "not a DNS response code: " + json.dump(), &json);
    }
    return *parsed;
}
