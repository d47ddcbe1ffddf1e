/*
 * Sizes and paints a one-message notice with a symbol and a blurred shadow. The size hint wraps
 * the message and adds the room round it; once the widget has a size, the capsule, symbol and text
 * rectangles are all worked out from that size. Measuring, the line queries and painting share one
 * layout routine, so they break the text by the same rules. The shadow is kept as an image,
 * dropped on a resize and made again by the next paint.
 */
#include "ZembKit/ui/ZembToastBanner.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace {

constexpr qreal horizontalPadding = 16;
constexpr qreal verticalPadding = 10;
constexpr qreal gap = 8;
// The symbol stands a little taller than the callout text beside it.
constexpr qreal toastSymbolSide = 14;
constexpr qreal backgroundOpacity = 0.84;
// The shadow: black at 0.35, blurred with a radius of 12, 4 points down. The widget keeps
// room for it round the capsule.
constexpr qreal shadowOpacity = 0.35;
constexpr qreal shadowOffset = 4;
constexpr int blurPasses = 3;
constexpr int blurBoxRadius = 4;  // three box passes of this radius approximate a radius-12 blur
// Three passes of reach 4 spread the shadow 12 pixels and the offset moves it 4 down, so it
// reaches 12 to the sides, 8 above and 16 below. Each margin leaves 2 to spare; a larger blur or
// offset needs larger margins, or the shadow is cut off.
constexpr QMarginsF shadowRoom(14, 10, 14, 18);

// Blurs the alpha of a black image with repeated box passes, horizontally then vertically.
void blurAlpha(QImage& image) {
    const int width = image.width(), height = image.height();
    std::vector<float> alpha(static_cast<std::size_t>(width) * height), scratch(alpha.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[y * width + x] = qAlpha(image.pixel(x, y));
    // Averages along parallel lines: `step` leads from one pixel to the next in a line, `lineStep`
    // from one line to the next. Rows use (1, width) and columns (width, 1).
    auto pass = [&](int length, int count, int step, int lineStep) {
        for (int line = 0; line < count; ++line) {
            const int base = line * lineStep;
            for (int i = 0; i < length; ++i) {
                float sum = 0;
                // Outside the image counts as clear.
                for (int j = std::max(i - blurBoxRadius, 0); j <= std::min(i + blurBoxRadius, length - 1); ++j)
                    sum += alpha[base + j * step];
                // The divisor stays 9 at the edges, where fewer pixels are summed, so the alpha
                // fades there: the first pixel of an opaque line gets 255 × 5 / 9, about 142.
                scratch[base + i * step] = sum / (2 * blurBoxRadius + 1);
            }
        }
        // The result becomes the next pass's input. Averaging in place would mix already blurred
        // pixels into their neighbours' sums.
        alpha.swap(scratch);
    };
    for (int round = 0; round < blurPasses; ++round) {
        pass(width, height, 1, width);
        pass(height, width, width, 1);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(0, 0, 0, std::clamp(static_cast<int>(std::lround(alpha[y * width + x])), 0, 255)));
}

}  // namespace

ZembToastBanner::ZembToastBanner(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent), message_(message), isError_(isError) {
    setFont(ZembTextStyle::font(ZembTextStyle::callout, QFont::Medium));
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const char* ZembToastBanner::symbolName() const {
    return isError_ ? "exclamationmark.triangle.fill" : "checkmark.circle.fill";
}

QColor ZembToastBanner::symbolColour() const { return isError_ ? ZembGlassTokens::warning() : ZembGlassTokens::success(); }

// Leaves the finished lines in `layout` for the caller to count, measure or draw, stacked from y =
// 0.
qreal ZembToastBanner::layOut(QTextLayout& layout, qreal width) const {
    // A line break in the message (an error's detail) stays one.
    QString text = message_;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    option.setAlignment(layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A banner too small for its padding gives a width of zero or less; lines are still made,
        // at a width of 1.
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QSize ZembToastBanner::sizeHint() const {
    const qreal chrome = toastSymbolSide + gap + 2 * horizontalPadding + shadowRoom.left() + shadowRoom.right();
    // Within the maximum width the message keeps to one line when it can, else wraps there.
    const qreal natural = QFontMetricsF(font()).horizontalAdvance(message_) + 1;
    // QWIDGETSIZE_MAX is Qt's value for no maximum set, so the message then has all the room it
    // asks for. Otherwise the room is what the chrome of 82 leaves: a maximum of 300 gives 218.
    const qreal room = maximumWidth() >= QWIDGETSIZE_MAX ? natural : std::max<qreal>(1, maximumWidth() - chrome);
    QTextLayout layout;
    const qreal textHeight = layOut(layout, std::min(natural, room));
    qreal widest = 0;
    for (int index = 0; index < layout.lineCount(); ++index)
        widest = std::max(widest, layout.lineAt(index).naturalTextWidth());
    const qreal width = chrome + std::min(std::ceil(widest) + 1, room);
    const qreal height = std::max(toastSymbolSide, textHeight) + 2 * verticalPadding + shadowRoom.top() + shadowRoom.bottom();
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

QRectF ZembToastBanner::textRect() const {
    // The text gets what padding, symbol and gap leave over, on the side away from the symbol. For
    // a banner 233 wide that is 151, the width the size hint allowed for.
    QRectF text = capsuleRect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (layoutDirection() == Qt::RightToLeft)
        text.setRight(symbolRect().left() - gap);
    else
        text.setLeft(symbolRect().right() + gap);
    return text;
}

int ZembToastBanner::lineCount() const {
    QTextLayout layout;
    layOut(layout, textRect().width());
    return layout.lineCount();
}

bool ZembToastBanner::showsWholeText() const {
    const QRectF text = textRect();
    QTextLayout layout;
    const qreal height = layOut(layout, text.width());
    // One pixel of slack absorbs rounding. The widths are checked as well as the height, since a
    // single glyph wider than the room cannot be broken.
    bool fits = height <= text.height() + 1;
    for (int index = 0; index < layout.lineCount(); ++index)
        fits = fits && layout.lineAt(index).naturalTextWidth() <= text.width() + 1;
    return fits;
}

QRectF ZembToastBanner::capsuleRect() const { return QRectF(rect()).marginsRemoved(shadowRoom); }

QRectF ZembToastBanner::symbolRect() const {
    const QRectF capsule = capsuleRect();
    const qreal top = capsule.top() + (capsule.height() - toastSymbolSide) / 2;
    const qreal left = layoutDirection() == Qt::RightToLeft
                           ? capsule.right() - horizontalPadding - toastSymbolSide
                           : capsule.left() + horizontalPadding;
    return QRectF(left, top, toastSymbolSide, toastSymbolSide);
}

void ZembToastBanner::resizeEvent(QResizeEvent* event) {
    shadow_ = QImage();
    QWidget::resizeEvent(event);
}

void ZembToastBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = capsuleRect();
    // An empty widget is skipped because a painter cannot draw on an image without pixels.
    if (shadow_.size() != size() && !size().isEmpty()) {
        shadow_ = QImage(size(), QImage::Format_ARGB32);
        shadow_.fill(Qt::transparent);
        QPainter shadowPainter(&shadow_);
        shadowPainter.setRenderHint(QPainter::Antialiasing);
        shadowPainter.fillPath(ZembGlassShape::capsule(bounds.translated(0, shadowOffset)),
                               QColor::fromRgbF(0, 0, 0, shadowOpacity));
        shadowPainter.end();
        blurAlpha(shadow_);
    }
    painter.drawImage(QPointF(0, 0), shadow_);
    // One line is a capsule; more keep the one line's round corners.
    const qreal oneLine = std::max(toastSymbolSide, QFontMetricsF(font()).height()) + 2 * verticalPadding;
    // With a font 15 high, one line makes a capsule of 35 and a radius of 17.5; two lines make 50,
    // and the radius stays 17.5.
    ZembGlassShape::fillAndBorder(painter, bounds, std::min(bounds.height(), oneLine) / 2,
                                  QColor::fromRgbF(0, 0, 0, backgroundOpacity), ZembGlassTokens::borderSubtle());

    const QRectF symbol = symbolRect();
    ZembSymbols::draw(painter, symbolName(), symbol, symbolColour());

    const QRectF text = textRect();
    QTextLayout layout;
    const qreal height = layOut(layout, text.width());
    painter.setPen(Qt::white);
    painter.setClipRect(text.adjusted(-1, -1, 1, 1));
    // Text shorter than its area is centred; taller text starts at the top, so its first lines
    // show and the clip cuts the rest.
    layout.draw(&painter, QPointF(text.left(), text.top() + std::max<qreal>(0, (text.height() - height) / 2)));
}
