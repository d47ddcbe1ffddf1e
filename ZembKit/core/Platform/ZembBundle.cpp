#include "ZembKit/core/Platform/ZembBundle.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

namespace {

std::mutex mutex;
std::optional<ZembBundle>& stored() {
    static std::optional<ZembBundle> bundle;
    return bundle;
}

// A program that never named itself (a test, a tool) gets an identity from its
// executable name, so its preferences still land in a file of its own.
ZembBundle fromProgramName() {
    std::string name = program_invocation_short_name;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ZembBundle{"ruv.idazezodu." + lower, name};
}

}  // namespace

ZembBundle ZembBundle::main() {
    std::lock_guard lock(mutex);
    if (!stored())
        stored() = fromProgramName();
    return *stored();
}

void ZembBundle::setMain(ZembBundle bundle) {
    std::lock_guard lock(mutex);
    stored() = std::move(bundle);
}
