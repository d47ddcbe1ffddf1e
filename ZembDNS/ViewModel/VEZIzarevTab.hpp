/*
 * Two value types, each wrapping a plain enum so that it compares and switches like the enum while
 * carrying its own text conversion. The implicit constructor and conversion operator let
 * enumerators and objects stand in for each other.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The studio window's tabs, in the order the header shows them.
class VEZIzarevTab {
public:
    // Numbered from 0 without gaps, as the name table in the .cpp is indexed by these; a case
    // added or moved here must change there and in allCases too.
    enum Value : std::uint8_t { shieldQueries, encryptedDNS, blocklists, wireGuardProfiles, settingsLogs };
    static constexpr std::array<Value, 5> allCases = {shieldQueries, encryptedDNS, blocklists, wireGuardProfiles,
                                                      settingsLogs};

    constexpr VEZIzarevTab() = default;
    constexpr VEZIzarevTab(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // the case name
    std::string_view id() const { return rawValue(); }
    static std::optional<VEZIzarevTab> fromRaw(std::string_view raw);

private:
    Value value_ = shieldQueries;
};

// The live query list's filter.
class QueryLogFilterMode {
public:
    enum Value : std::uint8_t { all, blocked, allowed, cached, rewritten };
    static constexpr std::array<Value, 5> allCases = {all, blocked, allowed, cached, rewritten};

    constexpr QueryLogFilterMode() = default;
    constexpr QueryLogFilterMode(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The view points at a string literal, so it outlives this object.
    std::string_view rawValue() const;  // the case name
    std::string_view id() const { return rawValue(); }
    static std::optional<QueryLogFilterMode> fromRaw(std::string_view raw);

private:
    Value value_ = all;
};
