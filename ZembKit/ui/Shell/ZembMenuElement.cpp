/*
 * Builds menu entries as plain values: each factory moves its callbacks into the matching variant
 * alternative and calls none of them. languageSubmenu() is composed from the other factories, and
 * its items callback makes a new list on every call, so labels and mark follow the language and
 * preference of that moment. Its choices go through ZembLanguageChoice.
 */
#include "ZembKit/ui/Shell/ZembMenuElement.hpp"

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembLanguageChoice.hpp"

namespace {

// An Item has no checked state, so the mark is put in front of the title itself.
constexpr std::string_view checkMark = "\u2713 ";

}  // namespace

ZembMenuElement ZembMenuElement::item(TextCallback title, std::string keyEquivalent, Qt::KeyboardModifiers modifiers,
                                      std::optional<FlagCallback> isEnabled, std::optional<FlagCallback> isHidden,
                                      bool skipWhenEditingText, Action action) {
    return ZembMenuElement(Item{std::move(title), std::move(keyEquivalent), modifiers, std::move(isEnabled),
                                std::move(isHidden), skipWhenEditingText, std::move(action)});
}

ZembMenuElement ZembMenuElement::divider(std::optional<FlagCallback> isHidden) {
    return ZembMenuElement(Divider{std::move(isHidden)});
}

ZembMenuElement ZembMenuElement::submenu(TextCallback title, ItemsCallback items) {
    return ZembMenuElement(Submenu{std::move(title), std::move(items)});
}

ZembMenuElement ZembMenuElement::languageSubmenu(std::function<ZembLanguage()> current,
                                                 std::function<void(ZembLanguage)> onSelect) {
    // Both callbacks outlive this call and so hold copies of `current`. They call it unchecked: it
    // must not be empty.
    auto title = [current] { return zembText("Language", "Dil", std::nullopt, current()); };
    auto items = [current, onSelect] {
        // Read once per list, so that the system label and the mark agree on the same language.
        const ZembLanguage shown = current();
        const bool followsSystem = ZembLanguage::isFollowingSystem();
        auto entry = [](std::string text, Action action) {
            // The title can be fixed text because the whole list is rebuilt; the modifier has no
            // effect beside an empty key equivalent.
            return ZembMenuElement::item([text] { return text; }, "", ZembMenuModifiers::command, std::nullopt,
                                         std::nullopt, false, std::move(action));
        };
        std::vector<ZembMenuElement> list;
        const std::string systemLabel = ZembLanguageChoice::systemEntryLabel(shown);
        list.push_back(entry(followsSystem ? std::string(checkMark) + systemLabel : systemLabel,
                             [onSelect] { ZembLanguageChoice::chooseSystem(onSelect); }));
        list.push_back(ZembMenuElement::divider(std::nullopt));
        for (ZembLanguage language : ZembLanguage::sortedCases()) {
            const bool marked = !followsSystem && language == shown;
            // No `between` step is needed: this menu keeps no flag of its own and asks
            // ZembLanguage again for the next list.
            list.push_back(entry((marked ? std::string(checkMark) : std::string()) + language.displayName(),
                                 [language, onSelect] { ZembLanguageChoice::chooseLanguage(language, {}, onSelect); }));
        }
        return list;
    };
    return submenu(std::move(title), std::move(items));
}

ZembCustomMenu::ZembCustomMenu(ZembMenuElement::TextCallback title, std::vector<ZembMenuElement> elements)
    : title_(std::move(title)), elements_(std::move(elements)) {}

// Wraps the string in a callback, so title() has one type whichever constructor was used.
ZembCustomMenu::ZembCustomMenu(std::string title, std::vector<ZembMenuElement> elements)
    : title_([title = std::move(title)] { return title; }), elements_(std::move(elements)) {}
