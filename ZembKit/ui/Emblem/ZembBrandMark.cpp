/*
 * Draws a square brand mark: either a product's emblem or the maker's folded-ribbon logo. Each
 * paint asks shownProduct() which of the two applies, then hands an emblem to ZembAppEmblem::paint
 * or draws the logo through paintLogo. The logo comes from three fixed polygons in a 64-unit box,
 * which paths() scales to the canvas before two gradients fill them. The choice is not stored, so
 * a mark that follows the running program looks its identity up again at the next paint.
 */
#include "ZembKit/ui/Emblem/ZembBrandMark.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/Emblem/ZembAppEmblem.hpp"
#include "ZembKit/ui/ZembCurrentAppIdentity.hpp"

namespace ZembBrandMarkGeometry {

// Our own mark: a folded ribbon read as a "Z" — a bar across the top right, a tall
// chevron down the left, and a bar along the bottom right.
const Piece& topRightPiece() {
    static const Piece piece{{{26, 6}, {52, 6}, {58, 12}, {58, 20}, {52, 26}, {36, 26}, {30, 20}, {26, 12}}};
    return piece;
}

const Piece& leftPiece() {
    static const Piece piece{{{6, 14}, {12, 8}, {20, 8}, {26, 30}, {20, 52}, {12, 56}, {6, 50}, {12, 31}}};
    return piece;
}

const Piece& bottomRightPiece() {
    static const Piece piece{{{28, 38}, {52, 38}, {58, 44}, {58, 52}, {52, 58}, {22, 58}, {26, 50}, {24, 44}}};
    return piece;
}

const std::array<Piece, 3>& allPieces() {
    static const std::array<Piece, 3> pieces{topRightPiece(), leftPiece(), bottomRightPiece()};
    return pieces;
}

std::array<QPainterPath, 3> paths(const QSizeF& canvas) {
    // Dividing by the 64-unit box gives one factor per axis: a 128 × 64 canvas has sx 2 and sy 1,
    // so the corner (26, 6) lands on (52, 6).
    const qreal sx = canvas.width() / viewBoxSize, sy = canvas.height() / viewBoxSize;
    std::array<QPainterPath, 3> result;
    for (std::size_t index = 0; index < 3; ++index) {
        const Piece& piece = allPieces()[index];
        QPainterPath& path = result[index];
        path.setFillRule(Qt::WindingFill);
        path.moveTo(piece[0].x() * sx, piece[0].y() * sy);
        for (std::size_t corner = 1; corner < piece.size(); ++corner)
            path.lineTo(piece[corner].x() * sx, piece[corner].y() * sy);
        path.closeSubpath();
    }
    return result;
}

}  // namespace ZembBrandMarkGeometry

ZembBrandMark::ZembBrandMark(qreal size, ZembBrandMarkStyle style, QWidget* parent)
    : QWidget(parent), size_(size), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ZembBrandMark::sizeHint() const {
    // Rounds up so that a fractional mark still fits: size 22.5 asks for 23 × 23.
    const int side = static_cast<int>(std::ceil(size_));
    return QSize(side, side);
}

std::optional<ZembAppIdentity> ZembBrandMark::shownProduct() const {
    switch (style_.kind()) {
    case ZembBrandMarkStyle::Kind::app: return style_.identity();
    case ZembBrandMarkStyle::Kind::currentApp: return ZembCurrentAppIdentity::current();
    case ZembBrandMarkStyle::Kind::zembrakSuite: return std::nullopt;
    }
    // Reached only if the kind holds a value outside the enumerators; the logo is shown then.
    return std::nullopt;
}

void ZembBrandMark::paintLogo(QPainter& painter, const QRectF& canvas) {
    const qreal w = canvas.width(), h = canvas.height();
    QLinearGradient body(QPointF(0, 0), QPointF(w, h));
    body.setColorAt(0, Qt::white);
    body.setColorAt(0.55, QColor(238, 241, 246));
    body.setColorAt(1, QColor(195, 202, 216));
    QLinearGradient sheen(QPointF(0, h), QPointF(w, 0));
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(0.3, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.55f));
    sheen.setColorAt(0.7, QColor::fromRgbF(1, 1, 1, 0));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The paths and both gradients start at (0, 0), so the painter moves to the canvas corner. The
    // save and restore around this keep the caller's transform and hints.
    painter.translate(canvas.topLeft());
    for (const QPainterPath& piece : ZembBrandMarkGeometry::paths(canvas.size())) {
        painter.fillPath(piece, body);
        painter.fillPath(piece, sheen);
    }
    painter.restore();
}

void ZembBrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    if (auto product = shownProduct()) {
        ZembAppEmblem::paint(painter, bounds, *product, size_, false, Qt::white);
        return;
    }
    // Centres the logo at its exact size: in a 23-unit widget a 22.5 mark starts at 0.25.
    const QRectF square(bounds.center().x() - size_ / 2, bounds.center().y() - size_ / 2, size_, size_);
    paintLogo(painter, square);
}
