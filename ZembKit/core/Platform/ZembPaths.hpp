#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where the programs keep their files, following the XDG base directories.
namespace ZembPaths {

// $HOME, else the password database's home of the current user.
std::filesystem::path homeDirectory();

// The Application Support folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();

// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configDirectory();

// The running program, from /proc/self/exe.
std::filesystem::path executablePath();

// share/<name> beside the program's bin/ folder: the same layout in the build tree
// and in an install. Nothing when the folder does not exist.
std::optional<std::filesystem::path> resourceDirectory(std::string_view name);

}  // namespace ZembPaths
