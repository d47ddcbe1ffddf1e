#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Support/ZembUnicode.hpp"

// Non-empty trimmed pieces of `text` split at any of `separators`, in order: the lists
// typed into one field (Wi-Fi names, CIDRs).
inline std::vector<std::string> textPieces(std::string_view text, std::string_view separators) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        std::string piece = ZembUnicode::trimmingWhitespaceAndNewlines(text.substr(start, end - start));
        if (!piece.empty())
            result.push_back(std::move(piece));
        start = end + 1;
    }
    return result;
}
