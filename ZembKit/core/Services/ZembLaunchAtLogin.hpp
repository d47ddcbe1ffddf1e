#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Starts the running program when the user logs in, through an XDG autostart entry:
// <config folder>/autostart/<bundle identifier>.desktop whose Exec is the program's
// absolute path.
namespace ZembLaunchAtLogin {

// True exactly when the entry exists, is a desktop entry and is not marked Hidden.
bool isEnabled();

// Writes the entry (true) or removes it (false). False when that failed; the reason is
// not passed on. Removing an entry that does not exist succeeds.
bool setEnabled(bool enabled);

// Nothing when the running program's bundle identifier cannot name a file.
std::optional<std::filesystem::path> entryPath();

// The entry's text for a program; nothing for a path that is not absolute or holds a
// control character, which the Exec line cannot carry.
std::optional<std::string> desktopEntry(const std::filesystem::path& executable, std::string_view name);

}  // namespace ZembLaunchAtLogin
