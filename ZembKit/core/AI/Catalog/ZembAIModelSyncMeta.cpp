/*
 * Converts the sync record between JSON text and its struct, and the catalog origin to and from
 * its text. Reading parses first and then decodes the fields; writing encodes the fields and then
 * formats them.
 */
#include "ZembKit/core/AI/Catalog/ZembAIModelSyncMeta.hpp"

#include "ZembKit/core/Support/ZembJSON.hpp"

namespace {

constexpr std::array<std::pair<ZembAICatalogOrigin, std::string_view>, 3> originTexts{{
    {ZembAICatalogOrigin::remote, "remote"},
    {ZembAICatalogOrigin::localCache, "localCache"},
    {ZembAICatalogOrigin::bundled, "bundled"},
}};

}  // namespace

std::string_view rawValue(ZembAICatalogOrigin origin) {
    for (const auto& [value, text] : originTexts) {
        if (value == origin)
            return text;
    }
    return {};
}

std::optional<ZembAICatalogOrigin> fromRaw(std::type_identity<ZembAICatalogOrigin>, std::string_view text) {
    for (const auto& [value, raw] : originTexts) {
        if (raw == text)
            return value;
    }
    return std::nullopt;
}

ZembAIModelSyncMeta ZembAIModelSyncMeta::decode(std::string_view text) {
    std::optional<nlohmann::json> json = ZembJSON::parse(text, 64);
    // Malformed text and excessive nesting both arrive as an empty result, hence the single
    // message.
    if (!json)
        throw ZembAICatalogDecodingError("", "The data is not JSON or nests too deeply.");
    return ZembAICatalogValue::decodeRecord<ZembAIModelSyncMeta>(*json);
}

nlohmann::ordered_json ZembAIModelSyncMeta::encoded() const {
    return ZembAICatalogValue::encodeValue(*this);
}

// The encoded form is an ordered_json, which keeps insertion order, so it is dumped and parsed
// again into the sorting type. In the file "catalogVersion" thus precedes "etag", though the
// record lists it later.
std::string ZembAIModelSyncMeta::fileText() const {
    // nlohmann::json keeps its keys sorted.
    return ZembJSON::pretty(nlohmann::json::parse(encoded().dump()));
}
