/*
 * Checks three controls for choosing the interface language: a submenu of the application menu, a
 * combo box picker and a menu button. They share one stored preference, a language code or
 * "system", which the tests also read and write directly. A choice goes from the entry into the
 * store and then to the host's callback. The system language is fixed to German, which is where
 * "Deutsch" and L::de in the expectations come from. Most menus are opened by emitting
 * aboutToShow, without a popup.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <any>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembNotificationCenter.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/ui/Shell/ZembAppMenuController.hpp"
#include "ZembKit/ui/Shell/ZembLanguageMenuButton.hpp"
#include "ZembKit/ui/Shell/ZembLanguagePicker.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

using L = ZembLanguage;

// An empty optional removes the key. Nothing stored and a stored "system" are separate cases
// below, though both mark the system entry.
void store(std::optional<std::string> code) {
    if (code) {
        ZembUserDefaults::standard().set(L::defaultsKey, *code);
    } else {
        ZembUserDefaults::standard().remove(L::defaultsKey);
    }
}

std::optional<std::string> stored() {
    return ZembUserDefaults::standard().string(L::defaultsKey);
}

// The submenu marks an entry with this prefix in its text. The menu button further down uses an
// icon instead.
const QString check = QString::fromUtf8("\u2713 ");

// Every fixture runs with German then English as the system's languages.
class LanguageControls : public ::testing::Test {
protected:
    // LANGUAGE outranks LANG and its first entry is German, so the system language is German
    // although LANG names English.
    ZembTestSystemLocale locale_{{{"LANGUAGE", "de:en"}, {"LANG", "en_US.UTF-8"}}};
    // A choice stored by an earlier test would otherwise decide what the next one marks.
    void SetUp() override { store(std::nullopt); }
};

// The submenu's entries after an opening, read from the menu the controller built.
struct LanguageSubmenu {
    L shown = L::en;
    std::vector<L> selected;
    // Called through a second callback that looks it up each time, so a test can replace it after
    // the controller is built.
    std::function<void(L)> onSelect = [this](L language) { selected.push_back(language); };
    std::unique_ptr<ZembAppMenuController> controller;
    QMenu* menu = nullptr;

    LanguageSubmenu() {
        ZembAppMenuOptions options;
        options.appName = "ZembDNS";
        // The callbacks hold this object's address, so it must stay where it was built. They read
        // shown when they run, so a test can change it before an opening.
        options.language = [this] { return shown; };
        options.customMenus = {ZembCustomMenu(
            std::string("View"),
            {ZembMenuElement::languageSubmenu([this] { return shown; }, [this](L language) { onSelect(language); })})};
        controller = std::make_unique<ZembAppMenuController>(options);
        // The submenu is the single element of the View menu, hence its first action. The index 2
        // depends on where View stands among the top menus.
        menu = zembTopMenu(controller->mainMenu(), 2)->actions().at(0)->menu();
    }
    QStringList open() {
        // Emitting the signal counts as an opening without a popup. Separators get a placeholder
        // text, so positions in the list equal positions in the menu.
        Q_EMIT menu->aboutToShow();
        QStringList titles;
        for (QAction* action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("----") : action->text());
        return titles;
    }
};

TEST_F(LanguageControls, SubmenuMarksTheSystemEntryOrTheShownLanguage) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        L shown;
        QString systemEntry;
        QString marked;  // the one language entry carrying the mark, or empty
        QString title;
    };
    // The mark depends on the store and the shown language together. With nothing or "system"
    // stored, in capitals too, the system entry carries it. With a code stored it goes to the
    // shown language: "fr" stored and Portuguese shown marks Portuguese.
    const Case cases[] = {
        {"system in capitals", "SYSTEM", L::en, check + "System Language (Deutsch)", "", "Language"},
        {"nothing stored", std::nullopt, L::en, check + "System Language (Deutsch)", "", "Language"},
        {"system, shown in Turkish", "system", L::tr, check + "Sistem Dili (Deutsch)", "", "Dil"},
        // Shown in another language, the texts come from its shipped catalog, the value
        // between directional isolates.
        {"explicit French", "fr", L::fr, "Langue du système (\u2068Deutsch\u2069)", check + "Français (French)", "Langue"},
        {"explicit, shown differs", "fr", L::ptBR, "Idioma do sistema (\u2068Deutsch\u2069)",
         check + "Português (Brasil) (Portuguese (Brazil))", "Idioma"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.stored);
        LanguageSubmenu submenu;
        submenu.shown = c.shown;
        const QStringList titles = submenu.open();
        // The system entry and a separator come before the languages, hence the 2 added here and
        // skipped by mid(2) below.
        ASSERT_EQ(titles.size(), 2 + L::caseCount);
        EXPECT_EQ(titles[0], c.systemEntry);
        EXPECT_EQ(titles[1], "----");
        EXPECT_EQ(titles[2], "العربية (Arabic)");
        EXPECT_EQ(titles.last(), "Tiếng Việt (Vietnamese)");
        const QStringList marked = titles.mid(2).filter(QRegularExpression("^" + check));
        EXPECT_EQ(marked, c.marked.isEmpty() ? QStringList() : QStringList{c.marked});
        EXPECT_EQ(submenu.menu->title(), c.title);
    }
}

TEST_F(LanguageControls, SubmenuChoicesStoreBeforeTheHostHears) {
    LanguageSubmenu submenu;
    submenu.open();
    // A language entry: stored before onSelect runs.
    std::vector<std::optional<std::string>> storedWhenCalled;
    submenu.onSelect = [&](L language) {
        storedWhenCalled.push_back(stored());
        submenu.selected.push_back(language);
        // The host sets the language it was handed, as the application does.
        L::setCurrent(language);
    };
    zembFindAction(submenu.menu, "Português (Brasil) (Portuguese (Brazil))")->trigger();
    EXPECT_EQ(stored(), "pt-BR");
    // The system entry: "system" stays stored although the host's callback sets German.
    submenu.open();
    // Entry 0 is the system entry. The host is handed German, the language it resolves to, and not
    // a marker for the system.
    submenu.menu->actions().at(0)->trigger();
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(submenu.selected, (std::vector<L>{L::ptBR, L::de}));
    EXPECT_EQ(storedWhenCalled, (std::vector<std::optional<std::string>>{"pt-BR", "system"}));
    EXPECT_TRUE(submenu.open()[0].startsWith(check));
}

TEST_F(LanguageControls, PickerSelectsFollowsAndReportsChoices) {
    std::vector<std::pair<L, bool>> selected;  // language, following the system when called
    // The callback needs the picker, which exists only once the constructor taking that callback
    // is done. The pointer is filled in right after, before a choice is made.
    ZembLanguagePicker* picker = nullptr;
    ZembLanguagePicker owned(std::nullopt, L::en, false, [&](L language) {
        selected.push_back({language, picker->state().isFollowingSystem()});
        L::setCurrent(language);
    });
    picker = &owned;
    QComboBox* combo = picker->comboBox();
    EXPECT_EQ(picker->title(), "Language");
    EXPECT_EQ(picker->titleLabel(), nullptr);
    EXPECT_TRUE(picker->selection().isSystem());
    EXPECT_EQ(combo->currentText(), "System Language (Deutsch)");
    ASSERT_EQ(combo->count(), 2 + L::caseCount);

    // The user picks French in the list, then the system entry again.
    Q_EMIT combo->activated(combo->findText("Français (French)"));
    EXPECT_EQ(stored(), "fr");
    picker->setLanguage(L::fr);
    EXPECT_EQ(combo->currentText(), "Français (French)");
    EXPECT_EQ(picker->selection(), ZembLanguageSelection::explicitLanguage(L::fr));
    // A pick by the user is what sends activated; setting the index from code would not, so the
    // signal is emitted by hand.
    Q_EMIT combo->activated(0);
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(combo->currentIndex(), 0);
    // The flag is read inside the callback, so it shows that the picker had already switched to or
    // from the system when the host heard.
    EXPECT_EQ(selected, (std::vector<std::pair<L, bool>>{{L::fr, false}, {L::de, true}}));

    // A change made elsewhere (another control stored it) shows as soon as the host hands
    // the picker its language, not only when it comes on screen again.
    picker->show();
    store("tr");
    picker->setLanguage(L::tr);
    EXPECT_EQ(picker->selection(), ZembLanguageSelection::explicitLanguage(L::tr));
    EXPECT_EQ(combo->currentText(), "Türkçe (Turkish)");
    EXPECT_EQ(combo->itemText(0), "Sistem Dili (Deutsch)");
    store("system");
    picker->setLanguage(L::de);
    EXPECT_TRUE(picker->selection().isSystem());
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), "Systemsprache (\u2068Deutsch\u2069)");
    // Coming on screen again still reads it.
    store("tr");
    picker->hide();
    picker->show();
    // The stored "tr" tells the picker that a language was chosen and not the system. Which
    // language it shows comes from the host, who last handed it German, so the result is German.
    EXPECT_EQ(picker->selection(), ZembLanguageSelection::explicitLanguage(L::de));
}

TEST_F(LanguageControls, PickerWidthAndTitle) {
    ZembLanguagePicker untitled(std::nullopt, L::tr, false, {});
    for (int asked : {50, 220, 1000}) {
        untitled.resize(asked, 30);
        // 50 is raised to 190, 220 is kept and 1000 is cut to 260.
        EXPECT_EQ(untitled.width(), std::clamp(asked, 190, 260)) << asked;
    }
    ZembLanguagePicker titled(std::nullopt, L::tr, true, {});
    ASSERT_NE(titled.titleLabel(), nullptr);
    EXPECT_EQ(titled.titleLabel()->text(), "Dil");
    ZembLanguagePicker named(QString("<b>Interface</b>"), L::en, true, {});
    // Plain text shows the tags as characters; a label's automatic format would read them as bold.
    EXPECT_EQ(named.titleLabel()->textFormat(), Qt::PlainText);

    // A binding reads the host's language and receives the choice.
    L hostLanguage = L::it;
    // The binding refers to hostLanguage, which is declared first so that it outlives the picker.
    ZembLanguagePicker bound(std::nullopt, ZembLanguageBinding{[&] { return hostLanguage; },
                                                               [&](L language) { hostLanguage = language; }},
                             false);
    EXPECT_EQ(bound.language(), L::it);
    EXPECT_EQ(bound.title(), "Lingua");  // Italian, from its shipped catalog
    bound.select(ZembLanguageSelection::explicitLanguage(L::ja));
    EXPECT_EQ(hostLanguage, L::ja);
}

TEST_F(LanguageControls, MenuButtonShowsShortCodesAndMarksOneEntry) {
    // The code is not simply the language in capitals: the two kinds of Portuguese and of Chinese
    // must stay apart, so one of each pair gets a longer code.
    const std::pair<L, const char*> codes[] = {{L::ptBR, "PT"}, {L::ptPT, "PT-PT"}, {L::zhHant, "ZH-TW"},
                                               {L::zhHans, "ZH"},  {L::en, "EN"},      {L::de, "DE"}};
    ZembLanguageMenuButton button(L::en, {});
    for (auto [language, code] : codes) {
        button.setLanguage(language);
        EXPECT_EQ(button.shortCode(), code);
    }
    button.setLanguage(L::tr);
    EXPECT_EQ(button.toolTip(), "Dil");
    button.setLanguage(L::ar);
    EXPECT_EQ(button.layoutDirection(), Qt::RightToLeft);
    // Back to a left-to-right language, to show that the direction set for Arabic does not stick.
    button.setLanguage(L::fr);
    EXPECT_EQ(button.layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(button.toolTip(), "Langue");  // French, from its shipped catalog

    // A check mark beside the chosen entry; no entry is a check box.
    auto checked = [&button] {
        Q_EMIT button.menu()->aboutToShow();
        QStringList texts;
        for (QAction* action : button.menu()->actions()) {
            EXPECT_FALSE(action->isCheckable()) << action->text().toStdString();
            if (!action->icon().isNull())
                texts << action->text();
        }
        return texts;
    };
    // Nothing is stored yet, so the button follows the system and marks that entry although French
    // is shown.
    EXPECT_EQ(checked(), QStringList{"Langue du système (\u2068Deutsch\u2069)"});
    // The button was given an empty callback, so a choice also has to work without a listener.
    button.chooseLanguage(L::fr);
    EXPECT_EQ(checked(), QStringList{"Français (French)"});
}

TEST_F(LanguageControls, MenuButtonChoosingTheCurrentLanguageStillStoresAndAnnounces) {
    std::vector<L> posted, selected;
    // The observer writes into a local of this test, so it is removed by its token before the test
    // ends. any_cast throws if the notification carries anything but an L.
    const auto token = ZembNotificationCenter::defaultCenter().addObserver(
        std::string(zembLanguageDidChange),
        [&posted](const ZembNotification& notification) { posted.push_back(std::any_cast<L>(notification.object)); });
    // Stored before the button is made, so Italian starts out as an explicit choice and picking it
    // again changes no value.
    store("it");
    ZembLanguageMenuButton button(L::it, [&selected](L language) { selected.push_back(language); });
    button.show();
    EXPECT_FALSE(button.state().isFollowingSystem());
    Q_EMIT button.menu()->aboutToShow();
    zembFindAction(button.menu(), "Italiano (Italian)")->trigger();
    EXPECT_EQ(stored(), "it");
    button.menu()->actions().at(0)->trigger();
    EXPECT_EQ(stored(), "system");
    EXPECT_TRUE(button.state().isFollowingSystem());
    ZembNotificationCenter::defaultCenter().removeObserver(token);
    // Italian was already current, yet both lists hold it, so an unchanged choice is still passed
    // on.
    EXPECT_EQ(selected, (std::vector<L>{L::it, L::de}));
    EXPECT_EQ(posted, (std::vector<L>{L::it, L::de}));
}

TEST_F(LanguageControls, MenuButtonListsEveryLanguageInOneColumnOnAShortScreen) {
    ZembLanguageMenuButton button(L::en, {});
    button.show();
    QMenu* menu = button.menu();
    const QRect screen = menu->screen()->availableGeometry();
    Q_EMIT menu->aboutToShow();
    // Measured on the last entry, a language, because a separator has a height of its own.
    const int rowHeight = menu->actionGeometry(menu->actions().back()).height();
    // On a taller screen the list would fit and the checks below would prove nothing, so the test
    // fails here instead.
    ASSERT_GT(menu->actions().size() * rowHeight, screen.height()) << "the screen must be too short for the list";
    menu->popup(screen.topLeft());
    ASSERT_TRUE(zembWaitFor([menu] { return menu->isVisible(); }));
    // A menu too tall for the screen can break into columns, whose entries start further right.
    // Equal left edges rule that out, and the height limit keeps the menu on the screen.
    for (QAction* action : menu->actions())
        EXPECT_EQ(menu->actionGeometry(action).left(), menu->actionGeometry(menu->actions().front()).left())
            << action->text().toStdString();
    EXPECT_LE(menu->height(), screen.height());
    menu->hide();
}

}  // namespace
