#pragma once

#include <QMenu>
#include <QKeySequence>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"
#include "ZembKit/ui/Shell/ZembMenuElement.hpp"

class QAction;
class QWidget;

// What the launcher and the controller are built from: everything the host owns.
struct ZembAppMenuOptions {
    std::string appName;
    std::function<ZembLanguage()> language;
    std::optional<ZembMenuElement::TextCallback> settingsTitle;  // ignored without onOpenSettings
    std::optional<ZembMenuElement::Action> onOpenSettings;
    std::vector<ZembMenuElement> fileMenuItems;  // empty: no File menu
    std::optional<ZembEditMenuOverrides> editOverrides;
    std::vector<ZembCustomMenu> customMenus;
    std::string closeWindowKeyEquivalent = "w";  // empty: none
    Qt::KeyboardModifiers closeWindowModifiers = ZembMenuModifiers::command;
};

// Builds the suite's menu bar (application menu, File, Edit, the host's menus, Window)
// and keeps it current: titles are callbacks run again whenever a menu opens, so the bar
// follows the interface language without being rebuilt. Host entries are found again by
// their QAction and run through one dispatcher. Main thread only.
class ZembAppMenuController : public QObject {
    Q_OBJECT

public:
    // Opens the feedback form for (application name, version, language); the kind is
    // always a feature idea.
    using FeedbackOpener = std::function<void(const std::string& appName, const ZembAppVersion& version,
                                              ZembLanguage language)>;

    explicit ZembAppMenuController(ZembAppMenuOptions options, FeedbackOpener feedbackOpener = {});
    ~ZembAppMenuController() override;

    // The untitled menu bar; a window takes it with QMainWindow::setMenuBar (and then owns it).
    QMenuBar* mainMenu() const { return mainMenu_; }
    QMenu* windowsMenu() const { return windowsMenu_; }
    void setFeedbackOpener(FeedbackOpener opener) { feedbackOpener_ = std::move(opener); }

    // What runs at a menu's aboutToShow, at a bound entry's check and at its trigger.
    // A shortcut fires without its menu opening: the dispatcher runs the hidden and
    // enabled tests again, and between openings every entry stays shown and enabled so
    // that its shortcut reaches the dispatcher.
    bool validateMenuItem(QAction* item);
    void menuNeedsUpdate(QMenu* menu);
    void handleMenuAction(QAction* item);

    // A QLineEdit, QTextEdit or QPlainTextEdit (or a widget inside one) has keyboard focus.
    static bool isTextInputFocused();
    static QWidget* focusedTextInput();

    struct MapSizes {
        std::size_t itemBindings, hiddenChecks, titleUpdaters, menuTitleUpdaters, dynamicSubmenuBuilders;
        bool operator==(const MapSizes&) const = default;
    };
    MapSizes mapSizes() const;

protected:
    // Decides, before Qt matches a pressed key to a shortcut, whether one of the bar's
    // entries acts on it; when none does, the key goes to the focused widget.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class StandardAction { none, undo, redo, cut, copy, paste, selectAll, hide, hideOthers, showAll, quit,
                                minimize, closeWindow, bringAllToFront };
    struct ItemBinding {
        ZembMenuElement::TextCallback title;
        std::optional<ZembMenuElement::FlagCallback> isEnabled;
        std::optional<ZembMenuElement::FlagCallback> isHidden;
        bool skipWhenEditingText = false;
        ZembMenuElement::Action action;
        // A replaced Edit entry: while text is focused this standard action goes to it.
        StandardAction passThrough = StandardAction::none;
    };

    QMenu* newMenu(const QString& title);
    QAction* addTopLevel(QMenu* menu);
    ZembMenuElement::TextCallback localized(std::string en, std::string tr) const;
    QAction* addStandard(QMenu* menu, ZembMenuElement::TextCallback title, std::string_view key,
                         Qt::KeyboardModifiers modifiers, StandardAction standard);
    QAction* addBound(QMenu* menu, ItemBinding binding, std::string_view key, Qt::KeyboardModifiers modifiers);
    void populateApplicationMenu(QMenu* menu);
    void populateEditMenu(QMenu* menu, const std::optional<ZembEditMenuOverrides>& overrides);
    void populateWindowMenu(QMenu* menu);
    void appendElements(const std::vector<ZembMenuElement>& elements, QMenu* menu);
    void unregisterBindings(QMenu* menu);
    void openFeedback();
    void performStandard(StandardAction standard);
    void relistWindows();
    void reopenShortcuts(QMenu* menu);
    static bool allowsRun(const ItemBinding& binding);
    bool actsOnShortcut(QAction* item) const;
    bool routeShortcut(const QKeySequence& pressed);
    void collectShortcutHolders(QWidget* menu, const QKeySequence& pressed, std::vector<QAction*>& found) const;
    // The key of a standard Edit entry; none for the other standard entries.
    static std::optional<QKeySequence::StandardKey> editKey(StandardAction standard);
    // A text input, a list or a selectable label with focus answers the Edit entry.
    static bool focusedWidgetAnswers(StandardAction standard);

    ZembAppMenuOptions options_;
    FeedbackOpener feedbackOpener_;
    QPointer<QMenuBar> mainMenu_;
    QPointer<QMenu> windowsMenu_;
    std::unordered_map<QAction*, ItemBinding> itemBindings_;
    std::unordered_map<QAction*, ZembMenuElement::FlagCallback> hiddenChecks_;
    std::unordered_map<QAction*, ZembMenuElement::TextCallback> titleUpdaters_;
    std::unordered_map<QMenu*, ZembMenuElement::TextCallback> menuTitleUpdaters_;
    std::unordered_map<QMenu*, ZembMenuElement::ItemsCallback> dynamicSubmenuBuilders_;
    std::unordered_map<QAction*, StandardAction> standardActions_;
    std::vector<QPointer<QWidget>> hiddenByUs_;
    QAction* windowListStart_ = nullptr;
};
