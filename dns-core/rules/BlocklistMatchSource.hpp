#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/rules/BlocklistCategory.hpp"

// What caused a block: the user's own list, a downloaded list (by the display name it
// had when it was installed), or a built-in category.
//
// JSON: one key naming the case, whose value holds the payload:
// {"customBlocklist":{}}, {"remoteList":{"name":"…"}}, {"category":{"_0":"ads"}}.
class BlocklistMatchSource {
public:
    enum class Kind { customBlocklist, remoteList, category };

    static BlocklistMatchSource customBlocklist() { return BlocklistMatchSource(CustomBlocklist{}); }
    static BlocklistMatchSource remoteList(std::string name) {
        return BlocklistMatchSource(RemoteList{std::move(name)});
    }
    static BlocklistMatchSource category(BlocklistCategory category) {
        return BlocklistMatchSource(Category{category});
    }

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    // The list name of a remoteList source; empty for the other cases.
    const std::string& remoteListName() const;
    // The category of a category source.
    std::optional<BlocklistCategory> blocklistCategory() const;

    // A remote list's name exactly as stored, a category's title, or "Custom Blocklist".
    std::string localizedLabel(ZembLanguage language) const;

    bool operator==(const BlocklistMatchSource&) const = default;

private:
    struct CustomBlocklist {
        bool operator==(const CustomBlocklist&) const = default;
    };
    struct RemoteList {
        std::string name;
        bool operator==(const RemoteList&) const = default;
    };
    struct Category {
        BlocklistCategory category;
        bool operator==(const Category&) const = default;
    };
    using Payload = std::variant<CustomBlocklist, RemoteList, Category>;

    explicit BlocklistMatchSource(Payload payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

// Decoding counts only the keys that name a case; unless exactly one is present it
// throws a type error reading "Invalid number of keys found, expected one.".
template <>
struct nlohmann::adl_serializer<BlocklistMatchSource> {
    static void to_json(nlohmann::json& json, const BlocklistMatchSource& source);
    static BlocklistMatchSource from_json(const nlohmann::json& json);
};
