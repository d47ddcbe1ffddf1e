#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A label of the credits views: plain text (gateway and user text is never markup), its
// object name, face and text colour.
QLabel* zembCreditsPlainLabel(QWidget* parent, const QString& name, const QFont& font, const QColor& colour);
void zembCreditsSetTextColour(QLabel* label, const QColor& colour);
