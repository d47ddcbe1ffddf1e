/*
 * Keeps titlebar metrics flowing from a window to the widgets that need them. The observer filters
 * the window's events, measures again and calls onMetricsChange; a store holds the latest value
 * and signals changes; a follower finds the nearest store above its widget and passes the value to
 * a callback. Observer and store both drop values equal to the last one, so repeated measuring
 * causes no repeated layout work below.
 */
#include "ZembKit/ui/Shell/ZembTitlebarObserver.hpp"

#include <QEvent>

#include "ZembKit/ui/Shell/ZembUnifiedTitlebar.hpp"

ZembTitlebarObserver::ZembTitlebarObserver(QObject* parent) : QObject(parent) {
    setObjectName("zembTitlebarObserver");
}

ZembTitlebarObserver::~ZembTitlebarObserver() { clearObservers(); }

void ZembTitlebarObserver::attach(QWidget* window) {
    if (observedWindow_) {
        if (!window) {
            clearObservers();
            observedWindow_ = nullptr;
            return;
        }
        if (window == observedWindow_) {
            reportCurrentMetrics();
            return;
        }
    } else if (!window) {
        return;
    }
    // The old window must lose the filter before the pointer moves on, because clearObservers
    // works on whatever observedWindow_ holds.
    clearObservers();
    observedWindow_ = window;
    zembConfigureUnifiedTitlebar(window, mode);
    window->installEventFilter(this);
    reportCurrentMetrics();
    // Once more when the event loop has settled the window's first layout.
    QMetaObject::invokeMethod(this, &ZembTitlebarObserver::reportCurrentMetrics, Qt::QueuedConnection);
}

// The first measurement is reported whatever its value, as lastReported_ is still empty. That
// value is kept across a change of window, so a new window with equal metrics causes no callback.
// Queued calls that arrive after the window is gone end at the null check.
void ZembTitlebarObserver::reportCurrentMetrics() {
    if (!observedWindow_)
        return;
    const ZembUnifiedTitlebarMetrics metrics =
        zembMeasureTitlebarMetrics(observedWindow_, fullscreenLeading, trafficLightGap);
    if (lastReported_ && *lastReported_ == metrics)
        return;
    // Stored before the callback, so a nested call that measures the same values stops at the
    // comparison.
    lastReported_ = metrics;
    if (onMetricsChange)
        onMetricsChange(metrics);
}

// Removes only the event filter; observedWindow_ keeps its value, and attach replaces or clears
// it.
void ZembTitlebarObserver::clearObservers() {
    if (observedWindow_)
        observedWindow_->removeEventFilter(this);
}

void ZembTitlebarObserver::followWindowOf(QWidget* content) {
    if (content_)
        content_->removeEventFilter(this);
    content_ = content;
    if (content_)
        content_->installEventFilter(this);
}

bool ZembTitlebarObserver::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == observedWindow_ && (type == QEvent::Resize || type == QEvent::WindowStateChange)) {
        // Measured from the event loop, once the change has been laid out; a report
        // queued for an observer that is gone by then is dropped with it.
        QMetaObject::invokeMethod(this, &ZembTitlebarObserver::reportCurrentMetrics, Qt::QueuedConnection);
    } else if (watched == content_ && type == QEvent::ParentChange) {
        attach(content_->window());
    }
    return QObject::eventFilter(watched, event);
}

ZembTitlebarMetricsStore::ZembTitlebarMetricsStore(QObject* parent) : QObject(parent) {
    setObjectName("zembTitlebarMetricsStore");
}

void ZembTitlebarMetricsStore::setMetrics(const ZembUnifiedTitlebarMetrics& metrics) {
    if (metrics == metrics_)
        return;
    metrics_ = metrics;
    emit metricsChanged(metrics_);
}

// The search begins at the widget itself and looks only at direct children on each level, so a
// store counts for the root that carries it and everything below.
ZembTitlebarMetricsStore* ZembTitlebarMetricsStore::nearest(const QWidget* widget) {
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (auto* store = at->findChild<ZembTitlebarMetricsStore*>(QString(), Qt::FindDirectChildrenOnly))
            return store;
    }
    return nullptr;
}

// The callback already runs inside this constructor, through resolve, so whatever it touches must
// exist before the follower is made. The widget owns the follower.
ZembTitlebarMetricsFollower::ZembTitlebarMetricsFollower(QWidget* widget,
                                                         std::function<void(const ZembUnifiedTitlebarMetrics&)> apply)
    : QObject(widget), widget_(widget), apply_(std::move(apply)) {
    widget_->installEventFilter(this);
    resolve();
}

ZembUnifiedTitlebarMetrics ZembTitlebarMetricsFollower::current() const {
    return store_ ? store_->metrics() : ZembUnifiedTitlebarMetrics::initial();
}

void ZembTitlebarMetricsFollower::resolve() {
    ZembTitlebarMetricsStore* store = ZembTitlebarMetricsStore::nearest(widget_);
    // An unchanged store with a live connection is left alone; connecting again would call apply_
    // twice for each change.
    if (store != store_ || !connection_) {
        disconnect(connection_);
        store_ = store;
        if (store_)
            connection_ = connect(store_, &ZembTitlebarMetricsStore::metricsChanged, this, apply_);
    }
    // Runs even when the store is the same, so the callback must tolerate receiving equal metrics
    // again.
    apply_(current());
}

bool ZembTitlebarMetricsFollower::eventFilter(QObject* watched, QEvent* event) {
    // An ancestor's store may have been added since: look again when the widget is shown.
    if (watched == widget_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        resolve();
    return QObject::eventFilter(watched, event);
}
