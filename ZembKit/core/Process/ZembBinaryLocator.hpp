#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Finds the tools the suite runs, in a fixed order of places.
namespace ZembBinaryLocator {

// The application's own folder: the one holding the running program, where sibling
// programs and bundled tools are installed. Nothing when it cannot be read.
std::optional<std::filesystem::path> mainBundleDirectory();

// The first executable file named `name` in: the bundle folder's "bin/", the bundle
// folder, each of `extraSearchDirectories`, /opt/homebrew/bin, /usr/local/bin, /usr/bin,
// /bin, then each absolute folder of $PATH. Relative $PATH pieces are skipped: they would
// let the current directory choose which program runs. Never fails; nothing when no
// candidate is an executable file.
std::optional<std::filesystem::path> locate(
    std::string_view name, const std::optional<std::filesystem::path>& bundle = mainBundleDirectory(),
    const std::vector<std::string>& extraSearchDirectories = {});

}  // namespace ZembBinaryLocator
