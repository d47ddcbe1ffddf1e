#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Installed applications as freedesktop desktop entries: where an application's entry
// lives, the program its Exec line names, and starting it without a shell.
namespace ZembDesktopEntry {

// The first existing "<folder>/applications/<desktopId>.desktop", the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share) first, then each absolute folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::optional<std::filesystem::path> locate(std::string_view desktopId);

// The arguments of an Exec value, unquoted as desktop entries quote them, with field codes
// (%f, %U, %i, ...) dropped and "%%" kept as "%". Nothing when the value is malformed
// (an open quote) or holds no program.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// The Exec value of the entry's [Desktop Entry] group, its escapes (\s, \n, \t, \r, \\)
// undone; nothing when the file cannot be read or has none.
std::optional<std::string> execValue(const std::filesystem::path& entry);

// The entry's command line with its program resolved: an absolute path as written, a bare
// name through the kit's locator (absolute $PATH folders only). Nothing when the program
// is relative or not an executable file.
std::optional<std::vector<std::string>> commandLine(const std::filesystem::path& entry);

// Starts the entry's command line detached from us: its own session (setsid), standard
// streams on /dev/null, never waited for. False when there is nothing to start or the
// process could not be made; what the program then does is not awaited.
bool launch(const std::filesystem::path& entry);

}  // namespace ZembDesktopEntry
