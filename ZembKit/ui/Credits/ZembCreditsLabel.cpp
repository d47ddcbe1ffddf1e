/*
 * Factory functions that give the credits views' labels their object name, font and text colour in
 * one call. All three set the colour through zembCreditsSetTextColour, which also serves to
 * recolour a label later. The parent passed in owns the label returned.
 */
#include "ZembKit/ui/Credits/ZembCreditsLabel.hpp"

#include <QLabel>
#include <QPalette>

#include "ZembKit/ui/ZembFittedLabels.hpp"

QLabel* zembCreditsPlainLabel(QWidget* parent, const QString& name, const QFont& font, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // QLabel guesses the format by default and would render text that looks like HTML as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    zembCreditsSetTextColour(label, colour);
    return label;
}

void zembCreditsSetTextColour(QLabel* label, const QColor& colour) {
    // Works on a copy of the label's palette and replaces only the role that QLabel draws its text
    // with.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

ZembElidingLabel* zembCreditsElidingLabel(QWidget* parent, const QString& name, const QFont& font,
                                          const QColor& colour, qreal minimumPoints) {
    auto* label = new ZembElidingLabel(Qt::ElideRight, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setMinimumPointSize(minimumPoints);
    zembCreditsSetTextColour(label, colour);
    return label;
}

ZembWrappingLabel* zembCreditsWrappingLabel(QWidget* parent, const QString& name, const QFont& font,
                                            const QColor& colour) {
    auto* label = new ZembWrappingLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    zembCreditsSetTextColour(label, colour);
    return label;
}
