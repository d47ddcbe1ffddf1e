/*
 * Converts log levels to their raw texts and back through one table, which the JSON serializer
 * uses too.
 */
#include "ZembKit/core/Logging/ZembLogLevel.hpp"

#include <array>

namespace {
// Indexed by the enum's numeric value, so the order must match Value: warn is 2 and finds "warn".
constexpr std::array<std::string_view, 4> rawValues = {"debug", "info", "warn", "error"};
}  // namespace

std::string_view ZembLogLevel::rawValue() const {
    return rawValues[value_];
}

std::optional<ZembLogLevel> ZembLogLevel::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == raw)
            return ZembLogLevel(static_cast<Value>(i));
    }
    return std::nullopt;
}

std::string ZembLogLevel::label() const {
    std::string text(rawValue());
    // Plain ASCII arithmetic is enough because the raw values hold only the letters a to z: 'w'
    // becomes 'W'.
    for (char& c : text)
        c = static_cast<char>(c - 'a' + 'A');
    return text;
}

const std::vector<ZembLogLevel>& ZembLogLevel::allCases() {
    static const std::vector<ZembLogLevel> cases = {debug, info, warn, error};
    return cases;
}

void nlohmann::adl_serializer<ZembLogLevel>::to_json(nlohmann::json& json, ZembLogLevel level) {
    json = std::string(level.rawValue());
}

ZembLogLevel nlohmann::adl_serializer<ZembLogLevel>::from_json(const nlohmann::json& json) {
    if (auto level = ZembLogLevel::fromRaw(json.get<std::string>()))
        return *level;
    // Same exception type as get() throws for a value that is not text.
    throw nlohmann::json::type_error::create(302, "unknown log level", &json);
}
