#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Credits/ZembAppBudgetStatus.hpp"
#include "ZembKit/core/Credits/ZembBudgetWarning.hpp"

// The address of the vendor's account portal when the gateway names none.
inline constexpr std::string_view zembCreditsDefaultPortalURL = "https://portal.zembrakor.example";

// The signed-in account. Money in micros (millionths of a US dollar); a credit is
// creditUnitMicros micros. Amounts that leave the 64-bit range stop at its limits.
struct ZembCreditAccountProfile {
    std::optional<std::string> userId;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::int64_t balanceMicros = 0;
    std::int64_t heldMicros = 0;
    std::int64_t availableMicros = 0;
    std::int64_t creditUnitMicros = 1000;
    bool lowBalance = false;
    std::string portalUrl = std::string(zembCreditsDefaultPortalURL);
    std::optional<double> lowBalanceThresholdCredits;
    std::optional<std::vector<ZembAppBudgetStatus>> appBudgets;
    std::optional<ZembAppBudgetStatus> currentAppBudget;
    std::optional<std::vector<ZembBudgetWarning>> budgetWarnings;

    // The credit unit, or 1 when it is below 2.
    std::int64_t effectiveCreditUnit() const { return creditUnitMicros < 2 ? 1 : creditUnitMicros; }
    double creditsAvailable() const;
    double creditsHeld() const;
    double availableUSD() const;

    // A copy with the live balance the AI client reported: dollars win over credits; a
    // missing, NaN or infinite amount (both) leaves the profile as it is.
    ZembCreditAccountProfile updatingBalance(std::optional<double> availableUSD,
                                             std::optional<double> creditsAvailable) const;

    bool operator==(const ZembCreditAccountProfile&) const = default;
};

void from_json(const nlohmann::json& json, ZembCreditAccountProfile& profile);
void to_json(nlohmann::json& json, const ZembCreditAccountProfile& profile);

// amount × factor rounded half away from zero, the amount taken as the decimal it prints
// as (0.0000025 dollars are 3 micros, not 2): negative results are 0, results beyond the
// 64-bit range its maximum. Nothing for NaN or infinity.
std::optional<std::int64_t> zembCreditsScaledAmount(double amount, std::int64_t factor);
// a + b, stopping at the 64-bit limits.
std::int64_t zembCreditsSaturatingSum(std::int64_t a, std::int64_t b);
