#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// The tabs' single-line field in the kit's glass look; `monospacedPoints` > 0 sets the
// monospaced system font at that size (machine values), else the field keeps the look's.
QLineEdit* makeZembDNSField(QWidget* parent, const char* objectName, const QString& placeholder = QString(),
                            qreal monospacedPoints = 0);
// Sets a field's text only when it differs, so the caret stays where the user is typing.
void setZembDNSFieldText(QLineEdit* field, const QString& text);
