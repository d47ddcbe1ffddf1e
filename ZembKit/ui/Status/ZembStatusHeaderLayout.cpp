/*
 * Places one or two items in a row when they fit, and in two rows otherwise. Heights come from
 * measure, which only computes, while setGeometry goes through arrange, which moves the items and
 * records the form in oneRow_. Both apply fitsOneRow to the same size hints and gap_, so the
 * height promised for a width belongs to the form that is then laid out.
 */
#include "ZembKit/ui/Status/ZembStatusHeaderLayout.hpp"

#include <algorithm>

ZembStatusHeaderLayout::ZembStatusHeaderLayout(int gap, QWidget* parent) : QLayout(parent), gap_(gap) {
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items, so both go here; a place that is null or was emptied by takeAt is
// skipped by delete.
ZembStatusHeaderLayout::~ZembStatusHeaderLayout() {
    delete leading_;
    delete trailing_;
}

// The sum is taken in long long so that very large hints can't overflow int. An exact fit counts:
// 120 + 8 + 60 fits a width of 188 but not 187.
bool ZembStatusHeaderLayout::fitsOneRow(int leadingWidth, int trailingWidth, int width, int gap) {
    return static_cast<long long>(leadingWidth) + gap + trailingWidth <= width;
}

void ZembStatusHeaderLayout::addItem(QLayoutItem* item) {
    if (!leading_)
        leading_ = item;
    else if (!trailing_)
        trailing_ = item;
    else
        delete item;  // two places only
}

// Hidden items are listed too, and the indexes have no hole: with only a trailing item left, it
// answers to index 0. Qt walks a layout from 0 until it gets null, so a hole would hide that item.
QLayoutItem* ZembStatusHeaderLayout::itemAt(int index) const {
    if (index == 0)
        return leading_ ? leading_ : trailing_;
    return index == 1 && leading_ ? trailing_ : nullptr;
}

// Ownership passes to the caller. Once the leading place is empty, the next addItem fills it
// first, even if a trailing item is still there.
QLayoutItem* ZembStatusHeaderLayout::takeAt(int index) {
    QLayoutItem* item = itemAt(index);
    if (item == leading_)
        leading_ = nullptr;
    else if (item == trailing_)
        trailing_ = nullptr;
    return item;
}

int ZembStatusHeaderLayout::count() const { return (leading_ ? 1 : 0) + (trailing_ ? 1 : 0); }

QLayoutItem* ZembStatusHeaderLayout::shownLeading() const { return leading_ && !leading_->isEmpty() ? leading_ : nullptr; }

QLayoutItem* ZembStatusHeaderLayout::shownTrailing() const {
    return trailing_ && !trailing_->isEmpty() ? trailing_ : nullptr;
}

int ZembStatusHeaderLayout::measure(int width) const {
    QLayoutItem* const leadingItem = shownLeading();
    QLayoutItem* const trailingItem = shownTrailing();
    const int leadingHeight = !leadingItem ? 0
                              : leadingItem->hasHeightForWidth() ? leadingItem->heightForWidth(width)
                                                                 : leadingItem->sizeHint().height();
    if (!trailingItem)
        return leadingHeight;
    const QSize trailing = trailingItem->sizeHint();
    const QSize leading = leadingItem ? leadingItem->sizeHint() : QSize();
    if (fitsOneRow(leading.width(), trailing.width(), width, gap_))
        return std::max(leading.height(), trailing.height());
    return leadingHeight + gap_ + trailing.height();
}

int ZembStatusHeaderLayout::arrange(const QRect& rect, bool apply) {
    QLayoutItem* const leadingItem = shownLeading();
    QLayoutItem* const trailingItem = shownTrailing();
    const QSize trailing = trailingItem ? trailingItem->sizeHint() : QSize();
    const QSize leading = leadingItem ? leadingItem->sizeHint() : QSize();
    oneRow_ = !trailingItem || fitsOneRow(leading.width(), trailing.width(), rect.width(), gap_);
    if (!apply)
        return measure(rect.width());
    if (oneRow_ && trailingItem) {
        const int height = std::max(leading.height(), trailing.height());
        // The leading item gets all the width the trailing one leaves, not just its hint: 300 - 60
        // - 8 gives 232. The lower item is centred, so 20 beside 30 starts 5 down.
        if (leadingItem)
            leadingItem->setGeometry(QRect(rect.left(), rect.top() + (height - leading.height()) / 2,
                                           rect.width() - trailing.width() - gap_, leading.height()));
        // QRect::right() is left + width - 1, hence the + 1: in a rectangle 300 wide from 0, a
        // trailing item 60 wide starts at 240.
        trailingItem->setGeometry(QRect(rect.right() + 1 - trailing.width(),
                                        rect.top() + (height - trailing.height()) / 2, trailing.width(),
                                        trailing.height()));
        return height;
    }
    int top = rect.top();
    if (leadingItem) {
        const int height =
            leadingItem->hasHeightForWidth() ? leadingItem->heightForWidth(rect.width()) : leading.height();
        leadingItem->setGeometry(QRect(rect.left(), top, rect.width(), height));
        top += height + gap_;
    }
    if (trailingItem)
        trailingItem->setGeometry(QRect(rect.left(), top, trailing.width(), trailing.height()));
    return top + trailing.height() - rect.top();
}

int ZembStatusHeaderLayout::heightForWidth(int width) const { return measure(width); }

QSize ZembStatusHeaderLayout::sizeHint() const {
    QLayoutItem* const trailingItem = shownTrailing();
    const QSize leading = shownLeading() ? shownLeading()->sizeHint() : QSize(0, 0);
    const QSize trailing = trailingItem ? trailingItem->sizeHint() : QSize(0, 0);
    const int width = leading.width() + (trailingItem ? gap_ + trailing.width() : 0);
    return {width, measure(width)};
}

// The height follows the width (heightForWidth); the minimum is the one-row form, so a
// narrow minimum does not hold every host at the tallest one.
QSize ZembStatusHeaderLayout::minimumSize() const {
    // Only the trailing item sets the minimum width; the leading one can get a row of its own and
    // wrap there.
    const int width = shownTrailing() ? shownTrailing()->sizeHint().width() : 0;
    return {width, measure(sizeHint().width())};
}

void ZembStatusHeaderLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}
