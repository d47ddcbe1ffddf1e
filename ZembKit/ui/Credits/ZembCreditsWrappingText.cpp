#include "ZembKit/ui/Credits/ZembCreditsWrappingText.hpp"

#include <QPalette>

ZembCreditsWrappingText::ZembCreditsWrappingText(const QFont& font, const QColor& colour, QWidget* parent)
    : ZembWrappingLabel(parent) {
    setFont(font);
    setAttribute(Qt::WA_TranslucentBackground);
    // One colour in every state, the disabled one included.
    QPalette shown = palette();
    shown.setColor(foregroundRole(), colour);
    setPalette(shown);
}
