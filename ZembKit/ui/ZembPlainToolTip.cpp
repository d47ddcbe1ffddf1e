#include "ZembKit/ui/ZembPlainToolTip.hpp"

QString zembPlainToolTip(const QString& text) {
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}
