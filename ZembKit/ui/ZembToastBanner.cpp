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
constexpr QMarginsF shadowRoom(14, 10, 14, 18);

// Blurs the alpha of a black image with repeated box passes, horizontally then vertically.
void blurAlpha(QImage& image) {
    const int width = image.width(), height = image.height();
    std::vector<float> alpha(static_cast<std::size_t>(width) * height), scratch(alpha.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[y * width + x] = qAlpha(image.pixel(x, y));
    auto pass = [&](int length, int count, int step, int lineStep) {
        for (int line = 0; line < count; ++line) {
            const int base = line * lineStep;
            for (int i = 0; i < length; ++i) {
                float sum = 0;
                // Outside the image counts as clear.
                for (int j = std::max(i - blurBoxRadius, 0); j <= std::min(i + blurBoxRadius, length - 1); ++j)
                    sum += alpha[base + j * step];
                scratch[base + i * step] = sum / (2 * blurBoxRadius + 1);
            }
        }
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

QSize ZembToastBanner::sizeHint() const {
    QFontMetricsF metrics(font());
    const qreal width = toastSymbolSide + gap + metrics.horizontalAdvance(message_) + 2 * horizontalPadding +
                        shadowRoom.left() + shadowRoom.right();
    const qreal height = std::max(toastSymbolSide, metrics.height()) + 2 * verticalPadding +
                         shadowRoom.top() + shadowRoom.bottom();
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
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
    ZembGlassShape::fillAndBorder(painter, bounds, bounds.height() / 2, QColor::fromRgbF(0, 0, 0, backgroundOpacity),
                                  ZembGlassTokens::borderSubtle());

    const QRectF symbol = symbolRect();
    ZembSymbols::draw(painter, symbolName(), symbol, symbolColour());

    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    QRectF text = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    if (rightToLeft)
        text.setRight(symbol.left() - gap);
    else
        text.setLeft(symbol.right() + gap);
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QString line = QFontMetricsF(font()).elidedText(message_, Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine, line);
}
