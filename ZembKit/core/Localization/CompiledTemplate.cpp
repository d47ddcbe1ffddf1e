/*
 * Turns a source text with numbered placeholders into literal pieces, then matches finished texts
 * against those pieces to recover the values and put them into the translation. compile() runs
 * once per template, and apply() runs for each candidate text. Searches work on bytes, but a hit
 * counts only where it starts and ends on character boundaries, so a literal never matches part of
 * a combined character.
 */
#include "ZembKit/core/Localization/CompiledTemplate.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

namespace {

std::string placeholder(int index) {
    return "{" + ZembNumberFormat::integer(index) + "}";
}

// The first occurrence of `needle` in text[from, to) that starts and ends on character
// boundaries.
std::optional<std::size_t> find(std::string_view text, std::string_view needle, std::size_t from,
                                std::size_t to, const ZembGraphemeBoundaries& characters) {
    std::size_t at = from;
    while (at + needle.size() <= to) {
        at = text.find(needle, at);
        // text.find() looks beyond `to`, so a hit that reaches into the closing literal has to be
        // refused here.
        if (at == std::string_view::npos || at + needle.size() > to)
            return std::nullopt;
        if (characters.isBoundary(at) && characters.isBoundary(at + needle.size()))
            return at;
        // Moves on by one byte only, because the next valid hit may overlap the rejected one.
        ++at;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CompiledTemplate> CompiledTemplate::compile(std::string_view source, std::string_view target) {
    std::vector<std::string> literals;
    std::size_t cursor = 0;
    // "Copy {0} of {1}" gives "Copy ", " of " and "", so two placeholders and a weight of 9. The
    // first missing number ends the loop: in "{0} and {2}" the "{2}" stays literal text.
    for (int n = 0;; ++n) {
        const std::string marker = placeholder(n);
        const std::size_t found = source.find(marker, cursor);
        if (found == std::string_view::npos)
            break;
        literals.emplace_back(source.substr(cursor, found - cursor));
        cursor = found + marker.size();
    }
    if (literals.empty())
        return std::nullopt;
    literals.emplace_back(source.substr(cursor));
    std::size_t weight = 0;
    for (const std::string& literal : literals)
        weight += ZembGraphemeBoundaries::characterCount(literal);
    if (weight < 2)
        return std::nullopt;
    CompiledTemplate compiled;
    compiled.placeholderCount = static_cast<int>(literals.size() - 1);
    compiled.sourceLiterals = std::move(literals);
    compiled.targetTemplate = std::string(target);
    compiled.literalWeight = static_cast<int>(weight);
    return compiled;
}

std::optional<std::string> CompiledTemplate::apply(std::string_view text) const {
    return apply(text, ZembGraphemeBoundaries(text));
}

std::optional<std::string> CompiledTemplate::apply(std::string_view text,
                                                   const ZembGraphemeBoundaries& characters) const {
    // Cheap early exit before any comparison of text.
    if (characters.count() < static_cast<std::size_t>(literalWeight))
        return std::nullopt;
    const std::string& first = sourceLiterals.front();
    const std::string& last = sourceLiterals.back();
    if (!first.empty() && !(text.starts_with(first) && characters.isBoundary(first.size())))
        return std::nullopt;
    if (!last.empty() && !(text.ends_with(last) && characters.isBoundary(text.size() - last.size()))) {
        return std::nullopt;
    }
    const std::size_t low = first.size();
    // The first test keeps the unsigned subtraction from wrapping; the second refuses a text whose
    // opening and closing literals would overlap.
    if (text.size() < last.size() || text.size() - last.size() < low)
        return std::nullopt;
    const std::size_t high = text.size() - last.size();

    std::vector<std::string_view> values;
    std::size_t position = low;
    for (std::size_t i = 1; i + 1 < sourceLiterals.size(); ++i) {
        const std::string& literal = sourceLiterals[i];
        // Two adjacent placeholders leave nothing to show where one value ends.
        if (literal.empty())
            return std::nullopt;
        const auto found = find(text, literal, position, high, characters);
        if (!found || *found == position)
            return std::nullopt;
        values.push_back(text.substr(position, *found - position));
        position = *found + literal.size();
    }
    // The last value takes all that remains, and like the others it may not be empty. "Copy a of b
    // of c" yields "a" and "b of c".
    if (position >= high)
        return std::nullopt;
    values.push_back(text.substr(position, high - position));

    return zembIsolatedTemplate(targetTemplate, values);
}
