#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The JSON forms the system writes: keys sorted (nlohmann::json keeps objects in a
// sorted map), pretty with two spaces for files people read, compact for lines.
namespace ZembJSON {

std::string pretty(const nlohmann::json& value);
std::string compact(const nlohmann::json& value);
// Nothing when the text is not JSON; never throws.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace ZembJSON

namespace ZembJSON {

// A decoded value outside its type's domain (an unknown raw value, a malformed UUID,
// a number out of range): nlohmann's other_error, so one catch of
// nlohmann::json::exception covers every decoding failure.
[[noreturn]] void throwDecodingError(const nlohmann::json& at, const std::string& message);

}  // namespace ZembJSON
