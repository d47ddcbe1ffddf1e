#include "ZembDNS/Studio/ZembDNSQueryListView.hpp"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

ZembDNSQueryListView::ZembDNSQueryListView(QWidget* parent) : QListView(parent) {
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void ZembDNSQueryListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QList<int>&) {
    if (!model() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    if (!firstShown.isValid())
        return;
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    const int first = std::max(topLeft.row(), firstShown.row());
    const int last = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : model()->rowCount() - 1);
    QRect dirty;
    for (int row = first; row <= last; ++row)
        dirty |= visualRect(model()->index(row, 0));
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

void ZembDNSQueryListView::takeBackdrop() {
    QWidget* top = window();
    const QRect place(viewport()->mapTo(top, QPoint(0, 0)), viewport()->size());
    const qreal ratio = devicePixelRatioF();
    if (!backdrop_.isNull() && place == backdropPlace_ && top->size() == backdropWindowSize_ &&
        backdrop_.devicePixelRatio() == ratio)
        return;
    backdropPlace_ = place;
    backdropWindowSize_ = top->size();
    backdrop_ = QPixmap(place.size() * ratio);
    backdrop_.setDevicePixelRatio(ratio);
    backdrop_.fill(Qt::black);  // the window's ground is opaque; an opaque picture is copied, not blended
    // Each widget from the window down to this list draws itself alone, as it does
    // behind the rows; their children beside the list are not part of the backdrop.
    std::vector<QWidget*> chain;
    for (QWidget* widget = this; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        chain.push_back(widget);
    QPainter painter(&backdrop_);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        QWidget* widget = *it;
        const QRect source(viewport()->mapTo(widget, QPoint(0, 0)), viewport()->size());
        widget->render(&painter, QPoint(0, 0), QRegion(source), QWidget::RenderFlags());
    }
    ++backdropCount_;
}

void ZembDNSQueryListView::paintEvent(QPaintEvent* event) {
    takeBackdrop();
    {
        // One rectangle at a time: under a rectangular clip the picture is a plain copy.
        QPainter painter(viewport());
        for (const QRect& rect : event->region()) {
            painter.setClipRect(rect);
            painter.drawPixmap(rect, backdrop_, QRectF(QPointF(rect.topLeft()) * backdrop_.devicePixelRatio(),
                                                       QSizeF(rect.size()) * backdrop_.devicePixelRatio()));
        }
    }
    QListView::paintEvent(event);
}
