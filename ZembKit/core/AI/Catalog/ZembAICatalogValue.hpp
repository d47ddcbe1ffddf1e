#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAICatalogDecodingError.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"

// One rule set for every catalog record, driven by the record's field list: a record
// declares `keys` (its JSON keys in declaration order) and `fields()` (std::tie of its
// members in the same order). From that alone it compares, hashes, decodes and encodes:
// - texts compare under canonical equivalence (NFC), numbers by value (0.0 == -0.0, NaN
//   equals nothing), lists element by element in order, nested records field by field;
// - a std::optional member is an optional field (missing or null = absent, left out when
//   written), any other member is required; values are read strictly (ZembJSONReader);
// - enumerations provide rawValue(E) and fromRaw(std::type_identity<E>, text).
namespace ZembAICatalogValue {

// Canonically equivalent texts compare equal and hash alike.
bool sameText(std::string_view a, std::string_view b);
std::size_t textHash(std::string_view text);
// 0.0 and -0.0 hash alike.
std::size_t numberHash(double value);

template <class T>
concept Record = requires(const T& record) {
    record.fields();
    T::keys;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<std::vector<T>> : std::true_type {};

inline std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
bool same(const T& a, const T& b);

template <class Tuple, std::size_t... I>
bool sameFields(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
    return (same(std::get<I>(a), std::get<I>(b)) && ...);
}

template <class T>
bool same(const T& a, const T& b) {
    if constexpr (std::same_as<T, std::string>) {
        return sameText(a, b);
    } else if constexpr (IsOptional<T>::value) {
        return a.has_value() == b.has_value() && (!a || same(*a, *b));
    } else if constexpr (IsList<T>::value) {
        if (a.size() != b.size())
            return false;
        for (std::size_t index = 0; index < a.size(); ++index) {
            if (!same(a[index], b[index]))
                return false;
        }
        return true;
    } else if constexpr (Record<T>) {
        using Fields = decltype(a.fields());
        return sameFields(a.fields(), b.fields(), std::make_index_sequence<std::tuple_size_v<Fields>>());
    } else {
        return a == b;  // numbers by value, flags, enumerations by case
    }
}

template <class T>
std::size_t hashOf(const T& value);

template <class Tuple, std::size_t... I>
std::size_t hashFields(const Tuple& fields, std::index_sequence<I...>) {
    std::size_t seed = 0;
    ((seed = combine(seed, hashOf(std::get<I>(fields)))), ...);
    return seed;
}

template <class T>
std::size_t hashOf(const T& value) {
    if constexpr (std::same_as<T, std::string>) {
        return textHash(value);
    } else if constexpr (std::same_as<T, double>) {
        return numberHash(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? combine(1, hashOf(*value)) : 0;
    } else if constexpr (IsList<T>::value) {
        std::size_t seed = value.size();
        for (const auto& element : value)
            seed = combine(seed, hashOf(element));
        return seed;
    } else if constexpr (Record<T>) {
        using Fields = decltype(value.fields());
        return hashFields(value.fields(), std::make_index_sequence<std::tuple_size_v<Fields>>());
    } else if constexpr (std::is_enum_v<T>) {
        return std::hash<std::underlying_type_t<T>>()(static_cast<std::underlying_type_t<T>>(value));
    } else {
        return std::hash<T>()(value);
    }
}

// ---- Decoding ---------------------------------------------------------------------------
// The JSON is taken by mutable reference: texts are moved out of it rather than copied, the
// larger part of the work on a big catalog. The caller's value is spent afterwards.

template <class T>
T decodeValue(nlohmann::json& json);

template <class R, class Fields, std::size_t... I>
void decodeFields(nlohmann::json& object, Fields fields, std::index_sequence<I...>);

template <Record R>
R decodeRecord(nlohmann::json& json) {
    if (!json.is_object())
        throw ZembAICatalogDecodingError("", "Expected an object, found " + std::string(json.type_name()) + ".");
    R record;
    using Fields = decltype(record.fields());
    decodeFields<R>(json, record.fields(), std::make_index_sequence<std::tuple_size_v<Fields>>());
    return record;
}

template <class T>
T decodeValue(nlohmann::json& json) {
    if constexpr (std::same_as<T, std::string>) {
        if (json.is_string())
            return std::move(json.get_ref<std::string&>());
        throw ZembAICatalogDecodingError("", "Expected a text, found " + std::string(json.type_name()) + ".");
    } else if constexpr (Record<T>) {
        return decodeRecord<T>(json);
    } else if constexpr (IsList<T>::value) {
        if (!json.is_array())
            throw ZembAICatalogDecodingError("", "Expected an array, found " + std::string(json.type_name()) + ".");
        T list;
        list.reserve(json.size());
        std::size_t index = 0;
        for (nlohmann::json& element : json) {
            try {
                list.push_back(decodeValue<typename T::value_type>(element));
            } catch (const ZembAICatalogDecodingError& inner) {
                throw inner.under("[" + std::to_string(index) + "]");
            }
            ++index;
        }
        return list;
    } else if constexpr (std::is_enum_v<T>) {
        const std::string text = decodeValue<std::string>(json);
        if (const std::optional<T> found = fromRaw(std::type_identity<T>(), text))
            return *found;
        throw ZembAICatalogDecodingError("", "Unknown value \"" + text + "\".");
    } else {
        try {
            return ZembJSONReader::value<T>(json);
        } catch (const nlohmann::json::exception& error) {
            throw ZembAICatalogDecodingError("", error.what());
        }
    }
}

template <class T>
void decodeField(nlohmann::json& object, std::string_view key, T& field) {
    const auto found = object.find(key);
    try {
        if constexpr (IsOptional<T>::value) {
            if (found == object.end() || found->is_null())
                field.reset();
            else
                field = decodeValue<typename T::value_type>(*found);
        } else {
            if (found == object.end())
                throw ZembAICatalogDecodingError("", "The key is missing.");
            if (found->is_null())
                throw ZembAICatalogDecodingError("", "A required value is null.");
            field = decodeValue<T>(*found);
        }
    } catch (const ZembAICatalogDecodingError& inner) {
        throw inner.under(key);
    }
}

template <class R, class Fields, std::size_t... I>
void decodeFields(nlohmann::json& object, Fields fields, std::index_sequence<I...>) {
    (decodeField(object, R::keys[I], std::get<I>(fields)), ...);
}

// ---- Encoding ---------------------------------------------------------------------------

template <class T>
nlohmann::ordered_json encodeValue(const T& value);

template <class Keys, class Tuple, std::size_t... I>
void encodeFields(nlohmann::ordered_json& out, const Keys& keys, const Tuple& fields, std::index_sequence<I...>) {
    auto put = [&out](std::string_view key, const auto& field) {
        using T = std::remove_cvref_t<decltype(field)>;
        if constexpr (IsOptional<T>::value) {
            if (field)
                out[std::string(key)] = encodeValue(*field);
        } else {
            out[std::string(key)] = encodeValue(field);
        }
    };
    (put(keys[I], std::get<I>(fields)), ...);
}

// Throws nlohmann's other_error for a number without a JSON form (NaN, infinity).
template <class T>
nlohmann::ordered_json encodeValue(const T& value) {
    if constexpr (Record<T>) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        using Fields = decltype(value.fields());
        encodeFields(out, T::keys, value.fields(), std::make_index_sequence<std::tuple_size_v<Fields>>());
        return out;
    } else if constexpr (IsList<T>::value) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& element : value)
            out.push_back(encodeValue(element));
        return out;
    } else if constexpr (std::same_as<T, double>) {
        return ZembJSON::finiteNumber(value);
    } else if constexpr (std::is_enum_v<T>) {
        return std::string(rawValue(value));
    } else {
        return value;
    }
}

}  // namespace ZembAICatalogValue
