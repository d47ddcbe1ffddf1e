#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// The arrow between the two fields of a row (a rewrite's name and its address, a network and
// its profile): it points from the first to the second whichever side the row's direction
// puts them, "→" left to right and "←" in a mirrored row.
class ZembDNSForwardArrow final : public QLabel {
public:
    ZembDNSForwardArrow(const QFont& font, const QColor& colour, QWidget* parent);

    static QString glyph(Qt::LayoutDirection direction);

protected:
    void changeEvent(QEvent* event) override;
};
