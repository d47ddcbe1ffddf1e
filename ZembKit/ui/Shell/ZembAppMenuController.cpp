/*
 * Builds a menu bar from the options and keeps it current through maps, keyed by action or menu,
 * that hold the titles, checks and actions behind the entries. Opening a menu refreshes its
 * entries from the maps, or rebuilds it if it has a builder; closing it shows and enables them
 * again so their shortcuts can fire. Shortcut keys first pass an application-wide event filter,
 * which leaves one live holder of the key or hands it to the focused widget. Registered entries
 * must leave the maps before their actions are deleted.
 */
#include "ZembKit/ui/Shell/ZembAppMenuController.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/ui/Shell/ZembFeedbackServiceDesktop.hpp"
#include "ZembKit/ui/Shell/ZembMenuScrolling.hpp"
#include "ZembKit/ui/Shell/ZembPlainMenuText.hpp"

namespace {

// A callback that was never set gives an empty title instead of being called.
QString titleText(const ZembMenuElement::TextCallback& title) {
    return zembPlainMenuText(title ? title() : std::string());
}

// "z" with Command is Ctrl+Z; a key's Qt code is its upper-case character.
QKeySequence keySequence(std::string_view key, Qt::KeyboardModifiers modifiers) {
    const QString text = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    if (text.isEmpty())
        return {};
    // Only the first UTF-16 unit counts: "z" becomes Z, 0x5A, which equals Qt::Key_Z, while ","
    // has no upper case and stays 0x2C, Qt::Key_Comma.
    const QChar character = text.at(0).toUpper();
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(character.unicode())));
}

void setKey(QAction* action, std::string_view key, Qt::KeyboardModifiers modifiers) {
    // An entry with no key keeps an empty shortcut, which collectShortcutHolders() passes over.
    if (key.empty())
        return;
    action->setShortcut(keySequence(key, modifiers));
    // The menu bar serves every window of the program, as one application-wide bar would.
    action->setShortcutContext(Qt::ApplicationShortcut);
}

// Widgets and actions may be touched from the GUI thread only, so a call from another thread is
// logged and dropped. Needs a live application object, whose thread is the one compared with.
bool onMainThread(const char* entry) {
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return true;
    qCritical("ZembAppMenuController::%s called off the main thread; ignored", entry);
    return false;
}

// The window a Window-menu key acts on. QApplication's active window lags behind the window
// system's focus window when the focus comes back while a popup is still closing (a
// language chosen from a menu, then Ctrl+W at once): Qt then drops the change, yet still
// matches the key's shortcut through the focus window, which is the one to act on.
QWidget* focusedProgramWindow() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    QWindow* focused = QGuiApplication::focusWindow();
    if (!focused || !focused->isActive())
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == focused)
            return widget;
    return nullptr;
}

// The program's own windows, as the Window and application menus see them.
std::vector<QWidget*> programWindows() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // Dialogs and tool windows pass this test, so hiding and Bring All to Front reach them
        // too; open menus are Qt::Popup and drop out.
        if (!widget->isWindow() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
            continue;
        // The tray icon's XEmbed window is the icon, not a window of the program: hiding
        // it would take the icon away for the rest of the session.
        if (widget->inherits("QSystemTrayIconSys"))
            continue;
        windows.push_back(widget);
    }
    return windows;
}

}  // namespace

// The order of the addTopLevel() calls is the order of the bar: application, File if it has items,
// Edit, the custom menus, Window. routeShortcut() walks the bar in that order, so it also decides
// which of two entries with the same key wins.
ZembAppMenuController::ZembAppMenuController(ZembAppMenuOptions options, FeedbackOpener feedbackOpener)
    : options_(std::move(options)), feedbackOpener_(std::move(feedbackOpener)) {
    // The title callbacks copy this language callback when they are made, so the default has to be
    // in place before the first call of localized(); a later assignment would not reach them.
    if (!options_.language)
        options_.language = [] { return ZembLanguage::current(); };
    // Made without a parent. A window that takes the bar with setMenuBar() becomes its parent and
    // owner, which is what the destructor tests.
    mainMenu_ = new QMenuBar();
    windowsMenu_ = newMenu(titleText(localized("Window", "Pencere")));

    // The application name is the same in each language, so this menu gets no title updater.
    QMenu* applicationMenu = newMenu(zembPlainMenuText(options_.appName));
    addTopLevel(applicationMenu);
    populateApplicationMenu(applicationMenu);

    if (!options_.fileMenuItems.empty()) {
        auto title = localized("File", "Dosya");
        QMenu* fileMenu = newMenu(titleText(title));
        menuTitleUpdaters_[fileMenu] = title;
        appendElements(options_.fileMenuItems, fileMenu);
        addTopLevel(fileMenu);
    }

    // The menu's name, which many languages word apart from the verb on an Edit button.
    ZembMenuElement::TextCallback editTitle = [language = options_.language] {
        return zembText("Edit", "Düzen", "Edit (menu)", language());
    };
    QMenu* editMenu = newMenu(titleText(editTitle));
    menuTitleUpdaters_[editMenu] = editTitle;
    populateEditMenu(editMenu, options_.editOverrides);
    addTopLevel(editMenu);

    for (const ZembCustomMenu& custom : options_.customMenus) {
        QMenu* menu = newMenu(titleText(custom.title()));
        menuTitleUpdaters_[menu] = custom.title();
        // The elements of a top-level custom menu are read once, here. Later openings refresh the
        // texts and states of these entries but do not ask for a new list; only submenus inside it
        // are rebuilt.
        appendElements(custom.elements(), menu);
        addTopLevel(menu);
    }

    auto windowTitle = localized("Window", "Pencere");
    windowsMenu_->setTitle(titleText(windowTitle));
    menuTitleUpdaters_[windowsMenu_] = windowTitle;
    populateWindowMenu(windowsMenu_);
    addTopLevel(windowsMenu_);

    // A filter on the application object sees an event before its receiver does, so
    // routeShortcut() can set up the actions before Qt looks the key up. QObject's destructor
    // takes the filter off again.
    qApp->installEventFilter(this);
}

ZembAppMenuController::~ZembAppMenuController() {
    // A bar no window adopted is still ours.
    if (mainMenu_ && !mainMenu_->parent())
        delete mainMenu_.data();
}

// Parented to the bar, so the menu goes when the bar is deleted. The two connections form a cycle:
// states are set for display as the menu opens and reset for the shortcuts as it closes.
QMenu* ZembAppMenuController::newMenu(const QString& title) {
    auto* menu = new QMenu(title, mainMenu_);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
    connect(menu, &QMenu::aboutToHide, this, [this, menu] { reopenShortcuts(menu); });
    return menu;
}

QAction* ZembAppMenuController::addTopLevel(QMenu* menu) {
    return mainMenu_->addMenu(menu);
}

// Gives a callback rather than a string, so each refresh looks the text up in the language of that
// moment. It owns copies of both strings and of the language callback and does not depend on this
// object's lifetime.
ZembMenuElement::TextCallback ZembAppMenuController::localized(std::string en, std::string tr) const {
    return [en = std::move(en), tr = std::move(tr), language = options_.language] {
        return zembText(en, tr, std::nullopt, language());
    };
}

// A standard entry is registered in titleUpdaters_ and standardActions_, not in itemBindings_.
// Other methods tell the two kinds of entry apart by the map they find it in.
QAction* ZembAppMenuController::addStandard(QMenu* menu, ZembMenuElement::TextCallback title, std::string_view key,
                                            Qt::KeyboardModifiers modifiers, StandardAction standard) {
    auto* action = new QAction(titleText(title), menu);
    setKey(action, key, modifiers);
    titleUpdaters_[action] = std::move(title);
    standardActions_[action] = standard;
    connect(action, &QAction::triggered, this, [this, standard] { performStandard(standard); });
    menu->addAction(action);
    return action;
}

QAction* ZembAppMenuController::addBound(QMenu* menu, ItemBinding binding, std::string_view key,
                                         Qt::KeyboardModifiers modifiers) {
    auto* action = new QAction(titleText(binding.title), menu);
    setKey(action, key, modifiers);
    if (binding.isHidden)
        action->setVisible(!(*binding.isHidden)());
    // The connection carries just the action; handleMenuAction() looks the binding up when
    // triggered, so an entry no longer in the map does nothing.
    connect(action, &QAction::triggered, this, [this, action] { handleMenuAction(action); });
    // Moved from only now, after the title and the hidden check above have been read.
    itemBindings_[action] = std::move(binding);
    menu->addAction(action);
    return action;
}

void ZembAppMenuController::populateApplicationMenu(QMenu* menu) {
    if (options_.onOpenSettings) {
        auto title = options_.settingsTitle ? *options_.settingsTitle : localized("Settings…", "Ayarlar…");
        addBound(menu, ItemBinding{title, std::nullopt, std::nullopt, false, *options_.onOpenSettings, StandardAction::none}, ",",
                 ZembMenuModifiers::command);
        menu->addSeparator();
    }
    addBound(menu,
             ItemBinding{localized("Send Feedback & Ideas…", "Geri Bildirim & Fikir Gönder…"), std::nullopt,
                         std::nullopt, false, [this] { openFeedback(); }, StandardAction::none},
             "", {});
    menu->addSeparator();
    // The name is filled into both language templates now; a refresh only chooses between the
    // finished texts.
    const std::string& name = options_.appName;
    addStandard(menu,
                localized(zembTemplate("Hide {0}", {name}), zembTemplate("{0} Uygulamasını Gizle", {name})),
                "h", ZembMenuModifiers::command, StandardAction::hide);
    addStandard(menu, localized("Hide Others", "Diğerlerini Gizle"), "h", ZembMenuModifiers::optionCommand,
                StandardAction::hideOthers);
    addStandard(menu, localized("Show All", "Tümünü Göster"), "", {}, StandardAction::showAll);
    menu->addSeparator();
    addStandard(menu,
                localized(zembTemplate("Quit {0}", {name}), zembTemplate("{0} Uygulamasından Çık", {name})),
                "q", ZembMenuModifiers::command, StandardAction::quit);
}

// Walks one table whose member pointers pick the override field for each row. If the overrides set
// only `duplicate`, Undo, Redo, Cut, Copy, Paste and Select All become standard entries and
// Duplicate a bound one; without overrides the Duplicate row adds nothing.
void ZembAppMenuController::populateEditMenu(QMenu* menu, const std::optional<ZembEditMenuOverrides>& overrides) {
    struct Entry {
        std::string en, tr, key;
        Qt::KeyboardModifiers modifiers;
        StandardAction standard;
        std::optional<ZembMenuElement::Action> ZembEditMenuOverrides::*handler;
        std::optional<ZembMenuElement::FlagCallback> ZembEditMenuOverrides::*canHandler;
    };
    const Entry entries[] = {
        {"Undo", "Geri Al", "z", ZembMenuModifiers::command, StandardAction::undo, &ZembEditMenuOverrides::undo,
         &ZembEditMenuOverrides::canUndo},
        {"Redo", "Yinele", "z", ZembMenuModifiers::shiftCommand, StandardAction::redo, &ZembEditMenuOverrides::redo,
         &ZembEditMenuOverrides::canRedo},
        {"", "", "", {}, StandardAction::none, nullptr, nullptr},
        {"Cut", "Kes", "x", ZembMenuModifiers::command, StandardAction::cut, &ZembEditMenuOverrides::cut, nullptr},
        {"Copy", "Kopyala", "c", ZembMenuModifiers::command, StandardAction::copy, &ZembEditMenuOverrides::copy,
         nullptr},
        {"Paste", "Yapıştır", "v", ZembMenuModifiers::command, StandardAction::paste, &ZembEditMenuOverrides::paste,
         nullptr},
        {"Duplicate", "Çoğalt", "d", ZembMenuModifiers::command, StandardAction::none,
         &ZembEditMenuOverrides::duplicate, nullptr},
        {"Select All", "Tümünü Seç", "a", ZembMenuModifiers::command, StandardAction::selectAll,
         &ZembEditMenuOverrides::selectAll, nullptr},
    };
    for (const Entry& entry : entries) {
        // A null member pointer marks the separator row, and must be caught before the pointer is
        // applied to the overrides below.
        if (!entry.handler) {
            menu->addSeparator();
            continue;
        }
        const std::optional<ZembMenuElement::Action> handler =
            overrides ? (*overrides).*entry.handler : std::optional<ZembMenuElement::Action>();
        auto title = localized(entry.en, entry.tr);
        if (!handler) {
            // Duplicate has no standard form: without its handler there is no entry.
            if (entry.standard != StandardAction::none)
                addStandard(menu, title, entry.key, entry.modifiers, entry.standard);
            continue;
        }
        ItemBinding binding{title, std::nullopt, std::nullopt, false, *handler, StandardAction::none};
        if (entry.standard != StandardAction::none) {
            // A focused text input keeps its own undo, clipboard and selection.
            binding.passThrough = entry.standard;
            // Focus is tested when the entry is triggered, as it may have moved since the menu was
            // built. Duplicate, whose row has StandardAction::none, is not wrapped and runs its
            // handler even with a text input focused.
            binding.action = [this, run = *handler, standard = entry.standard] {
                if (focusedTextInput()) {
                    performStandard(standard);
                } else if (run) {
                    run();
                }
            };
        }
        if (entry.canHandler) {
            // Reaching this line means a handler was found, so `overrides` holds a value.
            auto can = (*overrides).*entry.canHandler;
            // Text focus is asked first: the entry stays enabled even if canUndo says no, because
            // the input has its own undo history. Without a canUndo the entry is enabled as well.
            binding.isEnabled = [can] { return isTextInputFocused() || !can || !*can || (*can)(); };
        }
        addBound(menu, std::move(binding), entry.key, entry.modifiers);
    }
}

void ZembAppMenuController::populateWindowMenu(QMenu* menu) {
    addStandard(menu, localized("Minimize", "Küçült"), "m", ZembMenuModifiers::command, StandardAction::minimize);
    addStandard(menu, localized("Close Window", "Pencereyi Kapat"), options_.closeWindowKeyEquivalent,
                options_.closeWindowModifiers, StandardAction::closeWindow);
    menu->addSeparator();
    // Also marks the end of the fixed entries: relistWindows() removes whatever follows it, so it
    // has to be the last one added here.
    windowListStart_ = addStandard(menu, localized("Bring All to Front", "Tümünü Öne Getir"), "", {},
                                   StandardAction::bringAllToFront);
}

// Only adds, so a menu that is to be refilled must be emptied first, as menuNeedsUpdate() does.
// Submenus are filled by recursion right away, which gives their entries working shortcuts before
// the submenu is first opened.
void ZembAppMenuController::appendElements(const std::vector<ZembMenuElement>& elements, QMenu* menu) {
    for (const ZembMenuElement& element : elements) {
        if (const auto* item = std::get_if<ZembMenuElement::Item>(&element.value())) {
            addBound(menu, ItemBinding{item->title, item->isEnabled, item->isHidden, item->skipWhenEditingText,
                                       item->action, StandardAction::none},
                     item->keyEquivalent, item->modifiers);
        } else if (const auto* divider = std::get_if<ZembMenuElement::Divider>(&element.value())) {
            QAction* separator = menu->addSeparator();
            if (divider->isHidden && *divider->isHidden) {
                separator->setVisible(!(*divider->isHidden)());
                // Kept apart from itemBindings_, so reopenShortcuts() leaves a hidden divider
                // hidden when the menu closes.
                hiddenChecks_[separator] = *divider->isHidden;
            }
        } else if (const auto* submenu = std::get_if<ZembMenuElement::Submenu>(&element.value())) {
            auto* nested = new QMenu(titleText(submenu->title), menu);
            // A built list can be long (the 38 entries of the language submenu).
            zembMakeMenuScroll(nested);
            connect(nested, &QMenu::aboutToShow, this, [this, nested] { menuNeedsUpdate(nested); });
            connect(nested, &QMenu::aboutToHide, this, [this, nested] { reopenShortcuts(nested); });
            menuTitleUpdaters_[nested] = submenu->title;
            // Being listed here is what makes menuNeedsUpdate() rebuild the submenu at each
            // opening instead of refreshing its entries in place.
            dynamicSubmenuBuilders_[nested] = submenu->items;
            // In Qt the entry that opens a submenu is the submenu's own action.
            QAction* entry = nested->menuAction();
            // The parent menu refreshes this text when it opens, which is before the submenu
            // itself gets an aboutToShow.
            titleUpdaters_[entry] = submenu->title;
            appendElements(submenu->items ? submenu->items() : std::vector<ZembMenuElement>(), nested);
            menu->addAction(entry);
        }
    }
}

// Brings the text and visibility of one entry up to date and returns whether it may run, leaving
// the enabled state as it is. An action without a binding is left untouched and answers true.
bool ZembAppMenuController::validateMenuItem(QAction* item) {
    if (!onMainThread("validateMenuItem"))
        return false;
    auto found = itemBindings_.find(item);
    if (found == itemBindings_.end())
        return true;
    const ItemBinding& binding = found->second;
    item->setText(titleText(binding.title));
    item->setVisible(!(binding.isHidden && *binding.isHidden && (*binding.isHidden)()));
    return allowsRun(binding);
}

// Stops at the first refusal, in the order hidden, text focus, isEnabled, so isEnabled is not
// called for a hidden entry. A check that is absent or empty refuses nothing.
bool ZembAppMenuController::allowsRun(const ItemBinding& binding) {
    if (binding.isHidden && *binding.isHidden && (*binding.isHidden)())
        return false;
    if (binding.skipWhenEditingText && isTextInputFocused())
        return false;
    return binding.isEnabled && *binding.isEnabled ? (*binding.isEnabled)() : true;
}

// Works in one of two ways: a menu with a builder is emptied and filled anew, any other keeps its
// actions and has them refreshed in place.
void ZembAppMenuController::menuNeedsUpdate(QMenu* menu) {
    if (!onMainThread("menuNeedsUpdate"))
        return;
    if (auto title = menuTitleUpdaters_.find(menu); title != menuTitleUpdaters_.end())
        menu->setTitle(titleText(title->second));
    if (auto builder = dynamicSubmenuBuilders_.find(menu); builder != dynamicSubmenuBuilders_.end()) {
        // Has to precede the deletions, since it walks the live actions to find their keys. A key
        // left behind could later match a new action allocated at the same address.
        unregisterBindings(menu);
        // actions() returns a list of its own, so removing entries from the menu does not disturb
        // the loop.
        const QList<QAction*> old = menu->actions();
        for (QAction* action : old) {
            menu->removeAction(action);
            // A submenu owns the action that opens it, so deleting the submenu removes both;
            // deleting only the action would leave the submenu behind.
            if (QMenu* nested = action->menu()) {
                delete nested;
            } else if (action->parent() == menu) {
                delete action;
            }
        }
        // Taken as a copy, since the refill may register further builders in the map it came from.
        auto build = builder->second;
        appendElements(build ? build() : std::vector<ZembMenuElement>(), menu);
        return;
    }
    const bool textFocused = isTextInputFocused();
    for (QAction* item : menu->actions()) {
        if (auto found = itemBindings_.find(item); found != itemBindings_.end()) {
            const ItemBinding& binding = found->second;
            item->setText(titleText(binding.title));
            const bool hidden = binding.isHidden && *binding.isHidden && (*binding.isHidden)();
            item->setVisible(!hidden);
            bool enabled = true;
            // Keeps the order of allowsRun(): a hidden or skipped entry is disabled without asking
            // isEnabled.
            if (hidden || (binding.skipWhenEditingText && textFocused)) {
                enabled = false;
            } else if (binding.isEnabled && *binding.isEnabled) {
                enabled = (*binding.isEnabled)();
            }
            item->setEnabled(enabled);
            // A bound entry appears in none of the maps consulted below.
            continue;
        }
        if (auto title = titleUpdaters_.find(item); title != titleUpdaters_.end())
            item->setText(titleText(title->second));
        if (auto hidden = hiddenChecks_.find(item); hidden != hiddenChecks_.end())
            item->setVisible(!hidden->second());
        // The standard edit entries are for the focused widget: enabled when it answers
        // them. The others always act (a shortcut may have left one disabled).
        if (auto standard = standardActions_.find(item); standard != standardActions_.end())
            item->setEnabled(!editKey(standard->second) || focusedWidgetAnswers(standard->second));
    }
    // The window entries are in no map, so they are not refreshed above but made anew here.
    if (menu == windowsMenu_)
        relistWindows();
}

void ZembAppMenuController::handleMenuAction(QAction* item) {
    if (!onMainThread("handleMenuAction"))
        return;
    auto found = itemBindings_.find(item);
    // An action whose binding was erased, for instance by a rebuild, is ignored.
    if (found == itemBindings_.end())
        return;
    // A shortcut fires without the menu opening, so the checks run here once more; the
    // entry stays shown, or its shortcut would be dead until the menu opens again.
    if (!allowsRun(found->second))
        return;
    // The action may rebuild the menu that holds this binding; run a copy.
    const ZembMenuElement::Action action = found->second.action;
    if (action)
        action();
}

// Erases what appendElements() registered for the entries and, by recursion, for nested submenus.
// The title and builder of `menu` itself stay, since the caller is about to refill it. The actions
// must still exist. standardActions_ needs no erasing here, as appendElements() adds no standard
// entries.
void ZembAppMenuController::unregisterBindings(QMenu* menu) {
    for (QAction* item : menu->actions()) {
        itemBindings_.erase(item);
        hiddenChecks_.erase(item);
        titleUpdaters_.erase(item);
        if (QMenu* nested = item->menu()) {
            unregisterBindings(nested);
            menuTitleUpdaters_.erase(nested);
            dynamicSubmenuBuilders_.erase(nested);
        }
    }
}

void ZembAppMenuController::reopenShortcuts(QMenu* menu) {
    // Qt fires no shortcut of a hidden or disabled action; between openings every entry
    // stays shown and enabled and the dispatcher decides when its shortcut is pressed.
    for (QAction* item : menu->actions()) {
        // Separators and entries that open a submenu are in neither map and keep the visibility
        // the last refresh gave them.
        if (itemBindings_.count(item) || standardActions_.count(item)) {
            item->setVisible(true);
            item->setEnabled(true);
        }
    }
}

bool ZembAppMenuController::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends ShortcutOverride before it looks for a matching shortcut, which is the moment to
    // choose the holder. The bar is tested because a window that adopted it may have deleted it
    // already.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() && mainMenu_) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (routeShortcut(QKeySequence(key->keyCombination()))) {
            // Accepting the override hands the key to the focused widget as a key press.
            key->accept();
            // Ends delivery here, so the widget does not see the override itself, only the key
            // press that follows.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// False leaves the key to the focused widget, unless another holder of the same key acts on it.
bool ZembAppMenuController::actsOnShortcut(QAction* item) const {
    if (auto standard = standardActions_.find(item); standard != standardActions_.end()) {
        // The standard Edit entries belong to whatever widget has focus: a text input, a
        // list, a selectable label; its own key handling answers them.
        return !editKey(standard->second);
    }
    auto found = itemBindings_.find(item);
    if (found == itemBindings_.end())
        return false;
    // Take Ctrl+Z with an undo override: in a line edit this returns false, so the field undoes
    // its own typing; in a list the override runs if its checks allow it.
    if (found->second.passThrough != StandardAction::none && isTextInputFocused())
        return false;
    return allowsRun(found->second);
}

// The first entry, in menu-bar order, that acts on the key keeps the only live shortcut
// of that key (Qt fires none of several), the others are disabled until their menu
// opens; with none, true: the focused widget gets the key.
bool ZembAppMenuController::routeShortcut(const QKeySequence& pressed) {
    std::vector<QAction*> holders;
    collectShortcutHolders(mainMenu_, pressed, holders);
    // No entry has this key, so the event goes on untouched to the widgets and to shortcuts
    // defined elsewhere.
    if (holders.empty())
        return false;
    QAction* runner = nullptr;
    // Say two entries share Ctrl+D and the first one's isEnabled answers no: the second becomes
    // the runner and the first is disabled. If both could act, the first is the runner and the
    // second is disabled.
    for (QAction* item : holders) {
        if (!runner && actsOnShortcut(item))
            runner = item;
    }
    for (QAction* item : holders) {
        if (item == runner) {
            item->setVisible(true);
            item->setEnabled(true);
        } else {
            // Holds only for this press: the next one is judged afresh, because disabled entries
            // are collected too.
            item->setEnabled(false);
        }
    }
    return runner == nullptr;
}

// Goes depth first in display order, which routeShortcut() uses as the order of priority. Hidden
// and disabled entries are included, as their state is the caller's to set. Entries of a submenu
// with a builder are those of its last build.
void ZembAppMenuController::collectShortcutHolders(QWidget* menu, const QKeySequence& pressed,
                                                   std::vector<QAction*>& found) const {
    for (QAction* item : menu->actions()) {
        if (QMenu* nested = item->menu()) {
            collectShortcutHolders(nested, pressed, found);
        } else if (!item->shortcut().isEmpty() && item->shortcut() == pressed &&
                   (itemBindings_.count(item) || standardActions_.count(item))) {
            found.push_back(item);
        }
    }
}

void ZembAppMenuController::relistWindows() {
    if (!windowListStart_)
        return;
    const QList<QAction*> actions = windowsMenu_->actions();
    const qsizetype start = actions.indexOf(windowListStart_);
    // The list is a snapshot, so indices hold while entries are removed. With Bring All to Front
    // at index 3 and eight actions, indices 4 to 7 go: the separator and three windows.
    for (qsizetype i = start + 1; i < actions.size(); ++i) {
        windowsMenu_->removeAction(actions[i]);
        // removeAction() only detaches an action; those made by addSeparator() and addAction()
        // belong to the menu and would pile up with each opening.
        if (actions[i]->parent() == windowsMenu_)
            delete actions[i];
    }
    bool separated = false;
    for (QWidget* window : programWindows()) {
        if (!window->isVisible() || window->windowTitle().isEmpty())
            continue;
        // Added along with the first listed window, so with none to list the menu ends at Bring
        // All to Front.
        if (!separated) {
            windowsMenu_->addSeparator();
            separated = true;
        }
        QAction* entry = windowsMenu_->addAction(zembPlainMenuText(window->windowTitle().toStdString()));
        entry->setCheckable(true);
        entry->setChecked(window == QApplication::activeWindow());
        // The list is renewed only when the menu opens, so a window can be deleted while its entry
        // still exists; the guarded pointer is null then.
        QPointer<QWidget> target(window);
        connect(entry, &QAction::triggered, this, [target] {
            if (!target)
                return;
            target->showNormal();
            target->raise();
            target->activateWindow();
        });
    }
}

void ZembAppMenuController::openFeedback() {
    const ZembAppVersion version = ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100");
    // Without an opener the feedback page opens in the browser. Either way the language is asked
    // for at the click, so it follows a change made after the menu was built.
    if (!feedbackOpener_) {
        ZembFeedbackService::openInBrowser(options_.appName, version, ZembFeedbackKind::feature,
                                           options_.language(), std::nullopt);
        return;
    }
    feedbackOpener_(options_.appName, version, options_.language());
}

// Doubles as the test for an edit command: menuNeedsUpdate() and actsOnShortcut() treat a command
// without a key here as one that does not depend on the focused widget. A new edit command needs a
// case here before performStandard() may send it to a widget.
std::optional<QKeySequence::StandardKey> ZembAppMenuController::editKey(StandardAction standard) {
    switch (standard) {
    case StandardAction::undo:
        return QKeySequence::Undo;
    case StandardAction::redo:
        return QKeySequence::Redo;
    case StandardAction::cut:
        return QKeySequence::Cut;
    case StandardAction::copy:
        return QKeySequence::Copy;
    case StandardAction::paste:
        return QKeySequence::Paste;
    case StandardAction::selectAll:
        return QKeySequence::SelectAll;
    default:
        return std::nullopt;
    }
}

void ZembAppMenuController::performStandard(StandardAction standard) {
    // A text input gets the slot; any other focused widget the standard key, which its
    // own key handling answers (a list selects all, a selectable label copies).
    auto sendToText = [standard](const char* slot) {
        if (QWidget* text = focusedTextInput()) {
            // Called by name because the three input classes share these slot names but no base
            // class that declares them.
            QMetaObject::invokeMethod(text, slot);
            return;
        }
        QWidget* focused = QApplication::focusWidget();
        // The dereference holds because just the six edit commands below use this lambda, and
        // editKey() has a key for each. A platform may bind several keys to a command, or none;
        // the first is used.
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(*editKey(standard));
        if (!focused || bindings.isEmpty())
            return;
        const QKeyCombination combination = bindings.first()[0];
        // Handling the press may delete the widget, for example by closing its dialog, so the
        // release is sent only if it still exists.
        QPointer<QWidget> target(focused);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, combination.key(), combination.keyboardModifiers());
            if (target)
                QCoreApplication::sendEvent(target, &key);
        }
    };
    switch (standard) {
    case StandardAction::undo:
        return sendToText("undo");
    case StandardAction::redo:
        return sendToText("redo");
    case StandardAction::cut:
        return sendToText("cut");
    case StandardAction::copy:
        return sendToText("copy");
    case StandardAction::paste:
        return sendToText("paste");
    case StandardAction::selectAll:
        return sendToText("selectAll");
    case StandardAction::hide:
    case StandardAction::hideOthers: {
        // For plain Hide this is null, which no window equals, so each visible window is hidden.
        QWidget* keep = standard == StandardAction::hideOthers ? QApplication::activeWindow() : nullptr;
        for (QWidget* window : programWindows()) {
            if (window == keep || !window->isVisible())
                continue;
            // Only windows visible until now are recorded, so Show All does not reveal one the
            // program had hidden itself. The list grows over repeated hides until Show All empties
            // it.
            hiddenByUs_.emplace_back(window);
            window->hide();
        }
        return;
    }
    case StandardAction::showAll:
        for (const QPointer<QWidget>& window : hiddenByUs_) {
            if (window)
                window->show();
        }
        hiddenByUs_.clear();
        return;
    case StandardAction::quit:
        QCoreApplication::quit();
        return;
    case StandardAction::minimize:
        // Null when no window of the program has the focus; the command then does nothing.
        if (QWidget* window = focusedProgramWindow())
            window->showMinimized();
        return;
    case StandardAction::closeWindow:
        if (QWidget* window = focusedProgramWindow())
            window->close();
        return;
    case StandardAction::bringAllToFront: {
        QWidget* active = QApplication::activeWindow();
        for (QWidget* window : programWindows()) {
            if (window->isVisible() && window != active)
                window->raise();
        }
        // Raised last, so the active window ends up on top of the ones just raised.
        if (active)
            active->raise();
        return;
    }
    case StandardAction::none:
        return;
    }
}

// Decides whether a standard Edit entry is shown enabled. Text inputs answer yes to each command,
// whatever their selection or undo history; beyond them only item views and selectable labels can
// answer yes, and then just to Copy and Select All.
bool ZembAppMenuController::focusedWidgetAnswers(StandardAction standard) {
    if (focusedTextInput())
        return true;
    QWidget* focused = QApplication::focusWidget();
    if (auto* view = qobject_cast<QAbstractItemView*>(focused)) {
        // Copy needs a current item; Select All needs a mode in which several items can be
        // selected, so a single-selection list gets it disabled.
        if (standard == StandardAction::copy)
            return view->currentIndex().isValid();
        return standard == StandardAction::selectAll && (view->selectionMode() == QAbstractItemView::MultiSelection ||
                                                         view->selectionMode() == QAbstractItemView::ExtendedSelection);
    }
    if (auto* label = qobject_cast<QLabel*>(focused)) {
        const bool selectable = label->textInteractionFlags() &
                                (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return selectable && (standard == StandardAction::copy || standard == StandardAction::selectAll);
    }
    return false;
}

// Climbs from the focused widget, so focus on a child inside an editor counts as focus on the
// editor. The climb ends at the window, or an editor holding a dialog as its child would be taken
// for the dialog's own input.
QWidget* ZembAppMenuController::focusedTextInput() {
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
            qobject_cast<QPlainTextEdit*>(widget))
            return widget;
        if (widget->isWindow())
            break;
    }
    return nullptr;
}

bool ZembAppMenuController::isTextInputFocused() {
    return focusedTextInput() != nullptr;
}

// Rebuilding a submenu from the same elements leaves these sizes unchanged, since
// unregisterBindings() erases what appendElements() adds again; growth would mean entries were
// left behind.
ZembAppMenuController::MapSizes ZembAppMenuController::mapSizes() const {
    return {itemBindings_.size(), hiddenChecks_.size(), titleUpdaters_.size(), menuTitleUpdaters_.size(),
            dynamicSubmenuBuilders_.size()};
}
