#pragma once

#include <QString>

class QAbstractButton;

// Sets a button's title as written: Qt would read an "&" in it as a mnemonic and give
// the button Alt plus the next character ("Feedback & Ideas" would answer Alt+Space).
// The kit's buttons draw their text verbatim, so the text stays as it is and the
// mnemonic shortcut Qt grabbed for it is released.
void zembSetPlainButtonText(QAbstractButton* button, const QString& text);
