#pragma once

#include <QString>

// A tooltip that shows its text literally: QToolTip renders anything that looks like
// markup, so user and network text goes in escaped, inside an explicit rich-text wrapper.
QString zembPlainToolTip(const QString& text);

class QWidget;
// A button or label a crowded row gives less than its width shows its text elided: then
// its tooltip tells the whole `text`, and forgets it again once the widget is wide enough.
// A tooltip the widget's owner set stays as it is.
void zembTellWholeTextWhenCut(QWidget& widget, const QString& text);
