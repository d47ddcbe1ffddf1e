/*
 * Checks the menu controller through the menus it builds, the state it gives their entries and the
 * handlers that run. Options go in as callbacks for titles, enabled and hidden tests and actions,
 * and the tests change the captured variables afterwards to see when the controller asks again.
 * Structure is compared as a text dump, while behaviour is driven by opening signals, direct
 * dispatch or real key presses with a chosen widget focused. The last tests cover the launcher,
 * which keeps a delegate and menus for the length of the event loop, and a demo program run as a
 * separate process.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/ui/Shell/ZembAppKitLauncher.hpp"
#include "ZembKit/ui/Shell/ZembAppMenuController.hpp"
#include "ZembKit/ui/Shell/ZembMenuTreeDump.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestQProcess.hpp"

namespace {

// Registered during static initialisation so that it is in place before the first test; GoogleTest
// owns and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

using Element = ZembMenuElement;

// Wraps a fixed title in the callback the element expects and always uses the command modifier,
// which the dump prints as Ctrl: key "n" becomes "Ctrl+N". A nullopt flag means the entry has no
// such test.
Element plainItem(std::string title, std::function<void()> action, std::string key = "",
                  std::optional<Element::FlagCallback> enabled = std::nullopt,
                  std::optional<Element::FlagCallback> hidden = std::nullopt, bool skipWhenEditing = false) {
    return Element::item([title] { return title; }, std::move(key), ZembMenuModifiers::command, std::move(enabled),
                         std::move(hidden), skipWhenEditing, std::move(action));
}

// The expected dumps are assembled from these pieces in menu bar order. Titles start at the
// margin, entries are indented by two spaces, "----" is a separator, and the shortcut follows
// after two more spaces, so spacing counts in the comparison.
const QString applicationMenu = QStringLiteral(
    "ZembDNS\n"
    "  Send Feedback & Ideas…\n"
    "  ----\n"
    "  Hide ZembDNS  Ctrl+H\n"
    "  Hide Others  Ctrl+Alt+H\n"
    "  Show All\n"
    "  ----\n"
    "  Quit ZembDNS  Ctrl+Q\n");
const QString settingsEntries = QStringLiteral(
    "  Settings…  Ctrl+,\n"
    "  ----\n");
const QString fileMenu = QStringLiteral(
    "File\n"
    "  New Rule  Ctrl+N\n");
// These entries act on the focused text input, and the test that uses this text focuses none,
// hence the [disabled] marks.
const QString editHead = QStringLiteral(
    "Edit\n"
    "  Undo  Ctrl+Z  [disabled]\n"
    "  Redo  Ctrl+Shift+Z  [disabled]\n"
    "  ----\n"
    "  Cut  Ctrl+X  [disabled]\n"
    "  Copy  Ctrl+C  [disabled]\n"
    "  Paste  Ctrl+V  [disabled]\n");
const QString duplicateEntry = QStringLiteral("  Duplicate  Ctrl+D\n");
const QString editTail = QStringLiteral("  Select All  Ctrl+A  [disabled]\n");
const QString windowMenu = QStringLiteral(
    "Window\n"
    "  Minimize  Ctrl+M\n"
    "  Close Window  Ctrl+W\n"
    "  ----\n"
    "  Bring All to Front\n");

// Puts the settings entries directly under the menu title. For "ZembDNS\n" the newline is at index
// 7, so the insertion starts at 8. The parameter is copied first, leaving the shared constant
// unchanged.
QString withSettings(const QString& appMenu) {
    QString text = appMenu;
    return text.insert(text.indexOf('\n') + 1, settingsEntries);
}

TEST(ZembAppMenuController, BuildsTheMenuBarForEachVariant) {
    struct Case {
        const char* name;
        bool settings;
        bool fileItems;
        std::optional<ZembEditMenuOverrides> overrides;
        QString expected;
    };
    // Sets one handler and leaves the others empty. Only Duplicate adds an entry; an overrides
    // object with nothing set must give the same menus as no overrides at all.
    ZembEditMenuOverrides duplicateOnly;
    duplicateOnly.duplicate = [] {};
    const Case cases[] = {
        {"bare", false, false, std::nullopt, applicationMenu + editHead + editTail + windowMenu},
        {"settings", true, false, std::nullopt, withSettings(applicationMenu) + editHead + editTail + windowMenu},
        {"file items", false, true, std::nullopt, applicationMenu + fileMenu + editHead + editTail + windowMenu},
        {"empty overrides", false, false, ZembEditMenuOverrides{}, applicationMenu + editHead + editTail + windowMenu},
        {"duplicate only", false, false, duplicateOnly, applicationMenu + editHead + duplicateEntry + editTail + windowMenu},
        {"everything", true, true, duplicateOnly,
         withSettings(applicationMenu) + fileMenu + editHead + duplicateEntry + editTail + windowMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZembAppMenuOptions options;
        options.appName = "ZembDNS";
        options.language = [] { return ZembLanguage(ZembLanguage::en); };
        if (c.settings)
            options.onOpenSettings = [] {};
        if (c.fileItems)
            options.fileMenuItems = {plainItem("New Rule", [] {}, "n")};
        options.editOverrides = c.overrides;
        ZembAppMenuController controller(options);
        EXPECT_EQ(ZembMenuTreeDump::text(controller.mainMenu()).toStdString(), c.expected.toStdString());
        // The standard entries go to the focused text input: no target, no binding.
        QMenu* edit = zembTopMenu(controller.mainMenu(), c.fileItems ? 2 : 1);
        ASSERT_NE(edit, nullptr);
        // The feedback entry always counts as one binding; Settings, the file item and Duplicate
        // add one each. The "everything" case therefore expects 2 + 1 + 1 = 4.
        EXPECT_EQ(controller.mapSizes().itemBindings, (c.settings ? 2u : 1u) + (c.fileItems ? 1u : 0u) +
                                                          (c.overrides && c.overrides->duplicate ? 1u : 0u));
    }
}

TEST(ZembAppMenuController, TitlesFollowTheLanguageWhenEachMenuOpens) {
    // Captured by reference, so assigning to it later changes the answer of the language callback
    // without telling the controller.
    ZembLanguage shown = ZembLanguage::en;
    ZembAppMenuOptions options;
    options.appName = "ZembDNS";
    options.language = [&shown] { return shown; };
    options.onOpenSettings = [] {};
    // The first title is a fixed string and must stay "Tools" in the Turkish dump; the second
    // comes from a callback and must change from "Helpers" to "Araçlar".
    options.customMenus = {ZembCustomMenu(std::string("Tools"), {plainItem("Flush", [] {})}),
                           ZembCustomMenu([&shown] { return shown == ZembLanguage::tr ? "Araçlar" : "Helpers"; },
                                          {})};
    options.closeWindowKeyEquivalent = "";
    ZembAppMenuController controller(options);
    shown = ZembLanguage::tr;

    QMenu* edit = zembTopMenu(controller.mainMenu(), 1);
    EXPECT_EQ(edit->title(), "Edit") << "a title changes only when its menu opens";
    // The Edit title was still English one line earlier, yet the dump contains "Düzen": making the
    // dump brings titles up to date just as opening each menu does.
    const QString dump = ZembMenuTreeDump::text(controller.mainMenu());
    for (const char* line : {"ZembDNS\n", "  Ayarlar…  Ctrl+,\n", "  Geri Bildirim & Fikir Gönder…\n",
                             "  ZembDNS Uygulamasını Gizle  Ctrl+H\n", "  Diğerlerini Gizle  Ctrl+Alt+H\n",
                             "  ZembDNS Uygulamasından Çık  Ctrl+Q\n", "Düzen\n", "  Geri Al  Ctrl+Z",
                             "  Yinele  Ctrl+Shift+Z", "  Kes  Ctrl+X", "  Yapıştır  Ctrl+V", "  Tümünü Seç  Ctrl+A",
                             "Tools\n", "Araçlar\n", "Pencere\n", "  Küçült  Ctrl+M\n",
                             // No key for Close Window: its modifiers are not applied either.
                             "  Pencereyi Kapat\n", "  Tümünü Öne Getir\n"}) {
        EXPECT_TRUE(dump.contains(QString::fromUtf8(line))) << line << "\n" << dump.toStdString();
    }
}

TEST(ZembAppMenuController, NamesStayPlainTextInMenuTitles) {
    ZembAppMenuOptions options;
    options.appName = "R&D Tools";
    options.language = [] { return ZembLanguage(ZembLanguage::en); };
    ZembAppMenuController controller(options);
    QMenu* app = zembTopMenu(controller.mainMenu(), 0);
    // Qt reads a single ampersand in a menu title as the mark of a mnemonic, so a literal one has
    // to be doubled. The dump and the lookup by text work with the plain form.
    EXPECT_EQ(app->title(), "R&&D Tools");
    EXPECT_NE(zembFindAction(app, "Hide R&D Tools"), nullptr);
    EXPECT_NE(zembFindAction(app, "Send Feedback & Ideas…"), nullptr);
    EXPECT_TRUE(ZembMenuTreeDump::text(controller.mainMenu()).startsWith("R&D Tools\n  Send Feedback & Ideas…\n"));
}

// A window with a line edit, for the rules that depend on text focus.
struct EditingWindow {
    // Must be declared before the two child widgets: members are initialised in declaration order
    // and both take its address as parent. As their parent it also deletes them.
    QWidget window;
    QLineEdit* line = new QLineEdit(&window);
    QPushButton* button = new QPushButton("OK", &window);
    EditingWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(line);
        layout->addWidget(button);
    }
};

TEST(ZembAppMenuController, ValidatesBoundEntriesInOrder) {
    EditingWindow editing;
    struct Case {
        const char* name;
        std::optional<Element::FlagCallback> enabled, hidden;
        bool skipWhenEditing;
        bool textFocused;
        bool valid, visible;
    };
    auto yes = [] { return true; };
    auto no = [] { return false; };
    // The last row settles precedence. With skipWhenEditing alone, a focused line edit leaves the
    // entry visible but invalid; when the hidden test is also true, the entry must be invisible as
    // well, even though its enabled test says yes.
    const Case cases[] = {
        {"plain", std::nullopt, std::nullopt, false, false, true, true},
        {"enabled test false", no, std::nullopt, false, false, false, true},
        {"hidden", yes, yes, false, false, false, false},
        {"shown by its test", yes, no, false, false, true, true},
        {"skip when editing, line edit focused", std::nullopt, std::nullopt, true, true, false, true},
        {"skip when editing, button focused", std::nullopt, std::nullopt, true, false, true, true},
        {"hidden wins over editing", yes, yes, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cast gives both branches of the conditional a common type, which QLineEdit* and
        // QPushButton* do not have on their own.
        ASSERT_TRUE(zembFocus(c.textFocused ? static_cast<QWidget*>(editing.line) : editing.button));
        int runs = 0;
        ZembAppMenuOptions options;
        options.appName = "ZembDNS";
        options.customMenus = {ZembCustomMenu(std::string("Tools"),
                                              {plainItem("Entry", [&runs] { ++runs; }, "e", c.enabled, c.hidden,
                                                         c.skipWhenEditing)})};
        ZembAppMenuController controller(options);
        // Index 2, since the application menu and Edit come first when there are no file items.
        QMenu* tools = zembTopMenu(controller.mainMenu(), 2);
        QAction* entry = zembFindAction(tools, "Entry");
        ASSERT_NE(entry, nullptr);
        // A hidden entry and a disabled one both report false here, so visibility has to be read
        // from the action itself to tell them apart.
        EXPECT_EQ(controller.validateMenuItem(entry), c.valid);
        EXPECT_EQ(entry->isVisible(), c.visible);

        // Opening the menu sets the same state; closing it keeps the shortcut live.
        Q_EMIT tools->aboutToShow();
        EXPECT_EQ(entry->isEnabled(), c.valid);
        Q_EMIT tools->aboutToHide();

        // A shortcut reaches the dispatcher without the menu: it checks again.
        controller.handleMenuAction(entry);
        // Dispatch goes by the same validity: an entry that is hidden, disabled or skipped while
        // editing must not run, even when it is handed to the dispatcher directly.
        EXPECT_EQ(runs, c.valid ? 1 : 0);
    }
    // Entries the controller does not know are left alone.
    ZembAppMenuController controller(ZembAppMenuOptions{.appName = "ZembDNS"});
    // Has no binding in the controller, so validation answers true and dispatching it has to be
    // harmless.
    QAction stranger("stranger");
    EXPECT_TRUE(controller.validateMenuItem(&stranger));
    controller.handleMenuAction(&stranger);
}

TEST(ZembAppMenuController, DynamicSubmenuRebuildsAndKeepsItsBindingsBounded) {
    // Counts the calls of the outer builder, which is how the test knows which list the submenu
    // should currently show.
    int builds = 0;
    int chosen = -1;
    auto nested = [] {
        // The divider's hidden test is always true. It is the source of the single hiddenChecks
        // entry expected below, and it must stay invisible after rebuilds.
        return std::vector<Element>{plainItem("Inner A", [] {}), Element::divider([] { return true; }),
                                    plainItem("Inner B", [] {})};
    };
    auto recent = [&] {
        // The old value of builds picks the length, so successive builds give 1, 2, 3, 4 and then
        // 1 entries again; the list both grows and shrinks between openings.
        const int count = builds++ % 4 + 1;  // 1 to 4 entries, changing each time
        std::vector<Element> list;
        for (int i = 0; i < count; ++i)
            list.push_back(plainItem("Recent " + std::to_string(i), [&chosen, i] { chosen = i; }));
        list.push_back(Element::submenu([] { return "More"; }, nested));
        return list;
    };
    ZembAppMenuOptions options;
    options.appName = "ZembDNS";
    options.customMenus = {ZembCustomMenu(std::string("Tools"), {Element::submenu([] { return "Recent"; }, recent)})};
    ZembAppMenuController controller(options);
    // Constructing the controller already builds the list once, so after opening number n the
    // count is n + 1.
    EXPECT_EQ(builds, 1);
    QMenu* submenu = zembFindAction(zembTopMenu(controller.mainMenu(), 2), "Recent")->menu();
    ASSERT_NE(submenu, nullptr);
    const auto base = controller.mapSizes();  // feedback entry + first list (1 + 2 nested)
    EXPECT_EQ(base.itemBindings, 1u + 1u + 2u);

    for (int opening = 1; opening <= 100; ++opening) {
        Q_EMIT submenu->aboutToShow();
        // builds has already moved past the list on show, hence the minus one. At the first
        // opening builds is 2, so there are 1 % 4 + 1 = 2 entries, plus "More" as a third action.
        const std::size_t items = (builds - 1) % 4 + 1;
        ASSERT_EQ(builds, opening + 1);
        ASSERT_EQ(submenu->actions().size(), static_cast<qsizetype>(items + 1));
        const auto sizes = controller.mapSizes();
        // One feedback entry, the current items and the two inner items, which are bound even
        // though "More" was not opened: 1 + 2 + 2 = 5 at the first opening. If a rebuild left the
        // old bindings behind, this sum would grow with every opening.
        ASSERT_EQ(sizes.itemBindings, 1u + items + 2u) << "opening " << opening;
        ASSERT_EQ(sizes.hiddenChecks, 1u);
        ASSERT_EQ(sizes.menuTitleUpdaters, base.menuTitleUpdaters);
        // Only "Recent" and the current "More" may be registered; each rebuild replaces "More", so
        // its predecessor's builder has to go.
        ASSERT_EQ(sizes.dynamicSubmenuBuilders, 2u);
        ASSERT_EQ(sizes.titleUpdaters, base.titleUpdaters);
        Q_EMIT submenu->aboutToHide();
    }
    // The rebuilt entries dispatch to the current list.
    QAction* last = zembFindAction(submenu, "Recent 0");
    ASSERT_NE(last, nullptr);
    last->trigger();
    EXPECT_EQ(chosen, 0);
    // The nested menu's hidden divider is hidden again after its own rebuild.
    QMenu* more = submenu->actions().back()->menu();
    ASSERT_NE(more, nullptr);
    Q_EMIT more->aboutToShow();
    EXPECT_FALSE(more->actions()[1]->isVisible());
}

TEST(ZembAppMenuController, ReplacedEditActionsLeaveFocusedTextItsOwnUndo) {
    // The three functions hide the widget type, because the two editors share no common interface
    // for their text. The static_casts hold since each row only receives the widget its own make
    // function created.
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        std::function<void(QWidget*)> edit;
        std::function<QString(QWidget*)> text;
    };
    const Case cases[] = {
        {"line edit", [](QWidget* parent) { return new QLineEdit(parent); },
         [](QWidget* w) { static_cast<QLineEdit*>(w)->insert("typed"); },
         [](QWidget* w) { return static_cast<QLineEdit*>(w)->text(); }},
        {"plain text edit", [](QWidget* parent) { return new QPlainTextEdit(parent); },
         [](QWidget* w) { static_cast<QPlainTextEdit*>(w)->insertPlainText("typed"); },
         [](QWidget* w) { return static_cast<QPlainTextEdit*>(w)->toPlainText(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QWidget* text = c.make(&window);
        auto* button = new QPushButton("OK", &window);
        layout->addWidget(text);
        layout->addWidget(button);

        int undos = 0, selects = 0;
        bool canUndo = false;
        ZembEditMenuOverrides overrides;
        overrides.undo = [&undos] { ++undos; };
        // The captured flag stands for the host's own undo state and is changed below between
        // dispatches.
        overrides.canUndo = [&canUndo] { return canUndo; };
        overrides.selectAll = [&selects] { ++selects; };
        ZembAppMenuOptions options;
        options.appName = "ZembDNS";
        options.editOverrides = overrides;
        ZembAppMenuController controller(options);
        QMenu* edit = zembTopMenu(controller.mainMenu(), 1);
        QAction* undo = zembFindAction(edit, "Undo");
        QAction* selectAll = zembFindAction(edit, "Select All");

        // Without text focus the host decides.
        ASSERT_TRUE(zembFocus(button));
        Q_EMIT edit->aboutToShow();
        EXPECT_FALSE(undo->isEnabled());
        Q_EMIT edit->aboutToHide();
        controller.handleMenuAction(undo);
        EXPECT_EQ(undos, 0) << "a disabled Undo reached by its shortcut does nothing";
        canUndo = true;
        // The menu was not opened again after canUndo changed, so the dispatcher has to ask the
        // callback itself; a state kept from the last opening would still block the entry.
        controller.handleMenuAction(undo);
        EXPECT_EQ(undos, 1);
        // Set back to false so that an enabled Undo below can only be due to the focused text
        // input.
        canUndo = false;

        // With text focus Undo is enabled and goes to the text input, not the handler.
        ASSERT_TRUE(zembFocus(text));
        c.edit(text);
        ASSERT_EQ(c.text(text), "typed");
        Q_EMIT edit->aboutToShow();
        EXPECT_TRUE(undo->isEnabled());
        Q_EMIT edit->aboutToHide();
        undo->trigger();
        // The typed text is gone while the handler's count stays at 1: the command went to the
        // widget and not to both.
        EXPECT_EQ(c.text(text), "");
        EXPECT_EQ(undos, 1);
        selectAll->trigger();
        // The Select All handler is bypassed in the same way, although it has no enabled test of
        // its own.
        EXPECT_EQ(selects, 0);
    }
}

// A main window with the bar attached and the widgets the Edit entries must reach.
struct MainWindowWithBar {
    // Declared before the window, so it is destroyed after it: the window goes first, while the
    // controller whose menu bar it shows is still alive.
    ZembAppMenuController controller;
    QMainWindow window;
    QListWidget* list = new QListWidget;
    QLabel* label = new QLabel("resolver 9.9.9.9");
    QLineEdit* line = new QLineEdit("1.1.1.1");
    QPushButton* button = new QPushButton("OK");
    explicit MainWindowWithBar(ZembAppMenuOptions options) : controller(std::move(options)) {
        window.setMenuBar(controller.mainMenu());
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        // Adding the widgets to the layout gives them central as their parent, and through it the
        // window owns them. The list type is spelled out because pointers to different widget
        // classes deduce no common type.
        for (QWidget* widget : std::initializer_list<QWidget*>{list, label, line, button})
            layout->addWidget(widget);
        list->addItems({"one", "two", "three"});
        // The default mode allows a single selected row, so Select All could never reach the three
        // rows the test expects.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        window.setCentralWidget(central);
    }
};

TEST(ZembAppMenuController, EditKeysAndEntriesReachWhateverWidgetHasFocus) {
    struct Case {
        const char* name;
        std::function<QWidget*(MainWindowWithBar&)> focus;
        std::function<void(MainWindowWithBar&)> prepare;
        Qt::Key key;
        const char* entry;  // the same command chosen from the Edit menu
        std::function<bool(MainWindowWithBar&)> done;
    };
    // The clipboard is shared by the whole process, which is why the copy cases clear it before
    // each attempt.
    auto clipboard = [] { return QApplication::clipboard()->text(); };
    const Case cases[] = {
        {"Ctrl+A in a list selects every row", [](auto& w) { return w.list; }, [](auto& w) { w.list->clearSelection(); },
         Qt::Key_A, "Select All", [](auto& w) { return w.list->selectedItems().size() == 3; }},
        {"Ctrl+C in a selectable label copies its selection", [](auto& w) { return w.label; },
         [](auto& w) {
             QApplication::clipboard()->clear();
             w.label->setSelection(0, 8);
         },
         Qt::Key_C, "Copy", [clipboard](auto&) { return clipboard() == "resolver"; }},
        {"Ctrl+C in a line edit still copies", [](auto& w) { return w.line; },
         [](auto& w) {
             QApplication::clipboard()->clear();
             w.line->setSelection(0, 3);
         },
         Qt::Key_C, "Copy", [clipboard](auto&) { return clipboard() == "1.1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindowWithBar bar(ZembAppMenuOptions{.appName = "ZembDNS"});
        ASSERT_TRUE(zembFocus(c.focus(bar)));
        c.prepare(bar);
        zembPressKey(&bar.window, c.key, Qt::ControlModifier);
        EXPECT_TRUE(c.done(bar)) << "by the key";

        // Resets the state the key press produced; otherwise the menu entry's check could pass on
        // the result of the key.
        c.prepare(bar);
        QMenu* edit = zembTopMenu(bar.controller.mainMenu(), 1);
        QAction* entry = zembFindAction(edit, c.entry);
        Q_EMIT edit->aboutToShow();
        EXPECT_TRUE(entry->isEnabled()) << "the focused widget answers " << c.entry;
        // Paste is the counterexample: the focused list and label take no text, so it may be
        // enabled only for the line edit.
        EXPECT_EQ(zembFindAction(edit, "Paste")->isEnabled(), c.focus(bar) == bar.line);
        Q_EMIT edit->aboutToHide();
        entry->trigger();
        EXPECT_TRUE(c.done(bar)) << "by the menu entry";
    }

    // A replaced Select All runs its handler when no text has focus; the key stays the kit's.
    int selects = 0;
    ZembEditMenuOverrides overrides;
    overrides.selectAll = [&selects] { ++selects; };
    MainWindowWithBar replaced(ZembAppMenuOptions{.appName = "ZembDNS", .editOverrides = overrides});
    ASSERT_TRUE(zembFocus(replaced.list));
    zembPressKey(&replaced.window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selects, 1);
    // The list had focus and could have selected its own rows, as in the first case above; a
    // replaced Select All takes precedence over it.
    EXPECT_TRUE(replaced.list->selectedItems().empty());
    ASSERT_TRUE(zembFocus(replaced.line));
    // Clears any selection the line edit already has, so the one checked below must come from the
    // key press.
    replaced.line->deselect();
    zembPressKey(&replaced.window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(replaced.line->selectedText(), "1.1.1.1");
}

TEST(ZembAppMenuController, AShortcutRunsTheTestsOfTheMomentItIsPressed) {
    struct Case {
        const char* name;
        bool opened;  // the menu opened and closed once, with the states below
        bool hiddenThen, enabledThen;
        bool hiddenNow, enabledNow;
        int runs;
    };
    // Each row names the state when the menu was last built or opened and the state when the key
    // is pressed. The expected runs follow the second pair alone, so a result remembered from the
    // first would fail.
    const Case cases[] = {
        {"hidden when built, shown since", false, true, true, false, true, 1},
        {"hidden at the last opening, shown since", true, true, true, false, true, 1},
        {"shown at the last opening, hidden since", true, false, true, true, true, 0},
        {"disabled at the last opening, enabled since", true, false, false, false, true, 1},
        {"enabled at the last opening, disabled since", true, false, true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool hidden = c.hiddenThen, enabled = c.enabledThen;
        int runs = 0;
        ZembAppMenuOptions options;
        options.appName = "ZembDNS";
        // Both tests read captured variables, so the assignments further down take effect without
        // any signal to the controller.
        options.customMenus = {ZembCustomMenu(
            std::string("Tools"),
            {Element::item([] { return "Reload"; }, "r", ZembMenuModifiers::optionCommand,
                           [&enabled] { return enabled; }, [&hidden] { return hidden; }, false, [&runs] { ++runs; })})};
        MainWindowWithBar bar(options);
        // Focus goes to the button so that no text input can take part in handling the key.
        ASSERT_TRUE(zembFocus(bar.button));
        if (c.opened) {
            QMenu* tools = zembTopMenu(bar.controller.mainMenu(), 2);
            Q_EMIT tools->aboutToShow();
            Q_EMIT tools->aboutToHide();
        }
        hidden = c.hiddenNow;
        enabled = c.enabledNow;
        zembPressKey(&bar.window, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(runs, c.runs);
        // Pressed again after the states flipped back: the tests of that moment decide.
        hidden = c.hiddenThen;
        enabled = c.enabledThen;
        zembPressKey(&bar.window, Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
        // Adds the outcome of the second press to the first. For "enabled at the last opening,
        // disabled since", the first press adds nothing and the second runs the entry, giving 0 +
        // 1 = 1.
        EXPECT_EQ(runs, c.runs + (!c.hiddenThen && c.enabledThen ? 1 : 0));
    }

    // Two entries share a key, one hidden at a time: the shown one runs.
    bool started = false;
    std::vector<std::string> ran;
    ZembAppMenuOptions options;
    options.appName = "ZembDNS";
    // The hidden tests are opposites of one flag and each handler flips it, so exactly one entry
    // is shown at a time. Resolving the shared key has to take that into account on every press,
    // without the menu being opened in between.
    options.customMenus = {ZembCustomMenu(
        std::string("Proxy"),
        {Element::item([] { return "Start"; }, "s", ZembMenuModifiers::command, std::nullopt,
                       [&started] { return started; }, false, [&] {
                           ran.push_back("start");
                           started = true;
                       }),
         Element::item([] { return "Stop"; }, "s", ZembMenuModifiers::command, std::nullopt,
                       [&started] { return !started; }, false, [&] {
                           ran.push_back("stop");
                           started = false;
                       })})};
    MainWindowWithBar bar(options);
    ASSERT_TRUE(zembFocus(bar.button));
    for (int press = 0; press < 3; ++press)
        zembPressKey(&bar.window, Qt::Key_S, Qt::ControlModifier);
    // started goes false, true, false over the three presses, which gives start, stop and start.
    EXPECT_EQ(ran, (std::vector<std::string>{"start", "stop", "start"}));
}

TEST(ZembAppMenuController, FeedbackEntryOpensTheFormForThisApplication) {
    struct Call {
        std::string appName;
        ZembAppVersion version;
        ZembLanguage language;
    };
    // Filled by the callback passed as the controller's second argument, which receives the
    // request, so the test can inspect what the entry hands over.
    std::vector<Call> calls;
    ZembAppMenuOptions options;
    options.appName = "ZembDNS";
    options.language = [] { return ZembLanguage(ZembLanguage::tr); };
    ZembAppMenuController controller(options, [&calls](const std::string& name, const ZembAppVersion& version,
                                                       ZembLanguage language) {
        calls.push_back({name, version, language});
    });
    QAction* feedback = zembFindAction(zembTopMenu(controller.mainMenu(), 0), "Geri Bildirim & Fikir Gönder…");
    ASSERT_NE(feedback, nullptr);
    feedback->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "ZembDNS");
    // Expects the main bundle's version keys with "1.0.0" and "100" as fallbacks, so the
    // comparison also holds where those keys have no value.
    EXPECT_EQ(calls[0].version, ZembAppVersion::current(ZembBundleVersionKeys::main(), "1.0.0", "100"));
    EXPECT_EQ(calls[0].language, ZembLanguage::tr);
}

TEST(ZembAppMenuController, HideOthersAndShowAllWorkOnTheProgramsWindows) {
    QWidget first, second;
    first.setWindowTitle("First");
    second.setWindowTitle("Second & Co");
    second.show();
    // Focusing the first window after the second was shown makes it the active one, which both the
    // check mark and Hide Others depend on.
    ASSERT_TRUE(zembFocus(&first));
    ZembAppMenuController controller(ZembAppMenuOptions{.appName = "ZembDNS"});
    QMenu* app = zembTopMenu(controller.mainMenu(), 0);

    // The Window menu lists the open windows, the active one checked.
    const QString windows = ZembMenuTreeDump::text(controller.windowsMenu());
    EXPECT_TRUE(windows.contains("  First  [checked]\n")) << windows.toStdString();
    EXPECT_TRUE(windows.contains("  Second & Co\n")) << windows.toStdString();

    zembFindAction(app, "Hide Others")->trigger();
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    // Show All undoes each kind of hiding before the next step, so the following Hide starts with
    // both windows visible.
    zembFindAction(app, "Show All")->trigger();
    EXPECT_TRUE(second.isVisible());
    zembFindAction(app, "Hide ZembDNS")->trigger();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    zembFindAction(app, "Show All")->trigger();
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
}

// A delegate that notes what the launcher set up, then ends the loop.
struct LaunchReport {
    int launches = 0;
    int menus = 0;
};
struct QuittingDelegate {
    // A reference, because the delegate is released by the time run() returns; the report belongs
    // to the test and outlives it.
    LaunchReport& report;
    void applicationDidFinishLaunching() {
        ++report.launches;
        // Without a controller the menu count stays 0, so the later comparison with 3 fails
        // instead of a null pointer being used.
        if (ZembAppMenuController* controller = ZembAppKitLauncher::menuController())
            report.menus = static_cast<int>(controller->mainMenu()->actions().size());
        // QCoreApplication::exit() only has an effect while the event loop is running, so getting
        // 7 back shows that the delegate was called from inside the loop.
        QCoreApplication::exit(7);
    }
};

TEST(ZembAppKitLauncher, KeepsDelegateAndMenusForTheLoopAndReleasesThemAfter) {
    LaunchReport report;
    auto delegate = std::make_shared<QuittingDelegate>(QuittingDelegate{report});
    // Taken before the delegate is moved into run(). A weak pointer does not keep the object
    // alive, so it can show afterwards whether the launcher let go of its share.
    std::weak_ptr<QuittingDelegate> watched = delegate;
    const int code = ZembAppKitLauncher::run(std::move(delegate), ZembAppMenuOptions{.appName = "ZembDNS"});
    EXPECT_EQ(code, 7);
    EXPECT_EQ(report.launches, 1);
    EXPECT_EQ(report.menus, 3) << "application, Edit and Window menus";
    EXPECT_EQ(ZembAppKitLauncher::menuController(), nullptr);
    EXPECT_TRUE(watched.expired());
}

TEST(ZembShellDemo, DumpsItsMenusInTurkish) {
    QProcess demo;
    zembTestEndWithTest(demo);
    // setProcessEnvironment() replaces the child's whole environment, so the test starts from the
    // current one and changes a single variable. The offscreen platform lets the demo run without
    // a display.
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.insert("QT_QPA_PLATFORM", "offscreen");
    // The test's own home (set for the whole program): a fresh preference follows the system.
    demo.setProcessEnvironment(variables);
    demo.start(QString::fromStdString(zembTestProgram("ZembShellDemo")), {"--dump-menus", "--language", "tr"});
    // Also false when the program could not be started, so the exit code is read only after a real
    // finish.
    ASSERT_TRUE(demo.waitForFinished(60000)) << "the demo did not finish";
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    const QString dump = QString::fromUtf8(demo.readAllStandardOutput());
    // Some lines contain a line break to pin down neighbours: Settings must come directly under
    // the application title, and Undo directly under Edit. The last one stops at the opening
    // bracket, leaving open which language name follows.
    for (const char* line : {"ZembDNS\n  Ayarlar…  Ctrl+,\n", "  ZembDNS Uygulamasını Gizle  Ctrl+H\n",
                             "  ZembDNS Uygulamasından Çık  Ctrl+Q\n", "Düzen\n  Geri Al  Ctrl+Z",
                             "  Yinele  Ctrl+Shift+Z", "Dosya\n", "  Dil\n    ✓ Sistem Dili ("}) {
        EXPECT_TRUE(dump.contains(QString::fromUtf8(line))) << line << "\n" << dump.toStdString();
    }
}

}  // namespace
