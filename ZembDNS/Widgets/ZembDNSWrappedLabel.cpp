/*
 * Keeps text measurements between layout passes. The const size questions share mutable caches:
 * forgetIfChanged() first compares text, font and contents margins with those last measured, then
 * the answer comes from the four stored heights or the stored word width. changeEvent() empties
 * both for changes which that comparison cannot see.
 */
#include "ZembDNS/Widgets/ZembDNSWrappedLabel.hpp"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

ZembDNSWrappedLabel::ZembDNSWrappedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void ZembDNSWrappedLabel::forgetIfChanged() const {
    if (measuredText_ == text() && measuredFont_ == font() && measuredMargins_ == contentsMargins())
        return;
    measuredText_ = text();
    measuredFont_ = font();
    measuredMargins_ = contentsMargins();
    remembered_.fill({});
    widestWord_ = -1;
}

int ZembDNSWrappedLabel::heightForWidth(int width) const {
    forgetIfChanged();
    for (const Remembered& entry : remembered_)
        if (entry.width == width)
            return entry.height;
    const int height = QLabel::heightForWidth(width);
    // The entries are overwritten in turn, so a fifth new width replaces the oldest one.
    remembered_[next_] = {width, height};
    next_ = (next_ + 1) % remembered_.size();
    return height;
}

QSize ZembDNSWrappedLabel::chrome() const {
    // What the frame and the margins take, whatever the label's size now.
    return size() - contentsRect().size() + QSize(2 * margin(), 2 * margin());
}

QSize ZembDNSWrappedLabel::sizeHint() const {
    ensurePolished();
    const int width = QFontMetrics(font()).averageCharWidth() * 80 + chrome().width();
    return {width, heightForWidth(width)};
}

QSize ZembDNSWrappedLabel::minimumSizeHint() const {
    ensurePolished();
    forgetIfChanged();
    const QFontMetrics metrics(font());
    // Negative means not measured yet; an empty text stores 0, which counts as measured.
    if (widestWord_ < 0) {
        widestWord_ = 0;
        const QString shown = text();
        // Only spaces and line breaks part words here: "ab cd\nef" is measured as three pieces,
        // and the widest sets the minimum.
        for (QStringView word : QStringView(shown).split(u' ', Qt::SkipEmptyParts))
            for (QStringView line : word.split(u'\n', Qt::SkipEmptyParts))
                widestWord_ = std::max(widestWord_, metrics.horizontalAdvance(line.toString()));
    }
    return QSize(widestWord_, metrics.height()) + chrome();
}

void ZembDNSWrappedLabel::changeEvent(QEvent* event) {
    // A style sheet or style can change the text's room without changing its font.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        remembered_.fill({});
        widestWord_ = -1;
    }
    QLabel::changeEvent(event);
}
