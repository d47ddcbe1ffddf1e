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

// A line edit in the glass field look; `monospacedPoints` > 0 sets the monospaced system
// font at that size (machine values), else the field keeps the look's font.
QLineEdit* makeWireGuardLineEdit(const char* objectName, const QString& placeholder, qreal monospacedPoints = 0);

// A short number field beside a wider one in a vertically centred row: as tall as its
// neighbour, whose font is larger, so both captions start on one line.
void matchWireGuardFieldHeight(QLineEdit* field, const QLineEdit* neighbour);

// Sets a field's text only when it differs, so the cursor stays where the user typed.
void setWireGuardFieldText(QLineEdit* field, const QString& text);

// A colour as a style sheet writes it: "rgba(r, g, b, a)" with a from 0 to 255.
QString wireGuardStyleColour(const QColor& colour);

