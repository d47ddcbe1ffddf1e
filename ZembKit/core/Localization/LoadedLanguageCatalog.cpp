/*
 * Holds the translations of one language and finds the one for a given text. The constructor sorts
 * its input into plain strings, plural forms and compiled templates, and files the templates in
 * buckets by a short key cut from their outer literals. lookup() tries the exact strings first and
 * then only the buckets that the text's own start or end selects. Buckets are sorted once at load,
 * so the first template that matches is the heaviest in its bucket.
 */
#include "ZembKit/core/Localization/LoadedLanguageCatalog.hpp"

#include <algorithm>

#include "ZembKit/core/Localization/ZembParagraphDirection.hpp"
#include "ZembKit/core/Support/ZembGraphemeBoundaries.hpp"

namespace {

std::optional<std::string> applyFirst(const LoadedLanguageCatalog::TemplateIndex& index,
                                      std::string_view bucket, std::string_view en,
                                      const ZembGraphemeBoundaries& characters) {
    const auto found = index.find(bucket);
    if (found == index.end())
        return std::nullopt;
    // The bucket key only narrows the choice; apply() still compares the complete literals.
    for (const CompiledTemplate& compiled : found->second) {
        if (auto result = compiled.apply(en, characters))
            return result;
    }
    return std::nullopt;
}

}  // namespace

LoadedLanguageCatalog::LoadedLanguageCatalog(StringMap strings,
                                             const std::map<std::string, std::string>& templates,
                                             bool rightToLeft)
    : strings(std::move(strings)), rightToLeft(rightToLeft) {
    if (rightToLeft) {
        // The parameter of the same name has been moved from, so the member must be named through
        // this.
        for (auto& [key, text] : this->strings)
            text = ZembParagraphDirection::rightToLeft(text);
    }
    for (const auto& [source, target] : templates) {
        if (target.empty())
            continue;
        // A plural source never becomes an ordinary template: if its target does not parse as
        // plural forms, the entry is dropped.
        if (ZembPluralRules::parse(source)) {
            if (auto forms = ZembPluralRules::parse(target)) {
                if (rightToLeft) {
                    for (auto& [category, form] : *forms)
                        form = ZembParagraphDirection::rightToLeft(form);
                }
                plurals.emplace(source, std::move(*forms));
            }
            continue;
        }
        auto compiled = CompiledTemplate::compile(source, target);
        if (!compiled)
            continue;
        if (rightToLeft)
            compiled->targetTemplate = ZembParagraphDirection::rightToLeft(compiled->targetTemplate);
        const std::string& first = compiled->sourceLiterals.front();
        const std::string& last = compiled->sourceLiterals.back();
        const ZembGraphemeBoundaries firstCharacters(first);
        const ZembGraphemeBoundaries lastCharacters(last);
        if (firstCharacters.count() >= 2) {
            // The key is cut at a character boundary: "Copy {0}" is filed under "Cop", "OK{0}"
            // under "OK". With both outer literals under two characters, as in "{0} of {1}", a
            // template is filed nowhere.
            const std::size_t keyEnd =
                firstCharacters.offset(std::min<std::size_t>(3, firstCharacters.count()));
            // substr() copies the key before push_back() moves away the template that `first`
            // refers into.
            byPrefix[first.substr(0, keyEnd)].push_back(std::move(*compiled));
        } else if (lastCharacters.count() >= 2) {
            const std::size_t keyStart = lastCharacters.offset(
                lastCharacters.count() - std::min<std::size_t>(3, lastCharacters.count()));
            bySuffix[last.substr(keyStart)].push_back(std::move(*compiled));
        }
    }
    auto heaviestFirst = [](const CompiledTemplate& a, const CompiledTemplate& b) {
        return a.literalWeight > b.literalWeight;
    };
    for (auto* index : {&byPrefix, &bySuffix}) {
        // Stable, so templates of equal weight keep the source order of the map they came from.
        for (auto& [bucket, list] : *index)
            std::stable_sort(list.begin(), list.end(), heaviestFirst);
    }
}

const LoadedLanguageCatalog& LoadedLanguageCatalog::empty() {
    static const LoadedLanguageCatalog catalog;
    return catalog;
}

const ZembPluralRules::Forms* LoadedLanguageCatalog::pluralForms(std::string_view key) const {
    const auto found = plurals.find(key);
    // The pointer goes into this catalog, so it must not outlive it.
    return found == plurals.end() ? nullptr : &found->second;
}

std::optional<std::string> LoadedLanguageCatalog::lookup(std::optional<std::string_view> key,
                                                         std::string_view en) const {
    // The key takes precedence over the English text, and an empty translation counts as missing
    // in both lookups.
    if (key) {
        const auto found = strings.find(*key);
        if (found != strings.end() && !found->second.empty())
            return found->second;
    }
    if (const auto found = strings.find(en); found != strings.end() && !found->second.empty())
        return found->second;
    if (byPrefix.empty() && bySuffix.empty())
        return std::nullopt;

    const ZembGraphemeBoundaries characters(en);
    const std::size_t count = characters.count();
    // A match needs two literal characters and a value of at least one. This also keeps the
    // three-character offsets below within the text.
    if (count < 3)
        return std::nullopt;
    // The template was led when loaded; a value at its start may need the mark still.
    const auto filled = [this](std::string text) {
        return rightToLeft ? ZembParagraphDirection::rightToLeft(text) : text;
    };
    if (!byPrefix.empty()) {
        // A three-character bucket wins over a two-character one whatever the weights. "Copy a"
        // probes "Cop" and then "Co", where literals of exactly two characters are filed.
        for (std::size_t length : {3, 2}) {
            if (auto result = applyFirst(byPrefix, en.substr(0, characters.offset(length)), en, characters)) {
                return filled(std::move(*result));
            }
        }
    }
    if (!bySuffix.empty()) {
        for (std::size_t length : {3, 2}) {
            if (auto result =
                    applyFirst(bySuffix, en.substr(characters.offset(count - length)), en, characters)) {
                return filled(std::move(*result));
            }
        }
    }
    return std::nullopt;
}
