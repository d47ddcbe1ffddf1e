/*
 * Turns tabs and query filters into text names and back; both directions read the same table, so a
 * name written by rawValue() is found again by fromRaw().
 */
#include "ZembDNS/ViewModel/VEZIzarevTab.hpp"

namespace {

// Kept in enumerator order, because rawValue() indexes with the value itself: wireGuardProfiles is
// 3 and reads the fourth entry.
constexpr std::array<std::string_view, 5> tabNames = {"shieldQueries", "encryptedDNS", "blocklists",
                                                      "wireGuardProfiles", "settingsLogs"};
constexpr std::array<std::string_view, 5> filterNames = {"all", "blocked", "allowed", "cached", "rewritten"};

template <class Type, std::size_t N>
std::optional<Type> lookup(const std::array<std::string_view, N>& names, std::string_view raw) {
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == raw)
            return Type(static_cast<typename Type::Value>(index));
    }
    // The comparison is exact, so "Blocked" or an empty text ends here.
    return std::nullopt;
}

}  // namespace

std::string_view VEZIzarevTab::rawValue() const {
    return tabNames[value_];
}

std::optional<VEZIzarevTab> VEZIzarevTab::fromRaw(std::string_view raw) {
    return lookup<VEZIzarevTab>(tabNames, raw);
}

std::string_view QueryLogFilterMode::rawValue() const {
    return filterNames[value_];
}

std::optional<QueryLogFilterMode> QueryLogFilterMode::fromRaw(std::string_view raw) {
    return lookup<QueryLogFilterMode>(filterNames, raw);
}
