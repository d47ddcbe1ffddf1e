#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A property-list value (text, integer, Boolean, array, dictionary) and its XML form,
// written as the platform's serializer writes it: the standard declaration and
// document type, one element per line indented by tabs, dictionary keys in ascending
// code-point order, "&", "<" and ">" escaped.
class ZembPropertyList {
public:
    using Array = std::vector<ZembPropertyList>;
    using Dictionary = std::vector<std::pair<std::string, ZembPropertyList>>;  // order of keys is irrelevant

    static ZembPropertyList string(std::string text);
    static ZembPropertyList integer(std::int64_t value);
    static ZembPropertyList boolean(bool value);
    static ZembPropertyList array(Array elements);
    static ZembPropertyList dictionary(Dictionary entries);

    // Throws ZembPropertyListError for text that XML cannot carry (invalid UTF-8, most
    // control characters) and for a key given twice in one dictionary.
    std::string xml() const;

private:
    std::variant<std::string, std::int64_t, bool, Array, Dictionary> value_;
};

class ZembPropertyListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};
