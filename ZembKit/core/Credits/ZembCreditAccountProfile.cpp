/*
 * Does the credit arithmetic of an account and carries its profile to and from JSON. Amounts are
 * held as whole micros and become credits or dollars only when asked for. Reported live amounts go
 * the other way through zembCreditsScaledAmount(), and updatingBalance() then rebuilds the total,
 * the unit and the low-balance flag in a copy, so that they agree.
 */
#include "ZembKit/core/Credits/ZembCreditAccountProfile.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Support/ZembJSONReader.hpp"

namespace {

constexpr std::int64_t maxAmount = std::numeric_limits<std::int64_t>::max();

}  // namespace

std::int64_t zembCreditsSaturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which
    // limit was passed.
    return b > 0 ? maxAmount : std::numeric_limits<std::int64_t>::min();
}

// Example: 0.0000025 with factor 1,000,000 is written 2.5e-06, which gives digits 25 and exponent
// -6 - 1 = -7. The product 25,000,000 divided by 10^7 is 2 with remainder 5,000,000, exactly half,
// so the result is 3.
std::optional<std::int64_t> zembCreditsScaledAmount(double amount, std::int64_t factor) {
    if (!std::isfinite(amount))
        return std::nullopt;
    // Past this point the text has no minus sign, which the digit loop could not read, and the
    // factor converts to unsigned unchanged.
    if (amount <= 0 || factor <= 0)
        return 0;
    // The shortest text that reads back as the amount: digits M and exponent E with
    // amount = M × 10^E, so the product is exact in 128-bit integers.
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, amount, std::chars_format::scientific);
    if (error != std::errc())
        return std::nullopt;
    std::string_view written(text, static_cast<std::size_t>(end - text));
    const std::size_t exponentAt = written.find('e');
    unsigned __int128 digits = 0;
    int fractionDigits = 0;
    bool afterPoint = false;
    for (char c : written.substr(0, exponentAt)) {
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        digits = digits * 10 + static_cast<unsigned>(c - '0');
        if (afterPoint)
            ++fractionDigits;
    }
    int exponent = 0;
    std::string_view exponentText = written.substr(exponentAt + 1);
    // std::to_chars writes 1e+20 with a plus sign, which std::from_chars does not accept; left in,
    // the exponent would stay 0.
    if (!exponentText.empty() && exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    exponent -= fractionDigits;

    unsigned __int128 product = digits * static_cast<unsigned __int128>(factor);  // < 10^17 × 2^63
    const auto limit = static_cast<unsigned __int128>(maxAmount);
    if (exponent >= 0) {
        for (int step = 0; step < exponent; ++step) {
            // Tested before each step: a product within the limit times 10 still fits 128 bits, so
            // 1e300 ends here at the maximum instead of wrapping.
            if (product > limit)
                return maxAmount;
            product *= 10;
        }
    } else {
        // 10^38 is the largest power of ten that fits 128 bits. The product is below about 9.3 ×
        // 10^35, so for any larger divisor the result is far under one half and rounds to 0.
        if (-exponent > 38)
            return 0;
        unsigned __int128 divisor = 1;
        for (int step = 0; step < -exponent; ++step)
            divisor *= 10;
        const unsigned __int128 remainder = product % divisor;
        product /= divisor;
        if (remainder * 2 >= divisor)
            ++product;
    }
    // The last multiplication or a large quotient can still pass the limit, so it is tested once
    // more before narrowing.
    return product > limit ? maxAmount : static_cast<std::int64_t>(product);
}

// The effective unit is at least 1, so the division is never by zero. Above 2^53 micros the
// conversion to double may lose the lowest digits.
double ZembCreditAccountProfile::creditsAvailable() const {
    return static_cast<double>(availableMicros) / static_cast<double>(effectiveCreditUnit());
}

double ZembCreditAccountProfile::creditsHeld() const {
    return static_cast<double>(heldMicros) / static_cast<double>(effectiveCreditUnit());
}

double ZembCreditAccountProfile::availableUSD() const {
    return static_cast<double>(availableMicros) / 1'000'000.0;
}

ZembCreditAccountProfile ZembCreditAccountProfile::updatingBalance(std::optional<double> availableUSD,
                                                                   std::optional<double> creditsAvailable) const {
    const std::int64_t unit = effectiveCreditUnit();
    std::optional<std::int64_t> available;
    if (availableUSD && std::isfinite(*availableUSD)) {
        // With a unit of 1000, 0.0125 dollars and 12.5 credits both become 12,500 micros. A
        // negative amount becomes 0.
        available = zembCreditsScaledAmount(*availableUSD, 1'000'000);
    } else if (creditsAvailable && std::isfinite(*creditsAvailable)) {
        available = zembCreditsScaledAmount(*creditsAvailable, unit);
    }
    if (!available)
        return *this;
    ZembCreditAccountProfile updated = *this;
    updated.availableMicros = *available;
    // The report says nothing of held money, so the held amount already known is added to the new
    // available one.
    updated.balanceMicros = zembCreditsSaturatingSum(*available, heldMicros);
    updated.creditUnitMicros = unit;
    const double credits = static_cast<double>(*available) / static_cast<double>(unit);
    // Without a threshold, 2000 credits apply: at a unit of 1000, 1,999,999 micros are low and
    // 2,000,000 are not. Nothing available is low even with a threshold of 0.
    updated.lowBalance = *available == 0 || credits < lowBalanceThresholdCredits.value_or(2000.0);
    return updated;
}

void from_json(const nlohmann::json& json, ZembCreditAccountProfile& profile) {
    using namespace ZembJSONReader;
    ZembCreditAccountProfile read;
    read.userId = optional<std::string>(json, "user_id");
    read.email = optional<std::string>(json, "email");
    read.name = optional<std::string>(json, "name");
    read.heldMicros = optional<std::int64_t>(json, "held_micros", 0);
    read.availableMicros = optional<std::int64_t>(json, "available_micros", 0);
    // A balance that was sent is taken as it is, even if it differs from held plus available; the
    // sum only stands in for an absent one.
    read.balanceMicros = optional<std::int64_t>(json, "balance_micros")
                             .value_or(zembCreditsSaturatingSum(read.heldMicros, read.availableMicros));
    const std::int64_t unit = optional<std::int64_t>(json, "credit_unit_micros", 1000);
    // An absent unit is 1000, while a sent 0 or negative one becomes 1, the same rule as
    // effectiveCreditUnit().
    read.creditUnitMicros = unit < 2 ? 1 : unit;
    read.lowBalance = optional<bool>(json, "low_balance", false);
    read.portalUrl = optional<std::string>(json, "portal_url", std::string(zembCreditsDefaultPortalURL));
    read.lowBalanceThresholdCredits = optional<double>(json, "low_balance_threshold_credits");
    read.appBudgets = optional<std::vector<ZembAppBudgetStatus>>(json, "app_budgets");
    read.currentAppBudget = optional<ZembAppBudgetStatus>(json, "current_app_budget");
    read.budgetWarnings = optional<std::vector<ZembBudgetWarning>>(json, "budget_warnings");
    profile = std::move(read);
}

void to_json(nlohmann::json& json, const ZembCreditAccountProfile& profile) {
    json = nlohmann::json::object();
    if (profile.userId)
        json["user_id"] = *profile.userId;
    if (profile.email)
        json["email"] = *profile.email;
    if (profile.name)
        json["name"] = *profile.name;
    // Written even when 0, so reading the profile back takes this balance and does not compute it
    // from the other two.
    json["balance_micros"] = profile.balanceMicros;
    json["held_micros"] = profile.heldMicros;
    json["available_micros"] = profile.availableMicros;
    json["credit_unit_micros"] = profile.creditUnitMicros;
    json["low_balance"] = profile.lowBalance;
    json["portal_url"] = profile.portalUrl;
    if (profile.lowBalanceThresholdCredits)
        json["low_balance_threshold_credits"] = *profile.lowBalanceThresholdCredits;
    if (profile.appBudgets)
        json["app_budgets"] = *profile.appBudgets;
    if (profile.currentAppBudget)
        json["current_app_budget"] = *profile.currentAppBudget;
    if (profile.budgetWarnings)
        json["budget_warnings"] = *profile.budgetWarnings;
}
