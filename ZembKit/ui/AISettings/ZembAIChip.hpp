#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizePolicy>
#include <QSizeF>
#include <QString>

class QPainter;

// A short plain text on a capsule: the model rows' chips, the quick-pick badges, the active
// chip and the category pills of the AI settings card. The border is 1 point inside the
// capsule; a transparent one is not drawn.
struct ZembAIChip {
    QString text;
    QColor textColour;
    QColor fill;
    QColor border = Qt::transparent;

    // The text in `tint` on the tint at `fillOpacity`.
    static ZembAIChip tinted(QString text, const QColor& tint, qreal fillOpacity);

    QSizeF size(const QFont& font, qreal horizontalPadding, qreal verticalPadding) const;
    void paint(QPainter& painter, const QRectF& rect, const QFont& font) const;

    bool operator==(const ZembAIChip&) const = default;
};

// `colour` at `opacity` times its own alpha.
QColor zembAIWithOpacity(QColor colour, qreal opacity);

// The size policy of a wrapped text in the card's layouts: at least its height for its
// width, which a fixed policy would cap at one line.
QSizePolicy zembAIWrappingPolicy();
