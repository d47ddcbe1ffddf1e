#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>
#include <string>

// Small parts the WireGuard tab's cards share.

class QLabel;
// A plain-text label (names and patterns come from the network or the user) in a font
// and colour; the colour is also kept in the property "textColour".
QLabel* makeWireGuardLabel(QWidget* parent, const QFont& font, const QColor& colour);
void setWireGuardLabelColour(QLabel* label, const QColor& colour);
