/*
 * Checks the Wi-Fi card of the WireGuard tab: the network name, the list of SSID rules with its
 * add row, the automatic switch and the four profile tiles. A test may change config before the
 * tab opens, then acts through the card's own widgets and lets the events settle. Results are read
 * in up to three places, namely the widgets, the view model and the stored configuration file, so
 * a change that is shown but not saved is noticed. Joining a network has no effect until the next
 * reading, which openWireGuardTab or pressRefresh brings.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ZembDNS/Tabs/WireGuard/NetworkProfileTile.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleFormState.hpp"
#include "ZembDNS/Tabs/WireGuard/WiFiRuleRow.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/tests/support/WireGuardTabFixture.hpp"
#include "ZembKit/ui/Shell/ZembSymbolLabel.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

namespace {

class WireGuardWiFiCard : public WireGuardTabFixture {
protected:
    std::vector<std::string> shownPatterns() const {
        std::vector<std::string> patterns;
        for (const WiFiRuleRow* row : wifiCard()->ruleRows())
            patterns.push_back(row->patternLabel()->text().toStdString());
        return patterns;
    }
    // Reads the configuration back through the harness and not from the view model, so comparing
    // it with shownPatterns tells whether a change was really saved.
    std::vector<std::string> storedPatterns() const {
        std::vector<std::string> patterns;
        for (const WiFiProfileRule& rule : harness.readConfig().wifiRules)
            patterns.push_back(rule.ssidPattern);
        return patterns;
    }
    // Types into the pattern field as a user does (the field's edit signal runs).
    void type(const QString& text) {
        QLineEdit* field = wifiCard()->patternField();
        field->setFocus();
        // The key code is 0 because the field inserts the event's text, and a whole string fits in
        // one event. Calling setText would not do, since QLineEdit sends textEdited only for edits
        // by the user.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(field, &key);
    }
    void choose(NetworkProfileKind kind) {
        QComboBox* chooser = wifiCard()->profileChooser();
        const int index = chooser->findData(QString::fromUtf8(kind.rawValue()));
        // findData gives -1 for an unknown profile. The assertion leaves this helper only, so the
        // calling test goes on with the failure recorded.
        ASSERT_GE(index, 0);
        chooser->setCurrentIndex(index);
        // setCurrentIndex does not send activated, which QComboBox keeps for a choice made by the
        // user, so the signal is sent by hand.
        emit chooser->activated(index);
    }
    std::vector<int> matchedRows() const {
        std::vector<int> rows;
        for (std::size_t index = 0; index < wifiCard()->ruleRows().size(); ++index) {
            // A row without a match has a null badge, so the pointer itself tells whether the row
            // is marked.
            if (wifiCard()->ruleRows()[index]->matchedBadge())
                rows.push_back(static_cast<int>(index));
        }
        return rows;
    }
    NetworkProfileTile* tile(NetworkProfileKind kind) const {
        for (NetworkProfileTile* tile : wifiCard()->tiles()) {
            if (tile->kind() == kind)
                return tile;
        }
        // Null if no tile has the kind. The tests dereference the result directly and ask only for
        // the four kinds that have a tile.
        return nullptr;
    }
    int logCount(const std::string& message) const {
        int count = 0;
        // Counts messages that are equal as a whole, so added words or a translated text would not
        // count.
        for (const auto& entry : harness.logEntries())
            count += entry.message == message ? 1 : 0;
        return count;
    }
    // The raw file, without the configuration type in between, lets a test compare all stored
    // keys, including those it does not name. It is opened anew on each call, so an earlier result
    // stays usable as the state before a change.
    nlohmann::json storedJSON() const {
        std::ifstream file(harness.configFile());
        return nlohmann::json::parse(file);
    }
};

}  // namespace

TEST_F(WireGuardWiFiCard, TheCapsuleShowsTheNetworkNameAsPlainTextOrTheNoSSIDText) {
    struct Case {
        std::optional<std::string> broadcast;
        ZembLanguage language;
        QString shown;
    };
    // A missing name and one of spaces both give the placeholder text, and markup is shown as
    // typed. In "Caf\xE9\xFF Bar" the byte E9 would begin a longer UTF-8 sequence, but FF cannot
    // continue it, so each of the two bytes becomes its own replacement character.
    const Case cases[] = {
        {"Café Wi-Fi", ZembLanguage::en, QStringLiteral("Café Wi-Fi")},
        {std::nullopt, ZembLanguage::en, QStringLiteral("SSID Hidden / Ethernet")},
        {std::nullopt, ZembLanguage::tr, QStringLiteral("SSID Gizli / Ethernet")},
        {"<b>x</b>", ZembLanguage::en, QStringLiteral("<b>x</b>")},
        // Any 32 bytes may be broadcast: a byte that is no UTF-8 becomes a replacement character.
        {std::string("Caf\xE9\xFF Bar"), ZembLanguage::en, QStringLiteral("Caf\uFFFD\uFFFD Bar")},
        {"   ", ZembLanguage::en, QStringLiteral("SSID Hidden / Ethernet")},
    };
    openWireGuardTab();
    EXPECT_EQ(wifiCard()->networkName()->textFormat(), Qt::PlainText);
    EXPECT_EQ(wifiCard()->networkSymbol()->symbol(), "wifi.circle.fill");
    EXPECT_EQ(wifiCard()->networkSymbol()->colour(), view->accent());
    for (const Case& test : cases) {
        viewModel->setLanguage(test.language);
        networkManager->join(test.broadcast);
        // join only sets what the next reading will report; the refresh fetches it. The button
        // must be enabled again afterwards, or the next case could not press it.
        pressRefresh();
        EXPECT_EQ(wifiCard()->networkName()->text(), test.shown) << test.shown.toStdString();
        EXPECT_TRUE(wifiCard()->refreshButton()->isEnabled());
    }
    EXPECT_EQ(wifiCard()->title()->text(), QStringLiteral("Wi-Fi SSID Auto-Profile Engine"));
    EXPECT_EQ(wifiCard()->title()->symbol(), "wifi");
}

TEST_F(WireGuardWiFiCard, ANewConfigurationListsTheFiveDefaultRules) {
    openWireGuardTab();
    ASSERT_EQ(shownPatterns(),
              (std::vector<std::string>{"*Starbucks*", "*Airport*", "*Guest*", "*Office*", "*Corp*"}));
    const WiFiRuleRow* first = wifiCard()->ruleRows().front();
    EXPECT_EQ(first->profileLabel()->text(), QStringLiteral("Public Café"));
    EXPECT_EQ(first->profileLabel()->property("textColour").value<QColor>(), view->accent());
    EXPECT_EQ(first->symbolIcon()->symbol(), "cup.and.saucer.fill");
    EXPECT_EQ(first->arrowLabel()->text(), QStringLiteral("→"));
    EXPECT_EQ(first->arrowLabel()->property("textColour").value<QColor>(), ZembGlassTokens::textMuted());
    EXPECT_EQ(first->patternLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(first->fill(), ZembGlassTokens::surface1());
    EXPECT_TRUE(matchedRows().empty()) << "automatic switching is off: nothing was evaluated";
    // Index 3 is the "*Office*" rule in the order checked above, so a profile other than the first
    // rule's is covered too.
    EXPECT_EQ(wifiCard()->ruleRows()[3]->profileLabel()->text(), QStringLiteral("Office"));

    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    // The row is asked for again instead of using first, so the check holds whether the card gives
    // its rows new texts or builds new rows.
    EXPECT_EQ(wifiCard()->ruleRows().front()->profileLabel()->text(), QStringLiteral("Halka Açık Wi-Fi"));
    EXPECT_EQ(wifiCard()->patternField()->placeholderText(),
              QStringLiteral("SSID deseni (örn. *Kafe* veya Ev-5G)"));
    EXPECT_EQ(wifiCard()->addButton()->text(), QStringLiteral("SSID Kuralı Ekle"));
    viewModel->setLanguage(ZembLanguage::en);
    settle();
    EXPECT_EQ(wifiCard()->patternField()->placeholderText(),
              QStringLiteral("SSID pattern (e.g. *Starbucks* or Home-5G)"));
    EXPECT_EQ(wifiCard()->addButton()->text(), QStringLiteral("Add SSID Rule"));
    EXPECT_TRUE(wifiCard()->addButton()->isActive());
}

TEST_F(WireGuardWiFiCard, TheAddRowHandsThePatternOverAndAlwaysEmptiesTheField) {
    openWireGuardTab();
    const auto defaults = shownPatterns();
    // Kept for comparison, so the test does not depend on whether opening the tab has already
    // announced something.
    const std::string toastBefore = toastText(*viewModel);

    // Only spaces: no rule, no message, and the field is empty again.
    type(QStringLiteral("   "));
    // The form holds the text exactly as typed, spaces included. Whether it makes a rule is
    // decided when the button is pressed.
    EXPECT_EQ(tab()->form()->newSSIDPattern(), QStringLiteral("   "));
    wifiCard()->addButton()->click();
    settle();
    EXPECT_EQ(shownPatterns(), defaults);
    EXPECT_EQ(storedPatterns(), defaults);
    EXPECT_EQ(toastText(*viewModel), toastBefore);
    EXPECT_EQ(wifiCard()->patternField()->text(), QString());
    EXPECT_EQ(tab()->form()->newSSIDPattern(), QString());

    // The same pattern twice, for the office: two rows at the end, and the chooser keeps
    // the office for the next rule.
    choose(NetworkProfileKind::office);
    for (int round = 0; round < 2; ++round) {
        type(QStringLiteral("Guest-*"));
        wifiCard()->addButton()->click();
        settle();
        EXPECT_EQ(wifiCard()->patternField()->text(), QString());
        // Adding a rule empties the pattern but not the profile, so the second round adds an
        // office rule without choosing again.
        EXPECT_EQ(tab()->form()->newRuleProfile(), NetworkProfileKind::office);
        EXPECT_EQ(wifiCard()->profileChooser()->currentText(), QStringLiteral("Office"));
    }
    auto expected = defaults;
    expected.insert(expected.end(), {"Guest-*", "Guest-*"});
    EXPECT_EQ(shownPatterns(), expected);
    EXPECT_EQ(storedPatterns(), expected);
    const auto& rows = wifiCard()->ruleRows();
    // The five default rules fill indexes 0 to 4, so the two new ones are at 5 and 6.
    EXPECT_EQ(rows[5]->profileLabel()->text(), QStringLiteral("Office"));
    EXPECT_EQ(rows[6]->profileLabel()->text(), QStringLiteral("Office"));
    // With equal pattern and profile the id is all that tells the two rules apart, so it must
    // differ for one of them to be removed alone.
    EXPECT_NE(rows[5]->rule().id, rows[6]->rule().id);

    // Return does nothing.
    type(QStringLiteral("Lab"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(wifiCard()->patternField(), &enter);
    settle();
    EXPECT_EQ(shownPatterns(), expected);
    EXPECT_EQ(wifiCard()->patternField()->text(), QStringLiteral("Lab"));

    // A fresh visit starts from the initial form.
    reopenTab();
    EXPECT_EQ(wifiCard()->patternField()->text(), QString());
    EXPECT_EQ(tab()->form()->newRuleProfile(), NetworkProfileKind::publicCafe);
    EXPECT_EQ(wifiCard()->profileChooser()->currentText(), QStringLiteral("Public Café"));
}

TEST_F(WireGuardWiFiCard, OnlyTheRuleOfTheLastEvaluationShowsTheMatchedBadge) {
    // Set before the tab opens, so the start-up reading already finds the switch on and evaluates
    // these three rules against Lobby.
    config.autoSwitchWiFiProfiles = true;
    config.wifiRules = {WiFiProfileRule::make(std::nullopt, "Home-*", NetworkProfileKind::home, true),
                        WiFiProfileRule::make(std::nullopt, "Cafe*", NetworkProfileKind::publicCafe, true),
                        WiFiProfileRule::make(std::nullopt, "*Net", NetworkProfileKind::office, true)};
    networkManager->join("Lobby");
    openWireGuardTab();
    EXPECT_TRUE(matchedRows().empty()) << "no rule names Lobby";

    networkManager->join("CafeNet");  // the second and the third rule match: the first of them wins
    pressRefresh();
    // The braces make a list with the single value 1, the index of "Cafe*". "*Net" at index 2
    // matches CafeNet too but must carry no badge.
    EXPECT_EQ(matchedRows(), std::vector<int>{1});
    const QLabel* badge = wifiCard()->ruleRows()[1]->matchedBadge();
    EXPECT_EQ(badge->text(), QStringLiteral("MATCHED"));
    EXPECT_EQ(badge->property("textColour").value<QColor>(), ZembGlassTokens::success());
    viewModel->setLanguage(ZembLanguage::tr);
    settle();
    EXPECT_EQ(wifiCard()->ruleRows()[1]->matchedBadge()->text(), QStringLiteral("EŞLEŞTİ"));
    viewModel->setLanguage(ZembLanguage::en);

    // Trash removes exactly its row; the badge stays with the rule's id, so no row shows it.
    const auto before = config.wifiRules;
    wifiCard()->ruleRows()[1]->trashButton()->click();
    settle();
    EXPECT_EQ(shownPatterns(), (std::vector<std::string>{"Home-*", "*Net"}));
    EXPECT_EQ(storedPatterns(), (std::vector<std::string>{"Home-*", "*Net"}));
    EXPECT_EQ(harness.readConfig().wifiRules[1].id, before[2].id);
    EXPECT_TRUE(matchedRows().empty());
    // Stops the test if the last match was cleared, since the next line dereferences it. The match
    // outlives its rule: it still carries the id of the removed one.
    ASSERT_TRUE(viewModel->systemState().lastMatchedWiFiRule());
    EXPECT_EQ(viewModel->systemState().lastMatchedWiFiRule()->id, before[1].id);
}

TEST_F(WireGuardWiFiCard, TheSwitchStoresOnlyTheFlagAndEvaluatesNothing) {
    networkManager->join("Starbucks Reserve");
    openWireGuardTab();
    EXPECT_FALSE(wifiCard()->autoSwitch()->isChecked());
    // In a button text Qt takes a single & as the mark of a shortcut key, so a visible one is
    // written twice. The doubling is undone here to compare the words the user sees.
    EXPECT_EQ(
        wifiCard()->autoSwitch()->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
        QStringLiteral("Automatically switch DNS upstream, blocklists & WireGuard advisory when Wi-Fi SSID "
                       "matches a rule"));

    // The switch starts off, so the first click turns it on and the second turns it off. The state
    // before is taken anew in each round: by the second, a rule has matched and the profile has
    // changed, and switching off must leave both alone.
    for (bool on : {true, false}) {
        const nlohmann::json before = storedJSON();
        const std::string toastBefore = toastText(*viewModel);
        const auto matchedBefore = viewModel->systemState().lastMatchedWiFiRule();
        const NetworkProfileKind profileBefore = viewModel->config().activeProfileKind;
        wifiCard()->autoSwitch()->click();
        settle();
        EXPECT_EQ(wifiCard()->autoSwitch()->isChecked(), on);
        // The expected file is the old one with a single key replaced, so any other key that was
        // added, lost or altered fails the comparison.
        nlohmann::json expected = before;
        expected["autoSwitchWiFiProfiles"] = on;
        EXPECT_EQ(storedJSON(), expected) << "only the flag changed";
        EXPECT_EQ(viewModel->systemState().lastMatchedWiFiRule(), matchedBefore)
            << "the rules were not evaluated";
        EXPECT_EQ(viewModel->config().activeProfileKind, profileBefore);
        EXPECT_EQ(toastText(*viewModel), toastBefore);
        if (on) {
            // The next reading evaluates them.
            EXPECT_FALSE(viewModel->systemState().lastMatchedWiFiRule());
            pressRefresh();
            // "Starbucks Reserve" fits the first default rule, "*Starbucks*", which selects the
            // public café profile and puts the badge on row 0.
            EXPECT_EQ(viewModel->config().activeProfileKind, NetworkProfileKind::publicCafe);
            EXPECT_EQ(matchedRows(), std::vector<int>{0});
        }
    }
}

TEST_F(WireGuardWiFiCard, WithoutRulesTheCardEndsAtTheAddRow) {
    // Cleared before the tab opens, so the card is built without rules and not emptied afterwards.
    config.wifiRules.clear();
    openWireGuardTab();
    EXPECT_TRUE(wifiCard()->ruleRows().empty());
    const QWidget* card = wifiCard();
    const QWidget* add = wifiCard()->addButton();
    // The button's lower edge is mapped into the card's coordinates and taken from the card's
    // height: in a card 300 high with that edge at 284, 16 pixels lie below. An empty rule list
    // that still took up space would add to this, and the limit allows 2 pixels beyond the
    // padding.
    const int below = card->height() - add->mapTo(card, QPoint(0, add->height())).y();
    EXPECT_LE(below, 16 + 2) << "only the card's padding lies below the add row";
    // Searches the card by object name, so a pattern label left behind is found even though
    // ruleRows() is empty.
    EXPECT_TRUE(card->findChildren<QLabel*>(QStringLiteral("wifiRulePattern")).isEmpty());
}

TEST_F(WireGuardWiFiCard, TheTilesAdviseWireGuardAndMarkTheOneActiveProfile) {
    openWireGuardTab();
    ASSERT_EQ(wifiCard()->tiles().size(), 4u);
    const NetworkProfileKind order[] = {NetworkProfileKind::home, NetworkProfileKind::office,
                                        NetworkProfileKind::publicCafe, NetworkProfileKind::maxPrivacy};
    // One row of four equal columns, at the usual and at the smallest window size.
    for (QSize size : {ZembDNSStudioView::defaultSize, ZembDNSStudioView::minimumStudioSize}) {
        view->resize(size);
        settle();
        // The first tile's position is the measure for the others; a tile that wrapped into a
        // second row at the smaller size would have a larger y.
        const int row = wifiCard()->tiles()[0]->y();
        for (std::size_t index = 0; index < 4; ++index) {
            NetworkProfileTile* tile = wifiCard()->tiles()[index];
            EXPECT_EQ(tile->kind(), order[index]);
            EXPECT_EQ(tile->y(), row) << "one row";
            EXPECT_GE(tile->height(), NetworkProfileTile::minimumTileHeight);
            // One pixel of difference is allowed because a width that does not divide by four
            // cannot be shared out evenly.
            EXPECT_NEAR(tile->width(), wifiCard()->tiles()[0]->width(), 1) << "equal columns";
            if (index > 0) {
                EXPECT_GT(tile->x(), wifiCard()->tiles()[index - 1]->x());
            }
        }
    }
    struct Advice {
        NetworkProfileKind kind;
        bool shown;
    };
    for (ZembLanguage language : {ZembLanguage::en, ZembLanguage::tr}) {
        viewModel->setLanguage(language);
        settle();
        for (Advice advice :
             {Advice{NetworkProfileKind::home, false}, Advice{NetworkProfileKind::office, true},
              Advice{NetworkProfileKind::publicCafe, true}, Advice{NetworkProfileKind::maxPrivacy, true}}) {
            // The text and colour are checked for the home tile too, where the label is hidden:
            // the advice is switched by visibility and not by emptying the label.
            const QLabel* label = tile(advice.kind)->adviceLabel();
            EXPECT_EQ(label->isVisible(), advice.shown) << advice.kind.rawValue();
            EXPECT_EQ(label->text(), language == ZembLanguage::en ? QStringLiteral("WireGuard Recommended")
                                                                  : QStringLiteral("WireGuard Önerilir"));
            EXPECT_EQ(label->property("textColour").value<QColor>(), ZembGlassTokens::warning());
        }
    }
    EXPECT_EQ(tile(NetworkProfileKind::maxPrivacy)->titleLabel()->text(),
              QStringLiteral("Maksimum Gizlilik"));
    viewModel->setLanguage(ZembLanguage::en);
    settle();

    // Goes through all the tiles, so it checks that the old tile lost its mark as well as that the
    // new one gained it. The final count also fails if no tile has the active kind, which the
    // comparisons inside the loop would let pass.
    auto expectActive = [&](NetworkProfileKind active) {
        int activeTiles = 0;
        for (NetworkProfileTile* tile : wifiCard()->tiles()) {
            const bool isActive = tile->kind() == active;
            activeTiles += tile->isActive() ? 1 : 0;
            EXPECT_EQ(tile->isActive(), isActive) << tile->kind().rawValue();
            EXPECT_EQ(tile->checkMark()->isVisible(), isActive) << tile->kind().rawValue();
            EXPECT_EQ(tile->symbolIcon()->colour(),
                      isActive ? view->accent() : ZembGlassTokens::textSecondary());
            // The expected tints are built from the current accent with setAlphaF, because QColor
            // compares exactly and a rounded alpha value written by hand could miss.
            QColor fill = view->accent();
            fill.setAlphaF(0.2);
            QColor stroke = view->accent();
            stroke.setAlphaF(0.75);
            EXPECT_EQ(tile->fillColour(), isActive ? fill : ZembGlassTokens::surface1());
            EXPECT_EQ(tile->strokeColour(), isActive ? stroke : ZembGlassTokens::borderSubtle());
        }
        EXPECT_EQ(activeTiles, 1);
    };
    // No tile has been pressed yet, so home is the profile of a new configuration, and the
    // announcement below counts its changes from there.
    expectActive(NetworkProfileKind::home);
    EXPECT_EQ(tile(NetworkProfileKind::home)->checkMark()->colour(), ZembGlassTokens::success());
    // Each tile says what it sets, the protocol with its port.
    EXPECT_EQ(
        tile(NetworkProfileKind::publicCafe)->toolTip(),
        QStringLiteral(
            "Sets upstream Mullvad AdBlock \u00B7 DoT (TLS:853)\nBlocklist categories: Ads & Ad Networks, "
            "Trackers & Analytics, OS & App Telemetry, Social Trackers, Malware & Phishing, Crypto Miners\n"
            "Sinkhole: 0.0.0.0"));

    // Max Privacy: the whole preset is stored, logged and announced; again on a second press.
    int toasts = 0;
    // The signal may also come when a message goes away, so a change counts only while there is a
    // message to show.
    QObject::connect(&viewModel->notices(), &VEZIzarevNotices::toastChanged, [&] {
        if (viewModel->notices().toastMessage())
            ++toasts;
    });
    tile(NetworkProfileKind::maxPrivacy)->click();
    settle();
    expectActive(NetworkProfileKind::maxPrivacy);
    // Read after the click has settled. The stored names are those of the file format, such as
    // "maxPrivacy", while the log writes the same profile as "max-privacy".
    const nlohmann::json stored = storedJSON();
    EXPECT_EQ(stored["activeProfileKind"], "maxPrivacy");
    EXPECT_EQ(stored["sinkholeMode"], "nxdomain");
    EXPECT_EQ(stored["upstream"]["protocolMode"], "dot_tls");
    EXPECT_EQ(stored["enabledCategories"].size(), 6u);
    EXPECT_EQ(logCount("Switched profile to max-privacy"), 1);
    // The announcement names each setting with its old and new value, so the "4 → 6" depends on
    // the home profile having been active before the press.
    EXPECT_EQ(toastText(*viewModel),
              "Active profile: Max Privacy · upstream Cloudflare 1.1.1.1 → Mullvad AdBlock · "
              "categories 4 → 6 · sinkhole 0.0.0.0 → NXDOMAIN");
    EXPECT_EQ(toasts, 1);

    viewModel->setLanguage(ZembLanguage::tr);
    tile(NetworkProfileKind::maxPrivacy)->click();
    settle();
    expectActive(NetworkProfileKind::maxPrivacy);
    // Nothing differs on the second press, so the upstream and the categories are reported as
    // unchanged and the sinkhole part is left out.
    EXPECT_EQ(toastText(*viewModel), "Aktif profil: Maksimum Gizlilik · üst DNS Mullvad AdBlock (değişmedi) · 6 kategori "
                                     "(değişmedi)");
    EXPECT_EQ(toasts, 2) << "the active tile applies its profile again";
    // The second press happened in Turkish and still adds the same English line, so the log does
    // not follow the chosen language.
    EXPECT_EQ(logCount("Switched profile to max-privacy"), 2);
    viewModel->setLanguage(ZembLanguage::en);  // the choice outlives the test
}

TEST_F(WireGuardWiFiCard, AnotherNetworkSwitchesTheProfileAndTheActiveMarkFollows) {
    config.autoSwitchWiFiProfiles = true;
    networkManager->join("Home-5G");
    openWireGuardTab();
    // "Home-5G" fits none of the five default patterns, so the start-up reading leaves the home
    // profile in place although switching is on.
    ASSERT_EQ(viewModel->config().activeProfileKind, NetworkProfileKind::home);
    EXPECT_TRUE(tile(NetworkProfileKind::home)->isActive());

    networkManager->join("Starbucks Reserve");
    pressRefresh();
    EXPECT_EQ(toastText(*viewModel), "Auto-switched to Public Café (Starbucks Reserve) · upstream Cloudflare 1.1.1.1 → Mullvad AdBlock · categories 4 → 6");
    EXPECT_EQ(wifiCard()->networkName()->text(), QStringLiteral("Starbucks Reserve"));
    EXPECT_FALSE(tile(NetworkProfileKind::home)->isActive());
    EXPECT_TRUE(tile(NetworkProfileKind::publicCafe)->isActive());
    EXPECT_TRUE(tile(NetworkProfileKind::publicCafe)->checkMark()->isVisible());
    EXPECT_EQ(matchedRows(), std::vector<int>{0});
    // The automatic switch must reach the stored configuration as a pressed tile does, not just
    // the tiles on screen.
    EXPECT_EQ(harness.readConfig().activeProfileKind, NetworkProfileKind::publicCafe);
}
