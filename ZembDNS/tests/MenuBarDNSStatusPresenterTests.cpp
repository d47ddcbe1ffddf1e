// What the tray item shows and does, decided without a display.
#include <gtest/gtest.h>

#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"
#include "dns-core/forwarder/ProxyRuntimeSnapshot.hpp"

using namespace MenuBarDNSStatusPresenter;

namespace {

// One row of the table below. Only the state part of the tooltip is stored, because the loop
// builds the text around it, including the count, from the same inputs it passes to look().
struct LookCase {
    const char* name;
    bool shieldEnabled;
    bool isRunning;
    std::int64_t blocked;
    std::string title;
    std::string symbol;
    std::array<double, 3> colour;
    std::string tooltipState;
};

// These are compared with == on doubles, without a tolerance, so look() must return exactly these
// values and not merely a close shade.
constexpr std::array<double, 3> amber{1.0, 0.72, 0.30};
constexpr std::array<double, 3> cyan{0.22, 0.91, 1.0};
constexpr std::array<double, 3> rose{1.0, 0.39, 0.49};

TEST(MenuBarDNSStatusPresenter, EachStateHasItsSymbolColourTitleAndTooltip) {
    // The rows fix an order of precedence. A paused shield wins over a listener that is down: the
    // second row still expects amber and " OFF", not rose. With the shield on, a count of 0 shows
    // " ON" and a positive count replaces it, with no thousands separator: 1234 gives " 1234".
    const LookCase cases[] = {
        {"paused with blocks", false, true, 50, " OFF", "shield.slash.fill", amber, "Shield Paused"},
        {"paused, listener down", false, false, 0, " OFF", "shield.slash.fill", amber, "Shield Paused"},
        {"active, nothing blocked", true, true, 0, " ON", "lock.shield.fill", cyan, "Shield Active"},
        {"active, one blocked", true, true, 1, " 1", "lock.shield.fill", cyan, "Shield Active"},
        {"active, no grouping", true, true, 1234, " 1234", "lock.shield.fill", cyan, "Shield Active"},
        {"listener down keeps the count", true, false, 12, " 12", "exclamationmark.shield.fill", rose,
         "Listener Off"},
        {"listener down, nothing blocked", true, false, 0, " ON", "exclamationmark.shield.fill", rose,
         "Listener Off"},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are positional: shield, listener, blocked count, port, upstream name,
        // language. The upstream failure fields are left at their defaults, so no failure note is
        // expected in the tooltip.
        const Look result = look({c.shieldEnabled, c.isRunning, c.blocked, 5354, "Cloudflare (DoH POST)", ZembLanguage::en});
        EXPECT_EQ(result.title, c.title);
        EXPECT_EQ(result.symbolName, c.symbol);
        EXPECT_EQ(result.colour, c.colour);
        // The whole string is compared, so a change to a separator, the order or the gesture hints
        // breaks every row. The count stays here even when the title hides it: the first row shows
        // " OFF" but still expects "50 blocked".
        EXPECT_EQ(result.tooltip, "ZembDNS · " + c.tooltipState + " · 127.0.0.1:5354 · Cloudflare (DoH POST) · " +
                                      std::to_string(c.blocked) +
                                      " blocked · Right-click: Toggle Shield · Middle-click: Menu");
    }
}

// Most clients ask over UDP: a shield whose UDP port another program holds answers them
// nothing, whatever TCP does. The tray says so in its symbol, colour and tooltip.
TEST(MenuBarDNSStatusPresenter, AnyTransportDownIsNotListening) {
    struct Case {
        const char* name;
        ProxyRuntimeSnapshot status;
        bool listening;
    };
    const std::string held = "Address already in use";
    // In each status the third value is UDP and the fourth is TCP. The first flag stays true while
    // one transport is up, so it cannot decide the result alone. The error settles the doubtful
    // case: UDP up and TCP down is not listening with an error, but still counts as listening
    // without one.
    const Case cases[] = {
        {"both up", {true, 5354, true, true, std::nullopt}, true},
        {"UDP held", {true, 5354, false, true, held}, false},
        {"TCP held", {true, 5354, true, false, held}, false},
        {"both held", {false, 5354, false, false, held}, false},
        {"one still settling", {true, 5354, true, false, std::nullopt}, true},
        {"not started", {false, 5354, false, false, std::nullopt}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listening(c.status), c.listening);
        // The result of listening() is passed on as the running flag, so the row checks both steps
        // together: a held UDP port has to end up as listenerDown in the look.
        const Look result = look({true, listening(c.status), 3, 5354, "Quad9", ZembLanguage::en});
        EXPECT_EQ(result.state, c.listening ? ShieldState::active : ShieldState::listenerDown);
        EXPECT_EQ(result.symbolName, c.listening ? "lock.shield.fill" : "exclamationmark.shield.fill");
        // Checked in both directions: "Active" must appear when listening and must be absent when
        // not.
        EXPECT_EQ(result.tooltip.find("Active") == std::string::npos, !c.listening) << result.tooltip;
        EXPECT_EQ(result.tooltip.find("Listener Off") != std::string::npos, !c.listening) << result.tooltip;
    }
}

TEST(MenuBarDNSStatusPresenter, AFailingUpstreamIsAWarningNeverActive) {
    // Close to amber but not equal to it: 0xB8 / 255 is about 0.7216 against 0.72. The exact
    // comparison therefore tells the two apart.
    constexpr std::array<double, 3> warning{0xFF / 255.0, 0xB8 / 255.0, 0x4D / 255.0};
    struct Case {
        const char* name;
        bool shieldEnabled;
        bool isRunning;
        ZembLanguage language;
        ShieldState state;
        std::string symbol;
        std::array<double, 3> colour;
        std::string tooltipState;
    };
    // A failing upstream overrides both the active and the paused state, but not a listener that
    // is down. Even then the tooltip keeps the failure note after "Listener Off". The label is
    // translated, while the error text is passed through as given.
    const Case cases[] = {
        {"active", true, true, ZembLanguage::en, ShieldState::upstreamFailing, "exclamationmark.shield.fill",
         warning, "Shield Active · Upstream failing: Connection refused"},
        {"paused: forwarded queries fail too", false, true, ZembLanguage::en, ShieldState::upstreamFailing,
         "exclamationmark.shield.fill", warning, "Shield Paused · Upstream failing: Connection refused"},
        {"a listener that is down comes first", true, false, ZembLanguage::en, ShieldState::listenerDown,
         "exclamationmark.shield.fill", rose, "Listener Off · Upstream failing: Connection refused"},
        {"Turkish", true, true, ZembLanguage::tr, ShieldState::upstreamFailing, "exclamationmark.shield.fill",
         warning, "Kalkan Aktif · Üst DNS başarısız: Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not const, because the failure flag is cleared further down and the same input is looked
        // at again.
        Input input{c.shieldEnabled, c.isRunning, 7, 5354, "Quad9", c.language, true, "Connection refused"};
        const Look result = look(input);
        EXPECT_EQ(result.state, c.state);
        EXPECT_EQ(result.symbolName, c.symbol);
        EXPECT_EQ(result.colour, c.colour);
        // Only the start is compared; the gesture hints that follow are covered by the full
        // comparisons in other tests.
        EXPECT_TRUE(result.tooltip.starts_with("ZembDNS · " + c.tooltipState + " · 127.0.0.1:5354 · Quad9 · 7 blocked"))
            << result.tooltip;
        // Answers again: the look of the plain state comes back.
        input.upstreamFailing = false;
        // The error text is still set in the input, so in the English rows this shows that the
        // flag, not the text, brings up the note.
        EXPECT_EQ(look(input).tooltip.find("Upstream"), std::string::npos);
    }
}

TEST(MenuBarDNSStatusPresenter, TurkishTooltipKeepsTheEnglishBlockedWord) {
    const Look paused = look({false, true, 3, 53, "Quad9", ZembLanguage::tr});
    EXPECT_EQ(paused.tooltip,
              "ZembDNS · Kalkan Duraklatıldı · 127.0.0.1:53 · Quad9 · 3 blocked · Sağ tık: Kalkanı Aç/Kapat · Orta tık: Menü");
    EXPECT_EQ(paused.title, " OFF");
    const Look active = look({true, true, 3, 53, "Quad9", ZembLanguage::tr});
    EXPECT_NE(active.tooltip.find("Kalkan Aktif"), std::string::npos);
}

TEST(MenuBarDNSStatusPresenter, GesturesMapToPopoverToggleAndMenu) {
    struct Case {
        Gesture gesture;
        Modifiers modifiers;
        ClickAction expected;
    };
    // Control turns a left click into a right click, and Alt turns a right click into the menu.
    // Control-Alt with the left button therefore opens the menu, while Alt alone with it changes
    // nothing.
    const Case cases[] = {
        {Gesture::leftClick, {}, ClickAction::togglePopover},
        {Gesture::leftClick, {false, true}, ClickAction::togglePopover},  // Alt alone with the left button
        {Gesture::doubleClick, {}, ClickAction::togglePopover},
        {Gesture::rightClick, {}, ClickAction::toggleShield},
        {Gesture::rightClick, {true, false}, ClickAction::toggleShield},  // Control changes nothing on the right
        {Gesture::leftClick, {true, false}, ClickAction::toggleShield},   // Control-click
        {Gesture::rightClick, {false, true}, ClickAction::contextMenu},
        {Gesture::leftClick, {true, true}, ClickAction::contextMenu},     // Control-Alt-click
        {Gesture::middleClick, {}, ClickAction::contextMenu},
        {Gesture::middleClick, {true, false}, ClickAction::contextMenu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gesture " << static_cast<int>(c.gesture) << " control "
                                        << c.modifiers.control << " alt " << c.modifiers.alt);
        EXPECT_EQ(clickAction(c.gesture, c.modifiers), c.expected);
    }
}

TEST(MenuBarDNSStatusPresenter, ContextMenuFollowsShieldLanguageAndMarksExactlyTheActiveProfile) {
    for (NetworkProfileKind active : NetworkProfileKind::allCases) {
        SCOPED_TRACE(std::string(active.rawValue()));
        const auto menu = contextMenu(true, active, ZembLanguage::en);
        // ASSERT rather than EXPECT, since the entries are indexed next and a shorter menu would
        // be read out of bounds.
        ASSERT_EQ(menu.size(), 8u);
        const auto& profiles = menu[1].profiles;
        ASSERT_EQ(profiles.size(), 4u);
        int checked = 0;
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            EXPECT_EQ(profiles[i].kind, NetworkProfileKind::allCases[i]);
            // Each bool adds 0 or 1, so the sum is the number of ticked profiles.
            checked += profiles[i].checked;
            EXPECT_EQ(profiles[i].checked, profiles[i].kind == active);
        }
        EXPECT_EQ(checked, 1);
    }

    std::vector<std::string> english;
    for (const MenuEntry& entry : contextMenu(true, NetworkProfileKind::home, ZembLanguage::en))
        english.push_back(entry.title);
    // Comparing the full list fixes the order as well as the wording, including the entry with an
    // empty title at index 5.
    EXPECT_EQ(english, (std::vector<std::string>{"Pause DNS Shield", "Profile", "Run Live Shield Test",
                                                 "Copy dig Test Command", "Flush DNS Cache", "", "Open ZembDNS Studio",
                                                 "Quit ZembDNS"}));
    // With the shield off, the first entry offers to enable it instead of pausing it.
    const auto turkish = contextMenu(false, NetworkProfileKind::office, ZembLanguage::tr);
    EXPECT_EQ(turkish[0].title, "DNS Kalkanını Etkinleştir");
    EXPECT_EQ(turkish[7].title, "ZembDNS'ten Çık");
    EXPECT_EQ(turkish[7].keyEquivalent, "q");
    // The expected title comes from the profile kind itself, so this checks the position of office
    // and the language passed down, not the wording.
    EXPECT_EQ(turkish[1].profiles[1].title, NetworkProfileKind(NetworkProfileKind::office).localizedTitle(ZembLanguage::tr));
}

}  // namespace
