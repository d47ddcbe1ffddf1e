#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// The tabs' single-line field in the kit's glass look; `monospacedPoints` > 0 sets the
// monospaced system font at that size (machine values), else the field keeps the look's.
// Most fields hold what reads left to right in every language (names, addresses, URLs,
// keys, numbers) and keep that direction in a right-to-left window; a field for a name
// the user gives calls unsetLayoutDirection() to follow the window.
QLineEdit* makeZembDNSField(QWidget* parent, const char* objectName, const QString& placeholder = QString(),
                            qreal monospacedPoints = 0);
// Sets a field's text only when it differs, so the caret stays where the user is typing.
void setZembDNSFieldText(QLineEdit* field, const QString& text);
