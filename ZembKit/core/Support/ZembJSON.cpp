#include "ZembKit/core/Support/ZembJSON.hpp"

#include <charconv>
#include <cmath>

#include "ZembKit/core/Support/ZembUUID.hpp"

namespace ZembJSON {

// Invalid UTF-8 in a value is replaced rather than thrown, so a stray byte from outside
// input can never make a whole file unwritable.
std::string pretty(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse(std::string_view text) {
    return parse(text, maximumDepth);
}

std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxDepth) {
    // Measured before any value is built: nlohmann's parser itself would build the whole
    // depth first.
    if (nestsDeeperThan(text, maxDepth))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

bool nestsDeeperThan(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace ZembJSON

namespace ZembJSON {

void throwDecodingError(const nlohmann::json& at, const std::string& message) {
    throw nlohmann::json::other_error::create(599, message, &at);
}

double finiteNumber(double value) {
    if (!std::isfinite(value))
        throw nlohmann::json::other_error::create(
            598, "Unable to encode " + std::to_string(value) + " directly in JSON.", static_cast<const nlohmann::json*>(nullptr));
    return value;
}

double finiteFloat(float value) {
    finiteNumber(value);
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = value;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

std::string writableUUID(std::string_view id) {
    std::optional<std::string> canonical = zembCanonicalUUID(id);
    if (!canonical)
        throw nlohmann::json::other_error::create(
            597, "Unable to encode the id \"" + std::string(id) + "\": not a UUID.",
            static_cast<const nlohmann::json*>(nullptr));
    return *canonical;
}

}  // namespace ZembJSON
