#pragma once

#include <chrono>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ZembKit/core/Support/ZembJSON.hpp"

// Reading stored and exchanged records field by field, one rule for every record:
// - `required`: the key must be there and hold the right type (null is a wrong type);
// - `optional`: a missing key and null read alike (the fallback, or nothing); a present
//   value of the wrong type still fails.
// Integers must be whole and fit their type (nlohmann alone would truncate 1.5 or wrap
// 3e9 into an int32); a double takes an integer too; a std::vector reads each element
// under the same rules. Failures are nlohmann's own exceptions (`out_of_range` for a
// missing key, `type_error` for a wrong type, `other_error` for a value outside its
// domain), so one catch covers every record.
namespace ZembJSONReader {

using TimePoint = std::chrono::system_clock::time_point;

// A canonical upper-case UUID text from either case.
std::string uuid(const nlohmann::json& value);
// An ISO-8601 date-time in UTC with whole seconds, exactly as written
// ("2026-12-14T05:52:54Z"); fractions, zone offsets and lower-case "t"/"z" refused.
TimePoint date(const nlohmann::json& value);
std::string string(const nlohmann::json& value);
bool boolean(const nlohmann::json& value);
double number(const nlohmann::json& value);
std::int64_t int64(const nlohmann::json& value);
std::uint64_t uint64(const nlohmann::json& value);

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
[[noreturn]] void throwNotAnArray(const nlohmann::json& value);
}  // namespace detail

template <class T>
T value(const nlohmann::json& json);

// The value when it is an array; a list field (std::vector) reads element by element
// under the rules above, so one bad element fails the whole list.
const nlohmann::json& array(const nlohmann::json& value);

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

template <class T>
T value(const nlohmann::json& json) {
    if constexpr (IsList<T>::value) {
        T list;
        for (const nlohmann::json& element : array(json))
            list.push_back(value<typename T::value_type>(element));
        return list;
    } else if constexpr (std::same_as<T, bool>) {
        return boolean(json);
    } else if constexpr (std::integral<T> && std::is_signed_v<T>) {
        const std::int64_t whole = int64(json);
        if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max())
            ZembJSON::throwDecodingError(json, "Number " + json.dump() + " does not fit its field.");
        return static_cast<T>(whole);
    } else if constexpr (std::integral<T>) {
        const std::uint64_t whole = uint64(json);
        if (whole > std::numeric_limits<T>::max())
            ZembJSON::throwDecodingError(json, "Number " + json.dump() + " does not fit its field.");
        return static_cast<T>(whole);
    } else if constexpr (std::floating_point<T>) {
        const double read = number(json);
        if (std::abs(read) > static_cast<double>(std::numeric_limits<T>::max()))
            ZembJSON::throwDecodingError(json, "Number " + json.dump() + " does not fit its field.");
        return static_cast<T>(read);
    } else if constexpr (std::same_as<T, std::string>) {
        return string(json);
    } else if constexpr (std::same_as<T, TimePoint>) {
        return date(json);
    } else if constexpr (detail::IsVector<T>::value) {
        // Each element by the same rules, so a list of integers is as strict as one.
        if (!json.is_array())
            detail::throwNotAnArray(json);
        T elements;
        elements.reserve(json.size());
        for (const nlohmann::json& element : json)
            elements.push_back(value<typename T::value_type>(element));
        return elements;
    } else {
        return json.get<T>();  // records and enumerations with their own from_json
    }
}

// The member `key` of an object; throws when the object is not one or lacks the key.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);
// The member, or nothing when it is missing or null.
const nlohmann::json* presentMember(const nlohmann::json& object, std::string_view key);

template <class T>
T required(const nlohmann::json& object, std::string_view key) {
    return value<T>(member(object, key));
}

template <class T>
std::optional<T> optional(const nlohmann::json& object, std::string_view key) {
    if (const nlohmann::json* found = presentMember(object, key))
        return value<T>(*found);
    return std::nullopt;
}

template <class T>
T optional(const nlohmann::json& object, std::string_view key, T fallback) {
    if (const nlohmann::json* found = presentMember(object, key))
        return value<T>(*found);
    return fallback;
}

}  // namespace ZembJSONReader
