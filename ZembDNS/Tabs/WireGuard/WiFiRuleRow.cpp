/*
 * Builds one rule's row from left to right in the constructor: symbol, pattern, arrow, profile
 * name, optional badge and trash button. The row has no way to change afterwards, so a new match,
 * language or rule needs a new row. It keeps its own copy of the rule and sends that copy out when
 * the trash button is clicked; removing the rule is left to the receiver.
 */
#include "ZembDNS/Tabs/WireGuard/WiFiRuleRow.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

#include "ZembDNS/Widgets/ZembDNSFadedColour.hpp"
#include "ZembDNS/Widgets/ZembDNSForwardArrow.hpp"
#include "ZembDNS/Widgets/ZembDNSRoundedPlate.hpp"
#include "ZembDNS/Widgets/ZembDNSStudioText.hpp"
#include "ZembDNS/Widgets/ZembDNSSymbolView.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"

WiFiRuleRow::WiFiRuleRow(const WiFiProfileRule& rule, bool isMatched, ZembLanguage language, QColor accent,
                         QWidget* parent)
    : ZembDNSRoundedPlate(ZembGlassTokens::surface1(), 8, parent), rule_(rule) {
    setObjectName(QStringLiteral("wifiRuleRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);

    // The font is made first because its line height also sets the symbol's size, which keeps icon
    // and pattern in proportion.
    const QFont patternFont = zembDNSMonospacedFont(12, QFont::DemiBold);
    symbol_ = new ZembDNSSymbolView(std::string(rule.profileKind.symbolName()),
                                    QFontMetrics(patternFont).height(), accent, this);
    row->addWidget(symbol_);

    // The pattern is the user's own text: plain text, shown as typed.
    pattern_ = makeWireGuardLabel(this, patternFont, ZembGlassTokens::textPrimary());
    pattern_->setObjectName(QStringLiteral("wifiRulePattern"));
    pattern_->setText(QString::fromStdString(rule.ssidPattern));
    row->addWidget(pattern_);

    arrow_ = new ZembDNSForwardArrow(ZembTextStyle::font(ZembTextStyle::body), ZembGlassTokens::textMuted(), this);
    arrow_->setObjectName(QStringLiteral("wifiRuleArrow"));
    setWireGuardLabelColour(arrow_, ZembGlassTokens::textMuted());
    row->addWidget(arrow_);

    profile_ = makeWireGuardLabel(this, ZembTextStyle::font(ZembTextStyle::caption, QFont::DemiBold), accent);
    profile_->setObjectName(QStringLiteral("wifiRuleProfile"));
    profile_->setText(QString::fromStdString(rule.profileKind.localizedTitle(language)));
    row->addWidget(profile_);

    // The badge is created for the matched row alone; otherwise badge_ stays null, and callers of
    // matchedBadge() must allow for that.
    if (isMatched) {
        auto* badgeBox = new ZembDNSRoundedPlate(zembDNSFaded(ZembGlassTokens::success(), 0.16),
                                                 ZembDNSRoundedPlate::capsule, this);
        auto* badgeLayout = new QHBoxLayout(badgeBox);
        badgeLayout->setContentsMargins(6, 2, 6, 2);
        badge_ = makeWireGuardLabel(badgeBox, zembDNSMonospacedFont(9.5, QFont::Bold),
                                    ZembGlassTokens::success());
        badge_->setObjectName(QStringLiteral("wifiRuleMatched"));
        badge_->setText(ZembDNSStudioText::text(language, "MATCHED", "EŞLEŞTİ"));
        badgeLayout->addWidget(badge_);
        row->addWidget(badgeBox);
    }
    // Takes up the spare width, which pushes the trash button to the far edge and keeps the other
    // parts together.
    row->addStretch(1);

    trash_ = new ZembGlassButton(QString(), false, this);
    trash_->setObjectName(QStringLiteral("wifiRuleTrash"));
    trash_->setSymbol("trash");
    // The button has no text, so a screen reader gets the pattern as its name and can tell the
    // rows apart.
    trash_->setAccessibleName(QString::fromStdString(rule.ssidPattern));
    row->addWidget(trash_);
    // Sends the row's own copy, so the rule passed to the constructor need not outlive that call.
    connect(trash_, &QAbstractButton::clicked, this, [this] { emit removeRequested(rule_); });
}
