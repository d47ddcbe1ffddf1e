/*
 * Shows the rows in a scrolling list and turns clicks and keys into rowActivated, with Qt's own
 * selection switched off. The delegate computes row heights and the model caches them;
 * contentHeight joins the two and fitHeight turns the sum into a fixed height. Both depend on the
 * delegate's width, which resizeEvent keeps equal to the viewport's. A click travels from
 * mousePressEvent through pressedRow_ to mouseReleaseEvent, with rowAt deciding which card was
 * hit.
 */
#include "ZembKit/ui/AISettings/ZembAIModelRowListView.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "ZembKit/ui/AISettings/ZembAIModelRowDelegate.hpp"
#include "ZembKit/ui/AISettings/ZembAIModelRowListModel.hpp"

ZembAIModelRowListView::ZembAIModelRowListView(QWidget* parent)
    : QListView(parent), model_(new ZembAIModelRowListModel(this)), delegate_(new ZembAIModelRowDelegate(this)) {
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Arrows move through the rows and Return or Space chooses one, as a click does.
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setResizeMode(QListView::Adjust);
    // Batched layout lays rows out in portions between events, so a long list does not hold up the
    // window while it is measured.
    setLayoutMode(QListView::Batched);
    setUniformItemSizes(false);
    setMouseTracking(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setCursor(Qt::PointingHandCursor);
    setFixedHeight(minimumListHeight);
}

int ZembAIModelRowListView::contentHeight() const {
    int total = 0;
    const int width = delegate_->width();
    // Stops at the first total above 260, so a long list measures only a few rows: at 70 each, the
    // sums 70, 140, 210 and 280 end it after four. The cast drops fractions, so 69.6 counts as 69.
    for (int row = 0; row < model_->rowCount() && total <= maximumListHeight; ++row)
        total += model_->height(row, width, [this, width](const ZembAIModelRowLook& look) {
            return static_cast<int>(delegate_->layout(look, width, false).height);
        });
    return total;
}

void ZembAIModelRowListView::fitHeight() {
    setFixedHeight(std::clamp(contentHeight(), minimumListHeight, maximumListHeight));
}

void ZembAIModelRowListView::resizeEvent(QResizeEvent* event) {
    const int width = viewport()->width();
    // The delegate needs the new width before the rows are laid out again, because measuring reads
    // it from there.
    if (width != delegate_->width()) {
        delegate_->setWidth(width);
        // Heights depend on the width: measure every row again.
        scheduleDelayedItemsLayout();
    }
    QListView::resizeEvent(event);
}

int ZembAIModelRowListView::rowAt(const QPoint& position) const {
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return -1;
    const QRect item = visualRect(index);
    // The gap between two cards belongs to neither.
    const auto geometry = delegate_->layout(model_->look(index.row()), item.width(), false);
    // layout works from the origin, so the frame is moved to the item's place in the viewport
    // before the test.
    return geometry.frame.translated(item.topLeft()).contains(position) ? index.row() : -1;
}

void ZembAIModelRowListView::mousePressEvent(QMouseEvent* event) {
    pressedRow_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    event->accept();
}

void ZembAIModelRowListView::mouseReleaseEvent(QMouseEvent* event) {
    // The pressed row is taken and cleared first, so a release of any button ends the press. A
    // press on row 2 let go on row 3 or in a gap activates nothing.
    const int pressed = pressedRow_;
    pressedRow_ = -1;
    event->accept();
    if (event->button() == Qt::LeftButton && pressed >= 0 && rowAt(event->position().toPoint()) == pressed) {
        // The current row moves before the signal, so a slot reading currentIndex finds the
        // clicked row.
        setCurrentIndex(model_->index(pressed));
        emit rowActivated(pressed);
    }
}

void ZembAIModelRowListView::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries KeypadModifier; masking it lets that key choose too, while
    // Ctrl+Return still goes to the base class.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool choose = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    if (choose && modifiers == Qt::NoModifier) {
        // Accepted even when nothing is activated, so the repeats of a held key are swallowed
        // here.
        event->accept();
        if (!event->isAutoRepeat() && currentIndex().isValid())
            emit rowActivated(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

void ZembAIModelRowListView::focusInEvent(QFocusEvent* event) {
    // Coming in by the keyboard lands on the chosen row, else on the first.
    if (!currentIndex().isValid() && model_->rowCount() > 0) {
        int start = 0;
        for (int row = 0; row < model_->rowCount(); ++row) {
            if (model_->look(row).selected) {
                start = row;
                break;
            }
            // Only the rows already measured are asked: a long list is not scanned.
            if (row >= 50)
                break;
        }
        // Set before the base handler runs, which then finds a valid current row. The loop looks
        // at 51 rows at most, so a selected row further down leaves the start at row 0.
        setCurrentIndex(model_->index(start));
    }
    QListView::focusInEvent(event);
}

void ZembAIModelRowListView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void ZembAIModelRowListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click is a press and a release; the first release already chose the row.
    mousePressEvent(event);
}
