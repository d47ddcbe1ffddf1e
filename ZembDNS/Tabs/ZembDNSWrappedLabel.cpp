/*
 * Answers repeated height queries from a small ring of width and height pairs, emptied when the
 * text, font, margins or style change.
 */
#include "ZembDNS/Tabs/ZembDNSWrappedLabel.hpp"

#include <QEvent>

ZembDNSWrappedLabel::ZembDNSWrappedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int ZembDNSWrappedLabel::heightForWidth(int width) const {
    // Checked on each query, because text and margins can change without reaching changeEvent()
    // below.
    if (measuredText_ != text() || measuredFont_ != font() || measuredMargins_ != contentsMargins()) {
        measuredText_ = text();
        measuredFont_ = font();
        measuredMargins_ = contentsMargins();
        remembered_.fill({});
    }
    for (const Remembered& entry : remembered_)
        if (entry.width == width)
            return entry.height;
    const int height = QLabel::heightForWidth(width);
    remembered_[next_] = {width, height};
    // The ring holds four widths, so after slot 3 comes 0 and a fifth width replaces the oldest.
    next_ = (next_ + 1) % remembered_.size();
    return height;
}

void ZembDNSWrappedLabel::changeEvent(QEvent* event) {
    // A style sheet or style can change the text's room without changing its font.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        remembered_.fill({});
    QLabel::changeEvent(event);
}
