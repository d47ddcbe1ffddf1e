#include "ZembDNS/ViewModel/VEZIzarevDesktop.hpp"

#include "ZembKit/core/Services/ZembLaunchAtLogin.hpp"

std::optional<std::filesystem::path> VEZIzarevDesktop::chooseSavePath(const FilePanel&) {
    return std::nullopt;
}

std::optional<std::filesystem::path> VEZIzarevDesktop::chooseOpenPath(const FilePanel&) {
    return std::nullopt;
}

void VEZIzarevDesktop::copyText(const std::string&) {}

void VEZIzarevDesktop::copySecretText(const std::string& text) {
    copyText(text);
}

bool VEZIzarevDesktop::open(const std::filesystem::path&) {
    return false;
}

bool VEZIzarevDesktop::launchAtLoginEnabled() {
    return ZembLaunchAtLogin::isEnabled();
}

bool VEZIzarevDesktop::setLaunchAtLogin(bool enabled) {
    return ZembLaunchAtLogin::setEnabled(enabled);
}
