#pragma once

#include <QString>

// A tooltip that shows its text literally: QToolTip renders anything that looks like
// markup, so user and network text goes in escaped, inside an explicit rich-text wrapper.
QString zembPlainToolTip(const QString& text);
