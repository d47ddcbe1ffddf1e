/*
 * Draws the pill through a ZembAIChip that chip() builds anew for each measure and each paint, so
 * size and looks follow the text and the chosen state without a cached copy. The chosen state
 * changes the font weight as well as the colours, which is why setTitleAndChosen() asks for a new
 * layout along with the repaint. The accent colour is fixed at construction.
 */
#include "ZembKit/ui/AISettings/ZembAICategoryPill.hpp"

#include <QPainter>

#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembButtonKeys.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"

namespace {

constexpr qreal horizontalPadding = 10;
constexpr qreal verticalPadding = 4.5;

}  // namespace

ZembAICategoryPill::ZembAICategoryPill(ZembAIModelFilterCategory category, const QColor& accentColor, QWidget* parent)
    : QAbstractButton(parent), category_(category), accentColor_(accentColor) {
    // The id goes in with its size, so it need not end in a null character.
    setObjectName(QStringLiteral("pill-") + QString::fromLatin1(category.id().data(), category.id().size()));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ZembButtonKeys::activateOnReturn(*this);
}

void ZembAICategoryPill::setTitleAndChosen(const QString& title, bool chosen) {
    if (title == text() && chosen == chosen_)
        return;
    const bool resized = title != text() || chosen != chosen_;
    setText(title);
    chosen_ = chosen;
    if (resized)
        updateGeometry();
    update();
}

QFont ZembAICategoryPill::chipFont() const {
    return ZembTextStyle::systemFont(11, chosen_ ? QFont::DemiBold : QFont::Medium);
}

ZembAIChip ZembAICategoryPill::chip() const {
    if (chosen_) {
        QColor ink(Qt::black);
        ink.setAlphaF(0.9);
        return {text(), ink, accentColor_, Qt::transparent};
    }
    return {text(), ZembGlassTokens::textPrimary(), ZembGlassTokens::surface2(), ZembGlassTokens::borderSubtle()};
}

QSize ZembAICategoryPill::sizeHint() const {
    // The chip's size is already rounded up to whole numbers, so toSize() cuts nothing off.
    return chip().size(chipFont(), horizontalPadding, verticalPadding).toSize();
}

void ZembAICategoryPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(ZembGlassTokens::disabledOpacity);
    chip().paint(painter, QRectF(rect()), chipFont());
    // Half the height is the radius the chip draws its capsule with, so the ring follows the same
    // ends.
    if (hasFocus())
        ZembFocusRing::draw(painter, QRectF(rect()), height() / 2.0, ZembFocusRing::colour(*this));
}
