/*
 * Maps each permission to its raw text and settings query through one constant table. The enum
 * value is the row index, so the enum, the rows and caseCount must change together.
 */
#include "ZembKit/core/Services/ZembSystemPermissionKind.hpp"

namespace {

struct PermissionKindRow {
    // Views of string literals, so the text rawValue returns stays valid for the whole run.
    std::string_view rawValue;
    std::string_view settingsQuery;
};

// One row per case, in case order.
constexpr std::array<PermissionKindRow, ZembSystemPermissionKind::caseCount> permissionKindRows = {{
    {"accessibility", "Privacy_Accessibility"},
    {"screenRecording", "Privacy_ScreenCapture"},
    {"systemAudio", "Privacy_AudioCapture"},
}};

constexpr std::string_view settingsScheme = "x-apple.systempreferences";
constexpr std::string_view securityPane = "com.apple.preference.security";

}  // namespace

std::string_view ZembSystemPermissionKind::rawValue() const {
    return permissionKindRows[value_].rawValue;
}

std::optional<ZembSystemPermissionKind> ZembSystemPermissionKind::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < permissionKindRows.size(); ++i) {
        // The matching row's index is the case itself: "systemAudio" is found at 2, which is the
        // enum value systemAudio.
        if (permissionKindRows[i].rawValue == raw)
            return ZembSystemPermissionKind(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::array<ZembSystemPermissionKind, ZembSystemPermissionKind::caseCount>&
ZembSystemPermissionKind::allCases() {
    static const std::array<ZembSystemPermissionKind, caseCount> cases = {accessibility, screenRecording,
                                                                          systemAudio};
    return cases;
}

// Joins scheme, pane and the row's query; screenRecording, row 1, ends in
// "?Privacy_ScreenCapture".
std::optional<std::string> ZembSystemPermissionKind::settingsURL() const {
    std::string url;
    url.append(settingsScheme)
        .append(":")
        .append(securityPane)
        .append("?")
        .append(permissionKindRows[value_].settingsQuery);
    return url;
}
