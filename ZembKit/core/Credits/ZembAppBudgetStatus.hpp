#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// One application's spending caps and spending, in credits; ratios are fractions of a cap.
struct ZembAppBudgetStatus {
    std::string app;
    std::optional<double> dailyLimitCredits;
    std::optional<double> monthlyLimitCredits;
    double spentTodayCredits = 0;
    double spentMonthCredits = 0;
    std::optional<double> dailyRatio;
    std::optional<double> monthlyRatio;
    bool nearLimit = false;
    bool exceeded = false;
    std::optional<double> lowBalanceThresholdCredits;

    const std::string& id() const { return app; }
    // A cap of 0 or below is no cap.
    bool hasAnyLimit() const;
    // The gateway's ratio when sent, else spent / cap for a cap above 0.
    std::optional<double> effectiveDailyRatio() const;
    std::optional<double> effectiveMonthlyRatio() const;

    bool operator==(const ZembAppBudgetStatus&) const = default;
};

void from_json(const nlohmann::json& json, ZembAppBudgetStatus& budget);
void to_json(nlohmann::json& json, const ZembAppBudgetStatus& budget);
