/*
 * Paints a selectable tile by hand: a name, a badge line and a wrapped subtitle on a rounded
 * plate. The setters store a value and ask for a repaint only when it has changed; paintEvent then
 * picks the colours by the selection and gets the wrapped text from subtitleLines. sizeHint,
 * showsWholeTexts and paintEvent share the font helpers and the inset, so that what is measured
 * matches what is drawn.
 */
#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSPresetTile.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "ZembDNS/Tabs/EncryptedDNS/EncryptedDNSCardParts.hpp"
#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"
#include "ZembKit/ui/ZembFocusRing.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembLineBreaks.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal inset = 11;
constexpr qreal spacing = 5;
constexpr int tileMinimumHeight = 74;

QFont nameFont() {
    return ZembTextStyle::systemFont(12.5, QFont::Bold);
}
QFont badgeFont() {
    return zembDNSMonospacedFont(10, QFont::DemiBold);
}
QFont subtitleFont() {
    return ZembTextStyle::systemFont(10.5, QFont::Normal);
}

// Drawn nothing; taken out of every line again.
constexpr QChar wordJoiner(0x2060);

}  // namespace

EncryptedDNSPresetTile::EncryptedDNSPresetTile(DNSUpstreamPreset preset, QColor accent, QWidget* parent)
    : QAbstractButton(parent), preset_(preset), accent_(accent) {
    setObjectName(QStringLiteral("presetTile_") + QString::fromUtf8(preset.rawValue()));
    setText(QString::fromUtf8(preset.displayName()));
    setCursor(Qt::PointingHandCursor);
    // The tile stretches in width with its layout, while its height stays at the size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The selection is a flag of its own, separate from the button's checked state; a click does not
// change it here.
void EncryptedDNSPresetTile::setSelected(bool selected) {
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

void EncryptedDNSPresetTile::setBadge(const QString& badge) {
    if (badge == badge_)
        return;
    badge_ = badge;
    update();
}

void EncryptedDNSPresetTile::setSubtitle(const QString& subtitle) {
    if (subtitle == subtitle_)
        return;
    subtitle_ = subtitle;
    update();
}

QColor EncryptedDNSPresetTile::badgeColour() const {
    return selected_ ? accent_ : ZembGlassTokens::textSecondary();
}

QColor EncryptedDNSPresetTile::fillColour() const {
    return selected_ ? EncryptedDNSCardParts::faded(accent_, 0.2) : ZembGlassTokens::surface1();
}

QColor EncryptedDNSPresetTile::borderColour() const {
    return selected_ ? EncryptedDNSCardParts::faded(accent_, 0.75) : ZembGlassTokens::borderSubtle();
}

// Two subtitle lines are counted whatever the subtitle holds, so the height does not depend on the
// texts. The sum is rounded up so that no fraction of a line is lost: 69.2 becomes 70 and is then
// raised to 74, while 80.4 becomes 81.
QSize EncryptedDNSPresetTile::sizeHint() const {
    const qreal height = QFontMetricsF(nameFont()).height() + spacing + QFontMetricsF(badgeFont()).height() + spacing +
                         2 * QFontMetricsF(subtitleFont()).lineSpacing() + 2 * inset;
    return {160, std::max(tileMinimumHeight, static_cast<int>(std::ceil(height)))};
}

bool EncryptedDNSPresetTile::showsWholeTexts() const {
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The 15 and 6 are the check mark's side and gap in paintEvent and must change together with
    // them. A tile 160 wide leaves 138 inside the insets, and 117 for the name when selected.
    const qreal nameWidth = area.width() - (selected_ ? 15 + 6 : 0);
    if (QFontMetricsF(nameFont()).horizontalAdvance(text()) > nameWidth ||
        QFontMetricsF(badgeFont()).horizontalAdvance(badge_) > area.width())
        return false;
    // Three lines are asked for on purpose: a third one shows that the subtitle does not fit in
    // two.
    return subtitleLines(3).size() <= 2;
}

QStringList EncryptedDNSPresetTile::subtitleLines(int maximum) const {
    const qreal width = QRectF(rect()).adjusted(inset, inset, -inset, -inset).width();
    const QString text = ZembLineBreaks::joinUnbreakable(subtitle_);  // Japanese between phrases
    QTextLayout layout(text, subtitleFont());
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < maximum;
         line = layout.createLine()) {
        // The width has to be set before textStart and textLength are read, because this call is
        // what breaks the line.
        line.setLineWidth(width);
        // The last line allowed takes all the text that is left, not just what fits. With a
        // maximum of 2, a subtitle that would wrap over four lines gives its first line and then
        // the other three as one string, which paintEvent shortens.
        const bool last = lines.size() + 1 == maximum;
        lines << text.mid(line.textStart(), last ? -1 : line.textLength()).remove(wordJoiner).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The small width lets a layout make the tile narrower than its hint, with the texts cut to fit;
// the height does not give way.
QSize EncryptedDNSPresetTile::minimumSizeHint() const {
    return {10, sizeHint().height()};
}

void EncryptedDNSPresetTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.78 : 1.0);
    // Half a pixel inwards, so that the border's 1-pixel pen stays inside the widget instead of
    // being cut at its edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 11, 11);
    painter.fillPath(shape, fillColour());
    painter.setPen(QPen(borderColour(), 1));
    painter.drawPath(shape);

    QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Title row: the name on one line, the check mark at the trailing end when selected.
    const QFontMetricsF nameMetrics(nameFont());
    qreal nameWidth = area.width();
    if (selected_) {
        const qreal side = 15;  // the 13-point symbol
        ZembSymbols::draw(painter, "checkmark.circle.fill",
                          QRectF(area.right() - side, area.top() + (nameMetrics.height() - side) / 2, side, side),
                          accent_);
        nameWidth -= side + 6;
    }
    painter.setFont(nameFont());
    painter.setPen(ZembGlassTokens::textPrimary());
    painter.drawText(QRectF(area.left(), area.top(), nameWidth, nameMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     nameMetrics.elidedText(text(), Qt::ElideRight, nameWidth));
    qreal y = area.top() + nameMetrics.height() + spacing;

    const QFontMetricsF badgeMetrics(badgeFont());
    painter.setFont(badgeFont());
    painter.setPen(badgeColour());
    painter.drawText(QRectF(area.left(), y, area.width(), badgeMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     badgeMetrics.elidedText(badge_, Qt::ElideRight, area.width()));
    y += badgeMetrics.height() + spacing;

    // The subtitle wraps over at most two lines; the second is cut with an ellipsis.
    const QFontMetricsF subtitleMetrics(subtitleFont());
    painter.setFont(subtitleFont());
    painter.setPen(ZembGlassTokens::textMuted());
    const QStringList lines = subtitleLines();
    for (int index = 0; index < lines.size(); ++index) {
        // Only the second line can hold more text than fits; the first was already broken to this
        // width.
        const QString line = index == 1
                                 ? subtitleMetrics.elidedText(lines[index], Qt::ElideRight, area.width())
                                 : lines[index];
        painter.drawText(QRectF(area.left(), y, area.width(), subtitleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += subtitleMetrics.lineSpacing();
    }
    if (hasFocus()) {
        // A pressed tile is painted at 0.78, so the opacity is set back to draw the focus ring at
        // full strength.
        painter.setOpacity(1.0);
        ZembFocusRing::draw(painter, QRectF(rect()), 11.5, ZembFocusRing::colour(*this));
    }
}
