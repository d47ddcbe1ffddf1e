/*
 * Walks the menus recursively and returns their text, indented by two spaces a level, without
 * showing anything on screen.
 */
#include "ZembKit/ui/Shell/ZembMenuTreeDump.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "ZembKit/ui/Shell/ZembPlainMenuText.hpp"

namespace ZembMenuTreeDump {

QString text(QMenuBar* bar) {
    QString out;
    for (QAction* top : bar->actions()) {
        // An action placed directly on the bar, without a menu, is left out.
        if (QMenu* menu = top->menu())
            out += text(menu, 0);
    }
    return out;
}

QString text(QMenu* menu, int depth) {
    // Must come before the title and actions are read, since a handler may replace the whole
    // action list.
    Q_EMIT menu->aboutToShow();
    const QString indent(2 * (depth + 1), QLatin1Char(' '));
    QString out = QString(2 * depth, QLatin1Char(' ')) + zembShownMenuText(menu->title()) + QLatin1Char('\n');
    for (QAction* action : menu->actions()) {
        QString line = indent;
        if (action->isSeparator()) {
            line += QStringLiteral("----");
        } else {
            line += zembShownMenuText(action->text());
            if (!action->shortcut().isEmpty())
                line += QStringLiteral("  ") + action->shortcut().toString(QKeySequence::PortableText);
        }
        // Hidden is tested first, so an entry that is both hidden and disabled gets a single tag.
        if (!action->isVisible())
            line += QStringLiteral("  [hidden]");
        else if (!action->isEnabled())
            line += QStringLiteral("  [disabled]");
        if (action->isCheckable() && action->isChecked())
            line += QStringLiteral("  [checked]");
        if (QMenu* nested = action->menu()) {
            // The nested call writes the title line itself; at depth 0 that line gets 2 * 1 = 2
            // spaces, level with its sibling entries.
            out += text(nested, depth + 1);
            continue;
        }
        out += line + QLatin1Char('\n');
    }
    Q_EMIT menu->aboutToHide();
    return out;
}

}  // namespace ZembMenuTreeDump
