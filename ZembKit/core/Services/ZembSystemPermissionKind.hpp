#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A privacy permission that a suite application may need, with the deep link into the
// matching privacy section of the system settings.
class ZembSystemPermissionKind {
public:
    enum Value : std::uint8_t { accessibility, screenRecording, systemAudio };
    static constexpr int caseCount = 3;

    constexpr ZembSystemPermissionKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "accessibility", "screenRecording", "systemAudio"; fromRaw accepts exactly these
    // (case-sensitive).
    std::string_view rawValue() const;
    static std::optional<ZembSystemPermissionKind> fromRaw(std::string_view raw);
    std::string_view id() const { return rawValue(); }
    static const std::array<ZembSystemPermissionKind, caseCount>& allCases();

    // "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", …
    // Always present: the texts are fixed and well formed.
    std::optional<std::string> settingsURL() const;

private:
    Value value_;
};

template <>
struct std::hash<ZembSystemPermissionKind> {
    std::size_t operator()(ZembSystemPermissionKind kind) const noexcept {
        return static_cast<std::size_t>(kind);
    }
};
