#pragma once

#include <QPainterPath>
#include <QWidget>
#include <array>
#include <optional>

#include "ZembKit/core/Identity/ZembAppIdentity.hpp"

// What a brand mark shows: a product's emblem, the running program's emblem (the maker's
// logo when it is no product), or the maker's logo.
class ZembBrandMarkStyle {
public:
    enum class Kind { app, currentApp, zembrakSuite };

    static ZembBrandMarkStyle app(ZembAppIdentity identity) { return ZembBrandMarkStyle(Kind::app, identity); }
    static ZembBrandMarkStyle currentApp() { return ZembBrandMarkStyle(Kind::currentApp, std::nullopt); }
    static ZembBrandMarkStyle zembrakSuite() { return ZembBrandMarkStyle(Kind::zembrakSuite, std::nullopt); }

    Kind kind() const { return kind_; }
    std::optional<ZembAppIdentity> identity() const { return identity_; }
    bool operator==(const ZembBrandMarkStyle&) const = default;

private:
    ZembBrandMarkStyle(Kind kind, std::optional<ZembAppIdentity> identity) : kind_(kind), identity_(identity) {}
    Kind kind_;
    std::optional<ZembAppIdentity> identity_;
};

// The maker's logo: three closed polygons of eight points in a 64 × 64 box, y down.
namespace ZembBrandMarkGeometry {

inline constexpr qreal viewBoxSize = 64;
using Piece = std::array<QPointF, 8>;
const Piece& topRightPiece();
const Piece& leftPiece();
const Piece& bottomRightPiece();
// topRightPiece, leftPiece, bottomRightPiece.
const std::array<Piece, 3>& allPieces();
// The pieces scaled into a canvas of this size, each axis by its own side.
std::array<QPainterPath, 3> paths(const QSizeF& canvas);

}  // namespace ZembBrandMarkGeometry

// A small square brand mark for headers, title bars and sheets.
class ZembBrandMark : public QWidget {
    Q_OBJECT

public:
    ZembBrandMark(qreal size, ZembBrandMarkStyle style, QWidget* parent = nullptr);

    qreal markSize() const { return size_; }
    const ZembBrandMarkStyle& style() const { return style_; }
    // The product whose emblem shows now; nothing when the logo shows. Asked afresh each time.
    std::optional<ZembAppIdentity> shownProduct() const;

    QSize sizeHint() const override;
    // The maker's logo in a canvas: a white-to-grey body gradient and a diagonal sheen.
    static void paintLogo(QPainter& painter, const QRectF& canvas);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    ZembBrandMarkStyle style_;
};
