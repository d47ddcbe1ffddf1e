#pragma once

#include <QColor>
#include <QFont>

#include "ZembKit/ui/ZembFittedLabels.hpp"

// The kit's wrapping label in a fixed font and colour: a gateway's error may hold no space at
// all and must still show whole inside the panel.
class ZembCreditsWrappingText : public ZembWrappingLabel {
    Q_OBJECT

public:
    ZembCreditsWrappingText(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
};
