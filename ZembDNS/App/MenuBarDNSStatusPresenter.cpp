/*
 * Turns plain state values into what the tray item shows and does, with no widget or stored state,
 * so each result depends on the arguments alone. The look of the icon starts from one ranked state
 * that picks symbol and colour, while title and tooltip are worked out from the raw input and can
 * say more than that state. Gestures and the context menu are answered as enum values and entries,
 * for the caller to carry out. Wording goes through one English/Turkish helper, apart from a few
 * fixed pieces such as the title.
 */
#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"

#include "ZembKit/core/Identity/ZembGlassTokenValues.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/forwarder/ProxyRuntimeSnapshot.hpp"

namespace MenuBarDNSStatusPresenter {

namespace {

std::string text(std::string_view en, std::string_view tr, ZembLanguage language) {
    return zembText(en, tr, std::nullopt, language);
}

constexpr std::string_view dotSeparator = " \u00B7 ";

}  // namespace

// With both transports active a recorded error is ignored. With only UDP up, the result is true
// while there is no error and turns false once lastError is set.
bool listening(const ProxyRuntimeSnapshot& status) {
    return status.isRunning && ((status.udpActive && status.tcpActive) || !status.lastError);
}

ShieldState shieldState(bool shieldEnabled, bool isListening, bool upstreamFailing) {
    // Not listening counts only while the shield is on; a paused shield without a listener falls
    // through to the checks below.
    if (shieldEnabled && !isListening)
        return ShieldState::listenerDown;
    if (upstreamFailing)
        return ShieldState::upstreamFailing;
    return shieldEnabled ? ShieldState::active : ShieldState::paused;
}

// Joins both facts where shieldState picks one: a listener that is down with a failing upstream
// and no reason reads "Listener Off · Upstream failing: SERVFAIL".
std::string stateText(const Input& input) {
    // A shield that is on but not listening answers nobody: never "Active" then.
    std::string state = !input.shieldEnabled ? text("Shield Paused", "Kalkan Duraklatıldı", input.language)
                        : input.isListening  ? text("Shield Active", "Kalkan Aktif", input.language)
                                             : text("Listener Off", "Dinleyici Kapalı", input.language);
    if (!input.upstreamFailing)
        return state;
    const std::string reason = input.upstreamFailure.empty() ? "SERVFAIL" : input.upstreamFailure;
    return zembJoined({state, text(zembTemplate("Upstream failing: {0}", {reason}),
                                   zembTemplate("Üst DNS başarısız: {0}", {reason}), input.language)},
                      dotSeparator, input.language);
}

// The title follows shieldEnabled and the count, not result.state: a paused shield with a failing
// upstream gets the warning symbol beside " OFF". A count of 0 gives " ON", 12 gives " 12".
Look look(const Input& input) {
    Look result;
    result.state = shieldState(input.shieldEnabled, input.isListening, input.upstreamFailing);
    switch (result.state) {
    case ShieldState::paused:
        result.symbolName = "shield.slash.fill";
        result.colour = {1.0, 0.72, 0.30};
        break;
    case ShieldState::active:
        result.symbolName = "lock.shield.fill";
        result.colour = {0.22, 0.91, 1.0};
        break;
    case ShieldState::listenerDown:
        result.symbolName = "exclamationmark.shield.fill";
        result.colour = {1.0, 0.39, 0.49};
        break;
    // The braces give the local constant its own scope within the switch.
    case ShieldState::upstreamFailing: {
        constexpr ZembRGBA warning = ZembGlassTokenValues::warning;
        result.symbolName = "exclamationmark.shield.fill";
        result.colour = {warning.red, warning.green, warning.blue};
        break;
    }
    }
    // The count is shown while the listener is down too: it is the day's record.
    if (!input.shieldEnabled)
        result.title = " OFF";
    else if (input.blockedCount >= 1)
        result.title = " " + std::to_string(input.blockedCount);
    else
        result.title = " ON";

    // The tooltip names a listener that is down; a failing upstream is added to it.
    result.tooltip = zembJoined({"ZembDNS", stateText(input), "127.0.0.1:" + std::to_string(input.listeningPort),
                                 input.upstreamSummary, std::to_string(input.blockedCount) + " blocked",
                                 statusItemHint(input.language)},
                                dotSeparator, input.language);
    return result;
}

// Control makes a left click secondary, so it toggles the shield. Alt alone changes nothing on a
// left click, and a double click acts like a single one.
ClickAction clickAction(Gesture gesture, Modifiers modifiers) {
    const bool secondary = gesture == Gesture::rightClick || modifiers.control;
    // Tested before the plain secondary case, which would otherwise take Alt with a right click
    // and toggle the shield instead of opening the menu.
    if (gesture == Gesture::middleClick || (secondary && modifiers.alt))
        return ClickAction::contextMenu;
    if (secondary)
        return ClickAction::toggleShield;
    return ClickAction::togglePopover;
}

// The words repeat what clickAction decides, as popoverHint's do; a changed gesture needs both
// texts changed in each language.
std::string statusItemHint(ZembLanguage language) {
    return text("Right-click: Toggle Shield · Middle-click: Menu", "Sağ tık: Kalkanı Aç/Kapat · Orta tık: Menü",
                language);
}

std::string popoverHint(ZembLanguage language) {
    return text("Right-click icon: Shield On/Off · Middle-click: Menu", "Sağ tık: Kalkan Aç/Kapat · Orta tık: Menü",
                language);
}

// The first entry names the action, not the state: an enabled shield offers "Pause DNS Shield".
std::vector<MenuEntry> contextMenu(bool shieldEnabled, NetworkProfileKind activeProfile, ZembLanguage language) {
    std::vector<ProfileEntry> profiles;
    for (NetworkProfileKind kind : NetworkProfileKind::allCases)
        profiles.push_back({kind, kind.localizedTitle(language), kind == activeProfile});
    std::vector<MenuEntry> menu;
    menu.push_back({MenuCommand::toggleShield,
                    shieldEnabled ? text("Pause DNS Shield", "DNS Kalkanını Duraklat", language)
                                  : text("Enable DNS Shield", "DNS Kalkanını Etkinleştir", language),
                    "", {}});
    // The profile list is moved into this entry, so it must be complete by now and not be read
    // afterwards.
    menu.push_back({MenuCommand::profiles, text("Profile", "Profil", language), "", std::move(profiles)});
    menu.push_back({MenuCommand::runSelfTest, text("Run Live Shield Test", "Canlı Kalkan Testi Çalıştır", language),
                    "", {}});
    menu.push_back({MenuCommand::copyDig, text("Copy dig Test Command", "dig Test Komutunu Kopyala", language), "", {}});
    menu.push_back({MenuCommand::flushCache, text("Flush DNS Cache", "DNS Önbelleğini Temizle", language), "", {}});
    menu.push_back({MenuCommand::separator, "", "", {}});
    menu.push_back({MenuCommand::openStudio, text("Open ZembDNS Studio", "ZembDNS Stüdyoyu Aç", language), "", {}});
    menu.push_back({MenuCommand::quit, text("Quit ZembDNS", "ZembDNS'ten Çık", language), "q", {}});
    return menu;
}

}  // namespace MenuBarDNSStatusPresenter
