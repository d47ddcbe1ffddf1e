#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// The WireGuard studio's captioned field: a column, spacing 3, of the caption (caption2,
// semibold, textSecondary) above the content, which it takes into its own column.
QWidget* labeledField(const QString& caption, QWidget* content, QLabel** captionLabel = nullptr);

// A short number field beside a wider one in a vertically centred row: as tall as its
// neighbour, whose font is larger, so both captions start on one line.
void matchWireGuardFieldHeight(QLineEdit* field, const QLineEdit* neighbour);

// A colour as a style sheet writes it: "rgba(r, g, b, a)" with a from 0 to 255.
QString wireGuardStyleColour(const QColor& colour);

