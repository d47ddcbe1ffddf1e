#pragma once

#include "ZembKit/core/Services/ZembSystemPermissionKind.hpp"

// What the desktop session lets this process do. Linux keeps no per-application trust
// list: under X11 every client may read the screen and the input, under Wayland the
// compositor keeps the screen to itself, and without a graphical session there is
// nothing to grant. Nothing here prompts or blocks.
namespace ZembPermissionCenter {

// True in an X11 or Wayland session (the accessibility bus is open to every client of
// the session); false without one. There is no system prompt, so `prompt` changes nothing.
bool isAccessibilityGranted(bool prompt);

// True in an X11 session only: Wayland compositors refuse to share the screen without
// a portal dialog, and without a session there is no screen.
bool isScreenRecordingGranted();

// There is no settings page to open: writes one line saying so to the system log.
void openSystemSettings(ZembSystemPermissionKind kind);

}  // namespace ZembPermissionCenter
