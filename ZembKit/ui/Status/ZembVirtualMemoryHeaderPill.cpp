#include "ZembKit/ui/Status/ZembVirtualMemoryHeaderPill.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/ui/Status/ZembStatusFonts.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal spacing = 5;
constexpr qreal dotSide = 6;
constexpr qreal symbolPoints = 10;
constexpr qreal titlePoints = 11;
constexpr qreal horizontalPadding = 9;
constexpr qreal verticalPadding = 4;
constexpr qreal fillOpacity = 0.2;
constexpr qreal borderOpacity = 0.45;
constexpr qreal pressedOpacity = 0.7;

}  // namespace

ZembVirtualMemoryHeaderPill::ZembVirtualMemoryHeaderPill(ZembVirtualMemorySummary summary, ZembLanguage language,
                                                         std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), summary_(std::move(summary)), language_(language), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(titleFont());
    connect(this, &QAbstractButton::clicked, this, &ZembVirtualMemoryHeaderPill::tapped);
    apply();
}

void ZembVirtualMemoryHeaderPill::setInputs(ZembVirtualMemorySummary summary, ZembLanguage language,
                                            std::function<void()> onTap) {
    summary_ = std::move(summary);
    language_ = language;
    onTap_ = std::move(onTap);
    apply();
}

void ZembVirtualMemoryHeaderPill::apply() {
    setToolTip(QString::fromStdString(zembText("Virtual Memory active — click to open VidoREV",
                                               "Sanal Bellek aktif — VidoREV ile yönetmek için tıklayın",
                                               std::nullopt, language_)));
    const QString newTitle = title(summary_, language_);
    if (newTitle != text()) {
        setText(newTitle);
        updateGeometry();
    }
    update();
}

QColor ZembVirtualMemoryHeaderPill::accentColour(const ZembVirtualMemorySummary& summary) {
    if (summary.pressureLevel == "critical")
        return ZembGlassTokens::danger();
    if (summary.isVidoREVVirtualExpansionActive())
        return ZembGlassTokens::accentViolet();
    if (summary.pressureLevel == "warning")
        return ZembGlassTokens::warning();
    return ZembGlassTokens::accentCyan();
}

QString ZembVirtualMemoryHeaderPill::title(const ZembVirtualMemorySummary& summary, ZembLanguage language) {
    const std::string label = zembText("VM", "Sanal Bellek", std::nullopt, language);
    const std::string badge = summary.compactBadgeText();
    return QString::fromStdString(badge.empty() ? label + " ON" : label + ": " + badge);
}

QString ZembVirtualMemoryHeaderPill::symbolName(const ZembVirtualMemorySummary& summary) {
    return summary.isVidoREVVirtualExpansionActive() ? QStringLiteral("externaldrive.badge.timemachine")
                                                     : QStringLiteral("memorychip");
}

QColor ZembVirtualMemoryHeaderPill::fillColour() const {
    return ZembGlassTokens::atOpacity(accentColour(), fillOpacity);
}
QColor ZembVirtualMemoryHeaderPill::borderColour() const {
    return ZembGlassTokens::atOpacity(accentColour(), borderOpacity);
}

QFont ZembVirtualMemoryHeaderPill::symbolFont() const {
    return ZembTextStyle::systemFont(symbolPoints, QFont::DemiBold);
}

QFont ZembVirtualMemoryHeaderPill::titleFont() const { return ZembStatusFonts::monospaced(titlePoints, QFont::DemiBold); }

QSize ZembVirtualMemoryHeaderPill::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    const qreal width =
        2 * horizontalPadding + dotSide + spacing + symbolPoints + spacing + metrics.horizontalAdvance(text());
    const qreal height = 2 * verticalPadding + std::max({dotSide, symbolPoints, metrics.height()});
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void ZembVirtualMemoryHeaderPill::tapped() {
    if (onTap_) {
        onTap_();
        return;
    }
    ZembSuiteApp(ZembSuiteApp::vidoREV).launch();
}

void ZembVirtualMemoryHeaderPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(pressedOpacity);
    const QRectF bounds(rect());
    const QColor accent = accentColour();
    ZembGlassShape::fillAndBorder(painter, bounds, bounds.height() / 2, fillColour(), borderColour());

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const qreal centreY = bounds.center().y();
    // Laid out left to right, then mirrored for a right-to-left language.
    qreal x = bounds.left() + horizontalPadding;
    auto place = [&](qreal width) {
        const qreal left = rightToLeft ? bounds.right() - (x - bounds.left()) - width : x;
        x += width + spacing;
        return left;
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QRectF(place(dotSide), centreY - dotSide / 2, dotSide, dotSide));
    ZembSymbols::draw(painter, symbolName().toStdString(),
                      QRectF(place(symbolPoints), centreY - symbolPoints / 2, symbolPoints, symbolPoints), accent);
    const qreal textWidth = bounds.right() - horizontalPadding - x;
    const QRectF textBox(place(textWidth), bounds.top(), textWidth, bounds.height());
    painter.setFont(titleFont());
    painter.setPen(accent);
    painter.drawText(textBox, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     text());
}
