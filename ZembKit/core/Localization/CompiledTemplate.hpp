#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ZembGraphemeBoundaries;

// A catalog template: an English text with numbered placeholders "{0}", "{1}", …
// compiled into its literal pieces, and the translation the values go into.
struct CompiledTemplate {
    // The text before "{0}", between the placeholders, and after the last one.
    std::vector<std::string> sourceLiterals;
    int placeholderCount = 0;
    std::string targetTemplate;
    // Characters in all literals: the least a matching text holds, and the priority.
    int literalWeight = 0;

    // Nothing when the source has no "{0}" or its literals hold fewer than two characters.
    // Placeholders count only in ascending order, each after the one before.
    static std::optional<CompiledTemplate> compile(std::string_view source, std::string_view target);

    // The translation of `text` when it matches; each value is the shortest that lets
    // the next literal be found, without backtracking, and goes in isolated (zembIsolate),
    // so that right-to-left text never reorders it.
    std::optional<std::string> apply(std::string_view text) const;
    std::optional<std::string> apply(std::string_view text, const ZembGraphemeBoundaries& characters) const;

    bool operator==(const CompiledTemplate&) const = default;
};
