#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {

// Lays the text out at a width; returns the height it takes and its number of lines.
qreal layOut(QTextLayout& layout, qreal width, int* lines = nullptr) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    int count = 0;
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

ZembCreditsWrappingText::ZembCreditsWrappingText(const QFont& font, const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ZembCreditsWrappingText::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

int ZembCreditsWrappingText::lineCount(int width) const {
    QTextLayout layout(text_, font());
    int lines = 0;
    layOut(layout, std::max(1, width), &lines);
    return lines;
}

int ZembCreditsWrappingText::heightForWidth(int width) const {
    QTextLayout layout(text_, font());
    return static_cast<int>(std::ceil(layOut(layout, std::max(1, width))));
}

QSize ZembCreditsWrappingText::sizeHint() const {
    // Wide as one line up to a panel's width; the layout asks heightForWidth for the rest.
    const int width = std::min(320, static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1);
    return {width, heightForWidth(width)};
}

QSize ZembCreditsWrappingText::minimumSizeHint() const {
    return {20, QFontMetricsF(font()).height() > 0 ? static_cast<int>(std::ceil(QFontMetricsF(font()).height())) : 1};
}

void ZembCreditsWrappingText::paintEvent(QPaintEvent*) {
    QTextLayout layout(text_, font());
    layOut(layout, width());
    QPainter painter(this);
    painter.setPen(colour_);
    layout.draw(&painter, QPointF(0, 0));
}
