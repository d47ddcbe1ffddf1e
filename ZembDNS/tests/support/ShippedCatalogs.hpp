#pragma once

// The catalogs that ship with the kit as the programs read them: the build tree's copy in
// share/ZembKit/Localizations beside bin/ (the test programs depend on that copy being
// made). Tests take the expected texts from the files, not from the code under test.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Localization/ZembParagraphDirection.hpp"

namespace ShippedCatalogs {

inline std::filesystem::path folder() {
    return std::filesystem::path(ZEMB_BINARY_DIR) / "share" / "ZembKit" / "Localizations";
}

// The language's plain JSON catalog, when one ships.
inline std::optional<std::filesystem::path> file(ZembLanguage language) {
    const std::filesystem::path path = folder() / (std::string(language.rawValue()) + ".json");
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? std::optional(path) : std::nullopt;
}

// The catalog's translation of an English text as the program shows it: the pack's "strings"
// entry, or the flat map's, led in a right-to-left language by the mark that makes a text
// beginning with a Latin word a right-to-left paragraph; none when the file, or the entry, is
// missing or empty.
inline std::optional<std::string> translation(ZembLanguage language, std::string_view en) {
    const auto path = file(language);
    if (!path)
        return std::nullopt;
    std::ifstream in(*path);
    const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const nlohmann::json& strings = document.contains("strings") ? document["strings"] : document;
    const auto found = strings.find(std::string(en));
    if (found == strings.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    const std::string text = found->get<std::string>();
    return language.isRTL() ? ZembParagraphDirection::rightToLeft(text) : text;
}

}  // namespace ShippedCatalogs
