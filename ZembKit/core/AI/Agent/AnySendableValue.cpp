/*
 * Converts AnySendableValue to and from two JSON forms and reads it leniently as text, boolean or
 * integer. toFoundation and fromFoundation use plain JSON, while to_json and from_json use the
 * case-tagged form, where nested values carry their tag too. The conversions recurse through lists
 * and objects. The tagged form relies on one shared order: the variant's alternatives, the Kind
 * enumerators and caseNames must line up index by index.
 */
#include "ZembKit/core/AI/Agent/AnySendableValue.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// 2^63: doubles from -2^63 up to below this convert to int64_t exactly.
constexpr double int64Bound = 9223372036854775808.0;

// The upper bound is exclusive because 2^63 is itself a double but one more than the largest
// int64_t. A NaN fails both comparisons and so counts as outside.
bool insideInt64(double value) {
    return value >= -int64Bound && value < int64Bound;
}

// Without a precision, to_chars writes the fewest digits that read back as the same double. It
// adds no terminating NUL, so the end comes from result.ptr. The 64 characters suffice because
// stringValue asks for plain notation just for fractional values from 0.0001 up.
std::string shortest(double value, std::chars_format format) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    return std::string(buffer.data(), result.ptr);
}

// Indexed by Kind in to_json and cast back to Kind in readValue, so a name that moves here without
// its enumerator changes what stored JSON means. Note that Kind::boolean is written as "bool".
constexpr std::array<const char*, 6> caseNames = {"string", "number", "bool", "array", "object", "null"};

// Values inside lists and objects, as deep as the kit reads any JSON from other programs:
// reading recurses once per level, and the stack must not be the limit.
constexpr std::size_t maxValueDepth = 64;

AnySendableValue readValue(const nlohmann::json& json, std::size_t depth);

}  // namespace

// The index in each of these factories names the variant alternative, which kind() casts straight
// to Kind. Reordering Storage or Kind alone would make values report the wrong case.
AnySendableValue AnySendableValue::string(std::string value) {
    return AnySendableValue(std::in_place_index<0>, std::move(value));
}

AnySendableValue AnySendableValue::number(double value) {
    return AnySendableValue(std::in_place_index<1>, value);
}

AnySendableValue AnySendableValue::boolean(bool value) {
    return AnySendableValue(std::in_place_index<2>, value);
}

AnySendableValue AnySendableValue::array(Array value) {
    return AnySendableValue(std::in_place_index<3>, std::move(value));
}

AnySendableValue AnySendableValue::object(Object value) {
    return AnySendableValue(std::in_place_index<4>, std::move(value));
}

// The variant compares the index before the payload, so number(1) and boolean(true) differ; lists
// and maps come back to this operator for their elements.
bool AnySendableValue::operator==(const AnySendableValue& other) const {
    return storage_ == other.storage_;
}

// The payload pointers are dereferenced unchecked because the switch on kind() has already settled
// which one is set.
nlohmann::json AnySendableValue::toFoundation() const {
    switch (kind()) {
    case Kind::string:
        return *stringPayload();
    case Kind::number:
        return *numberPayload();
    case Kind::boolean:
        return *boolPayload();
    case Kind::array: {
        // A default-constructed json is null, so starting from array() makes an empty list come
        // out as [] and not as null; object() below does the same for {}.
        nlohmann::json list = nlohmann::json::array();
        for (const AnySendableValue& element : *arrayPayload())
            list.push_back(element.toFoundation());
        return list;
    }
    case Kind::object: {
        nlohmann::json dictionary = nlohmann::json::object();
        for (const auto& [key, element] : *objectPayload())
            dictionary[key] = element.toFoundation();
        return dictionary;
    }
    case Kind::null:
        break;
    }
    return nullptr;
}

AnySendableValue AnySendableValue::fromFoundation(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::string:
        return string(value.get<std::string>());
    case nlohmann::json::value_t::boolean:
        return boolean(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return number(static_cast<double>(value.get<std::int64_t>()));
    // Unsigned integers are read in their own type: 18446744073709551615 becomes about 1.8e19,
    // where a detour through int64_t would give -1.
    case nlohmann::json::value_t::number_unsigned:
        return number(static_cast<double>(value.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
        return number(value.get<double>());
    case nlohmann::json::value_t::array: {
        Array list;
        list.reserve(value.size());
        for (const auto& element : value)
            list.push_back(fromFoundation(element));
        return array(std::move(list));
    }
    case nlohmann::json::value_t::object: {
        Object dictionary;
        for (const auto& [key, element] : value.items())
            dictionary.emplace(key, fromFoundation(element));
        return object(std::move(dictionary));
    }
    default:
        return null();
    }
}

std::optional<std::string> AnySendableValue::stringValue() const {
    if (const std::string* text = stringPayload())
        return *text;
    if (const bool* flag = boolPayload())
        return *flag ? "true" : "false";
    // Lists, objects and null hold no number either, so they end here with nothing.
    const double* payload = numberPayload();
    if (payload == nullptr)
        return std::nullopt;
    const double value = *payload;
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // NaN and infinity had to be sorted out above, since fmod gives NaN for both and they would
    // pass as fractions. From here 3.0 gives "3", -0.0 gives "0", and 1e20 is whole but too large
    // for the cast, so it gives "1e+20".
    if (std::fmod(value, 1.0) == 0) {
        if (insideInt64(value))
            return std::to_string(static_cast<std::int64_t>(value));
        return shortest(value, std::chars_format::scientific);
    }
    // Fractional doubles are below 2^52, so plain notation never grows long upwards.
    if (std::abs(value) >= 0.0001)
        return shortest(value, std::chars_format::fixed);
    return shortest(value, std::chars_format::scientific);
}

// Numbers are not read as booleans: the text "1" is true, but number(1) gives nothing. Text is not
// trimmed, so " yes" is false.
std::optional<bool> AnySendableValue::boolValue() const {
    if (const bool* flag = boolPayload())
        return *flag;
    if (const std::string* text = stringPayload()) {
        const std::string lowered = ZembUnicode::lowercased(*text);
        return lowered == "true" || lowered == "1" || lowered == "yes";
    }
    return std::nullopt;
}

std::optional<std::int64_t> AnySendableValue::intValue() const {
    if (const double* value = numberPayload()) {
        // The range is checked before the cast because casting a double outside int64_t is
        // undefined. 2.9 gives 2 and -2.9 gives -2, while 2^63 gives nothing.
        if (!std::isfinite(*value) || !insideInt64(std::trunc(*value)))
            return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(*value));
    }
    const std::string* text = stringPayload();
    if (text == nullptr)
        return std::nullopt;
    std::string_view digits = *text;
    bool negative = false;
    // from_chars accepts a leading minus but no plus, so the sign is taken off here and just the
    // minus is put back later. One sign is removed at most: "--5" leaves "-5", which the digit
    // check refuses.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Read with its sign so that the smallest value, whose magnitude has no positive
    // counterpart, still fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), result);
    // Overflow shows up as an error code: "9223372036854775808" gives nothing, while the same
    // digits with a minus fit exactly.
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size())
        return std::nullopt;
    return result;
}

// Adding an element to list or dictionary converts it through this function again, so a list
// holding true becomes {"array": {"_0": [{"bool": {"_0": true}}]}}.
void to_json(nlohmann::json& json, const AnySendableValue& value) {
    nlohmann::json inner = nlohmann::json::object();
    switch (value.kind()) {
    case AnySendableValue::Kind::string:
        inner["_0"] = *value.stringPayload();
        break;
    case AnySendableValue::Kind::number:
        inner["_0"] = ZembJSON::finiteNumber(*value.numberPayload());
        break;
    case AnySendableValue::Kind::boolean:
        inner["_0"] = *value.boolPayload();
        break;
    case AnySendableValue::Kind::array: {
        nlohmann::json list = nlohmann::json::array();
        for (const AnySendableValue& element : *value.arrayPayload())
            list.push_back(element);
        inner["_0"] = std::move(list);
        break;
    }
    case AnySendableValue::Kind::object: {
        nlohmann::json dictionary = nlohmann::json::object();
        for (const auto& [key, element] : *value.objectPayload())
            dictionary[key] = element;
        inner["_0"] = std::move(dictionary);
        break;
    }
    case AnySendableValue::Kind::null:
        break;
    }
    // The target is first touched here, so a number that fails above leaves it as it was. For
    // null, inner is still the empty object.
    json = nlohmann::json::object();
    json[caseNames[static_cast<std::size_t>(value.kind())]] = std::move(inner);
}

// Counting starts at 1, so 64 nested values are read and the 65th throws. The assignment comes
// after the whole read, so a failure leaves value unchanged.
void from_json(const nlohmann::json& json, AnySendableValue& value) {
    value = readValue(json, 1);
}

namespace {

AnySendableValue readValue(const nlohmann::json& json, std::size_t depth) {
    // Depth counts values, not brackets: one list level takes three JSON levels, namely the tag
    // object, the "_0" object and the list itself.
    if (depth > maxValueDepth)
        throw nlohmann::json::other_error::create(
            599, "AnySendableValue nests deeper than " + std::to_string(maxValueDepth) + " levels", &json);
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "AnySendableValue must be an object, not " +
                                                          std::string(json.type_name()), &json);
    // The size serves as "none found" and is not a valid index; found may be used once present is
    // known to be 1. Keys other than the six names are not counted, so they are ignored.
    std::size_t found = caseNames.size();
    std::size_t present = 0;
    for (std::size_t index = 0; index < caseNames.size(); ++index) {
        if (json.contains(caseNames[index])) {
            found = index;
            ++present;
        }
    }
    if (present != 1)
        throw nlohmann::json::type_error::create(302, "Invalid number of keys found, expected one.", &json);
    const nlohmann::json& inner = json.at(caseNames[found]);
    if (!inner.is_object())
        throw nlohmann::json::type_error::create(302, std::string(caseNames[found]) + " must hold an object", &inner);
    const auto kind = static_cast<AnySendableValue::Kind>(found);
    // Null leaves before the lookup of "_0", which its empty object lacks; for the other cases a
    // missing "_0" makes at() throw.
    if (kind == AnySendableValue::Kind::null)
        return AnySendableValue::null();
    const nlohmann::json& payload = inner.at("_0");
    switch (kind) {
    case AnySendableValue::Kind::string:
        return AnySendableValue::string(payload.get<std::string>());
    case AnySendableValue::Kind::number:
        if (!payload.is_number())
            throw nlohmann::json::type_error::create(302, "_0 must be a number", &payload);
        return AnySendableValue::number(payload.get<double>());
    case AnySendableValue::Kind::boolean:
        return AnySendableValue::boolean(payload.get<bool>());
    case AnySendableValue::Kind::array: {
        // Looping over a JSON object would walk its values, and over a single scalar the scalar
        // itself, so without this check a wrong shape would be read as a list.
        if (!payload.is_array())
            throw nlohmann::json::type_error::create(302, "_0 must be an array", &payload);
        AnySendableValue::Array list;
        list.reserve(payload.size());
        for (const auto& element : payload)
            list.push_back(readValue(element, depth + 1));
        return AnySendableValue::array(std::move(list));
    }
    case AnySendableValue::Kind::object: {
        // items() on a list would supply the positions "0", "1" and so on as keys, so the shape is
        // checked first.
        if (!payload.is_object())
            throw nlohmann::json::type_error::create(302, "_0 must be an object", &payload);
        AnySendableValue::Object dictionary;
        for (const auto& [key, element] : payload.items())
            dictionary.emplace(key, readValue(element, depth + 1));
        return AnySendableValue::object(std::move(dictionary));
    }
    case AnySendableValue::Kind::null:
        break;
    }
    return AnySendableValue::null();
}

}  // namespace
