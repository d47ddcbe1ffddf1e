#include "ZembDNS/Widgets/ZembDNSCheckBox.hpp"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "ZembDNS/Widgets/ZembDNSTabPage.hpp"

ZembDNSCheckBox::ZembDNSCheckBox(QWidget* parent) : QCheckBox(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // may give up width
}

QSize ZembDNSCheckBox::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const int shortest = whole.width() - fontMetrics().horizontalAdvance(text()) +
                         fontMetrics().horizontalAdvance(text().left(3) + QChar(0x2026));
    return {std::min(whole.width(), shortest), whole.height()};
}

void ZembDNSCheckBox::tellWholeTextWhenCut() {
    const QString tip = fontMetrics().horizontalAdvance(text()) > textRoom() ? zembDNSPlainToolTip(text()) : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

int ZembDNSCheckBox::textRoom() const {
    return width() - (sizeHint().width() - fontMetrics().horizontalAdvance(text()));
}

void ZembDNSCheckBox::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    if (fontMetrics().horizontalAdvance(text()) > textRoom())
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, textRoom());
    tellWholeTextWhenCut();  // after any change of text
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_CheckBox, option);
}

void ZembDNSCheckBox::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    tellWholeTextWhenCut();
}
