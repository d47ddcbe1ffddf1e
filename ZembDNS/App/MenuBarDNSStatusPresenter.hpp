#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"

struct ProxyRuntimeSnapshot;

// Every decision of the tray item, as plain values: the symbol, colour, title and tooltip
// of a state, what a gesture on the icon does and what the context menu holds. The
// controller only paints and dispatches what this returns, so all of it is tested
// without a display.
namespace MenuBarDNSStatusPresenter {

// The public name the dig command and the popover's dig button use.
inline constexpr std::string_view testDomain = "example.com";

enum class ShieldState { paused, active, listenerDown, upstreamFailing };

struct Input {
    bool shieldEnabled = true;
    // Every transport the shield serves (UDP and TCP) listens: see `listening`.
    bool isListening = true;
    std::int64_t blockedCount = 0;
    std::uint16_t listeningPort = 0;
    std::string upstreamSummary;
    ZembLanguage language = ZembLanguage::en;
    // Forwarded queries keep failing (VEZIzarevUpstreamHealth), for the resolver's reason.
    bool upstreamFailing = false;
    std::string upstreamFailure;
};

struct Look {
    ShieldState state = ShieldState::active;
    std::string symbolName;         // the shield symbol drawn into the icon
    std::array<double, 3> colour{}; // red, green, blue in 0…1
    std::string title;              // painted beside the symbol, led by a space
    std::string tooltip;
};

Look look(const Input& input);
// Whether the forwarder serves on every transport. Most clients ask over UDP, some over
// TCP: one of the two down is a shield that does not answer them. A listener still
// settling (no error yet) counts as listening.
bool listening(const ProxyRuntimeSnapshot& status);
// A listener that is down outranks a failing upstream, which outranks a pause: what
// stops the answers is named first.
ShieldState shieldState(bool shieldEnabled, bool isListening, bool upstreamFailing = false);
// The state in the tooltip's words: "Shield Active", "Listener Off", …, "Upstream failing:
// <reason>".
std::string stateText(const Input& input);

// What the tray host reports and what the controller does with it. Tray hosts keep the
// right button to themselves in different ways; the middle button always reaches us, and
// so does a right click on the XEmbed and StatusNotifier hosts we know.
enum class Gesture { leftClick, rightClick, middleClick, doubleClick };
enum class ClickAction { togglePopover, toggleShield, contextMenu };
struct Modifiers {
    bool control = false;
    bool alt = false;
};
ClickAction clickAction(Gesture gesture, Modifiers modifiers);

// The tooltip's last piece and the popover's hint: the gestures that work here.
std::string statusItemHint(ZembLanguage language);
std::string popoverHint(ZembLanguage language);

enum class MenuCommand { toggleShield, profiles, runSelfTest, copyDig, flushCache, separator, openStudio, quit };
struct ProfileEntry {
    NetworkProfileKind kind;
    std::string title;
    bool checked = false;
};
struct MenuEntry {
    MenuCommand command = MenuCommand::separator;
    std::string title;                  // empty for the separator
    std::string keyEquivalent;          // "q" for Quit, else empty
    std::vector<ProfileEntry> profiles; // the submenu of `profiles`
};
std::vector<MenuEntry> contextMenu(bool shieldEnabled, NetworkProfileKind activeProfile, ZembLanguage language);

}  // namespace MenuBarDNSStatusPresenter
