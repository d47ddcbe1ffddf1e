#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Versioning/ZembSemVer.hpp"

// The two version keys a program carries: the marketing version and the build number.
// Here they are compiled in from the project's CMake version.
struct ZembBundleVersionKeys {
    std::optional<std::string> shortVersionString;
    std::optional<std::string> bundleVersion;

    // The running program's keys (the CMake project version and build number).
    static ZembBundleVersionKeys main();
};

// How the suite reports an application's version.
struct ZembAppVersion {
    std::string shortVersion;
    std::string buildNumber;

    // Each key trimmed of white space; a missing or blank key gives its fallback, unchanged.
    static ZembAppVersion current(const ZembBundleVersionKeys& bundle, std::string_view fallbackVersion,
                                  std::string_view fallbackBuild);

    // "v2.1.0"
    std::string tag() const;
    // "v2.1.0 (45)"
    std::string detailedDisplay() const;
    std::optional<ZembSemVer> semVer() const;

    bool operator==(const ZembAppVersion&) const = default;
};
