#include "ZembKit/core/Support/ZembJSON.hpp"

namespace ZembJSON {

// Invalid UTF-8 in a value is replaced rather than thrown, so a stray byte from outside
// input can never make a whole file unwritable.
std::string pretty(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse(std::string_view text) {
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}  // namespace ZembJSON

namespace ZembJSON {

void throwDecodingError(const nlohmann::json& at, const std::string& message) {
    throw nlohmann::json::other_error::create(599, message, &at);
}

}  // namespace ZembJSON
