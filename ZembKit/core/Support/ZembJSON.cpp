#include "ZembKit/core/Support/ZembJSON.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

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
    // depth first, and every value of a flat array.
    if (nestsDeeperThan(text, maxDepth) || costsMoreThanAllowed(text))
        return std::nullopt;
    try {
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// What one value costs once built, in glibc's allocations on a 64-bit system: its slot in
// an array (16 bytes, up to twice that while the array grows) or its member node in an
// object (tree links, key and value), and what a string, an object or an array holds
// beside. A string longer than the small-string buffer holds its characters too.
constexpr std::size_t arraySlot = 32;
constexpr std::size_t memberNode = 96;
constexpr std::size_t stringBody = 48;
constexpr std::size_t objectBody = 64;
constexpr std::size_t arrayBody = 32;
constexpr std::size_t inlineStringLength = 15;

std::size_t characterBytes(std::size_t length) {
    return length > inlineStringLength ? length + 1 + 16 : 0;
}

}  // namespace

std::size_t builtBytes(std::string_view text) {
    // The containers open at each point of the scan: true for an object.
    std::vector<bool> inObject;
    bool expectingKey = false;
    bool inScalar = false;
    std::size_t bytes = 0;
    const auto valueStarts = [&](std::size_t body) {
        bytes += body + (inObject.empty() ? 16 : inObject.back() ? 0 : arraySlot);
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            inScalar = false;
            const std::size_t start = at + 1;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\')
                    ++at;
            }
            const std::size_t length = std::min(at, text.size()) - start;
            if (expectingKey) {
                bytes += memberNode + characterBytes(length);
                expectingKey = false;
            } else {
                valueStarts(stringBody + characterBytes(length));
            }
        } else if (c == '{' || c == '[') {
            inScalar = false;
            valueStarts(c == '{' ? objectBody : arrayBody);
            inObject.push_back(c == '{');
            expectingKey = c == '{';
        } else if (c == '}' || c == ']') {
            inScalar = false;
            if (!inObject.empty())
                inObject.pop_back();
            expectingKey = false;
        } else if (c == ',') {
            inScalar = false;
            expectingKey = !inObject.empty() && inObject.back();
        } else if (c == ':' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            inScalar = false;
        } else if (!inScalar) {
            // A number, true, false or null: its slot only.
            inScalar = true;
            valueStarts(0);
        }
    }
    return bytes;
}

bool costsMoreThanAllowed(std::string_view text) {
    return builtBytes(text) > builtBytesAllowance + maximumBuiltBytesPerByte * text.size();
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
