/*
 * Keeps the whole name in fullText_ and hands QLabel only what fits. A new text, a resize, a show
 * and a font or style change all end in elide(), which works out the shown text and the tooltip
 * from fullText_ and the current width. The size hints measure fullText_, so a cut name still asks
 * its row for full room.
 */
#include "ZembDNS/Widgets/ZembDNSElidedLabel.hpp"

#include <QEvent>
#include <QFontMetrics>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

namespace {

// Room for a few characters and the ellipsis.
constexpr int shortestCharacters = 6;

}  // namespace

ZembDNSElidedLabel::ZembDNSElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ZembDNSElidedLabel::setFullText(const QString& text) {
    if (text == fullText_ && !QLabel::text().isEmpty())
        return;
    fullText_ = text;
    updateGeometry();
    elide();
}

QSize ZembDNSElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // The spare pixel leaves the label slightly wider than the measured name, so rounding does not
    // cut it at its preferred width.
    return {metrics.horizontalAdvance(fullText_) + margins.left() + margins.right() + 1,
            metrics.height() + margins.top() + margins.bottom()};
}

QSize ZembDNSElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QSize whole = sizeHint();
    // A name narrower than six average characters asks for its own width, so the minimum never
    // exceeds sizeHint().
    return {std::min(whole.width(), metrics.averageCharWidth() * shortestCharacters), whole.height()};
}

void ZembDNSElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ZembDNSElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ZembDNSElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        elide();
}

void ZembDNSElidedLabel::elide() {
    // Until it is laid out on screen its width means nothing: the whole name.
    const QString shown = !isVisible() ? fullText_ : fontMetrics().elidedText(fullText_, Qt::ElideRight, contentsRect().width());
    // setText can make the layout resize the label and so call elide() again; an unchanged text
    // ends that round.
    if (QLabel::text() != shown)
        setText(shown);
    const QString tip = shown == fullText_ ? QString() : zembDNSPlainToolTip(fullText_);
    if (toolTip() != tip)
        setToolTip(tip);
}
