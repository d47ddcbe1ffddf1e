/*
 * Finds the kit's resource folder through ZembPaths and keeps the answer for later calls.
 */
#include "ZembKit/core/Platform/ZembKitBundle.hpp"

#include <cstdio>

#include "ZembKit/core/Platform/ZembPaths.hpp"

std::optional<std::filesystem::path> ZembKitBundle::resourceDirectory() {
    // A failed search is kept too, so a folder created later goes unnoticed until the program
    // restarts.
    static const std::optional<std::filesystem::path> directory = [] {
        auto found = ZembPaths::resourceDirectory("ZembKit");
        if (!found) {
            std::fputs(
                "ZembKit: unable to find bundle named ZembKit_ZembKit (share/ZembKit beside the program); "
                "built-in translations are unavailable\n",
                stderr);
        }
        return found;
    }();
    return directory;
}
