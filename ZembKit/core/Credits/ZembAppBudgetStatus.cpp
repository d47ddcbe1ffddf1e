/*
 * Carries one application's budget to and from JSON and works out how much of each cap is used.
 * Decoding keeps a ratio only when one was sent; the effective ratios are computed when asked, so
 * encoding does not write a computed ratio as if the gateway had sent it.
 */
#include "ZembKit/core/Credits/ZembAppBudgetStatus.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

// A sent ratio wins even if the amounts disagree with it. Otherwise 250 spent of a cap of 1000
// gives 0.25, and 1500 gives 1.5, as nothing limits it to 1. The test for a cap above 0 also keeps
// the division from a zero divisor.
std::optional<double> ratio(const std::optional<double>& sent, double spent, const std::optional<double>& cap) {
    if (sent)
        return sent;
    if (cap && *cap > 0)
        return spent / *cap;
    return std::nullopt;
}

}  // namespace

bool ZembAppBudgetStatus::hasAnyLimit() const {
    return (dailyLimitCredits && *dailyLimitCredits > 0) || (monthlyLimitCredits && *monthlyLimitCredits > 0);
}

std::optional<double> ZembAppBudgetStatus::effectiveDailyRatio() const {
    return ratio(dailyRatio, spentTodayCredits, dailyLimitCredits);
}

std::optional<double> ZembAppBudgetStatus::effectiveMonthlyRatio() const {
    return ratio(monthlyRatio, spentMonthCredits, monthlyLimitCredits);
}

void from_json(const nlohmann::json& json, ZembAppBudgetStatus& budget) {
    using namespace ZembJSONReader;
    // Only the application's name is required. Missing spending reads as 0 and missing flags as
    // false, while caps, ratios and the threshold stay empty, so that absent can be told from 0.
    ZembAppBudgetStatus read;
    read.app = required<std::string>(json, "app");
    read.dailyLimitCredits = optional<double>(json, "daily_limit_credits");
    read.monthlyLimitCredits = optional<double>(json, "monthly_limit_credits");
    read.spentTodayCredits = optional<double>(json, "spent_today_credits", 0.0);
    read.spentMonthCredits = optional<double>(json, "spent_month_credits", 0.0);
    read.dailyRatio = optional<double>(json, "daily_ratio");
    read.monthlyRatio = optional<double>(json, "monthly_ratio");
    read.nearLimit = optional<bool>(json, "near_limit", false);
    read.exceeded = optional<bool>(json, "exceeded", false);
    read.lowBalanceThresholdCredits = optional<double>(json, "low_balance_threshold_credits");
    budget = std::move(read);
}

void to_json(nlohmann::json& json, const ZembAppBudgetStatus& budget) {
    json = nlohmann::json::object();
    json["app"] = budget.app;
    // An empty optional leaves its key out, so reading the object back gives an empty optional
    // again.
    if (budget.dailyLimitCredits)
        json["daily_limit_credits"] = *budget.dailyLimitCredits;
    if (budget.monthlyLimitCredits)
        json["monthly_limit_credits"] = *budget.monthlyLimitCredits;
    json["spent_today_credits"] = budget.spentTodayCredits;
    json["spent_month_credits"] = budget.spentMonthCredits;
    if (budget.dailyRatio)
        json["daily_ratio"] = *budget.dailyRatio;
    if (budget.monthlyRatio)
        json["monthly_ratio"] = *budget.monthlyRatio;
    json["near_limit"] = budget.nearLimit;
    json["exceeded"] = budget.exceeded;
    if (budget.lowBalanceThresholdCredits)
        json["low_balance_threshold_credits"] = *budget.lowBalanceThresholdCredits;
}
