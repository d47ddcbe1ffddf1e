/*
 * Turns parsed JSON values into C++ values, throwing nlohmann exceptions instead of converting a
 * wrong type. Each reader checks the type first, then the form or range; uuid and date build on
 * string, and uint64 falls back on int64. member and presentMember return a reference or pointer
 * into the caller's tree, which must outlive it.
 */
#include "ZembKit/core/Support/ZembJSONReader.hpp"

#include <cmath>

#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace ZembJSONReader {

namespace {

[[noreturn]] void throwTypeError(const nlohmann::json& value, std::string_view expected) {
    throw nlohmann::json::type_error::create(
        302, "Expected to decode " + std::string(expected) + " but found " + std::string(value.type_name()), &value);
}

}  // namespace

// Gives the header's value template a way to reach throwTypeError, which has internal linkage
// here.
void detail::throwNotAnArray(const nlohmann::json& value) {
    throwTypeError(value, "Array");
}

std::string uuid(const nlohmann::json& value) {
    // A non-string fails inside string with type_error; a string that is no UUID fails below with
    // other_error.
    auto canonical = zembCanonicalUUID(string(value));
    if (!canonical)
        ZembJSON::throwDecodingError(value, "Attempted to decode UUID from invalid UUID string.");
    return *canonical;
}

TimePoint date(const nlohmann::json& value) {
    const std::string text = string(value);
    // Only the form the suite writes: "YYYY-MM-DDTHH:MM:SSZ", upper-case letters, UTC.
    // Offsets, fractions and lower-case letters are another writer's form, refused.
    const bool written = text.size() == 20 && text[10] == 'T' && text[19] == 'Z';
    // The length was tested first so that indexes 10 and 19 exist. "2026-12-14T05:52:54.123Z" has
    // 24 characters and stops here, although parse alone would accept it.
    const auto parsed = written ? ZembISO8601::parse(text) : std::nullopt;
    if (!parsed)
        ZembJSON::throwDecodingError(value, "Expected date string to be ISO8601-formatted.");
    return *parsed;
}

const nlohmann::json& array(const nlohmann::json& value) {
    if (!value.is_array())
        throwTypeError(value, "Array");
    return value;
}

std::string string(const nlohmann::json& value) {
    if (!value.is_string())
        throwTypeError(value, "String");
    return value.get<std::string>();
}

bool boolean(const nlohmann::json& value) {
    if (!value.is_boolean())
        throwTypeError(value, "Bool");
    return value.get<bool>();
}

double number(const nlohmann::json& value) {
    if (!value.is_number())
        throwTypeError(value, "Double");
    // Integers convert too, but beyond 2^53 they may round: 9007199254740993 reads as
    // 9007199254740992.
    return value.get<double>();
}

std::int64_t int64(const nlohmann::json& value) {
    // Must precede the signed test, since is_number_integer is also true for unsigned values:
    // 9223372036854775808 would pass there and wrap to a negative number.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            ZembJSON::throwDecodingError(value, "Number " + value.dump() + " does not fit its field.");
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    // A float that is whole ("3.0", or 3e9 as the parser stores it) is still an integer
    // when it fits; a fraction never is. An integer literal in range never arrives as a
    // float, and -2^63 as a float also stands for the integers just below it: refused like
    // +2^63.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::trunc(number)) {
            // Runs before the cast, which is undefined out of range. The upper bound uses >=
            // because the largest int64 has no exact double and rounds up to 2^63.
            if (number <= -9223372036854775808.0 || number >= 9223372036854775808.0)
                ZembJSON::throwDecodingError(value, "Number " + value.dump() + " does not fit its field.");
            return static_cast<std::int64_t>(number);
        }
        ZembJSON::throwDecodingError(value, "Number " + value.dump() + " is not an integer.");
    }
    throwTypeError(value, "Int");
}

std::uint64_t uint64(const nlohmann::json& value) {
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // Floats are handled here rather than by int64, which would refuse whole values from 2^63 up:
    // 1e19 fits a uint64.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || number != std::trunc(number))
            ZembJSON::throwDecodingError(value, "Number " + value.dump() + " is not an integer.");
        if (number < 0 || number >= 18446744073709551616.0)
            ZembJSON::throwDecodingError(value, "Number " + value.dump() + " does not fit its field.");
        return static_cast<std::uint64_t>(number);
    }
    // Left are signed integers and non-numbers; int64 throws for the latter, and -1 comes back as
    // -1 to be refused below.
    const std::int64_t whole = int64(value);
    if (whole < 0)
        ZembJSON::throwDecodingError(value, "Number " + value.dump() + " does not fit its field.");
    return static_cast<std::uint64_t>(whole);
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        throwTypeError(object, "Dictionary");
    const auto found = object.find(key);
    if (found == object.end())
        throw nlohmann::json::out_of_range::create(403, "No value associated with key \"" + std::string(key) + "\".",
                                                   &object);
    // A null member is returned like any other, so rejecting it is left to the typed reader.
    return *found;
}

const nlohmann::json* presentMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        throwTypeError(object, "Dictionary");
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

}  // namespace ZembJSONReader
