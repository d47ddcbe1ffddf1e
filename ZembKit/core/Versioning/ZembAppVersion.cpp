/*
 * Chooses the version and build texts to report, from the program's own keys or the caller's
 * fallbacks, then formats them or parses the version.
 */
#include "ZembKit/core/Versioning/ZembAppVersion.hpp"

#include "ZembBuildInfo.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

ZembBundleVersionKeys ZembBundleVersionKeys::main() {
    return {zemb::buildinfo::version, zemb::buildinfo::build};
}

ZembAppVersion ZembAppVersion::current(const ZembBundleVersionKeys& bundle, std::string_view fallbackVersion,
                                       std::string_view fallbackBuild) {
    // Runs separately for each key, so " 2.1.0 " with a blank build gives "2.1.0" beside the
    // fallback build.
    auto keyOr = [](const std::optional<std::string>& value, std::string_view fallback) {
        std::string trimmed = value ? ZembUnicode::trimmingWhitespaceAndNewlines(*value) : std::string();
        return trimmed.empty() ? std::string(fallback) : trimmed;
    };
    return {keyOr(bundle.shortVersionString, fallbackVersion), keyOr(bundle.bundleVersion, fallbackBuild)};
}

std::string ZembAppVersion::tag() const {
    return "v" + shortVersion;
}

std::string ZembAppVersion::detailedDisplay() const {
    return "v" + shortVersion + " (" + buildNumber + ")";
}

// Parses the bare version, without the "v" that tag() puts in front for display.
std::optional<ZembSemVer> ZembAppVersion::semVer() const {
    return ZembSemVer::parsing(shortVersion);
}
