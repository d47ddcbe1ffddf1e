#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

// Keyboard input to a field as the user gives it: each character one key press, so the
// field reports textEdited for each.
inline void typeInto(QLineEdit* field, const QString& text) {
    for (const QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(field, &press);
    }
}

inline void pressKey(QLineEdit* field, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
}

// Replaces the field's whole text by typing, as select-all and typing over it would.
inline void retype(QLineEdit* field, const QString& text) {
    field->selectAll();
    pressKey(field, Qt::Key_Backspace);
    typeInto(field, text);
}
