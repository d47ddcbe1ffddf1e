#pragma once

#include <QPalette>
#include <QProxyStyle>

#include "ZembKit/core/Identity/ZembProductPalette.hpp"

// The kit's one style for stock Qt controls on the dark glass: line edits, choosers
// (combo boxes and their lists), check and radio boxes, push buttons, menus, tooltips and
// scroll bars in the glass tokens over a product's ground, each with the accent focus ring
// while it has focus. Built over Fusion, so it looks the same on every desktop; what it
// does not draw itself Fusion draws with the glass palette.
class QStyleOptionButton;

class ZembGlassStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit ZembGlassStyle(ZembProductPalette palette);

    // Installs the style and its palette for the whole program. Programs call it once,
    // right after creating their QApplication.
    static void apply(ZembProductPalette palette);

    ZembProductPalette productPalette() const { return productPalette_; }
    // Opaque colours for what floats in a window of its own (menus, lists, tooltips): the
    // ground's middle with a glass surface laid over it.
    QColor groundColour() const;
    QColor popupColour() const;

    QPalette standardPalette() const override;
    void polish(QWidget* widget) override;
    void polish(QPalette& palette) override { palette = standardPalette(); }
    using QProxyStyle::polish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

    static constexpr int scrollBarExtent = 10;
    static constexpr int indicatorSize = 22;  // the 16-point box and room for its focus ring
    static constexpr qreal fieldRadius = 8;

private:
    void drawField(QPainter* painter, const QRectF& rect, bool focused, bool enabled, const QColor& accent) const;
    void drawIndicator(QPainter* painter, const QStyleOption* option, bool round) const;
    void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawComboBox(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const;
    void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;
    void drawRightToLeftButtonLabel(const QStyleOptionButton& button, QPainter* painter) const;

    ZembProductPalette productPalette_;
};
