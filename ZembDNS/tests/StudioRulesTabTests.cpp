/*
 * Drives the rules tab through simulated typing, key presses and clicks, then compares the outcome
 * in the widgets, in the view model's config and, in places, in config.json itself. A test fills
 * the fixture's config and environment before it calls openRules; after that, state changes go
 * through the widgets, updateConfig or a reload from disk. Widgets are looked up again after a
 * language switch or a reopened tab, and pointers from before are not used past that point.
 * Several tests are tables whose rows run against one accumulating config, so the order of the
 * rows is part of what they expect.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <sstream>

#include "ZembDNS/Tabs/Rules/BlocklistsFormState.hpp"
#include "ZembDNS/Tabs/Rules/BuiltInCategoriesCard.hpp"
#include "ZembDNS/Tabs/Rules/CategoryToggleTile.hpp"
#include "ZembDNS/Tabs/Rules/CustomRuleListCard.hpp"
#include "ZembDNS/Tabs/Rules/CustomRuleRowDelegate.hpp"
#include "ZembDNS/Tabs/Rules/DomainRuleTesterCard.hpp"
#include "ZembDNS/Tabs/Rules/LocalDNSRewritesCard.hpp"
#include "ZembDNS/Tabs/Rules/RawImportAndRemoteCard.hpp"
#include "ZembDNS/Tabs/Rules/RewriteRowDelegate.hpp"
#include "ZembDNS/Tabs/Rules/RulesTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/tests/support/ForkedLockHolder.hpp"
#include "ZembDNS/tests/support/RulesTabTestFixture.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"

namespace {

using RulesTab = RulesTabTestFixture;

// The accent the studio hands its tabs.
QColor studioAccent() {
    return zembQColor(ZembProductPalette(ZembProductPalette::deepCyan).accentColor());
}

// Splits on newlines so that a test can address a copied command by its line number. A newline at
// the very end adds no empty last element, because getline then finds nothing more to read.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

}  // namespace

TEST_F(RulesTab, TheTotalReadsWithoutSeparatorsAndATileSwitchesItsCategoryInTheFile) {
    // With no category on, the count comes from the custom list alone, so the expected total is
    // exactly the number of lines pushed below.
    config.enabledCategories.clear();
    // Five digits are enough for a thousands separator to show up if the label's formatting ever
    // added one. The names differ by index, n0.example up to n12344.example, so no two lines are
    // duplicates.
    for (int index = 0; index < 12345; ++index)
        config.customBlocklist.push_back("n" + std::to_string(index) + ".example");
    openRules();
    ASSERT_EQ(viewModel->activeBlocklistRuleCount(), 12345);
    QLabel* total = tab()->categoriesCard()->totalLabel();
    EXPECT_EQ(total->text(), "12345 total active rules");
    switchLanguage(ZembLanguage::tr);
    // The label is fetched through tab() again rather than through the pointer taken before the
    // switch; the same goes for the English one after switching back.
    EXPECT_EQ(tab()->categoriesCard()->totalLabel()->text(), "Toplam 12345 aktif kural");
    EXPECT_EQ(tab()->categoriesCard()->tiles()[0]->titleLabel()->text(), "Reklamlar ve Reklam Ağları");
    switchLanguage(ZembLanguage::en);
    total = tab()->categoriesCard()->totalLabel();

    // Starts the second half from a known state: no custom lines and the default categories. The
    // ads category has to be among those defaults, because the tile checks that follow describe a
    // tile that is switched on.
    viewModel->updateConfig([](ZembDNSConfig& c) {
        c.customBlocklist.clear();
        c.enabledCategories = ZembDNSConfig::defaultCategories();
    });
    ASSERT_TRUE(viewModel->config().enabledCategories.contains(BlocklistCategory::ads));
    const auto& tiles = tab()->categoriesCard()->tiles();
    ASSERT_EQ(tiles.size(), BlocklistCategory::allCases().size());
    // The tile is picked by position, so the category check after it guards against a changed
    // order of tiles making the rest of the test look at another category.
    CategoryToggleTile* ads = tiles[0];
    ASSERT_EQ(ads->category(), BlocklistCategory::ads);
    EXPECT_EQ(ads->fill(), zembDNSFaded(studioAccent(), 0.16));
    EXPECT_EQ(ads->border(), zembDNSFaded(studioAccent(), 0.6));
    EXPECT_EQ(ads->symbolView()->colour(), studioAccent());
    EXPECT_EQ(ads->stateMark()->symbol(), "checkmark.circle.fill");
    EXPECT_EQ(ads->countLabel()->text(),
              QString::fromStdString(std::to_string(BlocklistEngine::builtInCount(BlocklistCategory::ads))) +
                  " curated suffixes");
    // Taken while ads is still on. The click must lower the total by exactly the number of
    // built-in suffixes of that category, the same number the tile shows in its count label.
    const auto before = viewModel->activeBlocklistRuleCount();

    click(ads);
    // Read back from disk instead of from the view model, so a switch that changed the state in
    // memory without saving it would fail here.
    EXPECT_FALSE(harness.readConfig().enabledCategories.contains(BlocklistCategory::ads)) << "saved in config.json";
    EXPECT_EQ(viewModel->activeBlocklistRuleCount(), before - BlocklistEngine::builtInCount(BlocklistCategory::ads));
    // total and ads are the pointers from before the click: the card has to update these existing
    // widgets in place, not replace them by new ones.
    EXPECT_EQ(total->text(), QString::fromStdString(std::to_string(viewModel->activeBlocklistRuleCount())) +
                                 " total active rules");
    EXPECT_EQ(ads->fill(), ZembGlassTokens::surface1());
    EXPECT_EQ(ads->border(), ZembGlassTokens::borderSubtle());
    EXPECT_EQ(ads->stateMark()->symbol(), "circle");
    EXPECT_EQ(ads->symbolView()->colour(), ZembGlassTokens::textMuted());
    settle();
    // Checked for the whole row of categories after the layout has settled, since a tile's texts
    // differ in length and a short one must not shrink the tile below the minimum.
    for (CategoryToggleTile* tile : tiles)
        EXPECT_GE(tile->height(), CategoryToggleTile::minimumTileHeight);
}

TEST_F(RulesTab, LeavingTheTabResetsAllSevenFields) {
    openRules();
    // Six of the seven fields are line edits and can share a loop. The seventh, the paste editor,
    // is a QPlainTextEdit and is handled separately below. Each pair ties a widget's object name
    // to the form value it must write to.
    const std::vector<std::pair<const char*, BlocklistsFormState::Field>> fields = {
        {"blockRuleField", BlocklistsFormState::newBlockRuleInput},
        {"allowRuleField", BlocklistsFormState::newAllowRuleInput},
        {"rewritePatternField", BlocklistsFormState::newRewritePattern},
        {"rewriteTargetField", BlocklistsFormState::newRewriteIP},
        {"remoteNameField", BlocklistsFormState::newRemoteName},
        {"remoteURLField", BlocklistsFormState::newRemoteURL},
    };
    for (const auto& [name, field] : fields) {
        type(control<QLineEdit>(name), "typed");
        EXPECT_TRUE(tab()->form().value(field).endsWith("typed")) << name;
    }
    control<QPlainTextEdit>("pasteImportEditor")->insertPlainText("0.0.0.0 x.example");
    EXPECT_EQ(tab()->form().value(BlocklistsFormState::pasteImportText), "0.0.0.0 x.example");

    reopenTab();
    for (const auto& [name, field] : fields) {
        // The rewrite target returns to its default address, not to an empty text; the other five
        // line edits go back to empty.
        const QString initial = field == BlocklistsFormState::newRewriteIP ? "127.0.0.1" : "";
        EXPECT_EQ(tab()->form().value(field), initial) << name;
        // The form value and the widget's text are checked separately, as a reset form behind a
        // field still showing the old text would pass the first check alone.
        EXPECT_EQ(control<QLineEdit>(name)->text(), initial) << name;
    }
    EXPECT_EQ(tab()->form().value(BlocklistsFormState::pasteImportText), "");
    EXPECT_EQ(control<QPlainTextEdit>("pasteImportEditor")->toPlainText(), "");
    // The import button follows the editor's content, so an emptied editor must leave it disabled
    // as well.
    EXPECT_FALSE(control<ZembPrimaryButton>("importRulesButton")->isEnabled());
}

TEST_F(RulesTab, ARewriteIsAddedOnTopReplacedByItsPatternAndRefusedWithABadTarget) {
    openRules();
    auto* pattern = control<QLineEdit>("rewritePatternField");
    auto* target = control<QLineEdit>("rewriteTargetField");
    auto* add = control<QAbstractButton>("addRewriteButton");
    // Returns a reference into the current config and looks it up at each call, so rules() shows
    // the state after the latest click. A reference or element kept from an earlier call should
    // not be used after a change to the list.
    const auto& rules = [&]() -> const std::vector<DNSRewriteRule>& { return viewModel->config().localRewrites; };
    EXPECT_TRUE(tab()->rewritesCard()->emptyLabel()->isVisible());
    EXPECT_EQ(tab()->rewritesCard()->emptyLabel()->text(), "No local DNS rewrites configured yet.");

    type(pattern, "  API.Foo.Test ");
    clear(target);
    type(target, "10.0.0.5");
    click(add);
    ASSERT_EQ(rules().size(), 1u);
    // The pattern is stored trimmed and in lower case, which is also what lets a later add in
    // capitals find the rule it replaces.
    EXPECT_EQ(rules()[0].domainPattern, "api.foo.test");
    EXPECT_EQ(rules()[0].targetIP, "10.0.0.5");
    EXPECT_EQ(pattern->text(), "") << "cleared after the add";
    EXPECT_EQ(target->text(), "10.0.0.5") << "kept for the next pattern";
    EXPECT_EQ(toastText(*viewModel), "Rewrite added: api.foo.test → 10.0.0.5");
    EXPECT_FALSE(tab()->rewritesCard()->emptyLabel()->isVisible());

    // Return in the target field adds as the button does.
    type(pattern, "b.foo.test");
    pressReturn(target);
    ASSERT_EQ(rules().size(), 2u);
    EXPECT_EQ(rules()[0].domainPattern, "b.foo.test");

    // Switched off from its row, then added again in capitals: one rule, new, on, on top.
    RulesRowListView* list = tab()->rewritesCard()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    // A copy of the id, not a reference, because the rule it belongs to is about to be replaced.
    // Index 1 is api.foo.test here: b.foo.test was added later and sits on top.
    const std::string oldID = rules()[1].id;
    // The row's switch is painted by a delegate and is no widget of its own, so the click point
    // comes from the same layout function, given the row's rectangle and its two texts.
    clickInList(list, RewriteRowDelegate::layout(list->rowRect(1), "api.foo.test", "10.0.0.5").toggle);
    ASSERT_FALSE(rules()[1].isEnabled);
    type(pattern, "API.FOO.TEST");
    click(add);
    ASSERT_EQ(rules().size(), 2u);
    EXPECT_EQ(rules()[0].domainPattern, "api.foo.test");
    // A different id shows that the old rule was dropped and a new one made. Merely moving it to
    // the top would keep the id and leave the rule switched off.
    EXPECT_NE(rules()[0].id, oldID);
    EXPECT_TRUE(rules()[0].isEnabled);
    EXPECT_EQ(rules()[1].domainPattern, "b.foo.test");

    struct Case {
        std::string pattern, target, toast;
    };
    // The first row has a good pattern with a bad target, the second an empty pattern with a good
    // target, so each message can be traced to one wrong field. Both leave the list at the two
    // rules from before.
    const std::vector<Case> refused = {
        {"c.foo.test", "abc", "Enter a valid IPv4 (e.g. 127.0.0.1) or IPv6 (e.g. ::1) address."},
        {"", "10.0.0.5", "Enter a valid domain or wildcard like *.dev.local"},
    };
    for (const auto& row : refused) {
        // Both fields are cleared first because a refused add leaves its text in place, and the
        // second row would otherwise be typed behind the first.
        clear(pattern);
        type(pattern, QString::fromStdString(row.pattern));
        clear(target);
        type(target, QString::fromStdString(row.target));
        click(add);
        EXPECT_EQ(rules().size(), 2u) << row.target;
        EXPECT_EQ(toastText(*viewModel), row.toast);
        EXPECT_TRUE(viewModel->notices().toastIsError());
        EXPECT_EQ(pattern->text().toStdString(), row.pattern) << "fields kept";
        EXPECT_EQ(target->text().toStdString(), row.target) << "fields kept";
    }

    // The remove button of each row; the last one brings back the empty text.
    for (int remaining = 2; remaining > 0; --remaining) {
        // Refers into the live list and serves to compute the click point. The click removes that
        // very rule, so first must not be read after it.
        const auto& first = rules()[0];
        clickInList(list, RewriteRowDelegate::layout(list->rowRect(0), QString::fromStdString(first.domainPattern),
                                                     QString::fromStdString(first.targetIP))
                              .remove);
        EXPECT_EQ(static_cast<int>(rules().size()), remaining - 1);
    }
    EXPECT_TRUE(tab()->rewritesCard()->emptyLabel()->isVisible());
    EXPECT_FALSE(list->isVisible());
}

// The standing notice of another program's hold comes above the tab a while after a change:
// nothing under the pointer moves for it. Clicks at one place of the window at its smallest,
// sent to the window before and after the notice arrives, hit the same rewrite's switch, and
// then its remove button removes that rewrite.
TEST_F(RulesTab, ANoticeArrivingMovesNoRowUnderThePointer) {
    // Three rows, with the one under test in the middle: a shift by one row in either direction
    // would hit a.lan or c.lan, and the checks on those two would show it.
    config.localRewrites = {DNSRewriteRule::make("a.lan", "10.0.0.1"), DNSRewriteRule::make("b.lan", "10.0.0.2"),
                            DNSRewriteRule::make("c.lan", "10.0.0.3")};
    // Has to be set before openRules, like config. The wait is given an explicit short length so
    // that the notice turns up soon after the change that is held back.
    adjustEnvironment = [](VEZIzarevViewModel::Environment& environment) {
        environment.configLockWait = std::chrono::milliseconds(200);
    };
    openRules();
    view->resize(ZembDNSStudioView::minimumStudioSize);
    settle();
    RulesRowListView* list = tab()->rewritesCard()->list();
    // Scrolls the list into view with a vertical margin of 200 pixels around it. At the smallest
    // window size the list could otherwise lie outside the visible part of the tab, where no click
    // can reach it.
    tab()->ensureWidgetVisible(list, 0, 200);
    settle();
    // Finds a rule by its pattern and not by index, and yields null once the rule is gone. It is
    // called afresh for each check because the pointer leads into the config's list, which the
    // clicks change.
    const auto rule = [this](const std::string& pattern) -> const DNSRewriteRule* {
        for (const DNSRewriteRule& candidate : viewModel->config().localRewrites)
            if (candidate.domainPattern == pattern)
                return &candidate;
        return nullptr;
    };
    const RewriteRowDelegate::Layout row = RewriteRowDelegate::layout(list->rowRect(1), "b.lan", "10.0.0.2");
    // Both points are converted to the view's coordinates once, before the notice exists, and are
    // deliberately not computed again. Recomputing them later would follow a moved row and hide
    // the very shift this test looks for.
    const QPoint toggle = list->viewport()->mapTo(view.get(), row.toggle.center());
    const QPoint remove = list->viewport()->mapTo(view.get(), row.remove.center());
    ASSERT_TRUE(tab()->geometry().contains(toggle) && tab()->geometry().contains(remove));
    // Hides the fixture's click, which takes a widget. Sending the event to the window lets Qt
    // decide what lies under the point at that moment, as with a real pointer.
    const auto click = [this](QPoint at) {
        QTest::mouseClick(view->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    };

    // Takes the lock next to config.json under another program's name. The check that it is held
    // comes before the first click, since a free lock would let the save go through and no notice
    // would come.
    ForkedLockHolder holder(harness.dataFolder() / "config.json.lock", "zembdns-cli");
    ASSERT_TRUE(holder.held());
    click(toggle);
    // The switch takes effect in memory at once, although the file cannot be written yet. The
    // notice must still be hidden here, otherwise the click would not have come before its
    // arrival.
    ASSERT_FALSE(rule("b.lan")->isEnabled) << "the change that waits for the holder";
    ASSERT_FALSE(view->standingNotices()->isVisible());
    ASSERT_TRUE(runEventsUntil([&] { return view->standingNotices()->isVisible(); }));
    settle();
    // Read after the notice has appeared and the layout has settled, so the later comparison
    // covers the two following clicks and not any scrolling done to make up for the notice.
    const int scrolled = tab()->verticalScrollBar()->value();

    click(toggle);
    // b.lan went off with the first click and must be on again after the second at the same point.
    // a.lan and c.lan were on from the start, so one of them being off means that the click landed
    // on a neighbour.
    EXPECT_TRUE(rule("a.lan")->isEnabled);
    EXPECT_TRUE(rule("b.lan")->isEnabled) << "the same row's switch";
    EXPECT_TRUE(rule("c.lan")->isEnabled);
    click(remove);
    EXPECT_TRUE(rule("a.lan") && rule("c.lan"));
    EXPECT_EQ(rule("b.lan"), nullptr) << "the same row's remove button";
    EXPECT_EQ(tab()->verticalScrollBar()->value(), scrolled) << "the clicks scrolled nothing themselves";
    // Letting go of the lock has to make the notice disappear without any further action in the
    // tab.
    holder.release();
    EXPECT_TRUE(runEventsUntil([&] { return !view->standingNotices()->isVisible(); }));
}

TEST_F(RulesTab, TheResolverCopyPointsAtTheConfiguredPort) {
    openRules();
    // The first pass uses the port already in the config, the second changes it to 53, so a
    // command that kept the port from opening time would fail on the second pass.
    for (const std::uint16_t port : {config.proxyPort, std::uint16_t(53)}) {
        // As zembdns-cli writes it: the view model takes the port without moving its listener.
        ZembDNSConfig onDisk = harness.readConfig();
        // The file is read, altered in this one value and written back whole, which keeps the
        // other settings as they were when the view model reloads it.
        onDisk.proxyPort = port;
        harness.writeConfig(onDisk);
        viewModel->reloadFromDisk();
        click(control<QAbstractButton>("copyResolverButton"));
        ASSERT_FALSE(desktop->clipboard.empty());
        // Copies add up in the clipboard list, so back() is the one made by this pass.
        const auto copied = lines(desktop->clipboard.back());
        // An assertion rather than an expectation, because the checks below index the third line
        // and would read past the end of a shorter copy.
        ASSERT_GE(copied.size(), 3u);
        EXPECT_NE(copied[2].find("port " + std::to_string(port)), std::string::npos) << copied[2];
        EXPECT_NE(copied[2].find("/etc/resolver/test"), std::string::npos) << copied[2];
        EXPECT_EQ(toastText(*viewModel), "Copied /etc/resolver/test macOS split-DNS command");
        EXPECT_FALSE(viewModel->notices().toastIsError());
    }
}

TEST_F(RulesTab, TheTesterShowsWhatTheForwarderWouldDo) {
    config.localRewrites = {DNSRewriteRule::make("*.dev.local", "10.1.2.3"),
                            DNSRewriteRule::make("dev.localhost", "10.0.0.5")};
    // printer.localhost is blocked on purpose: a name of this machine must still come out as
    // answered locally, whereas dev.localhost, which has a rewrite, must follow that rewrite. The
    // order under test is rewrite, own name, then the lists.
    config.customBlocklist = {"tracker.example", "printer.localhost"};
    openRules();
    DomainRuleTesterCard* card = tab()->testerCard();
    auto* field = control<QLineEdit>("domainTestField");
    EXPECT_EQ(field->placeholderText(), "doubleclick.net");
    const QColor purple = ZembDNSStudioText::rewritePurple();

    struct Case {
        std::string name;
        std::function<void()> before;
        QString input;
        ZembLanguage language;
        QString verdict;  // empty: no box
        std::string symbol;
        QColor symbolColour;
        QColor fill;
    };
    // The order of rows matters. The row "also allowed" adds an allow rule for tracker.example
    // that stays in the config for the rows after it, so the rows expecting a block verdict for
    // that name have to come earlier.
    const std::vector<Case> cases = {
        {"a wildcard rewrite", [] {}, "x.dev.local", ZembLanguage::en,
         "LOCAL REWRITE — Matched '*.dev.local' → 10.1.2.3 (answered locally before blocklists/upstream)",
         "arrow.triangle.branch", purple, zembDNSFaded(purple, 0.14)},
        {"the custom blocklist", [] {}, "a.tracker.example", ZembLanguage::en,
         "BLOCKED — Matched 'tracker.example' via Custom Blocklist", "hand.raised.fill", ZembGlassTokens::danger(),
         ZembGlassTokens::surface1()},
        {"the custom blocklist in Turkish", [] {}, "a.tracker.example", ZembLanguage::tr,
         "ENGELLENDİ — 'tracker.example' eşleşti (Özel Engelleme Listesi)", "hand.raised.fill",
         ZembGlassTokens::danger(), ZembGlassTokens::surface1()},
        {"also allowed",
         [&] { viewModel->updateConfig([](ZembDNSConfig& c) { c.customAllowlist = {"tracker.example"}; }); },
         "a.tracker.example", ZembLanguage::en,
         "ALLOWLISTED (Priority Override) — Matched allow rule: tracker.example", "checkmark.shield.fill", studioAccent(),
         ZembGlassTokens::surface1()},
        {"a rewrite of a name under localhost", [] {}, "dev.localhost", ZembLanguage::en,
         "LOCAL REWRITE — Matched 'dev.localhost' → 10.0.0.5 (answered locally before blocklists/upstream)",
         "arrow.triangle.branch", purple, zembDNSFaded(purple, 0.14)},
        {"a name of this machine no rule decides", [] {}, "Printer.LocalHost.", ZembLanguage::en,
         "THIS MACHINE — Its own name: answered locally with 127.0.0.1 or ::1, never blocked or forwarded",
         "checkmark.circle.fill", ZembGlassTokens::success(), ZembGlassTokens::surface1()},
        {"a name of this machine in Turkish", [] {}, "printer.localhost", ZembLanguage::tr,
         "BU MAKİNE — Kendi adı: 127.0.0.1 ya da ::1 ile yerel yanıtlanır, asla engellenmez ya da iletilmez",
         "checkmark.circle.fill", ZembGlassTokens::success(), ZembGlassTokens::surface1()},
        {"nothing matches", [] {}, "wikipedia.org", ZembLanguage::en,
         "ALLOWED — No matching blocklist rule; forwards over encrypted DNS.", "checkmark.circle.fill",
         ZembGlassTokens::success(), ZembGlassTokens::surface1()},
        {"blank", [] {}, "   ", ZembLanguage::en, "", "", QColor(), QColor()},
    };
    for (const auto& row : cases) {
        switchLanguage(row.language);
        // The language switch above comes before anything is typed, so card and field are fetched
        // here and serve for the rest of the row.
        card = tab()->testerCard();
        field = control<QLineEdit>("domainTestField");
        row.before();
        clear(field);
        type(field, row.input);
        // The view model keeps the input as typed, blanks included: three spaces are stored as
        // three spaces, yet they produce no verdict box.
        EXPECT_EQ(viewModel->rules().domainTestInput(), row.input.toStdString()) << row.name;
        EXPECT_EQ(card->verdictBox()->isVisible(), !row.verdict.isEmpty()) << row.name;
        if (row.verdict.isEmpty())
            continue;
        EXPECT_EQ(card->verdictLabel()->text(), row.verdict) << row.name;
        // The verdict repeats rule text and must be shown literally. A QLabel left to detect the
        // format by itself could take such text for markup.
        EXPECT_EQ(card->verdictLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(card->verdictSymbol()->symbol(), row.symbol) << row.name;
        EXPECT_EQ(card->verdictSymbol()->colour(), row.symbolColour) << row.name;
        EXPECT_EQ(card->verdictBox()->fill(), row.fill) << row.name;
    }

    // Another language redraws the verdict from what was evaluated, without evaluating.
    switchLanguage(ZembLanguage::en);
    field = control<QLineEdit>("domainTestField");
    clear(field);
    type(field, "a.tracker.example");
    // The allow rule from the table is still in force when the name is typed, so clearing it must
    // turn the verdict from allowed to blocked. This happens before the counter is connected and
    // is therefore not counted as an evaluation.
    viewModel->updateConfig([](ZembDNSConfig& c) { c.customAllowlist.clear(); });
    int evaluations = 0;
    QObject::connect(&viewModel->rules(), &VEZIzarevRules::domainTestChanged, [&] { ++evaluations; });
    switchLanguage(ZembLanguage::tr);
    card = tab()->testerCard();
    field = control<QLineEdit>("domainTestField");
    EXPECT_EQ(field->text(), "a.tracker.example") << "the input lives in the view model";
    EXPECT_EQ(card->verdictLabel()->text(), "ENGELLENDİ — 'tracker.example' eşleşti (Özel Engelleme Listesi)");
    EXPECT_EQ(evaluations, 0);
    // Return and the button evaluate what the field holds.
    viewModel->rules().setDomainTestInput("x.dev.local");
    // The input was set in the view model, not typed, so this checks the other direction: the
    // field follows the view model.
    EXPECT_EQ(field->text(), "x.dev.local");
    pressReturn(field);
    EXPECT_EQ(card->verdictSymbol()->symbol(), "arrow.triangle.branch");
    viewModel->rules().setDomainTestInput("wikipedia.org");
    click(control<QAbstractButton>("testDomainButton"));
    EXPECT_EQ(card->verdictSymbol()->symbol(), "checkmark.circle.fill");
}

TEST_F(RulesTab, CustomLinesGoOnTopTrimmedOnceAndLeaveWithEveryCopy) {
    // The duplicate has to be put in through the config before opening, because adding the same
    // line twice through the card leaves a single one.
    config.customAllowlist = {"dup.example", "keep.example", "dup.example"};  // written elsewhere
    openRules();
    auto* field = control<QLineEdit>("blockRuleField");
    auto* add = control<QAbstractButton>("addBlockRuleButton");
    // Returns a copy of the list, so a result stays valid whatever the next click does to the
    // config.
    const auto blocks = [&] { return viewModel->config().customBlocklist; };
    CustomRuleListCard* blockCard = tab()->blocklistCard();
    EXPECT_EQ(blockCard->countLabel()->text(), "0");
    EXPECT_TRUE(blockCard->hintLabel()->isVisible());
    EXPECT_EQ(blockCard->hintLabel()->text(),
              "Supports ads.example, =exact.example, *.tracker.example, ||metrics.example^, or hosts lines.");

    type(field, "   ");
    click(add);
    EXPECT_TRUE(blocks().empty());
    EXPECT_EQ(field->text(), "   ") << "blanks stay";

    clear(field);
    type(field, "  Foo.Example ");
    click(add);
    // Trimmed, but with its capitals kept, unlike a rewrite pattern, which is stored in lower
    // case.
    EXPECT_EQ(blocks(), std::vector<std::string>{"Foo.Example"});
    EXPECT_EQ(field->text(), "");
    type(field, "a.example");
    pressReturn(field);
    type(field, "A.example");
    click(add);
    // The newest line comes first. A.example joins a.example instead of counting as its duplicate,
    // so the comparison of custom lines respects case.
    EXPECT_EQ(blocks(), (std::vector<std::string>{"A.example", "a.example", "Foo.Example"}));
    EXPECT_EQ(blockCard->countLabel()->text(), "3");
    EXPECT_FALSE(blockCard->hintLabel()->isVisible());
    EXPECT_EQ(blockCard->list()->model()->rowCount(), 3);

    // A duplicate changes nothing but empties the field and saves all the same.
    std::filesystem::remove(harness.configFile());
    type(field, "a.example");
    click(add);
    EXPECT_EQ(blocks().size(), 3u);
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(std::filesystem::exists(harness.configFile()));
    EXPECT_EQ(viewModel->config().customAllowlist.size(), 3u) << "the other card's list is untouched";

    // Lines written twice elsewhere show once per copy; removing one removes every copy.
    CustomRuleListCard* allowCard = tab()->allowlistCard();
    RulesRowListView* allowList = allowCard->list();
    ASSERT_EQ(allowList->model()->rowCount(), 3);
    // For three lines this is three row heights plus the two gaps between them; there is no gap
    // after the last row.
    EXPECT_EQ(allowList->height(), 3 * CustomRuleRowDelegate::rowHeight + 2 * CustomRuleRowDelegate::rowGap)
        << "every line shows, no inner scrolling";
    // The rows are dup, keep, dup. Clicking remove on the last one must also take the first one
    // away, which leaves keep.example as row 0 for the next click.
    clickInList(allowList, CustomRuleRowDelegate::layout(allowList->rowRect(2)).remove);
    EXPECT_EQ(viewModel->config().customAllowlist, std::vector<std::string>{"keep.example"});
    EXPECT_EQ(allowCard->countLabel()->text(), "1");
    clickInList(allowList, CustomRuleRowDelegate::layout(allowList->rowRect(0)).remove);
    EXPECT_TRUE(viewModel->config().customAllowlist.empty());
    EXPECT_TRUE(allowCard->hintLabel()->isVisible());
    EXPECT_EQ(allowCard->hintLabel()->text(),
              "Domains added here are NEVER blocked even if matched by built-in or remote lists.");
}

// A line neither list's grammar reads is refused by name and stays in the field; the forms
// each list reads are taken.
TEST_F(RulesTab, ALineTheRuleGrammarCannotReadIsRefusedByName) {
    openRules();
    struct Case {
        const char* field;
        QString typed;
        std::string refusal;  // empty: accepted
    };
    // The two lists read different forms: "||name^" is a rule for the block list but is refused by
    // the allow list, which wants "@@||name^" instead. Accepted lines stay in the config, and the
    // final check after the loop counts on them.
    const std::vector<Case> cases = {
        {"blockRuleField", "not a domain!", "Not added: \"not a domain!\" is not a rule this list can read."},
        {"blockRuleField", "||ads.example/path^", "Not added: \"||ads.example/path^\" is not a rule this list can read."},
        {"blockRuleField", "# a note", "Not added: \"# a note\" is not a rule this list can read."},
        {"blockRuleField", "localhost", "Not added: \"localhost\" is not a rule this list can read."},
        {"blockRuleField", "0.0.0.0 a.example b.example", ""},
        {"blockRuleField", "||trk.example^", ""},
        {"allowRuleField", "not a domain!", "Not added: \"not a domain!\" is not a rule this list can read."},
        {"allowRuleField", "||ok.example^", "Not added: \"||ok.example^\" is not a rule this list can read."},
        {"allowRuleField", "@@||ok.example^", ""},
        {"allowRuleField", "=login.example", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto* field = control<QLineEdit>(c.field);
        // A full copy of the config, not a reference, since it is compared with the state after
        // Return.
        const ZembDNSConfig before = viewModel->config();
        // A refused line stays in its field, so the next row using the same field has to start by
        // clearing it.
        clear(field);
        type(field, c.typed);
        pressReturn(field);
        if (c.refusal.empty()) {
            EXPECT_EQ(field->text(), "");
            EXPECT_NE(viewModel->config(), before);
            continue;
        }
        EXPECT_EQ(toastText(*viewModel), c.refusal);
        EXPECT_TRUE(viewModel->notices().toastIsError());
        EXPECT_EQ(field->text(), c.typed) << "kept to be mended";
        EXPECT_EQ(viewModel->config().customBlocklist, before.customBlocklist);
        EXPECT_EQ(viewModel->config().customAllowlist, before.customAllowlist);
    }
    // Newest first, and in the form typed: a hosts line with two names stays one entry and is not
    // split or rewritten.
    EXPECT_EQ(viewModel->config().customBlocklist,
              (std::vector<std::string>{"||trk.example^", "0.0.0.0 a.example b.example"}));
    EXPECT_EQ(viewModel->config().customAllowlist, (std::vector<std::string>{"=login.example", "@@||ok.example^"}));
}

// A pasted rule the lists hold in another form ("||held.example^", a hosts line, an allow
// rule of the block list) is the same rule: named as already there, not imported again.
TEST_F(RulesTab, APastedRuleHeldInAnotherFormIsNamedNotImportedAgain) {
    const std::vector<std::string> blocklist = {"||held.example^", "@@||kept.example^", "0.0.0.0 a.example b.example"};
    // The same vector is used again as the expected list of the first case, which says that an
    // import with nothing new leaves order and spelling untouched.
    config.customBlocklist = blocklist;
    config.customAllowlist = {"cdn.example"};
    openRules();
    auto* editor = control<QPlainTextEdit>("pasteImportEditor");
    auto* import = control<ZembPrimaryButton>("importRulesButton");
    struct Case {
        QString text;
        std::string toast;
        std::vector<std::string> blocks;
    };
    // In the first text four rules are already held, each in a different way; b.example, for
    // example, is the second name of the hosts line. The toast gives the count of four but names
    // three in alphabetical order, so kept.example falls under the ellipsis. In the second text
    // the one new rule goes to the end of the list, unlike a typed line, which goes on top.
    const std::vector<Case> cases = {
        {"held.example\n@@||kept.example^\nb.example\n@@||cdn.example^\n",
         "No new rules to import. \xC2\xB7 Already in your lists: 4 (\"b.example\", \"cdn.example\", "
         "\"held.example\", \xE2\x80\xA6)",
         blocklist},
        {"||held.example^\nnew.example\n",
         "Imported 1 block rule & 0 allow rules \xC2\xB7 Already in your lists: 1 (\"held.example\")",
         {"||held.example^", "@@||kept.example^", "0.0.0.0 a.example b.example", "new.example"}},
    };
    for (const Case& row : cases) {
        editor->clear();
        editor->insertPlainText(row.text);
        click(import);
        EXPECT_EQ(toastText(*viewModel), row.toast);
        // Finding nothing new is not an error, in contrast to a text in which no valid rule was
        // found.
        EXPECT_FALSE(viewModel->notices().toastIsError());
        EXPECT_EQ(viewModel->config().customBlocklist, row.blocks);
        EXPECT_EQ(viewModel->config().customAllowlist, std::vector<std::string>{"cdn.example"});
    }
}

TEST_F(RulesTab, PastedRulesAreImportedAndTheEditorEmptied) {
    openRules();
    auto* editor = control<QPlainTextEdit>("pasteImportEditor");
    auto* import = control<ZembPrimaryButton>("importRulesButton");
    EXPECT_FALSE(import->isEnabled());
    editor->insertPlainText(" \n\t\n");
    EXPECT_FALSE(import->isEnabled()) << "blanks and line breaks only";

    struct Case {
        QString text;
        std::string toast;
        bool isError;
        std::vector<std::string> blocks, allows;
    };
    // Each row lists the full content of both lists after its import, carried over from the rows
    // before, so adding or moving a row means adjusting the later ones. Write the names in
    // alphabetical order, because the config side is sorted before comparing. Skipped lines are
    // named in the order pasted, and a long one is cut after 40 characters: "a" followed by 50
    // times "b" is shown as "a", 39 times "b" and an ellipsis.
    const std::vector<Case> cases = {
        {"0.0.0.0 ads.example.org\n||trk.example.net^\n@@||ok.example.net^\n! x\n",
         "Imported 2 block rules & 1 allow rule", false,
         {"ads.example.org", "trk.example.net"}, {"ok.example.net"}},
        // Rules the lists already hold are named, not counted as imported.
        {"0.0.0.0 ads.example.org\n", "No new rules to import. \xC2\xB7 Already in your lists: 1 (\"ads.example.org\")",
         false, {"ads.example.org", "trk.example.net"}, {"ok.example.net"}},
        {"ads.example.org\n||trk.example.net^\n@@||ok.example.net^\n",
         "No new rules to import. \xC2\xB7 Already in your lists: 3 (\"ads.example.org\", \"ok.example.net\", "
         "\"trk.example.net\")",
         false, {"ads.example.org", "trk.example.net"}, {"ok.example.net"}},
        {"one.example\nads.example.org\ntrk.example.net\n@@||ok.example.net^\n@@||two.example^\nbad line\n",
         "Imported 1 block rule & 1 allow rule \xC2\xB7 Already in your lists: 3 (\"ads.example.org\", "
         "\"ok.example.net\", \"trk.example.net\") \xC2\xB7 Lines skipped: 1 (\"bad line\")",
         false, {"ads.example.org", "one.example", "trk.example.net"}, {"ok.example.net", "two.example"}},
        {"! only a comment\n", "No valid domains found in imported text.", true,
         {"ads.example.org", "one.example", "trk.example.net"}, {"ok.example.net", "two.example"}},
        // Lines that give no rule are counted and the first three named, comments not.
        {"new.example\nnot a domain!\n# note\nfoo bar baz\n||x.example/path^\n" + QString(60, 'w') + ".\n",
         "Imported 1 block rule & 0 allow rules \xC2\xB7 Lines skipped: 4 (\"not a domain!\", \"foo bar baz\", "
         "\"||x.example/path^\", \xE2\x80\xA6)",
         false, {"ads.example.org", "new.example", "one.example", "trk.example.net"}, {"ok.example.net", "two.example"}},
        {"not a domain!\n", "No valid domains found in imported text. \xC2\xB7 Lines skipped: 1 (\"not a domain!\")", true,
         {"ads.example.org", "new.example", "one.example", "trk.example.net"}, {"ok.example.net", "two.example"}},
        {"a" + QString(50, 'b') + " c\n", "No valid domains found in imported text. \xC2\xB7 Lines skipped: 1 (\"a" +
         std::string(39, 'b') + "\xE2\x80\xA6\")", true,
         {"ads.example.org", "new.example", "one.example", "trk.example.net"}, {"ok.example.net", "two.example"}},
        // Rules whose entry config.json would not read back (a hosts file's own names) are
        // refused and named, not counted.
        {"||localhost.localdomain^\n||kept.example^\n",
         "Imported 1 block rule & 0 allow rules \xC2\xB7 Lines skipped: 1 (\"localhost.localdomain\")", false,
         {"ads.example.org", "kept.example", "new.example", "one.example", "trk.example.net"},
         {"ok.example.net", "two.example"}},
        {"||0.0.0.0^\n", "No valid domains found in imported text. \xC2\xB7 Lines skipped: 1 (\"0.0.0.0\")", true,
         {"ads.example.org", "kept.example", "new.example", "one.example", "trk.example.net"},
         {"ok.example.net", "two.example"}},
    };
    for (const auto& row : cases) {
        editor->clear();
        editor->insertPlainText(row.text);
        // Stops the test if the button is disabled, since a click on it would then do nothing and
        // the checks below would report misleading differences. Even a text with nothing but a
        // comment enables it; whether it holds rules is decided on import.
        ASSERT_TRUE(import->isEnabled());
        click(import);
        EXPECT_EQ(toastText(*viewModel), row.toast);
        EXPECT_EQ(viewModel->notices().toastIsError(), row.isError);
        EXPECT_EQ(editor->toPlainText(), "") << "emptied whatever the result";
        EXPECT_FALSE(import->isEnabled());
        // Takes its argument by value, so sorting works on a copy and leaves the config's own
        // order alone.
        auto sorted = [](std::vector<std::string> names) {
            std::sort(names.begin(), names.end());
            return names;
        };
        EXPECT_EQ(sorted(viewModel->config().customBlocklist), row.blocks);
        EXPECT_EQ(sorted(viewModel->config().customAllowlist), row.allows);
    }
}
