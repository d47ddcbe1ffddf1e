/*
 * Shows a value with zero width spaces inside its long runs and keeps the value itself beside the
 * shown text. setValue() stores the original and displays breakable(); on the way out
 * selectedValue() strips the marks, and keyPressEvent() sends the copy shortcut through it.
 */
#include "ZembDNS/Widgets/ZembDNSValueLabel.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "ZembKit/ui/ZembQtLayoutDirection.hpp"

namespace {

constexpr QChar breakOpportunity(0x200B);  // zero width space

}  // namespace

ZembDNSValueLabel::ZembDNSValueLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);  // values come from the network
    ZembQtLayoutDirection::keepLeftToRight(*this);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The label's own menu would copy the break opportunities; Ctrl+C copies the value.
    setContextMenuPolicy(Qt::NoContextMenu);
}

QString ZembDNSValueLabel::breakable(const QString& value) {
    QString shown;
    shown.reserve(value.size() * 2);
    int run = 0;
    int runStart = 0;
    const auto flush = [&](int end) {
        const QStringView part = QStringView(value).mid(runStart, end - runStart);
        // A run of exactly 40 stays whole; one of 41 plain letters gets 40 marks, one in each gap.
        if (part.size() <= unbrokenRunLimit) {
            shown += part;
            return;
        }
        for (qsizetype index = 0; index < part.size(); ++index) {
            shown += part[index];
            // Never between the halves of a surrogate pair.
            if (index + 1 < part.size() && !part[index].isHighSurrogate())
                shown += breakOpportunity;
        }
    };
    for (int index = 0; index < value.size(); ++index) {
        if (value[index].isSpace()) {
            flush(index);
            shown += value[index];
            runStart = index + 1;
            run = 0;
        } else {
            ++run;
        }
    }
    flush(static_cast<int>(value.size()));
    return shown;
}

void ZembDNSValueLabel::setValue(const QString& value) {
    // Spares marking and laying out an unchanged value again. An empty value passes on, since its
    // text is empty too, and is simply set once more.
    if (value == value_ && !text().isEmpty())
        return;
    value_ = value;
    setText(breakable(value));
}

QString ZembDNSValueLabel::selectedValue() const {
    QString selected = selectedText();
    selected.remove(breakOpportunity);
    return selected;
}

void ZembDNSValueLabel::keyPressEvent(QKeyEvent* event) {
    // Taken before QLabel sees the key, because its own copy would put the marks on the clipboard.
    if (event->matches(QKeySequence::Copy) && hasSelectedText()) {
        QGuiApplication::clipboard()->setText(selectedValue());
        event->accept();
        return;
    }
    QLabel::keyPressEvent(event);
}
