/*
 * Paints a capsule button holding a dot, a symbol and a title, all in one accent colour worked out
 * from the memory summary. The constructor and setInputs both store their inputs and end in apply,
 * which refreshes the tooltip, the title and the drawing. The title lives in the button's own
 * text, which sizeHint measures and paintEvent draws, while colour and symbol are worked out from
 * the stored summary whenever they are asked for. A click ends in tapped, which runs the host's
 * action or launches the application.
 */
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
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

// The gap between dot, symbol and title. sizeHint and paintEvent both build on these measures, so
// a change here keeps the asked width and the drawing in step.
constexpr qreal headerPillSpacing = 5;
constexpr qreal headerPillDotSide = 6;
constexpr qreal headerPillSymbolPoints = 10;
constexpr qreal headerPillTitlePoints = 11;
constexpr qreal headerPillHorizontalPadding = 9;
constexpr qreal headerPillVerticalPadding = 4;
constexpr qreal headerPillFillOpacity = 0.2;
constexpr qreal headerPillBorderOpacity = 0.45;
constexpr qreal headerPillPressedOpacity = 0.7;

}  // namespace

ZembVirtualMemoryHeaderPill::ZembVirtualMemoryHeaderPill(ZembVirtualMemorySummary summary, ZembLanguage language,
                                                         std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), summary_(std::move(summary)), language_(language), onTap_(std::move(onTap)) {
    // Mouse, Space and, through the key filter, Return all end in the clicked signal, so tapped is
    // the one place where activation is handled.
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(titleFont());
    ZembButtonKeys::activateOnReturn(*this);
    connect(this, &QAbstractButton::clicked, this, &ZembVirtualMemoryHeaderPill::tapped);
    apply();
}

void ZembVirtualMemoryHeaderPill::setInputs(ZembVirtualMemorySummary summary, ZembLanguage language,
                                            std::function<void()> onTap) {
    summary_ = std::move(summary);
    language_ = language;
    // Replaces the earlier action even when the caller leaves the argument out: the default is an
    // empty function, and taps then launch the application.
    onTap_ = std::move(onTap);
    apply();
}

void ZembVirtualMemoryHeaderPill::apply() {
    setToolTip(QString::fromStdString(zembText("Virtual Memory active — click to open VidoREV",
                                               "Sanal Bellek aktif — VidoREV ile yönetmek için tıklayın",
                                               std::nullopt, language_)));
    // With a Fixed size policy the layout gives the pill exactly its sizeHint, which depends on
    // the title's width; so the geometry is announced anew only when the title differs.
    const QString newTitle = title(summary_, language_);
    if (newTitle != text()) {
        setText(newTitle);
        updateGeometry();
    }
    // Needed even when the title is the same: the pressure level can change the accent without
    // changing a word of the text.
    update();
}

// The order of the tests decides. An active extension at "warning" pressure stays violet, and only
// "critical" overrides it; a level other than these two, with no extension, gives cyan.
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
    const std::string badge = summary.compactBadgeText();
    if (badge.empty())
        return QString::fromStdString(zembText("VM ON", "Sanal Bellek ON", std::nullopt, language));
    return QString::fromStdString(
        zembText(zembTemplate("VM: {0}", {badge}), zembTemplate("Sanal Bellek: {0}", {badge}), std::nullopt, language));
}

QString ZembVirtualMemoryHeaderPill::symbolName(const ZembVirtualMemorySummary& summary) {
    return summary.isVidoREVVirtualExpansionActive() ? QStringLiteral("externaldrive.badge.timemachine")
                                                     : QStringLiteral("memorychip");
}

QColor ZembVirtualMemoryHeaderPill::fillColour() const {
    return ZembGlassTokens::atOpacity(accentColour(), headerPillFillOpacity);
}
QColor ZembVirtualMemoryHeaderPill::borderColour() const {
    return ZembGlassTokens::atOpacity(accentColour(), headerPillBorderOpacity);
}

QFont ZembVirtualMemoryHeaderPill::symbolFont() const {
    return ZembTextStyle::systemFont(headerPillSymbolPoints, QFont::DemiBold);
}

QFont ZembVirtualMemoryHeaderPill::titleFont() const {
    return ZembStatusFonts::monospaced(headerPillTitlePoints, QFont::DemiBold);
}

QSize ZembVirtualMemoryHeaderPill::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    // Padding, dot, gap, symbol and gap make 2 * 9 + 6 + 5 + 10 + 5 = 44, to which the title's
    // advance is added. Both sides are rounded up so that a fraction of a pixel doesn't cut the
    // text.
    const qreal width = 2 * headerPillHorizontalPadding + headerPillDotSide + headerPillSpacing +
                        headerPillSymbolPoints + headerPillSpacing + metrics.horizontalAdvance(text());
    const qreal height = 2 * headerPillVerticalPadding +
                         std::max({headerPillDotSide, headerPillSymbolPoints, metrics.height()});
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
    // Disabled wins over pressed. The opacity applies to everything painted after it, capsule and
    // contents alike.
    if (!isEnabled())
        painter.setOpacity(ZembGlassTokens::disabledOpacity);
    else if (isDown())
        painter.setOpacity(headerPillPressedOpacity);
    const QRectF bounds(rect());
    const QColor accent = accentColour();
    ZembGlassShape::fillAndBorder(painter, bounds, bounds.height() / 2, fillColour(), borderColour());

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const qreal centreY = bounds.center().y();
    // Laid out left to right, then mirrored for a right-to-left language.
    qreal x = bounds.left() + headerPillHorizontalPadding;
    // Returns the left edge for the next item and moves x past it and one gap, so the calls must
    // come in reading order: dot, symbol, title. In a pill 100 wide the dot starts at 9 and the
    // symbol at 20; mirrored, they start at 85 and 70.
    auto place = [&](qreal width) {
        const qreal left = rightToLeft ? bounds.right() - (x - bounds.left()) - width : x;
        x += width + headerPillSpacing;
        return left;
    };
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawEllipse(QRectF(place(headerPillDotSide), centreY - headerPillDotSide / 2, headerPillDotSide,
                               headerPillDotSide));
    ZembSymbols::draw(painter, symbolName().toStdString(),
                      QRectF(place(headerPillSymbolPoints), centreY - headerPillSymbolPoints / 2,
                             headerPillSymbolPoints, headerPillSymbolPoints),
                      accent);
    // Taken before place moves x on: the title gets what is left up to the far padding. At a width
    // of 100, x is 35 here and the title gets 56.
    const qreal textWidth = bounds.right() - headerPillHorizontalPadding - x;
    const QRectF textBox(place(textWidth), bounds.top(), textWidth, bounds.height());
    painter.setFont(titleFont());
    painter.setPen(accent);
    painter.drawText(textBox, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                     text());
    if (hasFocus()) {
        // Undoes the dimming of a pressed pill, so that the focus ring is drawn at full strength.
        painter.setOpacity(1);
        ZembFocusRing::draw(painter, bounds, bounds.height() / 2, ZembFocusRing::colour(*this));
    }
}
