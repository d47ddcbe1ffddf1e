/*
 * Maps raw response codes to labels and JSON numbers, with fromRaw as the gate that keeps unnamed
 * values out.
 */
#include "dns-core/wire/DNSResponseCode.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {
// Indexed by the raw value.
constexpr std::array<std::string_view, 6> labels = {"NOERROR",  "FORMERR", "SERVFAIL",
                                                    "NXDOMAIN", "NOTIMP",  "REFUSED"};
}  // namespace

std::optional<DNSResponseCode> DNSResponseCode::fromRaw(std::uint8_t raw) {
    // The table size is the bound, so every value accepted here has a label for label() to index.
    if (raw >= labels.size())
        return std::nullopt;
    return DNSResponseCode(static_cast<Value>(raw));
}

std::string_view DNSResponseCode::label() const {
    return labels[value_];
}

void to_json(nlohmann::json& json, const DNSResponseCode& code) {
    json = code.rawValue();
}

void from_json(const nlohmann::json& json, DNSResponseCode& code) {
    std::optional<DNSResponseCode> parsed;
    // The range is checked before narrowing; otherwise 256 would wrap to 0 and pass as NOERROR.
    if (json.is_number_integer() && json.get<std::int64_t>() >= 0 && json.get<std::int64_t>() <= 0xFF)
        parsed = DNSResponseCode::fromRaw(static_cast<std::uint8_t>(json.get<std::int64_t>()));
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown DNS response code " + json.dump());
    code = *parsed;
}
