#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Starts the running program when the user logs in, through an XDG autostart entry:
// <config folder>/autostart/<bundle identifier>.desktop whose Exec is the program's
// absolute path. An entry an earlier build wrote under a former identifier (ZembBundle)
// starts the program just as well, so it counts too until the next change replaces it.
namespace ZembLaunchAtLogin {

// True exactly when the entry, or one under a former identifier, exists, is a desktop
// entry and is not marked Hidden.
bool isEnabled();

// Writes the entry (true) or removes it (false); either way the entries under former
// identifiers are removed, so only the current one remains. False when that failed; the
// reason is not passed on. Removing an entry that does not exist succeeds.
bool setEnabled(bool enabled);
// The same, the entry carrying the name, comment and icon of the application's own desktop
// entry (its text), so a session manager lists it as the launcher does.
bool setEnabled(bool enabled, std::string_view applicationEntry);

// Nothing when the running program's bundle identifier cannot name a file.
std::optional<std::filesystem::path> entryPath();

// The entry's text for a program; nothing for a path that is not absolute or holds a
// control character, which the Exec line cannot carry. Name, GenericName, Comment (each
// with its translations) and Icon come from `applicationEntry`'s main group when it has
// them; without a Name there, `name` is the entry's name.
std::optional<std::string> desktopEntry(const std::filesystem::path& executable, std::string_view name,
                                        std::string_view applicationEntry = {});

}  // namespace ZembLaunchAtLogin
