#pragma once

#include <Qt>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The modifier keys of a menu entry's key equivalent. Command maps to Ctrl and Option
// to Alt, so "⌘," is Ctrl+, and "⌥⌘H" is Ctrl+Alt+H.
namespace ZembMenuModifiers {
inline constexpr Qt::KeyboardModifiers command = Qt::ControlModifier;
inline constexpr Qt::KeyboardModifiers optionCommand = Qt::ControlModifier | Qt::AltModifier;
inline constexpr Qt::KeyboardModifiers shiftCommand = Qt::ControlModifier | Qt::ShiftModifier;
}  // namespace ZembMenuModifiers

// One entry of a host's menu: a selectable item, a divider or a nested submenu. A plain
// copyable value; its callbacks run on the main thread, as often as the menu needs them.
class ZembMenuElement {
public:
    using TextCallback = std::function<std::string()>;
    using FlagCallback = std::function<bool()>;
    using Action = std::function<void()>;
    using ItemsCallback = std::function<std::vector<ZembMenuElement>()>;

    struct Item {
        TextCallback title;
        std::string keyEquivalent;  // one character; empty means none
        Qt::KeyboardModifiers modifiers;  // ignored without a key equivalent
        std::optional<FlagCallback> isEnabled;  // absent: always enabled
        std::optional<FlagCallback> isHidden;  // absent: always shown; hidden also disables
        bool skipWhenEditingText;  // disabled while a text input has focus
        Action action;
    };
    struct Divider {
        std::optional<FlagCallback> isHidden;
    };
    struct Submenu {
        TextCallback title;  // of the entry and of the nested menu
        ItemsCallback items;  // called again at every opening; the menu is rebuilt from it
    };

    static ZembMenuElement item(TextCallback title, std::string keyEquivalent, Qt::KeyboardModifiers modifiers,
                                std::optional<FlagCallback> isEnabled, std::optional<FlagCallback> isHidden,
                                bool skipWhenEditingText, Action action);
    static ZembMenuElement divider(std::optional<FlagCallback> isHidden);
    static ZembMenuElement submenu(TextCallback title, ItemsCallback items);

    // The interface-language submenu: a system entry naming the language "system" stands
    // for, a divider, then every language by English name; "✓ " marks the chosen one.
    // Choosing an entry stores the preference before `onSelect` receives the language.
    static ZembMenuElement languageSubmenu(std::function<ZembLanguage()> current,
                                           std::function<void(ZembLanguage)> onSelect);

    using Value = std::variant<Item, Divider, Submenu>;
    const Value& value() const { return value_; }

private:
    explicit ZembMenuElement(Value value) : value_(std::move(value)) {}
    Value value_;
};

// One of the host's top-level menus, placed between Edit and Window.
class ZembCustomMenu {
public:
    ZembCustomMenu(ZembMenuElement::TextCallback title, std::vector<ZembMenuElement> elements);
    // A fixed title, the same in every language.
    ZembCustomMenu(std::string title, std::vector<ZembMenuElement> elements);

    const ZembMenuElement::TextCallback& title() const { return title_; }
    const std::vector<ZembMenuElement>& elements() const { return elements_; }

private:
    ZembMenuElement::TextCallback title_;
    std::vector<ZembMenuElement> elements_;
};

// Handlers that replace the standard Edit actions; each is absent by default. A
// can-handler counts only together with its handler; `duplicate` adds an entry.
struct ZembEditMenuOverrides {
    std::optional<ZembMenuElement::Action> undo;
    std::optional<ZembMenuElement::FlagCallback> canUndo;
    std::optional<ZembMenuElement::Action> redo;
    std::optional<ZembMenuElement::FlagCallback> canRedo;
    std::optional<ZembMenuElement::Action> cut;
    std::optional<ZembMenuElement::Action> copy;
    std::optional<ZembMenuElement::Action> paste;
    std::optional<ZembMenuElement::Action> duplicate;
    std::optional<ZembMenuElement::Action> selectAll;
};
