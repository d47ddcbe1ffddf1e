#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;
class ZembElidingLabel;
class ZembWrappingLabel;

// A label of the credits views: plain text (gateway and user text is never markup), its
// object name, face and text colour.
QLabel* zembCreditsPlainLabel(QWidget* parent, const QString& name, const QFont& font, const QColor& colour);
void zembCreditsSetTextColour(QLabel* label, const QColor& colour);

// The same, for a text that may be longer than its box (an application name, a large
// amount): one line, shrinking to `minimumPoints` (0: never), then elided with the whole
// text in the tooltip.
ZembElidingLabel* zembCreditsElidingLabel(QWidget* parent, const QString& name, const QFont& font,
                                          const QColor& colour, qreal minimumPoints = 0);
// The same, wrapped at words and, for a word longer than the line, anywhere: never cut.
ZembWrappingLabel* zembCreditsWrappingLabel(QWidget* parent, const QString& name, const QFont& font,
                                            const QColor& colour);
