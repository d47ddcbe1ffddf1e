/*
 * Reads the payload of a match source, gives its label for display and converts it to and from
 * JSON. The variant's active alternative decides the kind, which in turn picks the JSON key, and
 * decoding goes the other way, from the one known key to the matching factory.
 */
#include "dns-core/rules/BlocklistMatchSource.hpp"

#include <array>

#include "ZembKit/core/Localization/ZembText.hpp"

namespace {
// Indexed by Kind, so the order must follow the enum and the variant's alternatives. The names are
// also the JSON keys, so renaming one makes JSON written before unreadable.
constexpr std::array<const char*, 3> caseNames = {"customBlocklist", "remoteList", "category"};
}  // namespace

const std::string& BlocklistMatchSource::remoteListName() const {
    // Static, so that the reference returned for the other kinds stays valid.
    static const std::string none;
    if (const auto* remote = std::get_if<RemoteList>(&payload_))
        return remote->name;
    return none;
}

std::optional<BlocklistCategory> BlocklistMatchSource::blocklistCategory() const {
    if (const auto* category = std::get_if<Category>(&payload_))
        return category->category;
    return std::nullopt;
}

std::string BlocklistMatchSource::localizedLabel(ZembLanguage language) const {
    switch (kind()) {
        case Kind::customBlocklist:
            return zembText("Custom Blocklist", "Özel Engelleme Listesi", std::nullopt, language);
        case Kind::remoteList:
            return remoteListName();
        case Kind::category:
            // The optional holds a value here, since kind() and blocklistCategory() read the same
            // variant.
            return blocklistCategory()->localizedTitle(language);
    }
    return {};
}

void nlohmann::adl_serializer<BlocklistMatchSource>::to_json(nlohmann::json& json,
                                                             const BlocklistMatchSource& source) {
    nlohmann::json payload = nlohmann::json::object();
    if (source.kind() == BlocklistMatchSource::Kind::remoteList)
        payload["name"] = source.remoteListName();
    if (source.kind() == BlocklistMatchSource::Kind::category)
        payload["_0"] = *source.blocklistCategory();
    json = nlohmann::json::object();
    json[caseNames[static_cast<std::size_t>(source.kind())]] = std::move(payload);
}

BlocklistMatchSource nlohmann::adl_serializer<BlocklistMatchSource>::from_json(const nlohmann::json& json) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + json.type_name(), &json);
    const char* found = nullptr;
    int count = 0;
    // Keys that name no case are passed over, so extra ones do not make decoding fail.
    for (const char* name : caseNames) {
        if (json.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1)
        throw nlohmann::json::type_error::create(302, "Invalid number of keys found, expected one.", &json);
    // The payload must be an object even for customBlocklist, whose content is not read. A missing
    // "name" or "_0" makes at() throw below.
    const nlohmann::json& payload = json.at(found);
    if (!payload.is_object())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be object, but is ") + payload.type_name(), &payload);
    std::string_view kind = found;
    if (kind == "remoteList")
        return BlocklistMatchSource::remoteList(payload.at("name").get<std::string>());
    if (kind == "category")
        return BlocklistMatchSource::category(payload.at("_0").get<BlocklistCategory>());
    return BlocklistMatchSource::customBlocklist();
}
