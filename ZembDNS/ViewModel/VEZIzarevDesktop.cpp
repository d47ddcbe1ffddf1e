/*
 * Answers desktop requests with fixed results, except for launch at login, which is read and set
 * through ZembLaunchAtLogin. The choosers return no path and open() reports false.
 */
#include "ZembDNS/ViewModel/VEZIzarevDesktop.hpp"

#include <string_view>

#include "ZembKit/core/Services/ZembLaunchAtLogin.hpp"

namespace {

// The launcher's entry as installed: the autostart entry takes its name, comment and icon.
constexpr std::string_view applicationEntry =
#include "ZembDNS/ViewModel/ZembDNSDesktopEntry.inc"
    ;

}  // namespace

std::optional<std::filesystem::path> VEZIzarevDesktop::chooseSavePath(const FilePanel&) {
    return std::nullopt;
}

std::optional<std::filesystem::path> VEZIzarevDesktop::chooseOpenPath(const FilePanel&) {
    return std::nullopt;
}

void VEZIzarevDesktop::copyText(const std::string&) {}

void VEZIzarevDesktop::copySecretText(const std::string& text) {
    // Goes through copyText(), so a change to how text is copied applies here too.
    copyText(text);
}

bool VEZIzarevDesktop::open(const std::filesystem::path&) {
    return false;
}

bool VEZIzarevDesktop::launchAtLoginEnabled() {
    return ZembLaunchAtLogin::isEnabled();
}

bool VEZIzarevDesktop::setLaunchAtLogin(bool enabled) {
    // The entry text is built in from the .inc file at compile time, so no file is read here to
    // get it.
    return ZembLaunchAtLogin::setEnabled(enabled, applicationEntry);
}
