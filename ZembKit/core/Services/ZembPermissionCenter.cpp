/*
 * Answers permission questions from the session's environment variables alone, without contacting
 * a display server. Both queries classify the session afresh on each call, so nothing is cached.
 */
#include "ZembKit/core/Services/ZembPermissionCenter.hpp"

#include <syslog.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

enum class DisplaySession { none, x11, wayland };

// A variable that is set but empty counts as unset.
bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// XWayland sets DISPLAY inside a Wayland session as well, so Wayland is asked first.
DisplaySession displaySession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (isSet("WAYLAND_DISPLAY") || (type != nullptr && std::string_view(type) == "wayland"))
        return DisplaySession::wayland;
    // Reached only when nothing points to Wayland: DISPLAY=:0 with XDG_SESSION_TYPE=wayland has
    // already returned wayland, which keeps screen recording reported as refused under XWayland.
    if (isSet("DISPLAY"))
        return DisplaySession::x11;
    return DisplaySession::none;
}

}  // namespace

namespace ZembPermissionCenter {

bool isAccessibilityGranted(bool /*prompt*/) {
    return displaySession() != DisplaySession::none;
}

bool isScreenRecordingGranted() {
    return displaySession() == DisplaySession::x11;
}

void openSystemSettings(ZembSystemPermissionKind kind) {
    std::string message = "No system settings page to open for the ";
    message.append(kind.rawValue())
        .append(" permission: this desktop has no per-application privacy settings");
    ::syslog(LOG_NOTICE, "%s", message.c_str());
}

}  // namespace ZembPermissionCenter
