#pragma once

#include <QColor>

#include "ZembDNS/Tabs/WireGuard/WireGuardTabParts.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/WiFiProfileRule.hpp"

class QLabel;
class ZembDNSSymbolView;
class ZembGlassButton;

// One SSID rule: the profile's symbol, the pattern, "→", the profile's name, the matched
// badge when the last evaluation chose this rule, and the trash button. Enabled and
// disabled rules look the same.
class WiFiRuleRow final : public ZembDNSRoundedPlate {
    Q_OBJECT

public:
    WiFiRuleRow(const WiFiProfileRule& rule, bool isMatched, ZembLanguage language, QColor accent,
                QWidget* parent = nullptr);

    const WiFiProfileRule& rule() const { return rule_; }
    ZembDNSSymbolView* symbolIcon() const { return symbol_; }
    QLabel* patternLabel() const { return pattern_; }
    QLabel* arrowLabel() const { return arrow_; }
    QLabel* profileLabel() const { return profile_; }
    // Null unless the row is the matched one.
    QLabel* matchedBadge() const { return badge_; }
    ZembGlassButton* trashButton() const { return trash_; }

signals:
    void removeRequested(const WiFiProfileRule& rule);

private:
    WiFiProfileRule rule_;
    ZembDNSSymbolView* symbol_ = nullptr;
    QLabel* pattern_ = nullptr;
    QLabel* arrow_ = nullptr;
    QLabel* profile_ = nullptr;
    QLabel* badge_ = nullptr;
    ZembGlassButton* trash_ = nullptr;
};
