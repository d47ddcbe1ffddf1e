#pragma once

// What the layout tests look for in a shown window: widgets reaching past what the user
// can reach, texts cut without an ellipsis and their whole text in the tooltip, and
// wrapped texts with a word wider than their box or lines below it.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QtMath>
#include <QLabel>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace LayoutFaults {

// Where `widget` must stay: the viewport of the scroll area it scrolls in (sideways only,
// as pages scroll vertically) or the window.
struct Container {
    QWidget* widget;
    bool scrolls;
};

inline Container containerOf(QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up)
            return {up, true};
        if (up->isWindow())
            return {up, false};
    }
    return {widget, false};
}

// The first ancestor (or the widget itself) that is hidden because its container cuts it
// off: a widget inside an invisible part is not checked.
inline bool reallyVisible(QWidget* widget) { return widget->isVisible() && !widget->visibleRegion().isEmpty(); }

inline QString describe(const QWidget* widget) {
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += " '" + widget->objectName() + "'";
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text += " \"" + label->text().left(40) + "\"";
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text += " \"" + button->text().left(40) + "\"";
    return text;
}

// The widest line of a word-wrapped label's text at the label's width: more than the
// width when a word (a long compound, a run of script without spaces that cannot be
// broken) does not fit on a line of its own.
inline int widestWrappedLine(const QLabel& label) {
    const int width = label.contentsRect().width();
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        document.setTextWidth(width);
        return qCeil(document.idealWidth());
    }
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(label.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return qCeil(widest);
}

// Every fault of `root`'s visible widgets: a widget reaching past its container, a text
// cut without an ellipsis and its whole text in the tooltip.
inline std::vector<std::string> layoutFaults(QWidget* root) {
    std::vector<std::string> faults;
    const auto fault = [&](const QWidget* widget, const QString& what) {
        faults.push_back((describe(widget) + ": " + what).toStdString());
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || qobject_cast<QScrollBar*>(widget))
            continue;
        const Container container = containerOf(widget);
        const QRect box(widget->mapTo(container.widget, QPoint(0, 0)), widget->size());
        const QRect bounds = container.widget->rect();
        const bool outside = container.scrolls ? box.left() < bounds.left() || box.right() > bounds.right()
                                               : !bounds.contains(box);
        if (outside && reallyVisible(container.widget))
            fault(widget, QStringLiteral("at %1,%2 %3×%4 outside its %5×%6 container")
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height())
                              .arg(bounds.width())
                              .arg(bounds.height()));
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->wordWrap() && !label->text().isEmpty()) {
            // Wrapped: every line fits the width, and the label is as tall as its lines.
            const int widest = widestWrappedLine(*label);
            if (widest > label->contentsRect().width() + 1)
                fault(label, QStringLiteral("a line needs %1 px in %2").arg(widest).arg(label->contentsRect().width()));
            if (label->height() + 1 < label->heightForWidth(label->width()))
                fault(label, QStringLiteral("%1 px tall for lines %2 px tall")
                                 .arg(label->height())
                                 .arg(label->heightForWidth(label->width())));
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
                continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (needed > label->contentsRect().width() + 1)
                fault(label, QStringLiteral("text needs %1 px in %2").arg(needed).arg(label->contentsRect().width()));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A button narrower than its text elides it and tells the whole text in its tooltip.
            if (button->text().isEmpty() || !button->toolTip().isEmpty())
                continue;
            const int needed = button->sizeHint().width();
            if (needed > button->width() + 1)
                fault(button, QStringLiteral("needs %1 px in %2").arg(needed).arg(button->width()));
        }
    }
    return faults;
}

}  // namespace LayoutFaults

using LayoutFaults::layoutFaults;
