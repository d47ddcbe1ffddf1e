#pragma once

#include <string_view>

// The account's health as the credits views colour it; derived by the credits store.
enum class ZembCreditsHealthStatus { disconnected, healthy, warning, critical };

constexpr std::string_view zembCreditsHealthStatusName(ZembCreditsHealthStatus status) {
    switch (status) {
    case ZembCreditsHealthStatus::disconnected: return "disconnected";
    case ZembCreditsHealthStatus::healthy: return "healthy";
    case ZembCreditsHealthStatus::warning: return "warning";
    case ZembCreditsHealthStatus::critical: return "critical";
    }
    return {};
}
