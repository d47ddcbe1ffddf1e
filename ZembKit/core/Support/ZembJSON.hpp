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
