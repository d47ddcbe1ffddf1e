/*
 * Shows one chip and keeps three things in step with it: the size hint, the elided text and the
 * tooltip. The stored chip keeps its whole text; shownText() shortens it for the current width,
 * and painting works on a copy that carries the short form. The padding given at construction
 * serves both the size hint and the elision.
 */
#include "ZembKit/ui/AISettings/ZembAIChipLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include "ZembKit/ui/ZembPlainToolTip.hpp"

ZembAIChipLabel::ZembAIChipLabel(const QFont& font, qreal horizontalPadding, qreal verticalPadding, QWidget* parent)
    : QWidget(parent), horizontalPadding_(horizontalPadding), verticalPadding_(verticalPadding) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ZembAIChipLabel::setChip(const ZembAIChip& chip) {
    if (chip == chip_)
        return;
    const bool resized = chip.text != chip_.text;
    chip_ = chip;
    if (resized)
        updateGeometry();
    update();
}

QSize ZembAIChipLabel::sizeHint() const {
    return chip_.size(font(), horizontalPadding_, verticalPadding_).toSize();
}

QSize ZembAIChipLabel::minimumSizeHint() const {
    if (!elidable_)
        return sizeHint();
    // Room for one wide letter and the ellipsis; the height stays that of the full chip.
    return {static_cast<int>(2 * horizontalPadding_ + QFontMetricsF(font()).horizontalAdvance(QStringLiteral("M…"))),
            sizeHint().height()};
}

void ZembAIChipLabel::setElidable(bool elidable) {
    elidable_ = elidable;
    setSizePolicy(elidable ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

QString ZembAIChipLabel::shownText() const {
    // The half point keeps a text that just fits from being elided over a rounding difference.
    return QFontMetricsF(font()).elidedText(chip_.text, Qt::ElideRight, width() - 2 * horizontalPadding_ + 0.5);
}

void ZembAIChipLabel::followElision() {
    // An elided chip shows its whole text in the tooltip; a tooltip set by someone else stays.
    const QString wanted = elidable_ && shownText() != chip_.text ? zembPlainToolTip(chip_.text) : QString();
    // The tooltip is touched only while it still equals the one set here last; toolTipShown_ is
    // the record of that.
    if (toolTip() == toolTipShown_ && wanted != toolTipShown_) {
        setToolTip(wanted);
        toolTipShown_ = wanted;
    }
}

void ZembAIChipLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followElision();
}

void ZembAIChipLabel::paintEvent(QPaintEvent*) {
    // A new text in an unchanged width brings no resize event, so the tooltip is brought up to
    // date here too.
    followElision();
    QPainter painter(this);
    ZembAIChip shown = chip_;
    shown.text = shownText();
    shown.paint(painter, QRectF(rect()), font());
}
