/*
 * Draws one step of a run as an icon and a title on a filled capsule. Two flags, done and current,
 * give its state; tint, symbol, fill strength and font weight are derived from them on demand
 * rather than stored. setState() replaces the inputs and asks for a layout or just a repaint.
 * sizeHint() and paintEvent() use the same constants and font, so the width asked for matches what
 * is drawn.
 */
#include "ZembKit/ui/Status/ZembOffloadStepPill.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal points = 9.5;
constexpr qreal spacing = 4;
constexpr qreal horizontalPadding = 7;
constexpr qreal verticalPadding = 3;

}  // namespace

ZembOffloadStepPill::ZembOffloadStepPill(const QString& title, bool done, bool current, const QColor& accent,
                                         QWidget* parent)
    : QWidget(parent), title_(title), done_(done), current_(current), accent_(accent) {
    setFont(titleFont());
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ZembOffloadStepPill::setState(const QString& title, bool done, bool current, const QColor& accent) {
    if (title == title_ && done == done_ && current == current_ && accent == accent_)
        return;
    // Worked out before the members are overwritten. Going from pending to current turns the title
    // semibold and so may change its width, while going from current to done keeps the weight and
    // needs only a repaint.
    const bool resized = title != title_ || (done || current) != (done_ || current_);
    title_ = title;
    done_ = done;
    current_ = current;
    accent_ = accent;
    if (resized) {
        setFont(titleFont());
        updateGeometry();
    }
    update();
}

QColor ZembOffloadStepPill::tint() const {
    // Done wins over current here, the reverse of fillOpacity(): a step that is both is drawn in
    // success at 0.22.
    if (done_)
        return ZembGlassTokens::success();
    return current_ ? accent_ : ZembGlassTokens::textMuted();
}

QString ZembOffloadStepPill::symbolName() const {
    if (done_)
        return QStringLiteral("checkmark.circle.fill");
    return current_ ? QStringLiteral("bolt.circle.fill") : QStringLiteral("circle");
}

qreal ZembOffloadStepPill::fillOpacity() const {
    // The current step stands out even in a completed run that is still marked running.
    if (current_)
        return 0.22;
    return done_ ? 0.14 : 0.06;
}

QFont ZembOffloadStepPill::titleFont() const {
    return ZembTextStyle::systemFont(points, done_ || current_ ? QFont::DemiBold : QFont::Normal);
}

QSize ZembOffloadStepPill::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    // A title 80 wide asks for 14 + 9.5 + 4 + 80 = 107.5, rounded up to 108 so that the title
    // still fits whole.
    return {static_cast<int>(std::ceil(2 * horizontalPadding + points + spacing + metrics.horizontalAdvance(title_))),
            static_cast<int>(std::ceil(2 * verticalPadding + std::max(points, metrics.height())))};
}

// The zero width lets a cell become narrower than the title, which paintEvent() then elides.
QSize ZembOffloadStepPill::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ZembOffloadStepPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QColor fill = tint();
    // Scales the tint's own alpha instead of replacing it: a tint at 0.5 in a current step is
    // filled at 0.11.
    fill.setAlphaF(static_cast<float>(fill.alphaF() * fillOpacity()));
    capsule_.draw(painter, bounds, std::min(bounds.width(), bounds.height()) / 2, fill, Qt::transparent,
                  devicePixelRatioF());

    // Icon and title centred together in the cell; the title elides when the cell is narrow.
    const QFontMetricsF metrics(titleFont());
    // Held at zero because a very narrow cell would otherwise give a negative width.
    const qreal room = std::max<qreal>(0, bounds.width() - 2 * horizontalPadding - points - spacing);
    const QString shown = metrics.elidedText(title_, Qt::ElideRight, room);
    const qreal contentWidth = points + spacing + metrics.horizontalAdvance(shown);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // In a cell 135 wide with a title 80 wide, the content is 93.5 wide and starts at 67.5 - 46.75
    // = 20.75. The icon comes first and the title starts at 34.25; right to left, the title starts
    // at 20.75 and the icon at 104.75.
    const qreal left = bounds.center().x() - contentWidth / 2;
    const qreal iconLeft = rightToLeft ? left + contentWidth - points : left;
    ZembSymbols::draw(painter, symbolName().toStdString(),
                      QRectF(iconLeft, bounds.center().y() - points / 2, points, points), tint());
    const QRectF textBox(rightToLeft ? left : left + points + spacing, bounds.top(), contentWidth - points - spacing,
                         bounds.height());
    painter.setFont(titleFont());
    painter.setPen(tint());
    painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, shown);
}
