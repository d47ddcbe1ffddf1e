/*
 * Pins two contracts: the fixed names and settings links of the permission kinds, and how grants
 * follow from the desktop session's environment variables. The first test walks a table beside
 * allCases(), position by position, and turns every raw string back into its kind. The second
 * rewrites three process-wide variables for each row, asks the center again and puts the earlier
 * values back after the last row. Because the environment is shared by the whole process, that
 * test must not run beside threads that read or change it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "ZembKit/core/Services/ZembPermissionCenter.hpp"
#include "ZembKit/core/Services/ZembSystemPermissionKind.hpp"

TEST(ZembSystemPermissionKind, RawValuesLinksAndOrder) {
    struct Case {
        ZembSystemPermissionKind kind;
        std::string raw;
        std::string url;
    };
    const std::vector<Case> cases = {
        {ZembSystemPermissionKind::accessibility, "accessibility",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
        {ZembSystemPermissionKind::screenRecording, "screenRecording",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
        {ZembSystemPermissionKind::systemAudio, "systemAudio",
         "x-apple.systempreferences:com.apple.preference.security?Privacy_AudioCapture"},
    };
    const auto& all = ZembSystemPermissionKind::allCases();
    // ASSERT and not EXPECT: the loop indexes all[i] by the table's length, so a shorter list has
    // to end the test here.
    ASSERT_EQ(all.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(all[i], c.kind);
        EXPECT_EQ(c.kind.rawValue(), c.raw);
        EXPECT_EQ(c.kind.id(), c.raw);
        EXPECT_EQ(c.kind.settingsURL(), c.url);
        EXPECT_EQ(ZembSystemPermissionKind::fromRaw(c.raw), c.kind);
    }
    // Matching is exact: another letter case, an empty string or a trailing space gives no kind.
    for (const char* other : {"Accessibility", "screenrecording", "SYSTEMAUDIO", "", "accessibility "})
        EXPECT_FALSE(ZembSystemPermissionKind::fromRaw(other)) << other;
}

TEST(ZembPermissionCenter, GrantsWhatTheDesktopSessionAllows) {
    struct Case {
        std::map<std::string, std::string> environment;
        bool accessibility;
        bool screenRecording;
    };
    const std::vector<Case> cases = {
        {{}, false, false},
        {{{"DISPLAY", ":0"}}, true, true},
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, true, true},
        {{{"DISPLAY", ""}}, false, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true, false},
        // XWayland's DISPLAY inside a Wayland session does not make the screen readable.
        {{{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, false},
        {{{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}, true, false},
    };
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
    // An unset variable is kept as nullopt, apart from one set to an empty string, so the restore
    // below knows whether to set or unset.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    for (const Case& c : cases) {
        // Without this, a variable from the previous row or from the machine's own session would
        // help decide this row.
        for (const char* name : names)
            ::unsetenv(name);
        std::string described;
        for (const auto& [name, value] : c.environment) {
            ::setenv(name.c_str(), value.c_str(), 1);
            described += name + "=" + value + " ";
        }
        EXPECT_EQ(ZembPermissionCenter::isAccessibilityGranted(false), c.accessibility) << described;
        // The argument must not change the answer, so both values are held to the same
        // expectation.
        EXPECT_EQ(ZembPermissionCenter::isAccessibilityGranted(true), c.accessibility) << described;
        EXPECT_EQ(ZembPermissionCenter::isScreenRecordingGranted(), c.screenRecording) << described;
    }
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}
