#pragma once

class QAbstractButton;
class QLineEdit;

// Keyboard activation of the kit's painted buttons. Qt's buttons other than QPushButton take
// only Space; ours take Return and Enter as well, and a form's field hands Return to the
// form's default button.
namespace ZembButtonKeys {

// Return or Enter on the focused button clicks it, as Space does.
void activateOnReturn(QAbstractButton& button);

// Return in the field clicks `button` while it is enabled and shown (a form's default button,
// such as Save beside a key field).
void setDefaultButton(QLineEdit& field, QAbstractButton& button);

}  // namespace ZembButtonKeys
