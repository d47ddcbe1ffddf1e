/*
 * Checks an address, then passes it to the installed handler or, without one, to the xdg-open
 * found on PATH. open() makes the isOpenable() test itself, so callers need not ask first. A mutex
 * guards the handler.
 */
#include "ZembKit/core/Platform/ZembURLOpener.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <mutex>
#include <vector>

#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Process/ZembDetachedLaunch.hpp"

namespace {

std::mutex handlerMutex;
ZembURLOpener::Handler& installed() {
    static ZembURLOpener::Handler handler;
    return handler;
}

// xdg-open from the absolute folders of PATH, as the desktop session set them.
std::optional<std::string> xdgOpenPath() {
    const char* path = std::getenv("PATH");
    // The fallback list serves only when PATH is unset; a PATH set to nothing finds no program.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // For "/a:b:/c" the passes see "/a", "b" and "/c"; the relative "b" is skipped, so the
        // current folder does not decide which program runs.
        if (folder.empty() || folder.front() != '/')
            continue;
        const std::string candidate = std::string(folder) + "/xdg-open";
        std::error_code error;
        // access() also reports a searchable folder as executable, hence the test for a regular
        // file.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

bool openWithXdgOpen(const std::string& url) {
    const std::optional<std::string> program = xdgOpenPath();
    if (!program)
        return false;
    return zembLaunchDetached({*program, url});
}

}  // namespace

namespace ZembURLOpener {

bool isOpenable(std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("https://"))
        return ZembServiceURL::parses(url);
    return false;
}

bool open(std::string_view url) {
    if (!isOpenable(url))
        return false;
    Handler handler;
    {
        std::lock_guard lock(handlerMutex);
        // Copied so that the handler runs unlocked: a slow one does not hold up installHandler(),
        // and it may call that itself.
        handler = installed();
    }
    const std::string address(url);
    return handler ? handler(address) : openWithXdgOpen(address);
}

void installHandler(Handler handler) {
    std::lock_guard lock(handlerMutex);
    installed() = std::move(handler);
}

}  // namespace ZembURLOpener
