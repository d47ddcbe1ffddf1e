/*
 * Builds escaped tooltips, and sets or clears one on a widget as its text stops or starts to fit.
 */
#include "ZembKit/ui/ZembPlainToolTip.hpp"

#include <QWidget>
#include <QVariant>

QString zembPlainToolTip(const QString& text) {
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

void zembTellWholeTextWhenCut(QWidget& widget, const QString& text) {
    static const char* const told = "zembWholeTextToolTip";
    const bool ours = widget.property(told).toBool();
    if (!ours && !widget.toolTip().isEmpty())
        return;
    // One pixel of slack: in a width of 100 a hint of 101 still fits, 102 is cut.
    const bool cut = !text.isEmpty() && widget.sizeHint().width() > widget.width() + 1;
    const QString tip = cut ? zembPlainToolTip(text) : QString();
    if (widget.toolTip() != tip)
        widget.setToolTip(tip);
    widget.setProperty(told, cut);
}
