/*
 * Sets the text first and clears the shortcut last, because setText() installs the mnemonic.
 */
#include "ZembKit/ui/Shell/ZembPlainButtonText.hpp"

#include <QAbstractButton>
#include <QKeySequence>

void zembSetPlainButtonText(QAbstractButton* button, const QString& text) {
    button->setText(text);
    button->setShortcut(QKeySequence());
}
