/*
 * Measures, wraps, elides and paints plain text. shownLines is the one source of the lines:
 * paintEvent draws them and heightForWidth counts them, so the height asked for matches what is
 * drawn. isElided wraps by the same rules to tell whether text is lost, and followElision turns
 * that into the tooltip on a new text or size. The two wrapping loops have to stay alike.
 */
#include "ZembKit/ui/Status/ZembStatusText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

#include "ZembKit/ui/ZembPlainToolTip.hpp"

// A limit of zero or less counts as one line, and the one-line case skips the wrapping below.
ZembStatusText::ZembStatusText(const QString& text, const QFont& font, const QColor& colour, int maximumLines,
                               Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour), maximumLines_(std::max(1, maximumLines)), elide_(elide) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    // Several lines grow with the width's need: a fixed height would keep only the first.
    QSizePolicy policy(QSizePolicy::Preferred, maximumLines_ > 1 ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    policy.setHeightForWidth(maximumLines_ > 1);
    setSizePolicy(policy);
}

bool ZembStatusText::isElided(int width) const {
    const QFontMetricsF metrics(font());
    if (maximumLines_ == 1 || width <= 0)
        return metrics.horizontalAdvance(text_) > std::max(width, 0);
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // Counting stops one past the limit, since that already proves the cut: with a limit of 2, a
    // third line ends the loop however long the text is.
    for (QTextLine line = layout.createLine(); line.isValid() && lines <= maximumLines_; line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines > maximumLines_;
}

void ZembStatusText::followElision() {
    // An elided text shows whole in the tooltip; a tooltip set by someone else stays.
    const QString wanted = isElided(width()) && !text_.isEmpty() ? zembPlainToolTip(text_) : QString();
    // toolTipShown_ holds the last tooltip set here, so a different toolTip() came from elsewhere.
    // At first both are empty, which lets the widget set its own.
    if (toolTip() == toolTipShown_ && wanted != toolTipShown_) {
        setToolTip(wanted);
        toolTipShown_ = wanted;
    }
}

void ZembStatusText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followElision();
}

void ZembStatusText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    // Has to come after the assignment, because followElision measures text_; a new text in an
    // unchanged size brings no resizeEvent to do it.
    followElision();
    updateGeometry();
    update();
}

void ZembStatusText::setColour(const QColor& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

QStringList ZembStatusText::shownLines(int width) const {
    const QFontMetricsF metrics(font());
    if (maximumLines_ == 1 || width <= 0)
        return {metrics.elidedText(text_, elide_, std::max(width, 0))};
    QStringList lines;
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where this line ends, and the next createLine starts from there.
        line.setLineWidth(width);
        // With a limit of 3, two lines come from the wrapping and the third starts where the
        // second ended. elide_ applies only to the one-line case above.
        if (lines.size() == maximumLines_ - 1) {
            // The last line allowed takes the rest of the text, elided at the tail.
            lines << metrics.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        // Trimming drops the space left at the break, which would shift right-aligned text off its
        // edge.
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QSize ZembStatusText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

QSize ZembStatusText::minimumSizeHint() const { return {0, sizeHint().height()}; }

int ZembStatusText::heightForWidth(int width) const {
    const int lines = static_cast<int>(shownLines(width).size());
    // Rounded once, after multiplying: three lines of 15.2 need 45.6, so 46.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).height() * std::max(lines, 1)));
}

void ZembStatusText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(colour_);
    const qreal lineHeight = QFontMetricsF(font()).height();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QStringList lines = shownLines(width());
    // One line is centred in the box; several stand from the top.
    qreal top = lines.size() == 1 ? (height() - lineHeight) / 2 : 0;
    for (const QString& line : lines) {
        painter.drawText(QRectF(0, top, width(), lineHeight),
                         Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine, line);
        top += lineHeight;
    }
}
