#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A JSON-like value that tool arguments and parameter schemas are made of. Every number
// is a double (integers beyond 2^53 lose precision on the way in). Equality compares by
// case and payload; numbers as doubles, so 0 equals -0 and a NaN equals nothing.
class AnySendableValue {
public:
    enum class Kind { string, number, boolean, array, object, null };
    using Array = std::vector<AnySendableValue>;
    using Object = std::map<std::string, AnySendableValue>;

    AnySendableValue() : storage_(std::monostate{}) {}
    static AnySendableValue string(std::string value);
    static AnySendableValue number(double value);
    static AnySendableValue boolean(bool value);
    static AnySendableValue array(Array value);
    static AnySendableValue object(Object value);
    static AnySendableValue null() { return AnySendableValue(); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const std::string* stringPayload() const { return std::get_if<std::string>(&storage_); }
    const double* numberPayload() const { return std::get_if<double>(&storage_); }
    const bool* boolPayload() const { return std::get_if<bool>(&storage_); }
    const Array* arrayPayload() const { return std::get_if<Array>(&storage_); }
    const Object* objectPayload() const { return std::get_if<Object>(&storage_); }

    // The value as a JSON tree; numbers become floating-point numbers. Never fails.
    nlohmann::json toFoundation() const;
    // Texts, booleans, numbers (integers and unsigned ones too), lists and objects keep
    // their shape; anything else (null, binary) becomes null. Never fails.
    static AnySendableValue fromFoundation(const nlohmann::json& value);

    // A text's own text, "true"/"false", a whole number in the 64-bit range without a
    // decimal point, any other number as its shortest round-trip digits (plain from
    // 0.0001 up, "1e-05" below, "1e+20" beyond the 64-bit range, "nan", "inf", "-inf");
    // nothing for lists, objects and null.
    std::optional<std::string> stringValue() const;
    // A boolean, or a text that lower-cased is exactly "true", "1" or "yes" (any other
    // text is false); nothing for the other cases.
    std::optional<bool> boolValue() const;
    // A finite number in the 64-bit range truncated toward zero, or a text that is an
    // optional sign and ASCII digits only and fits; nothing otherwise.
    std::optional<std::int64_t> intValue() const;

    bool operator==(const AnySendableValue& other) const;

private:
    using Storage = std::variant<std::string, double, bool, Array, Object, std::monostate>;
    template <std::size_t index, class Payload>
    AnySendableValue(std::in_place_index_t<index> at, Payload&& payload) : storage_(at, std::forward<Payload>(payload)) {}

    Storage storage_;
};

// The case-tagged form: {"string": {"_0": "hi"}}, {"null": {}}. Reading needs exactly one
// of the six case names ("Invalid number of keys found, expected one." otherwise) and the
// payload's own JSON type under "_0"; writing a NaN or infinite number fails. Failures
// are nlohmann's exceptions.
void to_json(nlohmann::json& json, const AnySendableValue& value);
void from_json(const nlohmann::json& json, AnySendableValue& value);
