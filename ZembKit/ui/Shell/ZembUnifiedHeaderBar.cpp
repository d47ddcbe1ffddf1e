#include "ZembKit/ui/Shell/ZembUnifiedHeaderBar.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "ZembKit/ui/Shell/ZembTitlebarObserver.hpp"
#include "ZembKit/ui/Shell/ZembWindowDragArea.hpp"

namespace {

int points(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

ZembUnifiedHeaderBar::ZembUnifiedHeaderBar(QWidget* row, QColor backgroundColor, double minHeight,
                                           double trailingPadding, double verticalPadding, QWidget* parent)
    : QWidget(parent),
      row_(row),
      dragArea_(new ZembWindowDragArea(this)),
      backgroundColor_(backgroundColor),
      trailingPadding_(trailingPadding),
      verticalPadding_(verticalPadding) {
    setObjectName("zembUnifiedHeaderBar");
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumHeight(points(minHeight));
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    if (row_)
        layout->addWidget(row_, 0, Qt::AlignVCenter);
    // The drag area lies under the row: clicks on the row's controls stay theirs, and
    // only the empty parts reach it.
    dragArea_->lower();
    // What the drag area leaves must not come back to the bar, which hands it on again.
    dragArea_->setAttribute(Qt::WA_NoMousePropagation);
    new ZembTitlebarMetricsFollower(this, [this](const ZembUnifiedTitlebarMetrics& metrics) { applyMetrics(metrics); });
}

void ZembUnifiedHeaderBar::applyMetrics(const ZembUnifiedTitlebarMetrics& metrics) {
    leadingClearance_ = metrics.leadingClearance;
    layout()->setContentsMargins(points(leadingClearance_), points(verticalPadding_), points(trailingPadding_),
                                 points(verticalPadding_));
}

void ZembUnifiedHeaderBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
}

void ZembUnifiedHeaderBar::resizeEvent(QResizeEvent* event) {
    dragArea_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool ZembUnifiedHeaderBar::event(QEvent* event) {
    // Drawn above its siblings, as the bar overlaps the content's top.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        raise();
    return QWidget::event(event);
}

void ZembUnifiedHeaderBar::forwardToDragArea(QMouseEvent* event) {
    // The drag area covers the bar from its origin, so the positions carry over unchanged.
    QMouseEvent copy(event->type(), event->position(), event->scenePosition(), event->globalPosition(), event->button(),
                     event->buttons(), event->modifiers(), event->pointingDevice());
    QCoreApplication::sendEvent(dragArea_, &copy);
    event->setAccepted(copy.isAccepted());
}

void ZembUnifiedHeaderBar::mousePressEvent(QMouseEvent* event) { forwardToDragArea(event); }

void ZembUnifiedHeaderBar::mouseMoveEvent(QMouseEvent* event) { forwardToDragArea(event); }

void ZembUnifiedHeaderBar::mouseReleaseEvent(QMouseEvent* event) { forwardToDragArea(event); }

void ZembUnifiedHeaderBar::mouseDoubleClickEvent(QMouseEvent* event) { forwardToDragArea(event); }

ZembSidebarTitlebarClearance::ZembSidebarTitlebarClearance(QWidget* sidebar, double extraTop) : QObject(sidebar) {
    setObjectName("zembSidebarTitlebarClearance");
    new ZembTitlebarMetricsFollower(sidebar, [this, sidebar, extraTop](const ZembUnifiedTitlebarMetrics& metrics) {
        topPadding_ = metrics.sidebarTopClearance + extraTop;
        QMargins margins = sidebar->contentsMargins();
        margins.setTop(points(topPadding_));
        sidebar->setContentsMargins(margins);
    });
}
