/*
 * Two labels that paint their own text to fit the room they get. The single-line one first shrinks
 * its font down to an optional least size, then elides, and offers the whole text in a tooltip;
 * its size, elision and tooltip all follow from shownFont. The wrapping one breaks its text
 * through one layout helper, used for counting lines, measuring height and painting alike, so the
 * height it asks for matches what it draws.
 */
#include "ZembKit/ui/ZembFittedLabels.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ZembKit/ui/ZembLineBreaks.hpp"
#include "ZembKit/ui/ZembPlainToolTip.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

// In the kit's points; shownFont converts it to Qt's.
constexpr qreal shrinkStep = 0.5;
// The widest a wrapping label asks to be: about a panel's width.
constexpr int wrappingPreferredWidth = 320;

qreal layOut(QTextLayout& layout, qreal width, int* lines = nullptr) {
    // Japanese wraps between phrases, not between any two characters.
    layout.setText(ZembLineBreaks::joinUnbreakable(layout.text()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    int count = 0;
    // Lines are stacked from zero, each placed at the height reached so far, so the final height
    // is the sum of them all.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        ++count;
    }
    layout.endLayout();
    if (lines)
        *lines = count;
    return height;
}

}  // namespace

ZembElidingLabel::ZembElidingLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ZembElidingLabel::setMinimumPointSize(qreal points) {
    minimumPoints_ = points;
    update();
}

QFont ZembElidingLabel::shownFont() const {
    QFont shown = font();
    const qreal width = contentsRect().width();
    const qreal natural = font().pointSizeF();
    // The least size is in the kit's points; the font's own size is in Qt's.
    const qreal least = minimumPoints_ > 0 ? ZembTextStyle::systemFont(minimumPoints_, QFont::Normal).pointSizeF() : 0;
    // The font stays as it is when it has no point size (one set in pixels reports -1), when no
    // smaller least size is set, or when the text already fits.
    if (natural <= 0 || least <= 0 || least >= natural || QFontMetricsF(shown).horizontalAdvance(text()) <= width)
        return shown;
    // The ratio of the two scales turns the step into Qt's points: if a least size of 10 came out
    // as 7.5, the step would be 0.375.
    const qreal step = shrinkStep * least / minimumPoints_;
    for (qreal points = natural - step; points > least; points -= step) {
        shown.setPointSizeF(points);
        if (QFontMetricsF(shown).horizontalAdvance(text()) <= width)
            return shown;
    }
    // The loop stops above the least size, which is used here whether or not the text fits; what
    // is still too wide gets elided.
    shown.setPointSizeF(least);
    return shown;
}

bool ZembElidingLabel::isElided() const {
    return QFontMetricsF(shownFont()).horizontalAdvance(text()) > contentsRect().width();
}

QString ZembElidingLabel::shownText() const {
    return QFontMetricsF(shownFont()).elidedText(text(), mode_, contentsRect().width());
}

// Asks for no width beyond the margins, so a layout may squeeze the label below its text and let
// it shrink or elide.
QSize ZembElidingLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), sizeHint().height()};
}

void ZembElidingLabel::followText() {
    // A shortened text (smaller or elided) shows whole in the tooltip; a tooltip set by
    // someone else is left alone.
    const bool shortened = shownFont().pointSizeF() < font().pointSizeF() || isElided();
    const QString wanted = shortened && !text().isEmpty() ? zembPlainToolTip(text()) : QString();
    // A tooltip equal to the one last set here is ours to change; a different one came from
    // elsewhere. The second test avoids setting the same tooltip again on every paint.
    if (toolTip() == toolTipShown_ && wanted != toolTipShown_) {
        setToolTip(wanted);
        toolTipShown_ = wanted;
    }
}

void ZembElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    followText();
}

bool ZembElidingLabel::event(QEvent* event) {
    // Brings the tooltip up to date just before Qt shows it.
    if (event->type() == QEvent::ToolTip)
        followText();
    return QLabel::event(event);
}

void ZembElidingLabel::paintEvent(QPaintEvent*) {
    // A new text or font leads to a repaint but not always to a resize, so the tooltip is checked
    // here too.
    followText();
    QPainter painter(this);
    painter.setFont(shownFont());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    painter.drawText(QRectF(contentsRect()), Qt::TextSingleLine | Qt::AlignVCenter | horizontal, shownText());
}

ZembWrappingLabel::ZembWrappingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the width of the text alone, whereas heightForWidth takes the whole label's width and
// subtracts the margins.
int ZembWrappingLabel::lineCount(int width) const {
    QTextLayout layout(text(), font());
    int lines = 0;
    layOut(layout, std::max(1, width), &lines);
    return lines;
}

int ZembWrappingLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextLayout layout(text(), font());
    // An empty text still keeps the height of one line.
    const qreal height = text().isEmpty() ? QFontMetricsF(font()).height()
                                          : layOut(layout, std::max(1, width - margins.left() - margins.right()));
    return static_cast<int>(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize ZembWrappingLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Rounded up with a pixel to spare, so that a short text doesn't wrap at its own width. A text
    // 500 wide asks for 320 plus margins and the height its wrapped lines need there.
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
    const int width = std::min(wrappingPreferredWidth, natural) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize ZembWrappingLabel::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    // A narrow strip one line high; the real height comes from heightForWidth once the width is
    // known.
    return {margins.left() + margins.right() + 20,
            static_cast<int>(std::ceil(QFontMetricsF(font()).height())) + margins.top() + margins.bottom()};
}

void ZembWrappingLabel::paintEvent(QPaintEvent*) {
    const QRect box = contentsRect();
    QTextLayout layout(text(), font());
    layOut(layout, std::max(1, box.width()));
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(box.topLeft()));
}
